#pragma once
// The process-wide registry of audio input devices (the sound server's sources that are not
// monitors of outputs). Device ids are the registry's own 32-bit ids; 0 is "unknown".

#include "TNAudioControl/TNAudioControlDelegate.h"
#include "TNAudioControl/TNAudioTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace tnaudio {
class PulseConnection;
}

// Listener of the system's device list: for each address that names the device list it logs and
// has the main thread run audioInputDevicesDidChanged on the control given as client data.
int32_t AOPropertyListenerProc(uint32_t inObjectID, uint32_t inNumberAddresses,
    const AudioObjectPropertyAddress* inAddresses, void* inClientData);

class TNAudioControl {
public:
    // Registers the device-list listener and scans once.
    TNAudioControl();
    // Removes the listener; no delegate message runs after this returns.
    virtual ~TNAudioControl();
    TNAudioControl(const TNAudioControl&) = delete;
    TNAudioControl& operator=(const TNAudioControl&) = delete;

    // The one shared registry, made on first use from any thread; lives until the process ends.
    static TNAudioControl* sharedAudioControl();
    // The device's persistent UID (the server's device name); empty (nil) with "Can get uid" when unknown.
    static QString deviceUIDFromID(uint32_t deviceID);

    // Rebuilds the input-device list. Main thread.
    void updateInputDevices();
    // Main thread: rebuilds, then tells the delegate.
    void audioInputDevicesDidChanged();

    // Input-device records with the keys kTNAudioDeviceID (uint), kTNAudioDeviceName,
    // kTNAudioDeviceInputChannel.
    QList<QVariantMap> inputDevices() const;
    QStringList inputDevicesName() const;
    uint32_t defaultDeviceID();
    uint32_t defaultOutputDeviceID();
    QString defaultDeviceName();
    QString deviceIDToName(uint32_t deviceID) const;
    uint32_t deviceIDFromName(const QString& name) const;
    int deviceInputChannelCountFromID(uint32_t deviceID) const;
    int deviceInputChannelCountFromName(const QString& name) const;

    // The property layer: the system object, devices and their input streams.
    bool hasProperty(const AudioObjectPropertyAddress& address, uint32_t deviceID);
    uint32_t propertyDataSize(const AudioObjectPropertyAddress& address, uint32_t qualifierDataSize,
        const void* qualifierData, uint32_t deviceID);
    // Reads at most *ioDataSize bytes into ioData and stores the count read; on failure logs
    // "Failed get property data." and leaves both as they were.
    void propertyData(const AudioObjectPropertyAddress& address, uint32_t qualifierDataSize,
        const void* qualifierData, uint32_t* ioDataSize, void* ioData, uint32_t deviceID);

    static bool supportSamplerate(double rate, const QList<double>& availableRange);
    static double defaultSampleRateFromArray(const QList<double>& rates);
    double defaultDeviceSampleRateFromID(uint32_t deviceID);
    double defaultDeviceSampleRateFromName(const QString& name);
    // One number per nominal rate range: its maximum, in single precision.
    QList<double> deviceAvaliableNominalSampleRateRangesFromID(uint32_t deviceID);
    QList<double> deviceAvaliableNominalSampleRateRangesFromName(const QString& name);

    // 56-byte AudioStreamRangedDescription records of the device's input stream.
    QList<QByteArray> deviceAvaliableFormat(bool isVirtual, uint32_t deviceID);
    QList<QByteArray> deviceAvaliableVirtualFormatFromID(uint32_t deviceID);
    QList<QByteArray> deviceAvaliableVirtualFormatFromName(const QString& name);
    QList<QByteArray> deviceAvaliablePhysicalFormatFromID(uint32_t deviceID);
    QList<QByteArray> deviceAvaliablePhysicalFormatFromName(const QString& name);

    // The input stream's current format; all zero when there is none.
    AudioStreamBasicDescription deviceCurrentFormat(bool isVirtual, uint32_t deviceID);
    AudioStreamBasicDescription deviceCurrentVirtualFormatFromID(uint32_t deviceID);
    AudioStreamBasicDescription deviceCurrentVirtualFormatFromName(const QString& name);
    AudioStreamBasicDescription deviceCurrentPhysicalFormatFromID(uint32_t deviceID);
    AudioStreamBasicDescription deviceCurrentPhysicalFormatFromName(const QString& name);

    // Hooks called with every format read; empty here.
    virtual void debugOutputBaseFormat(const AudioStreamBasicDescription& format) { }
    virtual void debugOutputRangeFormat(const AudioStreamRangedDescription& format) { }

    // Not owned.
    TNAudioControlDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(TNAudioControlDelegate* delegate) { m_delegate.store(delegate); }

private:
    struct Record {
        uint32_t id;
        QString name;
        int channels;
    };

    // The live connection, reconnecting when the server went away; null when none answers.
    std::shared_ptr<tnaudio::PulseConnection> connection();
    bool readProperty(const AudioObjectPropertyAddress& address, uint32_t deviceID, QByteArray* data);
    std::vector<uint32_t> inputStreams(uint32_t deviceID);

    std::atomic<TNAudioControlDelegate*> m_delegate { nullptr };
    mutable std::mutex m_listMutex;
    std::vector<Record> m_inputDevices;
    std::vector<uint32_t> m_devices;
    std::mutex m_connectionMutex;
    std::shared_ptr<tnaudio::PulseConnection> m_connection;
};
