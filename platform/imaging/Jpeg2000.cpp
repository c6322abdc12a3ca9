/*
 * Reads and writes JPEG 2000 through OpenJPEG: isJpeg2000 tells the format from the first bytes,
 * openHeader creates a decoder of the matching kind and reads only the header, and readInfo and
 * decode both start from it. decode converts each component to 8 bits and packs them into a 32-bit
 * QImage. encode does the reverse into an in-memory sink that the library's stream writes, skips
 * and seeks through. The RAII wrappers free every OpenJPEG object on each early return.
 */
#include "platform/foundation/Log.h"
#include "platform/imaging/Jpeg2000Private.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <openjpeg.h>

namespace mv::jpeg2000 {
namespace {

// Compared against the first 12 bytes to pick the boxed JP2 codec; a file matching only the 4-byte
// start below is a bare J2K codestream.
constexpr unsigned char kJp2Signature[]
    = { 0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A };
constexpr unsigned char kJ2kStart[] = { 0xFF, 0x4F, 0xFF, 0x51 };
// Larger pictures than this are refused before any pixel memory is taken.
constexpr qint64 kMaxPixels = 1ll << 28;

// Deleters for the unique_ptr aliases below, so that no failure path has to free codec, stream or
// image by hand.
struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using OpjImage = std::unique_ptr<opj_image_t, ImageDeleter>;

void quiet(const char*, void*) { }
void logFailure(const char* message, void*)
{
    mv::logWarning(QStringLiteral("OpenJPEG: %1").arg(QString::fromUtf8(message).trimmed()));
}

// Info and warning messages are dropped; errors reach the log as warnings.
void silence(opj_codec_t* codec)
{
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, logFailure, nullptr);
}

// Returns fewer than 12 bytes for short files and an empty array when the file cannot be opened;
// isJpeg2000 rejects both unless the 4-byte start matches.
QByteArray readHead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(12);
}

// Opens the decoder on the file and reads its header; the image holds geometry but no samples.
bool openHeader(const QString& path, Codec* codec, Stream* stream, OpjImage* image)
{
    const QByteArray head = readHead(path);
    if (!isJpeg2000(head))
        return false;
    // Repeats the 12-byte test from isJpeg2000 because a head that passed only the 4-byte check
    // must get the J2K decoder.
    const bool jp2 = head.size() >= 12 && std::memcmp(head.constData(), kJp2Signature, 12) == 0;
    codec->reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!*codec)
        return false;
    silence(codec->get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec->get(), &parameters))
        return false;
    stream->reset(opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_TRUE));
    if (!*stream)
        return false;
    opj_image_t* raw = nullptr;
    // The library may hand back a partial image even when the header read fails, so it is freed
    // here.
    if (!opj_read_header(stream->get(), codec->get(), &raw)) {
        if (raw)
            opj_image_destroy(raw);
        return false;
    }
    image->reset(raw);
    // Widths are computed in 64 bits so that w * h cannot overflow before the comparison with
    // kMaxPixels.
    const qint64 w = qint64(raw->x1) - raw->x0, h = qint64(raw->y1) - raw->y0;
    return raw->numcomps >= 1 && w > 0 && h > 0 && w * h <= kMaxPixels;
}

// Two components are read as grey plus alpha and four or more as colour plus alpha; decode picks
// the alpha component the same way.
bool componentHasAlpha(const opj_image_t* image)
{
    return image->numcomps == 2 || image->numcomps >= 4;
}

