/*
 * Records through a libpulse record stream and passes the sound on in fixed-size buffers.
 * startRecordWithFormatOutFile sizes the buffer, opens a connection, and tries the chosen device
 * and then the server default until one stream becomes ready. The stream's read callback runs
 * drainStream, which copies server data into m_buffer and calls handOver each time the buffer is
 * full. handOver passes the buffer to handerInputBuffer, which writes the AIFF file when there is
 * one and then calls the delegate. stopRecord flushes the partial tail; cleanUp then releases the
 * stream, the connection and the file, in that order.
 */
#include "TNAudioControl/TNAudioRecorder.h"

#include "TNAudioControl/AiffWriterPrivate.h"
#include "TNAudioControl/PulseConnectionPrivate.h"
#include "TNAudioControl/TNAudioControl.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstring>

using tnaudio::PulseConnection;

namespace {
// The upper bound applied by DeriveBufferSize, 327,680 bytes. kBufferSeconds is how much sound a
// buffer holds while it stays below that bound.
constexpr uint32_t kMaxBufferBytes = 0x50000;
constexpr double kBufferSeconds = 0.5;
// How much the server gathers before sending: small, so a stop loses little of what was said.
constexpr uint32_t kFragmentMilliseconds = 20;
} // namespace

// Owns the connection and its one stream. The static callbacks are registered in
// startRecordWithFormatOutFile with the recorder as their user pointer.
struct TNAudioRecorder::Pulse {
    std::unique_ptr<PulseConnection> connection;
    pa_stream* stream = nullptr;

    static void streamRead(pa_stream*, size_t, void* self)
    {
        static_cast<TNAudioRecorder*>(self)->drainStream();
    }

    static void streamState(pa_stream*, void* self)
    {
        auto* me = static_cast<TNAudioRecorder*>(self);
        // Wakes a waitUntil or waitFor in progress so it checks the stream state again; this
        // happens only while a connection exists.
        if (me->m_pulse->connection)
            me->m_pulse->connection->signal();
    }
};

void DeriveBufferSize(uint32_t maximumPacketSize, const AudioStreamBasicDescription* format, double seconds,
    uint32_t* outBufferSize)
{
    if (!format || !outBufferSize)
        return;
    // The size is packet bytes times sample rate, so it equals the requested seconds of sound when
    // each packet is one frame. For example, 4-byte frames (16-bit stereo) at 44,100 Hz for 0.5 s
    // give 88,200 bytes.
    const uint32_t largestPacket = format->mBytesPerPacket ? format->mBytesPerPacket : maximumPacketSize;
    const double bytes = double(largestPacket) * format->mSampleRate * seconds;
    *outBufferSize = bytes < double(kMaxBufferBytes) ? uint32_t(bytes) : kMaxBufferBytes;
}

TNAudioRecorder::TNAudioRecorder(uint32_t deviceID)
    : m_deviceID(deviceID)
    , m_format(TNAudioControl::sharedAudioControl()->deviceCurrentPhysicalFormatFromID(deviceID))
    , m_pulse(std::make_unique<Pulse>())
{
}

TNAudioRecorder::TNAudioRecorder()
    : TNAudioRecorder(TNAudioControl::sharedAudioControl()->defaultDeviceID())
{
}

TNAudioRecorder::~TNAudioRecorder()
{
    stopRecord();
    cleanUp();
}

void TNAudioRecorder::setDeviceID(uint32_t deviceID)
{
    // Changing the device would swap m_format under a running stream.
    if (m_state.load() != Stopped) {
        mv::logError(QStringLiteral("Can not set device id while it has been running recorder."));
        return;
    }
    m_deviceID = deviceID;
    m_format = TNAudioControl::sharedAudioControl()->deviceCurrentPhysicalFormatFromID(deviceID);
    // Drops any leftover stream, connection and file, so the next start uses the new device.
    cleanUp();
}

bool TNAudioRecorder::startRecord()
{
    return startRecordWithFormatOutFile(&m_format, QString());
}

bool TNAudioRecorder::startRecordWithFormat(const AudioStreamBasicDescription* format)
{
    if (!format)
        return false;
    m_format = *format;
    return startRecordWithFormatOutFile(&m_format, QString());
}

bool TNAudioRecorder::startRecordWithOutFile(const QString& path)
{
    return startRecordWithFormatOutFile(&m_format, path);
}

