/*
 * Opens a WAV or AIFF file, walks its chunks to find the format and the extent of the sample data,
 * and then serves whole packets from that region by index. open checks the 12-byte RIFF or FORM
 * header and hands the rest to parseWave or parseAiff. Those fill m_format, m_dataOffset and
 * m_dataBytes, and open then clamps the data length to the file. readPackets seeks on every call,
 * so calls may come in any order.
 */
#include "TNAudioControl/AudioFileReaderPrivate.h"

#include <cmath>
#include <cstring>

namespace tnaudio {

namespace {

// The little-endian unsigned value of n bytes, n at most 4.
uint32_t le(const unsigned char* p, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

uint32_t be(const unsigned char* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// The mantissa has an explicit integer bit, so value = mantissa * 2^(exponent - 16383 - 63). A
// stored exponent of 16398 with mantissa 44100 * 2^48 gives 44100 * 2^48 * 2^-48 = 44100. The sign
// bit is dropped.
double extended(const unsigned char* p)
{
    const int exponent = int(be(p, 2) & 0x7FFF);
    const uint64_t mantissa = uint64_t(be(p + 2, 4)) << 32 | be(p + 6, 4);
    return std::ldexp(double(mantissa), exponent - 16383 - 63);
}

// A packed, interleaved linear PCM record with one frame per packet; callers pass bits that are a
// multiple of 8.
AudioStreamBasicDescription pcm(double rate, uint32_t channels, uint32_t bits, uint32_t flags)
{
    AudioStreamBasicDescription f {};
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = flags | kAudioFormatFlagIsPacked;
    f.mChannelsPerFrame = channels;
    f.mBitsPerChannel = bits;
    f.mBytesPerFrame = bits / 8 * channels;
    f.mBytesPerPacket = f.mBytesPerFrame;
    f.mFramesPerPacket = 1;
    return f;
}

} // namespace

std::unique_ptr<AudioFileReader> AudioFileReader::open(const QString& path)
{
    std::unique_ptr<AudioFileReader> r(new AudioFileReader);
    r->m_file.setFileName(path);
    if (!r->m_file.open(QIODevice::ReadOnly))
        return nullptr;
    unsigned char head[12];
    if (r->m_file.read(reinterpret_cast<char*>(head), 12) != 12)
        return nullptr;
    // Any other kind of file leaves ok false.
    bool ok = false;
    if (!std::memcmp(head, "RIFF", 4) && !std::memcmp(head + 8, "WAVE", 4))
        ok = r->parseWave();
    else if (!std::memcmp(head, "FORM", 4) && !std::memcmp(head + 8, "AIFF", 4))
        ok = r->parseAiff();
    const AudioStreamBasicDescription& f = r->m_format;
    // packetCount and readPackets divide by mBytesPerPacket, so a record the parsers left unset
    // must not get through.
    if (!ok || f.mBytesPerPacket == 0 || f.mChannelsPerFrame == 0 || !(f.mSampleRate > 0)
        || r->m_dataOffset <= 0)
        return nullptr;
    // A data chunk may claim more than the file holds (a recording cut short).
    r->m_dataBytes = std::max<qint64>(0, std::min(r->m_dataBytes, r->m_file.size() - r->m_dataOffset));
    return r;
}

bool AudioFileReader::parseWave()
{
    bool haveFormat = false;
    unsigned char chunk[8];
    while (m_file.read(reinterpret_cast<char*>(chunk), 8) == 8) {
        const qint64 size = le(chunk + 4, 4);
        // Chunks are padded to even length, so the header after a 5-byte chunk sits 6 bytes on.
        const qint64 next = m_file.pos() + size + (size & 1);
        if (!std::memcmp(chunk, "fmt ", 4)) {
            unsigned char f[40] = {};
            // The 16-byte base form is the minimum; at most the 40 bytes of the extensible form
            // are read.
            if (size < 16 || m_file.read(reinterpret_cast<char*>(f), std::min<qint64>(size, 40)) < 16)
                return false;
            uint32_t tag = le(f, 2);
            if (tag == 0xFFFE && size >= 40)
                tag = le(f + 24, 2); // the extensible form names its sub-format
            const uint32_t channels = le(f + 2, 2);
            const uint32_t rate = le(f + 4, 4);
            const uint32_t bits = le(f + 14, 2);
            // The block align field (bytes per frame) must agree with bits and channels, e.g. 4
            // for 16-bit stereo.
            if (bits == 0 || bits % 8 || bits > 32 || channels == 0 || le(f + 12, 2) != bits / 8 * channels)
                return false;
            // Tag 1 is integer PCM, whose 8-bit samples are unsigned and wider ones signed
            // little-endian; tag 3 is float, taken only at 32 bits.
            if (tag == 1)
                m_format = pcm(rate, channels, bits, bits > 8 ? kAudioFormatFlagIsSignedInteger : 0);
            else if (tag == 3 && bits == 32)
                m_format = pcm(rate, channels, bits, kAudioFormatFlagIsFloat);
            else
                return false;
            haveFormat = true;
        } else if (!std::memcmp(chunk, "data", 4)) {
            m_dataOffset = m_file.pos();
            m_dataBytes = size;
            // The first data chunk ends the walk, so a format chunk after it is never seen and the
            // file is refused.
            return haveFormat;
        }
        if (!m_file.seek(next))
            return false;
    }
    return false;
}

bool AudioFileReader::parseAiff()
{
    bool haveFormat = false;
    unsigned char chunk[8];
    while (m_file.read(reinterpret_cast<char*>(chunk), 8) == 8) {
        const qint64 size = be(chunk + 4, 4);
        const qint64 next = m_file.pos() + size + (size & 1);
        if (!std::memcmp(chunk, "COMM", 4)) {
            unsigned char c[18];
            // COMM holds channels (2 bytes), frame count (4, unused), sample size (2) and rate
            // (10).
            if (size < 18 || m_file.read(reinterpret_cast<char*>(c), 18) != 18)
                return false;
            const uint32_t channels = be(c, 2);
            const uint32_t bits = be(c + 6, 2);
            const double rate = extended(c + 8);
            if (bits == 0 || bits % 8 || bits > 32 || channels == 0 || !(rate > 0) || rate > 1e7)
                return false;
            // readPackets flips AIFF's signed 8-bit samples to the unsigned form this record
            // names.
            m_flipSign = bits == 8;
            m_format = pcm(std::round(rate), channels, bits,
                bits == 8 ? 0 : kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsBigEndian);
            haveFormat = true;
        } else if (!std::memcmp(chunk, "SSND", 4)) {
            unsigned char s[8];
            if (size < 8 || m_file.read(reinterpret_cast<char*>(s), 8) != 8)
                return false;
            // The SSND offset field skips bytes before the first sample; the block-size field is
            // ignored.
            m_dataOffset = m_file.pos() + be(s, 4);
            m_dataBytes = size - 8 - be(s, 4);
            // An SSND chunk that precedes COMM is remembered, and the walk goes on to find the
            // format.
            if (haveFormat)
                return true;
        }
        if (!m_file.seek(next))
            return false;
    }
    // Reached when the chunks run out; true only if both chunks were seen, in either order.
    return haveFormat && m_dataOffset > 0;
}

bool AudioFileReader::readPackets(int64_t start, uint32_t* ioPackets, uint32_t* outBytes, void* out)
{
    const qint64 packetBytes = m_format.mBytesPerPacket;
    const qint64 total = m_dataBytes / packetBytes;
    // A start outside the data reads nothing and still succeeds; otherwise the request is cut at
    // the end, so asking 100 packets 10 before the end gives 10. out must hold *ioPackets *
    // packetSizeUpperBound() bytes.
    const qint64 count = start < 0 || start >= total ? 0 : std::min<qint64>(*ioPackets, total - start);
    *ioPackets = 0;
    *outBytes = 0;
    if (count == 0)
        return true;
    if (!m_file.seek(m_dataOffset + start * packetBytes))
        return false;
    const qint64 got = m_file.read(static_cast<char*>(out), count * packetBytes);
    if (got < 0)
        return false;
    // A short read counts only whole packets; the bytes of a trailing partial packet land in out
    // but are not reported.
    const qint64 packets = got / packetBytes;
    if (m_flipSign) {
        auto* bytes = static_cast<unsigned char*>(out);
        // The flip covers only the counted bytes.
        for (qint64 i = 0; i < packets * packetBytes; ++i)
            bytes[i] ^= 0x80;
    }
    *ioPackets = uint32_t(packets);
    *outBytes = uint32_t(packets * packetBytes);
    return true;
}

} // namespace tnaudio