// One component's sample at output pixel (x, y), scaled to 8 bits.
inline int sample8(const opj_image_comp_t& c, int x, int y)
{
    // A subsampled component covers dx × dy output pixels per sample; the min with w - 1 and h - 1
    // keeps edge pixels inside the component, which is why decode rejects zero-sized components
    // first.
    const OPJ_UINT32 dx = std::max<OPJ_UINT32>(c.dx, 1), dy = std::max<OPJ_UINT32>(c.dy, 1);
    const OPJ_UINT32 cx = std::min<OPJ_UINT32>(OPJ_UINT32(x) / dx, c.w - 1);
    const OPJ_UINT32 cy = std::min<OPJ_UINT32>(OPJ_UINT32(y) / dy, c.h - 1);
    int v = c.data[size_t(cy) * c.w + cx];
    const int prec = int(std::clamp<OPJ_UINT32>(c.prec, 1, 31));
    // Signed samples are shifted up by half the range, so -128 at 8 bits becomes 0.
    if (c.sgnd)
        v += 1 << (prec - 1);
    // Precision above 8 drops low bits (12-bit 4095 >> 4 = 255); below 8 it stretches (1-bit 1 →
    // 255).
    if (prec > 8)
        v >>= (prec - 8);
    else if (prec < 8)
        v = v * 255 / ((1 << prec) - 1);
    return std::clamp(v, 0, 255);
}

// Memory sink for the encoder: JP2 boxes are written and then patched, so it seeks.
struct Sink {
    QByteArray data;
    qint64 position = 0;
};

// Writes can land inside existing data after a backward seek, so the array grows only when the
// write passes its end.
OPJ_SIZE_T sinkWrite(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    Sink* sink = static_cast<Sink*>(user);
    const qint64 end = sink->position + qint64(bytes);
    if (end > sink->data.size())
        sink->data.resize(end);
    std::memcpy(sink->data.data() + sink->position, buffer, bytes);
    sink->position = end;
    return bytes;
}

// A skip before the start fails with -1; a skip past the end grows the array to that position.
OPJ_OFF_T sinkSkip(OPJ_OFF_T bytes, void* user)
{
    Sink* sink = static_cast<Sink*>(user);
    if (sink->position + bytes < 0)
        return -1;
    sink->position += bytes;
    if (sink->position > sink->data.size())
        sink->data.resize(sink->position);
    return bytes;
}

OPJ_BOOL sinkSeek(OPJ_OFF_T offset, void* user)
{
    Sink* sink = static_cast<Sink*>(user);
    if (offset < 0)
        return OPJ_FALSE;
    sink->position = offset;
    if (sink->position > sink->data.size())
        sink->data.resize(sink->position);
    return OPJ_TRUE;
}

} // namespace

// Any head shorter than 4 bytes is refused.
bool isJpeg2000(const QByteArray& head)
{
    if (head.size() >= 12 && std::memcmp(head.constData(), kJp2Signature, 12) == 0)
        return true;
    return head.size() >= 4 && std::memcmp(head.constData(), kJ2kStart, 4) == 0;
}

bool readInfo(const QString& path, Info* info)
{
    Codec codec;
    Stream stream;
    OpjImage image;
    if (!openHeader(path, &codec, &stream, &image))
        return false;
    // A null info still lets callers test only whether the header opens.
    if (info) {
        info->size = QSize(int(image->x1 - image->x0), int(image->y1 - image->y0));
        info->hasAlpha = componentHasAlpha(image.get());
    }
    return true;
}

QImage decode(const QString& path)
{
    Codec codec;
    Stream stream;
    OpjImage image;
    if (!openHeader(path, &codec, &stream, &image))
        return {};
    // Both the decode and the end of decompression must succeed before any sample is read.
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return {};
    const opj_image_t* im = image.get();
    for (OPJ_UINT32 c = 0; c < im->numcomps; ++c) {
        if (!im->comps[c].data || im->comps[c].w == 0 || im->comps[c].h == 0)
            return {};
    }
    const int w = int(im->x1 - im->x0), h = int(im->y1 - im->y0);
    const bool alpha = componentHasAlpha(im);
    const bool colour = im->numcomps >= 3;
    // sYCC needs three components; Y, Cb and Cr arrive as r, g and b and are converted with the
    // chroma centred on 128, so Y = 100 with Cb = Cr = 128 gives grey 100.
    const bool ycc = colour && im->color_space == OPJ_CLRSPC_SYCC;
    QImage out(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const opj_image_comp_t* comps = im->comps;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int r, g, b;
            if (colour) {
                r = sample8(comps[0], x, y);
                g = sample8(comps[1], x, y);
                b = sample8(comps[2], x, y);
                if (ycc) {
                    const double Y = r, cb = g - 128.0, cr = b - 128.0;
                    r = std::clamp(int(std::lround(Y + 1.402 * cr)), 0, 255);
                    g = std::clamp(int(std::lround(Y - 0.344136 * cb - 0.714136 * cr)), 0, 255);
                    b = std::clamp(int(std::lround(Y + 1.772 * cb)), 0, 255);
                }
            } else {
                r = g = b = sample8(comps[0], x, y);
            }
            // Alpha is component 3 for colour and component 1 for grey.
            const int a = alpha ? sample8(comps[colour ? 3 : 1], x, y) : 255;
            line[x] = qRgba(r, g, b, a);
        }
    }
    return out;
}

