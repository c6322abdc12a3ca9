/*
 * Keeps a process-wide list of audio input devices built from the sound server's snapshot, and
 * answers property-style queries (device lists, defaults, names, UIDs, stream formats, sample
 * rates) as byte buffers laid out like the system audio property layer. connection() opens or
 * reuses one server connection and turns the server's source new/remove events and its death into
 * calls to AOPropertyListenerProc. That function posts audioInputDevicesDidChanged to the main
 * thread, which rebuilds the list and tells the delegate. Every typed getter goes through
 * readProperty, and the list lookups read m_inputDevices under m_listMutex.
 */
#include "TNAudioControl/TNAudioControl.h"

#include "TNAudioControl/PulseConnectionPrivate.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

using tnaudio::PulseConnection;
using tnaudio::PulseDevice;
using tnaudio::PulseSnapshot;

namespace {

// Controls that may still receive a posted device-list change, each with a serial number, so a
// change posted for a destroyed control never reaches a new one made at the same address.
std::mutex g_liveMutex;
// Maps each live control to its serial; guarded by g_liveMutex. Entries are added in the
// constructor and erased in the destructor.
std::unordered_map<TNAudioControl*, uint64_t> g_liveControls;
// Starts at 1 so a serial of 0 can mean "not registered".
uint64_t g_nextSerial = 1;

// Returns 0 for a control that is not, or is no longer, registered.
uint64_t serialOf(TNAudioControl* control)
{
    std::lock_guard lock(g_liveMutex);
    const auto it = g_liveControls.find(control);
    return it == g_liveControls.end() ? 0 : it->second;
}

QByteArray bytesOf(const void* data, size_t size)
{
    return QByteArray(static_cast<const char*>(data), qsizetype(size));
}

// A buffer list as the property layer lays it out: a count, padding, then per buffer the channel
// count, the byte size and a data pointer (always null here).
QByteArray bufferList(const std::vector<uint32_t>& channels)
{
    // The layout is an 8-byte header plus 16 bytes per buffer; byte size and data pointer stay
    // zero. For example, channels {2} gives 24 bytes: count 1 at offset 0 and 2 at offset 8. An
    // empty list gives 8 zero bytes.
    QByteArray out(8 + 16 * qsizetype(channels.size()), '\0');
    const uint32_t count = uint32_t(channels.size());
    std::memcpy(out.data(), &count, 4);
    for (size_t i = 0; i < channels.size(); ++i)
        std::memcpy(out.data() + 8 + 16 * i, &channels[i], 4);
    return out;
}

} // namespace

int32_t AOPropertyListenerProc(
    uint32_t, uint32_t inNumberAddresses, const AudioObjectPropertyAddress* inAddresses, void* inClientData)
{
    // Every address in the batch is checked, so a batch that names the device list twice posts two
    // rebuilds.
    auto* control = static_cast<TNAudioControl*>(inClientData);
    for (uint32_t i = 0; i < inNumberAddresses; ++i) {
        if (inAddresses[i].mSelector == kAudioHardwarePropertyDevices) {
            mv::logInfo(QStringLiteral("AOPropertyListenerProc: kAudioHardwarePropertyDevices\n"));
            // The serial is read here, on the calling thread, and checked again on the main
            // thread. If control A (serial 3) dies and control B is made at the same address
            // (serial 4), the posted block sees 4 ≠ 3 and does nothing. A control that was never
            // registered has serial 0 and is always skipped.
            const uint64_t serial = serialOf(control);
            mv::DispatchQueue::main().async([control, serial] {
                if (serial && serialOf(control) == serial)
                    control->audioInputDevicesDidChanged();
            });
        } else {
            mv::logInfo(QStringLiteral("AOPropertyListenerProc: unknown message"));
        }
    }
    return 0;
}

// Registration comes before the first scan, so device changes raised by the connection opened in
// updateInputDevices already pass the serial check.
TNAudioControl::TNAudioControl()
{
    {
        std::lock_guard lock(g_liveMutex);
        g_liveControls[this] = g_nextSerial++;
    }
    updateInputDevices();
}

