/*
 * Writes interleaved integer PCM of 1 to 4 bytes per sample as AIFF. create checks that the format
 * fits and writes a provisional 54-byte header with zero counts. writePackets converts each batch
 * to AIFF's big-endian signed layout and appends it at the end of the file. close, also run by the
 * destructor, seeks back and rewrites the header with the final frame count.
 */
#include "TNAudioControl/AiffWriterPrivate.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <vector>

namespace tnaudio {

namespace {

// Stores the low `bytes` bytes of v, most significant first; higher bits are dropped, so 70000
// written into 2 bytes keeps only its low 16 bits, 4464.
void putBE(unsigned char* out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        out[i] = uint8_t(v & 0xFF);
}

// The 80-bit extended float AIFF stores its sample rate in.
void putExtended(unsigned char* out, double value)
{
    std::memset(out, 0, 10);
    // Zero and negative rates keep the all-zero encoding.
    if (value <= 0)
        return;
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent); // value = mantissa * 2^exponent, 0.5 <= m < 1
    // m lies in [0.5, 1), so m * 2^64 has its top bit set, the explicit integer bit of the format;
    // the value is then 1.f * 2^(e-1), hence the bias added to e-1. For 44100 = 0.6729 * 2^16 the
    // exponent field is 16398 and the mantissa begins with the bits of 44100 itself.
    const uint64_t bits = uint64_t(std::ldexp(mantissa, 64));
    putBE(out, uint64_t(exponent - 1 + 16383), 2);
    putBE(out + 2, bits, 8);
}

} // namespace

std::unique_ptr<AiffWriter> AiffWriter::create(const QString& path, const AudioStreamBasicDescription& format)
{
    // Bytes per sample; a zero channel count gives 0, which the check below refuses.
    const uint32_t bytes = format.mChannelsPerFrame ? format.mBytesPerFrame / format.mChannelsPerFrame : 0;
    // Only packed, interleaved integer samples of whole bytes, one frame per packet, are taken;
    // the channel count must fit AIFF's 16-bit signed field.
    if (format.mFormatID != kAudioFormatLinearPCM || (format.mFormatFlags & kAudioFormatFlagIsFloat)
        || (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) || format.mFramesPerPacket != 1
        || bytes == 0 || bytes > 4 || format.mBitsPerChannel != bytes * 8
        || format.mBytesPerFrame != bytes * format.mChannelsPerFrame || format.mChannelsPerFrame > 0x7FFF)
        return nullptr;
    std::unique_ptr<AiffWriter> w(new AiffWriter);
    w->m_format = format;
    w->m_file = std::fopen(QFile::encodeName(path).constData(), "wb");
    // On either failure the unique_ptr's destructor closes whatever file was opened.
    if (!w->m_file || !w->writeHeader())
        return nullptr;
    return w;
}

AiffWriter::~AiffWriter()
{
    close();
}

bool AiffWriter::writeHeader()
{
    unsigned char h[54];
    // FORM size counts "AIFF" (4), the COMM chunk (8+18) and the SSND header with its offset and
    // block-size fields (16), so it is 46 + data; the header is 12+26+16 = 54 bytes, and the SSND
    // size is those 8 field bytes plus the data.
    const uint32_t dataBytes = m_frames * m_format.mBytesPerFrame;
    std::memcpy(h, "FORM", 4);
    putBE(h + 4, 46 + uint64_t(dataBytes), 4);
    std::memcpy(h + 8, "AIFFCOMM", 8);
    putBE(h + 16, 18, 4);
    putBE(h + 20, m_format.mChannelsPerFrame, 2);
    putBE(h + 22, m_frames, 4);
    putBE(h + 26, m_format.mBitsPerChannel, 2);
    putExtended(h + 28, m_format.mSampleRate);
    std::memcpy(h + 38, "SSND", 4);
    putBE(h + 42, 8 + uint64_t(dataBytes), 4);
    putBE(h + 46, 0, 4);
    putBE(h + 50, 0, 4);
    // Writing from offset 0 every time lets the same routine make the first header and the final
    // one after the data.
    return std::fseek(m_file, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, m_file) == sizeof h;
}

bool AiffWriter::writePackets(const void* data, uint32_t packetCount)
{
    if (!m_file)
        return false;
    const uint32_t bytes = m_format.mBytesPerFrame / m_format.mChannelsPerFrame;
    const size_t total = size_t(packetCount) * m_format.mBytesPerFrame;
    // AIFF keeps the frame count in 32 bits.
    if (uint64_t(m_frames) + packetCount > 0xFFFFFFFFu / m_format.mBytesPerFrame)
        return false;
    // The copy is converted so the caller's buffer stays untouched.
    std::vector<unsigned char> out(
        static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + total);
    if (bytes == 1) {
        // AIFF's 8-bit samples are signed; linear PCM's unsigned ones are offset by 128.
        if (!(m_format.mFormatFlags & kAudioFormatFlagIsSignedInteger)) {
            // XOR with 0x80 maps unsigned 128 (silence) to signed 0 and unsigned 0 to -128; signed
            // 8-bit input passes unchanged.
            for (unsigned char& b : out)
                b ^= 0x80;
        }
    } else if (!(m_format.mFormatFlags & kAudioFormatFlagIsBigEndian)) {
        // Reverses each sample's bytes in place: 16-bit swaps the pair, 24-bit swaps the first and
        // third, 32-bit reverses all four.
        for (size_t at = 0; at + bytes <= total; at += bytes) {
            for (uint32_t i = 0; i < bytes / 2; ++i)
                std::swap(out[at + i], out[at + bytes - 1 - i]);
        }
    }
    if (std::fseek(m_file, 0, SEEK_END) != 0 || std::fwrite(out.data(), 1, total, m_file) != total)
        return false;
    // The frame count grows only after a complete write.
    m_frames += packetCount;
    return true;
}

bool AiffWriter::close()
{
    if (!m_file)
        return true;
    // The header is rewritten and the file closed even when one of the steps fails; a second close
    // finds m_file null and returns true.
    bool ok = writeHeader();
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    return ok;
}

} // namespace tnaudio