QByteArray encode(const QImage& source, double quality)
{
    if (source.isNull())
        return {};
    const bool alpha = source.hasAlphaChannel();
    // Every pixel is read as a QRgb, so both formats are 32-bit and alpha stays unpremultiplied.
    const QImage image = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    const int n = alpha ? 4 : 3;

    opj_image_cmptparm_t parms[4];
    // Unused fourth entries stay zeroed; only n of them are passed to opj_image_create.
    std::memset(parms, 0, sizeof parms);
    for (int c = 0; c < n; ++c) {
        parms[c].dx = parms[c].dy = 1;
        parms[c].w = OPJ_UINT32(w);
        parms[c].h = OPJ_UINT32(h);
        parms[c].prec = 8;
        parms[c].sgnd = 0;
    }
    OpjImage im(opj_image_create(OPJ_UINT32(n), parms, OPJ_CLRSPC_SRGB));
    if (!im)
        return {};
    im->x0 = im->y0 = 0;
    im->x1 = OPJ_UINT32(w);
    im->y1 = OPJ_UINT32(h);
    // Marks the fourth component as alpha rather than a fourth colour channel.
    if (alpha)
        im->comps[3].alpha = 1;
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            im->comps[0].data[i] = qRed(line[x]);
            im->comps[1].data[i] = qGreen(line[x]);
            im->comps[2].data[i] = qBlue(line[x]);
            if (alpha)
                im->comps[3].data[i] = qAlpha(line[x]);
        }
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    // One quality layer with rate-driven allocation; tcp_mct applies the multi-component transform
    // to the first three components.
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;
    parameters.tcp_mct = 1;
    if (quality >= 1.0) {
        parameters.tcp_rates[0] = 0; // reversible wavelet, no rate limit: lossless
    } else {
        parameters.irreversible = 1;
        // The rate grows as quality falls: 0.5 gives 10, 0 gives 100.
        parameters.tcp_rates[0] = float(std::pow(100.0, 1.0 - std::clamp(quality, 0.0, 1.0)));
    }
    // Each resolution level halves the picture; a small picture allows fewer levels.
    int levels = 1;
    // Counts levels while the smaller side still halves to at least one pixel, up to 6: a side of
    // 1 gives 1 level, 4 gives 3, 64 or more gives 6.
    while (levels < 6 && (std::min(w, h) >> levels) >= 1)
        ++levels;
    parameters.numresolution = levels;

    Codec codec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec)
        return {};
    silence(codec.get());
    if (!opj_setup_encoder(codec.get(), &parameters, im.get()))
        return {};
    Sink sink;
    // OPJ_FALSE makes this an output stream; the sink's callbacks replace file I/O.
    Stream stream(opj_stream_create(1 << 16, OPJ_FALSE));
    if (!stream)
        return {};
    opj_stream_set_user_data(stream.get(), &sink, nullptr);
    opj_stream_set_write_function(stream.get(), sinkWrite);
    opj_stream_set_skip_function(stream.get(), sinkSkip);
    opj_stream_set_seek_function(stream.get(), sinkSeek);
    // Any failed step returns an empty array, and the wrappers free everything made so far.
    if (!opj_start_compress(codec.get(), im.get(), stream.get()) || !opj_encode(codec.get(), stream.get())
        || !opj_end_compress(codec.get(), stream.get()))
        return {};
    stream.reset(); // flushes what is buffered into the sink
    return sink.data;
}

} // namespace mv::jpeg2000
