/*
 * Plays linear PCM through a server playback stream, taking audio from a file reader or from a
 * delegate that fills buffers. readToPlay opens the connection, sizes buffers with bufferLayout,
 * creates the stream corked, primes three buffers and uncorks. When the server asks for data,
 * scheduleFills posts fill requests to the thread that started play, and fillRequested then runs
 * handleOutputBuffer, which writes one buffer and reports progress, or drains and stops at end of
 * data. m_playToken voids requests left from an earlier play, and m_primed and m_pendingFills are
 * changed under the connection lock.
 */
#include "TNAudioControl/TNAudioPlayer.h"

#include "TNAudioControl/AudioFileReaderPrivate.h"
#include "TNAudioControl/PulseConnectionPrivate.h"
#include "platform/foundation/Log.h"

#include <QObject>
#include <algorithm>

using tnaudio::PulseConnection;

namespace {
// Upper and lower bounds on one buffer, and the target span of audio one buffer holds.
constexpr uint32_t kMaxBufferBytes = 0x50000;
constexpr uint32_t kMinBufferBytes = 4096;
constexpr double kBufferSeconds = 0.05;
// Number of buffers kept queued at the server; the stream's target length is this many buffers.
constexpr int kBufferCount = 3;
} // namespace

struct TNAudioPlayer::Pulse {
    std::unique_ptr<PulseConnection> connection;
    pa_stream* stream = nullptr;

    // Wakes whoever waits on the connection, so waitUntil in readToPlay sees the stream leave the
    // creating state.
    static void streamState(pa_stream*, void* self)
    {
        auto* me = static_cast<TNAudioPlayer*>(self);
        if (me->m_pulse->connection)
            me->m_pulse->connection->signal();
    }

    // Runs when the server has room; it only posts fill requests and never fills here.
    static void streamWrite(pa_stream*, size_t, void* self)
    {
        static_cast<TNAudioPlayer*>(self)->scheduleFills();
    }

    static void streamUnderflow(pa_stream*, void* self)
    {
        static_cast<TNAudioPlayer*>(self)->m_underflows.fetch_add(1, std::memory_order_relaxed);
    }
};

TNAudioPlayer::BufferLayout TNAudioPlayer::bufferLayout(
    const AudioStreamBasicDescription& format, uint32_t largestPacketSize)
{
    // The file's largest packet wins over the format's fixed packet size. When neither is known,
    // the layout falls back to 8 bytes with a warning.
    uint32_t largest = largestPacketSize ? largestPacketSize : format.mBytesPerPacket;
    if (largest == 0) {
        mv::logWarning(QStringLiteral("Waning: Only support LPCM player."));
        largest = 8;
    }
    uint32_t bytes;
    if (format.mFramesPerPacket != 0) {
        // Bytes for 0.05 s of audio. For 44100 Hz and 4-byte one-frame packets, 4 × 44100 × 0.05 =
        // 8820 bytes and 2205 packets. For 48000 Hz, 1024 frames per packet and a 1536-byte
        // largest packet, the result is 3600, which is raised to 4096 and gives 2 packets per
        // buffer.
        const double size = double(largest) * (format.mSampleRate / format.mFramesPerPacket * kBufferSeconds);
        bytes = size >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(std::max(0.0, size));
    } else {
        // With unknown frames per packet the buffer is 0x50000 bytes, or the largest packet if
        // that is bigger.
        bytes = std::max(kMaxBufferBytes, largest);
    }
    // The cap is skipped when one packet alone is larger than the cap, so a buffer always holds at
    // least one packet.
    if (bytes > kMaxBufferBytes && bytes > largest)
        bytes = kMaxBufferBytes;
    else if (bytes < kMinBufferBytes)
        bytes = kMinBufferBytes;
    // The flag is set when packet size or frames per packet is zero.
    return { bytes, bytes / largest, !(format.mBytesPerPacket != 0 && format.mFramesPerPacket != 0) };
}

TNAudioPlayer::TNAudioPlayer()
    : m_pulse(std::make_unique<Pulse>())
{
}

TNAudioPlayer::~TNAudioPlayer()
{
    stop();
    cleanUp();
}