TNAudioControl::~TNAudioControl()
{
    {
        std::lock_guard lock(g_liveMutex);
        g_liveControls.erase(this);
    }
    // The connection is moved out under m_connectionMutex, then its handlers are cleared under the
    // server loop lock, so neither event lambda, which captures this, runs after that point.
    std::shared_ptr<PulseConnection> connection;
    {
        std::lock_guard lock(m_connectionMutex);
        connection = std::move(m_connection);
    }
    if (connection) {
        PulseConnection::Lock lock(*connection);
        connection->setEventHandler(nullptr);
        connection->setDeathHandler(nullptr);
    }
}

TNAudioControl* TNAudioControl::sharedAudioControl()
{
    // A function-local static is initialised once, even with concurrent first calls, and is never
    // deleted.
    static TNAudioControl* shared = new TNAudioControl;
    return shared;
}

// Holds m_connectionMutex for the whole call, so two threads never open two connections at once. A
// stored connection that is no longer alive is dropped and a new one is opened.
std::shared_ptr<PulseConnection> TNAudioControl::connection()
{
    std::lock_guard lock(m_connectionMutex);
    if (m_connection) {
        PulseConnection::Lock loopLock(*m_connection);
        if (m_connection->alive())
            return m_connection;
    }
    m_connection.reset();
    std::shared_ptr<PulseConnection> c = PulseConnection::open("Mirovantel device registry");
    if (!c)
        return nullptr;
    // The server's source events stand in for the system's device-list notification.
    {
        PulseConnection::Lock loopLock(*c);
        // Only source (input-side) events of kind new or remove count. Changes and sink events are
        // ignored. Each accepted event is reported to the listener as one device-list address on
        // the system object.
        c->setEventHandler([this](pa_subscription_event_type_t t, uint32_t) {
            const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (facility != PA_SUBSCRIPTION_EVENT_SOURCE
                || (kind != PA_SUBSCRIPTION_EVENT_NEW && kind != PA_SUBSCRIPTION_EVENT_REMOVE))
                return;
            const AudioObjectPropertyAddress address { kAudioHardwarePropertyDevices,
                kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
            AOPropertyListenerProc(kAudioObjectSystemObject, 1, &address, this);
        });
        // A server that goes away takes its devices with it.
        c->setDeathHandler([this] {
            const AudioObjectPropertyAddress address { kAudioHardwarePropertyDevices,
                kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
            AOPropertyListenerProc(kAudioObjectSystemObject, 1, &address, this);
        });
    }
    // If the subscription fails, the fresh connection is returned as null and not stored, so the
    // next call tries to open it again.
    if (!c->subscribe(PA_SUBSCRIPTION_MASK_SOURCE))
        return nullptr;
    m_connection = c;
    return c;
}

void TNAudioControl::updateInputDevices()
{
    // list holds filtered input records. all holds every id in the snapshot, outputs and monitors
    // included.
    std::vector<Record> list;
    std::vector<uint32_t> all;
    std::optional<PulseSnapshot> snapshot;
    // With no connection or no snapshot both lists end up empty, and the stored lists are cleared
    // rather than kept stale.
    if (std::shared_ptr<PulseConnection> c = connection())
        snapshot = c->snapshot();
    if (snapshot) {
        for (const PulseDevice& d : snapshot->devices) {
            all.push_back(d.id);
            // Monitors of outputs are not inputs; they are the server's loopback of what plays.
            if (!d.input || d.monitor)
                continue;
            // Devices with no description, or whose description contains the excluded name, are
            // skipped, and so are sources reporting zero channels.
            if (d.description.isEmpty() || d.description.contains(QLatin1String("Soundflower")))
                continue;
            if (d.spec.channels > 0)
                list.push_back({ d.id, d.description, int(d.spec.channels) });
        }
    }
    // The error fires only when the server reported no devices at all. A system with outputs but
    // no usable inputs logs nothing.
    if (all.empty())
        mv::logError(QStringLiteral("No audio input devices."));
    // The snapshot is taken before this lock, so readers of the list never wait on the server.
    std::lock_guard lock(m_listMutex);
    m_inputDevices = std::move(list);
    m_devices = std::move(all);
}

void TNAudioControl::audioInputDevicesDidChanged()
{
    updateInputDevices();
    if (TNAudioControlDelegate* d = delegate())
        d->audioControlInputDeviceChanged(this);
}

QList<QVariantMap> TNAudioControl::inputDevices() const
{
    std::lock_guard lock(m_listMutex);
    QList<QVariantMap> out;
    for (const Record& r : m_inputDevices) {
        // The id is stored as uint, so the map carries an unsigned value rather than a uint32_t
        // variant.
        out.append(QVariantMap { { kTNAudioDeviceID, QVariant::fromValue(uint(r.id)) },
            { kTNAudioDeviceName, r.name }, { kTNAudioDeviceInputChannel, r.channels } });
    }
    return out;
}

QStringList TNAudioControl::inputDevicesName() const
{
    std::lock_guard lock(m_listMutex);
    QStringList out;
    for (const Record& r : m_inputDevices)
        out.append(r.name);
    return out;
}

uint32_t TNAudioControl::defaultDeviceID()
{
    uint32_t id = 0;
    uint32_t size = sizeof id;
    QByteArray data;
    // The answer is taken only when it is exactly 4 bytes; otherwise the result stays 0, the
    // "unknown" id.
    if (readProperty({ kAudioHardwarePropertyDefaultInputDevice, kAudioObjectPropertyScopeGlobal,
                         kAudioObjectPropertyElementMain },
            kAudioObjectSystemObject, &data)
        && data.size() == qsizetype(size))
        std::memcpy(&id, data.constData(), size);
    return id;
}

uint32_t TNAudioControl::defaultOutputDeviceID()
{
    uint32_t id = 0;
    QByteArray data;
    if (readProperty({ kAudioHardwarePropertyDefaultOutputDevice, kAudioObjectPropertyScopeGlobal,
                         kAudioObjectPropertyElementMain },
            kAudioObjectSystemObject, &data)
        && data.size() == sizeof id)
        std::memcpy(&id, data.constData(), sizeof id);
    return id;
}

// The name comes from the device's description property (kAudioObjectPropertyName), not from the
// server name used as the UID.
QString TNAudioControl::defaultDeviceName()
{
    const uint32_t id = defaultDeviceID();
    QByteArray data;
    if (!id
        || !readProperty(
            { kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain },
            id, &data))
        return QString();
    return QString::fromUtf8(data);
}

QString TNAudioControl::deviceUIDFromID(uint32_t deviceID)
{
    QByteArray data;
    // Static, so it queries through the shared control's connection rather than any particular
    // instance.
    if (!sharedAudioControl()->readProperty({ kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal,
                                                kAudioObjectPropertyElementMain },
            deviceID, &data)) {
        mv::logError(QStringLiteral("Can get uid"));
        return QString();
    }
    return QString::fromUtf8(data);
}

QString TNAudioControl::deviceIDToName(uint32_t deviceID) const
{
    std::lock_guard lock(m_listMutex);
    for (const Record& r : m_inputDevices) {
        if (r.id == deviceID)
            return r.name;
    }
    return QString();
}

// Matches the exact description string; the first record with that name wins, and 0 is returned on
// a miss.
uint32_t TNAudioControl::deviceIDFromName(const QString& name) const
{
    {
        std::lock_guard lock(m_listMutex);
        for (const Record& r : m_inputDevices) {
            if (r.name == name)
                return r.id;
        }
    }
    mv::logError(QStringLiteral("Can't find input device with name: %1").arg(name));
    return 0;
}

int TNAudioControl::deviceInputChannelCountFromID(uint32_t deviceID) const
{
    std::lock_guard lock(m_listMutex);
    for (const Record& r : m_inputDevices) {
        if (r.id == deviceID)
            return r.channels;
    }
    return 0;
}

int TNAudioControl::deviceInputChannelCountFromName(const QString& name) const
{
    {
        std::lock_guard lock(m_listMutex);
        for (const Record& r : m_inputDevices) {
            if (r.name == name)
                return r.channels;
        }
    }
    mv::logError(QStringLiteral("Can't find input device with name: %1").arg(name));
    return 0;
}

// Each call takes a fresh snapshot; nothing is cached between calls. The system object answers
// only the device-list and default-device selectors. Any other id is a device, or, when it carries
// kStreamIDFlag, that device's single stream. Unknown selectors, ids or defaults return false and
// leave *data untouched.
bool TNAudioControl::readProperty(
    const AudioObjectPropertyAddress& address, uint32_t objectID, QByteArray* data)
{
    std::shared_ptr<PulseConnection> c = connection();
    if (!c)
        return false;
    const std::optional<PulseSnapshot> s = c->snapshot();
    if (!s)
        return false;
    const uint32_t selector = address.mSelector;
    const bool inputScope = address.mScope == kAudioObjectPropertyScopeInput;
    const bool outputScope = address.mScope == kAudioObjectPropertyScopeOutput;

    if (objectID == kAudioObjectSystemObject) {
        if (selector == kAudioHardwarePropertyDevices) {
            std::vector<uint32_t> ids;
            for (const PulseDevice& d : s->devices)
                ids.push_back(d.id);
            *data = bytesOf(ids.data(), ids.size() * 4);
            return true;
        }
        if (selector == kAudioHardwarePropertyDefaultInputDevice
            || selector == kAudioHardwarePropertyDefaultOutputDevice) {
            const bool input = selector == kAudioHardwarePropertyDefaultInputDevice;
            // The default is looked up by server name among inputs or outputs. If the named
            // default is not in the snapshot, the call fails.
            const PulseDevice* d = s->findByName(input ? s->defaultSource : s->defaultSink, input);
            if (!d)
                return false;
            *data = bytesOf(&d->id, 4);
            return true;
        }
        return false;
    }

    // A stream id is its device id with the flag bit set, so masking the flag off recovers the
    // device.
    const bool isStream = objectID & tnaudio::kStreamIDFlag;
    const PulseDevice* d = s->find(objectID & ~tnaudio::kStreamIDFlag);
    if (!d)
        return false;
    const AudioStreamBasicDescription format = tnaudio::formatFromSpec(d->spec);
    // A device has one stream in the direction it carries sound.
    const bool streamInScope = (d->input && !outputScope) || (!d->input && !inputScope);

    if (isStream) {
        if (selector == kAudioStreamPropertyVirtualFormat || selector == kAudioStreamPropertyPhysicalFormat) {
            *data = bytesOf(&format, sizeof format);
            return true;
        }
        if (selector == kAudioStreamPropertyAvailableVirtualFormats
            || selector == kAudioStreamPropertyAvailablePhysicalFormats) {
            // The ranged description pins both ends of the rate range to the device's one current
            // rate.
            const AudioStreamRangedDescription ranged { format, { format.mSampleRate, format.mSampleRate } };
            *data = bytesOf(&ranged, sizeof ranged);
            return true;
        }
        return false;
    }
    if (selector == kAudioObjectPropertyName) {
        *data = d->description.toUtf8();
        return true;
    }
    if (selector == kAudioDevicePropertyDeviceUID) {
        *data = d->name;
        return true;
    }
    if (selector == kAudioDevicePropertyStreamConfiguration) {
        *data = streamInScope ? bufferList({ d->spec.channels }) : bufferList({});
        return true;
    }
    if (selector == kAudioDevicePropertyAvailableNominalSampleRates) {
        const AudioValueRange range { double(d->spec.rate), double(d->spec.rate) };
        *data = bytesOf(&range, sizeof range);
        return true;
    }
    if (selector == kAudioDevicePropertyStreams) {
        const uint32_t stream = d->id | tnaudio::kStreamIDFlag;
        *data = streamInScope ? bytesOf(&stream, 4) : QByteArray();
        return true;
    }
    return false;
}

bool TNAudioControl::hasProperty(const AudioObjectPropertyAddress& address, uint32_t deviceID)
{
    QByteArray data;
    return readProperty(address, deviceID, &data);
}

uint32_t TNAudioControl::propertyDataSize(
    const AudioObjectPropertyAddress& address, uint32_t, const void*, uint32_t deviceID)
{
    QByteArray data;
    return readProperty(address, deviceID, &data) ? uint32_t(data.size()) : 0;
}

void TNAudioControl::propertyData(const AudioObjectPropertyAddress& address, uint32_t, const void*,
    uint32_t* ioDataSize, void* ioData, uint32_t deviceID)
{
    QByteArray data;
    // On failure neither ioData nor *ioDataSize is written.
    if (!ioDataSize || !readProperty(address, deviceID, &data)) {
        mv::logError(QStringLiteral("Failed get property data."));
        return;
    }
    // The result is truncated to the caller's buffer: a 4-byte buffer asked for a 40-byte format
    // gets the first 4 bytes, and *ioDataSize becomes 4.
    const uint32_t n = std::min<uint32_t>(*ioDataSize, uint32_t(data.size()));
    if (n)
        std::memcpy(ioData, data.constData(), n);
    *ioDataSize = n;
}

bool TNAudioControl::supportSamplerate(double rate, const QList<double>& availableRange)
{
    for (double r : availableRange) {
        // Each candidate is rounded to single precision before the comparison. This matches the
        // single-precision rates that deviceAvaliableNominalSampleRateRangesFromID returns.
        if (std::fabs(double(float(r)) - rate) < 1e-5)
            return true;
    }
    return false;
}

double TNAudioControl::defaultSampleRateFromArray(const QList<double>& rates)
{
    // The first preferred rate the device supports wins. For rates {96000, 48000} the result is
    // 48000. With none of the four present it falls back to the first listed rate, and with an
    // empty list to 0.
    for (double preferred : { 44100.0, 48000.0, 32000.0, 16000.0 }) {
        if (supportSamplerate(preferred, rates))
            return preferred;
    }
    if (!rates.isEmpty())
        return rates.first();
    mv::logError(QStringLiteral("None sample rate can support."));
    return 0;
}

double TNAudioControl::defaultDeviceSampleRateFromID(uint32_t deviceID)
{
    return defaultSampleRateFromArray(deviceAvaliableNominalSampleRateRangesFromID(deviceID));
}

double TNAudioControl::defaultDeviceSampleRateFromName(const QString& name)
{
    return defaultDeviceSampleRateFromID(deviceIDFromName(name));
}

QList<double> TNAudioControl::deviceAvaliableNominalSampleRateRangesFromID(uint32_t deviceID)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyAvailableNominalSampleRates,
        kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain };
    QList<double> out;
    QByteArray data;
    if (!readProperty(address, deviceID, &data))
        return out;
    // Each 16-byte AudioValueRange gives one entry; trailing bytes that do not make up a full
    // range are ignored.
    const qsizetype count = data.size() / qsizetype(sizeof(AudioValueRange));
    for (qsizetype i = 0; i < count; ++i) {
        AudioValueRange range;
        std::memcpy(&range, data.constData() + i * sizeof range, sizeof range);
        out.append(double(float(range.mMaximum)));
    }
    return out;
}