bool TNAudioRecorder::startRecordWithFormatOutFile(
    const AudioStreamBasicDescription* format, const QString& path)
{
    // A second start would leak the running stream and hand the delegate two streams at once.
    if (m_state.load() != Stopped || !format)
        return false;
    const AudioStreamBasicDescription wanted = *format;
    // A format that libpulse cannot express is refused before anything is released or opened.
    const std::optional<pa_sample_spec> spec = tnaudio::specFromFormat(wanted);
    if (!spec) {
        mv::logError(QStringLiteral("The sound server cannot record this format."));
        return false;
    }
    // Releases any earlier stream and file. m_state is Stopped here, so nothing is recording.
    cleanUp();

    std::unique_ptr<PulseConnection> connection = PulseConnection::open("Mirovantel recorder");
    if (!connection)
        return false;
    // Device 0 means no device was chosen. The empty name then leaves only the server default as a
    // candidate.
    const QByteArray device
        = m_deviceID ? TNAudioControl::deviceUIDFromID(m_deviceID).toUtf8() : QByteArray();

    uint32_t bufferBytes = 0;
    DeriveBufferSize(uint32_t(pa_frame_size(&*spec)), &wanted, kBufferSeconds, &bufferBytes);
    const uint32_t frame = uint32_t(pa_frame_size(&*spec));
    // Trims the size to whole frames, keeping at least one frame. For example, 6-channel float
    // audio (24-byte frames) at 48 kHz asks for 576,000 bytes. That is capped at 327,680 and
    // trimmed to 13,653 frames, which is 327,672 bytes.
    bufferBytes = std::max(frame, bufferBytes / frame * frame); // whole frames in every buffer
    m_format = wanted;
    m_bufferByteSize = bufferBytes;
    m_buffer.assign(bufferBytes, 0);
    m_bufferFill = 0;
    m_currentPacket = 0;
    // With a path, packets also go to this AIFF writer. When create gives null, handerInputBuffer
    // writes no file and recording goes on.
    if (!path.isEmpty())
        m_file = tnaudio::AiffWriter::create(path, wanted);

    m_pulse->connection = std::move(connection);
    std::vector<QByteArray> candidates;
    if (!device.isEmpty())
        candidates.push_back(device);
    candidates.push_back(QByteArray()); // the server's default input, when the device is gone
    {
        PulseConnection::Lock lock(*m_pulse->connection);
        pa_buffer_attr attr {};
        // uint32_t(-1) asks the server to use its default for a field. Only fragsize is set: 20 ms
        // of frames, which is 3,528 bytes for 16-bit stereo at 44,100 Hz. PA_STREAM_ADJUST_LATENCY
        // lets the server size its latency to that value.
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(kFragmentMilliseconds * PA_USEC_PER_MSEC, &*spec));
        for (const QByteArray& name : candidates) {
            pa_stream* stream = pa_stream_new(m_pulse->connection->context(), "Recording", &*spec, nullptr);
            // If a stream cannot even be created, the search ends and m_pulse->stream stays null.
            if (!stream)
                break;
            pa_stream_set_state_callback(stream, &Pulse::streamState, this);
            pa_stream_set_read_callback(stream, &Pulse::streamRead, this);
            // Set before connecting so that drainStream, run from the read callback, finds the
            // stream.
            m_pulse->stream = stream;
            if (pa_stream_connect_record(
                    stream, name.isEmpty() ? nullptr : name.constData(), &attr, PA_STREAM_ADJUST_LATENCY)
                >= 0) {
                // Blocks until the state callback reports that the stream has left CREATING,
                // either ready or failed.
                m_pulse->connection->waitUntil(
                    [stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
                if (pa_stream_get_state(stream) == PA_STREAM_READY)
                    break;
            }
            // A failed candidate is detached and released before the next name is tried, so at
            // most one stream is kept.
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            m_pulse->stream = nullptr;
        }
    }
    if (!m_pulse->stream) {
        // Also drops the connection and closes any file opened above.
        cleanUp();
        return false;
    }
    m_state.store(Recording);
    return true;
}

void TNAudioRecorder::drainStream()
{
    // Does nothing after cleanUp, or before the buffer has been sized.
    if (!m_pulse->stream || m_buffer.empty())
        return;
    // Takes fragments until pa_stream_peek reports none left or fails. One fragment may fill
    // several buffers or only part of one; the remainder stays in m_buffer for the next call.
    for (;;) {
        const void* data = nullptr;
        size_t size = 0;
        if (pa_stream_peek(m_pulse->stream, &data, &size) < 0 || size == 0)
            return;
        // A hole (no data) is sound the server lost; there is nothing to hand over for it.
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (bytes && size > 0) {
            // Copies only up to the free space, so m_bufferFill never exceeds m_bufferByteSize.
            const size_t take = std::min<size_t>(size, m_bufferByteSize - m_bufferFill);
            std::memcpy(m_buffer.data() + m_bufferFill, bytes, take);
            m_bufferFill += uint32_t(take);
            bytes += take;
            size -= take;
            if (m_bufferFill == m_bufferByteSize)
                handOver();
        }
        // Every peeked fragment, holes included, is dropped before the next peek.
        pa_stream_drop(m_pulse->stream);
    }
}

void TNAudioRecorder::handOver()
{
    // Without a constant packet size the packet count is 0.
    const uint32_t packetBytes = m_format.mBytesPerPacket;
    handerInputBuffer(m_buffer.data(), m_bufferFill, packetBytes ? m_bufferFill / packetBytes : 0);
    m_bufferFill = 0;
}

void TNAudioRecorder::handerInputBuffer(const void* data, uint32_t byteSize, uint32_t numPackets)
{
    if (m_file) {
        uint32_t packets = numPackets;
        // A caller may pass 0 packets. The count is then worked out from the bytes when the format
        // has a fixed packet size.
        if (packets == 0 && m_format.mBytesPerPacket != 0)
            packets = byteSize / m_format.mBytesPerPacket;
        // m_currentPacket counts only the packets the writer accepted. The delegate is called
        // whether or not the write succeeded.
        if (m_file->writePackets(data, packets))
            m_currentPacket += packets;
    }
    if (TNAudioRecorderDelegate* d = delegate())
        d->TNAudioRecorderDataRecord(this, data, byteSize, &m_format);
}

bool TNAudioRecorder::cork(bool corked)
{
    if (!m_pulse->connection || !m_pulse->stream)
        return false;
    PulseConnection::Lock lock(*m_pulse->connection);
    // Holds the loop lock while waitFor waits on the cork operation; the completion callback
    // signals the connection to wake it. Returns false when there is no stream.
    return m_pulse->connection->waitFor(pa_stream_cork(
        m_pulse->stream, corked, [](pa_stream*, int, void* u) { static_cast<PulseConnection*>(u)->signal(); },
        m_pulse->connection.get()));
}

void TNAudioRecorder::pauseRecord()
{
    if (m_state.load() != Recording)
        return;
    cork(true);
    // The state changes even when cork fails.
    m_state.store(Paused);
}

void TNAudioRecorder::resumeRecord()
{
    if (m_state.load() != Paused)
        return;
    m_state.store(Recording);
    cork(false);
}

void TNAudioRecorder::stopRecord()
{
    if (m_state.load() == Stopped)
        return;
    // Stopped is stored first, so a second stopRecord, such as the destructor's, returns at once.
    m_state.store(Stopped);
    if (m_pulse->connection && m_pulse->stream) {
        PulseConnection::Lock lock(*m_pulse->connection);
        // The tail goes out on the recorder's thread like every other buffer.
        m_pulse->connection->runInLoop([this] {
            drainStream();
            if (m_bufferFill > 0)
                handOver();
        });
        // The callbacks are cleared before disconnecting, so neither one calls into this recorder
        // during teardown or after it.
        pa_stream_set_read_callback(m_pulse->stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_pulse->stream, nullptr, nullptr);
        pa_stream_disconnect(m_pulse->stream);
    }
    cleanUp();
}

void TNAudioRecorder::cleanUp()
{
    if (m_pulse->stream) {
        {
            PulseConnection::Lock lock(*m_pulse->connection);
            pa_stream_set_read_callback(m_pulse->stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_pulse->stream, nullptr, nullptr);
            // Only a ready stream is disconnected here; on the stopRecord path it has already been
            // disconnected.
            if (pa_stream_get_state(m_pulse->stream) == PA_STREAM_READY)
                pa_stream_disconnect(m_pulse->stream);
            pa_stream_unref(m_pulse->stream);
        }
        m_pulse->stream = nullptr;
    }
    // The connection is released after the stream, because releasing the stream above needed the
    // connection's lock.
    m_pulse->connection.reset();
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    // Discards any unsent partial buffer.
    m_bufferFill = 0;
}