bool TNAudioPlayer::playWithDataFormat(const AudioStreamBasicDescription* format)
{
    // Any earlier play is stopped and released before a new one starts, even when the new format
    // turns out to be null.
    if (m_pulse->connection || m_audioFile) {
        stop();
        cleanUp();
    }
    if (!format)
        return false;
    m_format = *format;
    return readToPlay();
}

bool TNAudioPlayer::playWithFile(const QString& path)
{
    if (m_pulse->connection || m_audioFile) {
        stop();
        cleanUp();
    }
    if (!setAudioFile(path))
        return false;
    return readToPlay();
}

bool TNAudioPlayer::setAudioFile(const QString& path)
{
    m_audioPathFile = path;
    m_audioFile = tnaudio::AudioFileReader::open(path);
    if (!m_audioFile) {
        mv::logError(QStringLiteral("Can not open audio file: %1").arg(path));
        return false;
    }
    m_format = m_audioFile->format();
    const uint64_t packets = m_audioFile->packetCount();
    // Counts that reach the unknown-count sentinel are reported as the sentinel.
    m_totalPacketCount
        = packets < TNUnknownTotalPacketToPlay ? uint32_t(packets) : TNUnknownTotalPacketToPlay;
    return true;
}

bool TNAudioPlayer::readToPlay()
{
    const std::optional<pa_sample_spec> spec = tnaudio::specFromFormat(m_format);
    // A format with no matching server sample spec fails before any connection is opened.
    std::unique_ptr<PulseConnection> connection = spec ? PulseConnection::open("Mirovantel player") : nullptr;
    if (!connection) {
        mv::logError(QStringLiteral("Failed to create output queue."));
        return false;
    }
    const BufferLayout layout = bufferLayout(m_format, m_audioFile ? m_audioFile->packetSizeUpperBound() : 0);
    m_bufferByteSize = layout.bufferByteSize;
    m_numPacketsToRead = layout.packetsPerBuffer;
    m_buffer.assign(m_bufferByteSize, 0);

    m_pulse->connection = std::move(connection);
    {
        PulseConnection::Lock lock(*m_pulse->connection);
        pa_stream* stream = pa_stream_new(m_pulse->connection->context(), "Playback", &*spec, nullptr);
        if (stream) {
            pa_stream_set_state_callback(stream, &Pulse::streamState, this);
            pa_stream_set_write_callback(stream, &Pulse::streamWrite, this);
            pa_stream_set_underflow_callback(stream, &Pulse::streamUnderflow, this);
            pa_buffer_attr attr {};
            attr.maxlength = uint32_t(-1);
            // Three buffers are targeted at the server, and it asks again once a whole buffer's
            // room is free.
            attr.tlength = kBufferCount * m_bufferByteSize;
            // After an underrun the server waits for a buffer rather than skipping what comes late:
            // every byte the delegate gives is played, as with a queue of buffers.
            attr.prebuf = m_bufferByteSize;
            attr.minreq = m_bufferByteSize;
            attr.fragsize = uint32_t(-1);
            m_pulse->stream = stream;
            // The stream starts corked so priming can queue audio before playback. Any failure to
            // connect, to leave the creating state or to reach ready unhooks the callbacks before
            // the stream is released, so none reaches this player afterwards.
            if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_START_CORKED, nullptr, nullptr)
                    < 0
                || !m_pulse->connection->waitUntil(
                    [stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; })
                || pa_stream_get_state(stream) != PA_STREAM_READY) {
                pa_stream_set_state_callback(stream, nullptr, nullptr);
                pa_stream_set_write_callback(stream, nullptr, nullptr);
                pa_stream_set_underflow_callback(stream, nullptr, nullptr);
                pa_stream_disconnect(stream);
                pa_stream_unref(stream);
                m_pulse->stream = nullptr;
            }
        }
    }
    if (!m_pulse->stream) {
        m_pulse->connection.reset();
        mv::logError(QStringLiteral("Failed to create output queue."));
        return false;
    }
    // Fill requests come back to the thread that started play.
    m_owner = new QObject;
    m_playToken = std::make_shared<int>(0);

    m_currentPacket = 0;
    m_underflows.store(0);
    m_state.store(Playing);
    primeBuffers();
    adjustVolume(100);
    cork(false);
    return true;
}