QList<double> TNAudioControl::deviceAvaliableNominalSampleRateRangesFromName(const QString& name)
{
    return deviceAvaliableNominalSampleRateRangesFromID(deviceIDFromName(name));
}

std::vector<uint32_t> TNAudioControl::inputStreams(uint32_t deviceID)
{
    const AudioObjectPropertyAddress address { kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput,
        kAudioObjectPropertyElementMain };
    // Input scope means only an input device reports a stream; an output device yields size 0 and
    // an empty vector.
    uint32_t size = propertyDataSize(address, 0, nullptr, deviceID);
    std::vector<uint32_t> streams(size / 4);
    size = uint32_t(streams.size() * 4);
    propertyData(address, 0, nullptr, &size, streams.data(), deviceID);
    // Shrinks to what was actually copied. If propertyData fails, size keeps its requested value
    // and the vector stays as allocated.
    streams.resize(size / 4);
    if (streams.size() != 1)
        mv::logError(QStringLiteral("Only support 1 stream."));
    return streams;
}

QList<QByteArray> TNAudioControl::deviceAvaliableFormat(bool isVirtual, uint32_t deviceID)
{
    QList<QByteArray> out;
    const std::vector<uint32_t> streams = inputStreams(deviceID);
    if (streams.empty())
        return out;
    QByteArray data;
    // The format is read from the first stream only, whatever the count inputStreams reported.
    if (!readProperty({ isVirtual ? kAudioStreamPropertyAvailableVirtualFormats
                                  : kAudioStreamPropertyAvailablePhysicalFormats,
                          kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain },
            streams.front(), &data))
        return out;
    const qsizetype entry = sizeof(AudioStreamRangedDescription);
    // Only whole records are kept; each is passed to the debug hook and returned as its own byte
    // slice.
    for (qsizetype at = 0; at + entry <= data.size(); at += entry) {
        AudioStreamRangedDescription ranged;
        std::memcpy(&ranged, data.constData() + at, entry);
        debugOutputRangeFormat(ranged);
        out.append(data.mid(at, entry));
    }
    return out;
}

