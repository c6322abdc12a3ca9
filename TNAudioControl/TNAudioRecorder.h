#pragma once
// Records from one input device through a sound-server record stream, handing every filled
// buffer to its delegate on the recorder's own thread, and optionally writing an AIFF file.

#include "TNAudioControl/TNAudioRecorderDelegate.h"
#include "TNAudioControl/TNAudioTypes.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tnaudio {
class AiffWriter;
}

// Byte size of a buffer holding `seconds` of the format, at most 327,680 bytes. The largest
// packet is the format's bytes per packet, else maximumPacketSize (what the stream reports).
void DeriveBufferSize(uint32_t maximumPacketSize, const AudioStreamBasicDescription* format, double seconds,
    uint32_t* outBufferSize);

class TNAudioRecorder {
public:
    enum State { Stopped = 0, Paused = 1, Recording = 2 };

    // The device's current physical format becomes the current format.
    explicit TNAudioRecorder(uint32_t deviceID);
    // The registry's default input device.
    TNAudioRecorder();
    ~TNAudioRecorder(); // stops and releases
    TNAudioRecorder(const TNAudioRecorder&) = delete;
    TNAudioRecorder& operator=(const TNAudioRecorder&) = delete;

    uint32_t deviceID() const { return m_deviceID; }
    // Only while stopped; otherwise logs and changes nothing.
    void setDeviceID(uint32_t deviceID);

    bool startRecord();
    bool startRecordWithFormat(const AudioStreamBasicDescription* format);
    bool startRecordWithOutFile(const QString& path);
    // Starts recording the device (the default input when the device is gone) in the format,
    // writing an AIFF file at path when one is given. NO when already started or the stream fails.
    bool startRecordWithFormatOutFile(const AudioStreamBasicDescription* format, const QString& path);
    void pauseRecord();
    void resumeRecord();
    // Hands over what was recorded so far (the tail), then releases the stream and closes the file.
    // No delegate call happens after this returns.
    void stopRecord();
    void cleanUp();

    const AudioStreamBasicDescription* currentDataFormat() const { return &m_format; }
    uint32_t bufferByteSize() const { return m_bufferByteSize; }
    int state() const { return m_state.load(); }

    // Handles one filled buffer on the recorder's thread: writes it to the file, then tells the delegate.
    void handerInputBuffer(const void* data, uint32_t byteSize, uint32_t numPackets);

    // Not owned.
    TNAudioRecorderDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(TNAudioRecorderDelegate* delegate) { m_delegate.store(delegate); }

private:
    // Moves what the stream has into the buffer, handing over each full one. Loop thread.
    void drainStream();
    void handOver();
    bool cork(bool corked);

    uint32_t m_deviceID = 0;
    AudioStreamBasicDescription m_format {};
    // The server connection and stream; libpulse stays out of this header.
    struct Pulse;
    std::unique_ptr<Pulse> m_pulse;
    std::unique_ptr<tnaudio::AiffWriter> m_file;
    uint32_t m_bufferByteSize = 0;
    std::vector<unsigned char> m_buffer;
    uint32_t m_bufferFill = 0;
    int64_t m_currentPacket = 0;
    std::atomic<int> m_state { Stopped };
    std::atomic<TNAudioRecorderDelegate*> m_delegate { nullptr };
};