void TNAudioPlayer::primeBuffers()
{
    {
        PulseConnection::Lock lock(*m_pulse->connection);
        // While m_primed is false, scheduleFills posts nothing, so server write requests during
        // priming do not queue extra fills.
        m_primed = false;
        m_pendingFills = 0;
    }
    const std::weak_ptr<int> token = m_playToken;
    for (int i = 0; i < kBufferCount; ++i) {
        handleOutputBuffer();
        // A new token means stop or cleanUp ran inside the delegate call, and m_primed must stay
        // false.
        if (token.expired())
            return; // the delegate released this play while filling
    }
    PulseConnection::Lock lock(*m_pulse->connection);
    m_primed = true;
}

void TNAudioPlayer::handleOutputBuffer()
{
    if (m_state.load() != Playing || !m_pulse->stream)
        return;
    uint32_t packets = m_numPacketsToRead;
    uint32_t bytes = 0;
    if (m_audioFile) {
        // A failed read counts as end of data and leads to the drain-and-stop path below.
        if (!m_audioFile->readPackets(m_currentPacket, &packets, &bytes, m_buffer.data()))
            packets = bytes = 0;
    } else {
        TNAudioPlayerDelegate* d = delegate();
        // A missing delegate or a false return skips this buffer without stopping; a later fill
        // request asks again.
        if (!d
            || !d->TNAudioPlayerFillBuffer(
                this, m_buffer.data(), m_currentPacket, &packets, &bytes, &m_format))
            return;
        if (m_state.load() != Playing || !m_pulse->stream)
            return; // stopped or released from inside the fill
    }
    // The delegate may report more than the buffer holds; never read past it.
    packets = std::min(packets, m_numPacketsToRead);
    bytes = std::min(bytes, m_bufferByteSize);
    const uint32_t frame = m_format.mBytesPerFrame;
    // Bytes are trimmed to whole frames: 8821 bytes with 4-byte frames write 8820.
    if (frame)
        bytes -= bytes % frame;

    // Packets with zero bytes still advance the position and report progress without writing.
    if (packets > 0) {
        {
            PulseConnection::Lock lock(*m_pulse->connection);
            if (bytes > 0)
                pa_stream_write(m_pulse->stream, m_buffer.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
        }
        m_currentPacket += packets;
        if (TNAudioPlayerDelegate* d = delegate())
            d->TNAudioPlayerPlayPacketCount(this, m_currentPacket, m_totalPacketCount, &m_format);
        return;
    }
    {
        // What is queued still plays out.
        PulseConnection::Lock lock(*m_pulse->connection);
        if (pa_operation* op = pa_stream_drain(m_pulse->stream, nullptr, nullptr))
            pa_operation_unref(op);
    }
    // Zero packets means end of data; the state changes only after the drain has been requested.
    m_state.store(Stopped);
    if (TNAudioPlayerDelegate* d = delegate())
        d->TNAudioPlayerStopPlay(this);
}

void TNAudioPlayer::scheduleFills()
{
    if (!m_primed || !m_pulse->stream || !m_owner || m_state.load() != Playing)
        return;
    const size_t writable = pa_stream_writable_size(m_pulse->stream);
    if (writable == size_t(-1))
        return;
    // Room is counted in whole buffers, capped at three: 20000 writable bytes with 8820-byte
    // buffers make room for 2. Requests already posted count against it.
    const uint32_t room = uint32_t(std::min<size_t>(writable / m_bufferByteSize, kBufferCount));
    const std::weak_ptr<int> token = m_playToken;
    while (m_pendingFills < room) {
        ++m_pendingFills;
        QMetaObject::invokeMethod(
            m_owner,
            [this, token] {
                // A request posted before stop or cleanUp finds its token expired and does
                // nothing.
                if (!token.expired())
                    fillRequested();
            },
            Qt::QueuedConnection);
    }
}

void TNAudioPlayer::fillRequested()
{
    const std::weak_ptr<int> token = m_playToken;
    handleOutputBuffer();
    if (token.expired() || !m_pulse->connection)
        return;
    PulseConnection::Lock lock(*m_pulse->connection);
    // The pending count drops only after the fill, so scheduleFills then posts just for room still
    // left.
    if (m_pendingFills > 0)
        --m_pendingFills;
    scheduleFills();
}

bool TNAudioPlayer::cork(bool corked)
{
    if (!m_pulse->connection || !m_pulse->stream)
        return false;
    PulseConnection::Lock lock(*m_pulse->connection);
    // Blocks until the server confirms the cork change. Uncorking then checks for room, since
    // write requests made while unprimed posted nothing.
    const bool ok = m_pulse->connection->waitFor(pa_stream_cork(
        m_pulse->stream, corked, [](pa_stream*, int, void* u) { static_cast<PulseConnection*>(u)->signal(); },
        m_pulse->connection.get()));
    if (!corked)
        scheduleFills();
    return ok;
}

void TNAudioPlayer::pause()
{
    if (m_state.load() != Playing)
        return;
    m_state.store(Paused);
    cork(true);
}

void TNAudioPlayer::resume()
{
    const int state = m_state.load();
    // After stop, the stream is kept but flushed, so resuming restarts from packet 0 and primes
    // again. From Paused, it just uncorks and keeps its position.
    if (state == Stopped && m_pulse->stream) {
        m_currentPacket = 0;
        m_state.store(Playing);
        primeBuffers();
        adjustVolume(100);
        cork(false);
    } else if (state == Paused) {
        m_state.store(Playing);
        cork(false);
    }
}

void TNAudioPlayer::stop()
{
    const int state = m_state.load();
    if (state != Playing && state != Paused)
        return;
    m_state.store(Stopped);
    if (!m_pulse->connection || !m_pulse->stream)
        return;
    PulseConnection::Lock lock(*m_pulse->connection);
    m_primed = false;
    m_pendingFills = 0;
    // Cork then flush drops any audio still queued, so stop is immediate rather than playing out.
    m_playToken = std::make_shared<int>(0); // fill requests already posted are void
    auto done = [](pa_stream*, int, void* u) { static_cast<PulseConnection*>(u)->signal(); };
    m_pulse->connection->waitFor(pa_stream_cork(m_pulse->stream, 1, done, m_pulse->connection.get()));
    m_pulse->connection->waitFor(pa_stream_flush(m_pulse->stream, done, m_pulse->connection.get()));
}

void TNAudioPlayer::adjustVolume(unsigned volume)
{
    if (!m_pulse->connection || !m_pulse->stream)
        return;
    PulseConnection::Lock lock(*m_pulse->connection);
    pa_cvolume v;
    // Volume is a percentage: 100 maps to linear 1.0 on each channel of this stream's sink input.
    pa_cvolume_set(&v, m_format.mChannelsPerFrame, pa_sw_volume_from_linear(double(float(volume) / 100.0f)));
    m_pulse->connection->waitFor(pa_context_set_sink_input_volume(
        m_pulse->connection->context(), pa_stream_get_index(m_pulse->stream), &v,
        [](pa_context*, int, void* u) { static_cast<PulseConnection*>(u)->signal(); },
        m_pulse->connection.get()));
}

void TNAudioPlayer::cleanUp()
{
    m_audioPathFile.clear();
    if (m_pulse->connection) {
        {
            PulseConnection::Lock lock(*m_pulse->connection);
            if (m_pulse->stream) {
                // Callbacks are detached before disconnecting, so no server callback reaches the
                // player while or after the stream is released.
                pa_stream_set_state_callback(m_pulse->stream, nullptr, nullptr);
                pa_stream_set_write_callback(m_pulse->stream, nullptr, nullptr);
                pa_stream_set_underflow_callback(m_pulse->stream, nullptr, nullptr);
                pa_stream_disconnect(m_pulse->stream);
                pa_stream_unref(m_pulse->stream);
                m_pulse->stream = nullptr;
            }
            m_primed = false;
            m_pendingFills = 0;
        }
        m_pulse->connection.reset();
    }
    // Fill requests still queued for the old play are dropped with their token.
    m_playToken.reset();
    if (m_owner) {
        // Deferred deletion leaves the owner alive while a queued call may still be pending on its
        // thread.
        m_owner->deleteLater();
        m_owner = nullptr;
    }
    m_audioFile.reset();
    m_buffer.clear();
    m_format = {};
    m_bufferByteSize = 0;
    m_currentPacket = 0;
    m_numPacketsToRead = 0;
    m_totalPacketCount = TNUnknownTotalPacketToPlay;
    m_state.store(Idle);
}