QList<QByteArray> TNAudioControl::deviceAvaliableVirtualFormatFromID(uint32_t deviceID)
{
    return deviceAvaliableFormat(true, deviceID);
}

QList<QByteArray> TNAudioControl::deviceAvaliableVirtualFormatFromName(const QString& name)
{
    return deviceAvaliableFormat(true, deviceIDFromName(name));
}

QList<QByteArray> TNAudioControl::deviceAvaliablePhysicalFormatFromID(uint32_t deviceID)
{
    return deviceAvaliableFormat(false, deviceID);
}

QList<QByteArray> TNAudioControl::deviceAvaliablePhysicalFormatFromName(const QString& name)
{
    return deviceAvaliableFormat(false, deviceIDFromName(name));
}

AudioStreamBasicDescription TNAudioControl::deviceCurrentFormat(bool isVirtual, uint32_t deviceID)
{
    AudioStreamBasicDescription format {};
    const std::vector<uint32_t> streams = inputStreams(deviceID);
    if (streams.empty())
        return format;
    uint32_t size = sizeof format;
    // If the read fails, the format keeps its zero initial value; a shorter answer fills only its
    // leading bytes.
    propertyData({ isVirtual ? kAudioStreamPropertyVirtualFormat : kAudioStreamPropertyPhysicalFormat,
                     kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain },
        0, nullptr, &size, &format, streams.front());
    debugOutputBaseFormat(format);
    return format;
}

AudioStreamBasicDescription TNAudioControl::deviceCurrentVirtualFormatFromID(uint32_t deviceID)
{
    return deviceCurrentFormat(true, deviceID);
}

AudioStreamBasicDescription TNAudioControl::deviceCurrentVirtualFormatFromName(const QString& name)
{
    return deviceCurrentFormat(true, deviceIDFromName(name));
}

AudioStreamBasicDescription TNAudioControl::deviceCurrentPhysicalFormatFromID(uint32_t deviceID)
{
    return deviceCurrentFormat(false, deviceID);
}

AudioStreamBasicDescription TNAudioControl::deviceCurrentPhysicalFormatFromName(const QString& name)
{
    return deviceCurrentFormat(false, deviceIDFromName(name));
}
