/*
 * Compresses and decompresses whole byte arrays with zlib, in zlib or gzip wrapping. The public
 * functions only choose a Wrapper and hand over to deflateData or inflateData, each of which
 * drives one z_stream in a loop. refillInput feeds the input in pieces zlib's 32-bit counters can
 * hold, and the output buffer grows as needed, then is cut to the bytes produced. A zlib failure
 * ends the stream and gives std::nullopt, while an empty input comes back unchanged.
 */
#include "media/NSDataCompression.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace {

constexpr qsizetype kDeflateStep = 16384;
constexpr uInt kMaxChunk = UINT_MAX; // zlib's stream lengths are 32-bit

enum class Wrapper { Zlib, Gzip, Auto };

// Feeds the next piece of input, at most what zlib's 32-bit counters hold.
void refillInput(z_stream& stream, const QByteArray& data, qsizetype& consumed)
{
    // consumed counts bytes handed to zlib, so a new piece is fed only once zlib has read the last
    // one; a 5 GiB input goes in as UINT_MAX, UINT_MAX, then the rest.
    if (stream.avail_in != 0 || consumed == data.size())
        return;
    const qsizetype left = data.size() - consumed;
    const uInt chunk = static_cast<uInt>(std::min<qsizetype>(left, kMaxChunk));
    // zlib's next_in is not const; deflate and inflate only read through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + consumed));
    stream.avail_in = chunk;
    consumed += chunk;
}

std::optional<QByteArray> deflateData(const QByteArray& data, int levelFlag, Wrapper wrapper)
{
    if (data.isEmpty())
        return data;
    const int level = levelFlag == 0 ? 1 : 9;
    z_stream stream {};
    // windowBits 31 is 15 plus 16, which asks zlib for a gzip header and trailer; the other
    // wrappers get deflateInit's zlib header.
    const int init = wrapper == Wrapper::Gzip
        ? deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY)
        : deflateInit(&stream, level);
    if (init != Z_OK)
        return std::nullopt;

    QByteArray out;
    out.resize(kDeflateStep);
    qsizetype produced = 0;
    qsizetype consumed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        refillInput(stream, data, consumed);
        // Z_FINISH is passed once the last piece has been handed over, and again on every later
        // call until Z_STREAM_END.
        const int flush = consumed == data.size() ? Z_FINISH : Z_NO_FLUSH;
        if (produced == out.size())
            out.resize(out.size() + std::max<qsizetype>(kDeflateStep, out.size() / 2));
        const uInt space = static_cast<uInt>(std::min<qsizetype>(out.size() - produced, kMaxChunk));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = space;
        rc = deflate(&stream, flush);
        produced += space - stream.avail_out;
        // Only Z_STREAM_ERROR aborts; a Z_BUF_ERROR from a call that made no progress just loops
        // again with more room.
        if (rc == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            return std::nullopt;
        }
    }
    deflateEnd(&stream);
    out.truncate(produced);
    return out;
}

std::optional<QByteArray> inflateData(const QByteArray& data, Wrapper wrapper)
{
    if (data.isEmpty())
        return data;
    z_stream stream {};
    // 47 is 32 plus 15, which selects zlib's automatic zlib-or-gzip header detection with the
    // largest window.
    const int init = wrapper == Wrapper::Auto ? inflateInit2(&stream, 47) : inflateInit(&stream);
    if (init != Z_OK)
        return std::nullopt;

    QByteArray out;
    // The first guess is 1.5 times the input plus 64, so 1000 bytes start with room for 1564.
    out.resize(data.size() + data.size() / 2 + 64);
    qsizetype produced = 0;
    qsizetype consumed = 0;
    int rc = Z_OK;
    // Z_STREAM_END ends the loop as success; any other code, including the forced Z_BUF_ERROR
    // below, ends it as failure.
    while (rc == Z_OK) {
        refillInput(stream, data, consumed);
        if (produced == out.size())
            out.resize(out.size() * 2); // geometric growth keeps big inflates linear
        const uInt space = static_cast<uInt>(std::min<qsizetype>(out.size() - produced, kMaxChunk));
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = space;
        rc = inflate(&stream, Z_SYNC_FLUSH);
        produced += space - stream.avail_out;
        // All input consumed with no output space used up and no end: the stream is cut short.
        if (rc == Z_OK && stream.avail_in == 0 && consumed == data.size() && stream.avail_out != 0)
            rc = Z_BUF_ERROR;
    }
    const bool ok = rc == Z_STREAM_END;
    // inflateEnd's result is checked too, so a stream that cannot be released also fails.
    if (inflateEnd(&stream) != Z_OK || !ok)
        return std::nullopt;
    out.truncate(produced);
    return out;
}

} // namespace

std::optional<QByteArray> zlibDeflateWithLevel(const QByteArray& data, int level)
{
    return deflateData(data, level, Wrapper::Zlib);
}

std::optional<QByteArray> zlibDeflate(const QByteArray& data)
{
    return zlibDeflateWithLevel(data, 0);
}

std::optional<QByteArray> zlibInflate(const QByteArray& data)
{
    return inflateData(data, Wrapper::Zlib);
}

std::optional<QByteArray> gzipDeflateWithLevel(const QByteArray& data, int level)
{
    return deflateData(data, level, Wrapper::Gzip);
}

std::optional<QByteArray> gzipDeflate(const QByteArray& data)
{
    return gzipDeflateWithLevel(data, 0);
}

std::optional<QByteArray> gzipInflate(const QByteArray& data)
{
    return inflateData(data, Wrapper::Auto);
}
