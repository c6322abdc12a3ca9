/*
 * Builds an indexed palette for an image and writes the image as a one-frame GIF through giflib.
 * paletteForImage keeps the exact opaque colours when they fit. Otherwise it fills a 32×32×32
 * histogram of 5-bit colours and splits it by median cut, and each palette entry is the true
 * average of the pixels in its box. encode reserves one extra map entry for transparency when any
 * pixel has alpha below 128. It maps every other pixel to its nearest palette entry through a
 * per-colour cache, then streams the indexes row by row into an in-memory buffer that giflib fills
 * through writeToArray.
 */
#include "platform/imaging/GifWriterPrivate.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <gif_lib.h>

namespace mv::gif {
namespace {

// One histogram bin per 5-bit red, green and blue triple, so 2^15 bins.
constexpr int kBins = 32 * 32 * 32;

// Packs the top five bits of each channel with red highest: red 200, green 16, blue 255 give (25
// << 10) | (2 << 5) | 31.
inline int binOf(QRgb c)
{
    return ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
}

// Holds the pixel count and the summed full 8-bit channels, so a box's colour is the mean of the
// real pixels rather than a bin centre.
struct Bin {
    qint64 count = 0;
    qint64 r = 0, g = 0, b = 0;
};

// A box of histogram bins (indexes into the list of used bins) for median cut.
struct Box {
    std::vector<int> bins;
    qint64 count = 0;
    // Axis 0 is red, 1 green, 2 blue; extent is the spread along that axis in bin steps (hi − lo),
    // and 0 means the box occupies a single position on every axis.
    int longestAxis = 0;
    int extent = 0;
};

// Reads one 5-bit channel back out of a bin index: axis 0 shifts by 10 (red), 1 by 5 (green), 2 by
// 0 (blue).
int channelOf(int bin, int axis)
{
    return (bin >> (10 - 5 * axis)) & 31;
}

// Recomputes the pixel total and the per-axis bin range. It must run after any change to box.bins,
// because the split choice in medianCut reads only these cached values.
void measure(Box& box, const std::vector<Bin>& histogram)
{
    int lo[3] = { 31, 31, 31 }, hi[3] = { 0, 0, 0 };
    box.count = 0;
    for (int bin : box.bins) {
        box.count += histogram[bin].count;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], channelOf(bin, a));
            hi[a] = std::max(hi[a], channelOf(bin, a));
        }
    }
    // Starting below zero means a box with no spread still picks axis 0. On equal spreads the
    // lower axis wins, so red beats green and green beats blue.
    box.extent = -1;
    for (int a = 0; a < 3; ++a) {
        if (hi[a] - lo[a] > box.extent) {
            box.extent = hi[a] - lo[a];
            box.longestAxis = a;
        }
    }
}

// Starts from one box holding every non-empty bin and splits until there are maxColors boxes or no
// box can be split.
std::vector<QRgb> medianCut(const std::vector<Bin>& histogram, int maxColors)
{
    Box all;
    for (int bin = 0; bin < kBins; ++bin) {
        if (histogram[bin].count)
            all.bins.push_back(bin);
    }
    measure(all, histogram);
    std::vector<Box> boxes { std::move(all) };
    while (int(boxes.size()) < maxColors) {
        // Split the most populous box that still spans more than one bin along its longest side.
        int pick = -1;
        for (int i = 0; i < int(boxes.size()); ++i) {
            // The score is pixels × (extent + 1): a box of 100 pixels spanning 3 steps scores 400,
            // while a box of 300 pixels with extent 0 is not eligible at all.
            if (boxes[i].extent > 0
                && (pick < 0
                    || boxes[i].count * (boxes[i].extent + 1) > boxes[pick].count * (boxes[pick].extent + 1)))
                pick = i;
        }
        // Every box sits at a single bin position, so further splits would add no colours.
        if (pick < 0)
            break;
        Box& box = boxes[pick];
        const int axis = box.longestAxis;
        std::sort(box.bins.begin(), box.bins.end(),
            [axis](int a, int b) { return channelOf(a, axis) < channelOf(b, axis); });
        // Weighted median, kept off both ends so each half gets at least one bin.
        qint64 half = box.count / 2, seen = 0;
        // Stopping the loop before the last bin keeps cut between 1 and size − 1. With counts 5,
        // 1, 1, 1 (half = 4) the first bin already reaches half, so cut = 1 and the upper box gets
        // three bins. Because extent > 0, the box holds at least two bins.
        size_t cut = 1;
        for (size_t i = 0; i + 1 < box.bins.size(); ++i) {
            seen += histogram[box.bins[i]].count;
            cut = i + 1;
            if (seen >= half)
                break;
        }
        Box upper;
        upper.bins.assign(box.bins.begin() + qsizetype(cut), box.bins.end());
        box.bins.resize(cut);
        // Both halves are measured before push_back, which may reallocate boxes and leave the
        // reference box dangling.
        measure(box, histogram);
        measure(upper, histogram);
        boxes.push_back(std::move(upper));
    }
    std::vector<QRgb> palette;
    for (const Box& box : boxes) {
        qint64 r = 0, g = 0, b = 0, n = 0;
        for (int bin : box.bins) {
            r += histogram[bin].r;
            g += histogram[bin].g;
            b += histogram[bin].b;
            n += histogram[bin].count;
        }
        // Rounds to nearest: two pixels with red 150 and 151 sum to 301, giving (301 + 1) / 2 =
        // 151.
        if (n)
            palette.push_back(qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n)));
    }
    return palette;
}

// Linear scan over squared differences weighted 2, 4 and 3 for red, green and blue; on a tie the
// earlier entry wins. An empty palette answers 0.
int nearest(const std::vector<QRgb>& palette, int r, int g, int b)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < int(palette.size()); ++i) {
        const int dr = qRed(palette[i]) - r, dg = qGreen(palette[i]) - g, db = qBlue(palette[i]) - b;
        const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db; // rough perceptual weights
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// giflib's output callback: UserData is the QByteArray handed to EGifOpen, so every block giflib
// writes is appended to it, and returning the full length reports success.
int writeToArray(GifFileType* gif, const GifByteType* data, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
    return length;
}

} // namespace

std::vector<QRgb> paletteForImage(const QImage& source, int maxColors)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Few colours: keep them exactly.
    QHash<QRgb, int> exact;
    bool tooMany = false;
    for (int y = 0; y < image.height() && !tooMany; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            // Forcing alpha to 255 makes the key the colour alone, so the same RGB at alpha 128
            // and at alpha 255 counts once.
            exact.insert(line[x] | 0xFF000000u, 0);
            // Collecting stops at maxColors + 1 distinct colours, which is enough to rule out the
            // exact route.
            if (exact.size() > maxColors) {
                tooMany = true;
                break;
            }
        }
    }
    if (!tooMany) {
        // Sorted so the palette order does not depend on QHash iteration. An image with no opaque
        // pixels yields an empty palette here.
        std::vector<QRgb> palette(exact.keyBegin(), exact.keyEnd());
        std::sort(palette.begin(), palette.end());
        return palette;
    }
    // The exact pass may have stopped early, so the histogram takes a second full pass over every
    // opaque pixel.
    std::vector<Bin> histogram(kBins);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            Bin& bin = histogram[binOf(line[x])];
            ++bin.count;
            bin.r += qRed(line[x]);
            bin.g += qGreen(line[x]);
            bin.b += qBlue(line[x]);
        }
    }
    return medianCut(histogram, maxColors);
}

QByteArray encode(const QImage& source)
{
    // GIF stores width and height in 16 bits, hence the 65535 limit.
    if (source.isNull() || source.width() > 65535 || source.height() > 65535)
        return {};
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    bool transparent = false;
    for (int y = 0; y < h && !transparent; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (qAlpha(line[x]) < 128) {
                transparent = true;
                break;
            }
        }
    }
    // With transparency only 255 colours are asked for, so one index stays free for it.
    std::vector<QRgb> palette = paletteForImage(image, transparent ? 255 : 256);
    // An image with no opaque pixels still needs one colour entry.
    if (palette.empty())
        palette.push_back(qRgb(0, 0, 0));
    // The transparent entry sits just after the colours: 10 colours put it at index 10, and its
    // map entry stays black.
    const int transparentIndex = transparent ? int(palette.size()) : -1;

    // Colour map sizes are powers of two; the spare entries stay black.
    int mapSize = 2;
    // Smallest power of two, at least 2, that holds the colours plus the transparent entry: 5
    // colours with transparency need 6 entries, giving 8.
    while (mapSize < int(palette.size()) + (transparent ? 1 : 0))
        mapSize *= 2;
    std::vector<GifColorType> colours(size_t(mapSize), GifColorType { 0, 0, 0 });
    for (size_t i = 0; i < palette.size(); ++i)
        colours[i] = GifColorType { GifByteType(qRed(palette[i])), GifByteType(qGreen(palette[i])),
            GifByteType(qBlue(palette[i])) };

    // Indexes per pixel, through a cache of the nearest entry for each colour met.
    QHash<QRgb, int> lookup;
    std::vector<GifPixelType> indexes(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            int index;
            if (qAlpha(line[x]) < 128) {
                index = transparentIndex;
            } else {
                const QRgb key = line[x] | 0xFF000000u;
                auto it = lookup.constFind(key);
                if (it == lookup.constEnd())
                    it = lookup.insert(key, nearest(palette, qRed(key), qGreen(key), qBlue(key)));
                index = it.value();
            }
            // GifPixelType is a byte, and the colours plus the transparent entry never exceed 256,
            // so every index fits.
            indexes[size_t(y) * w + x] = GifPixelType(index);
        }
    }

    QByteArray out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, writeToArray, &error);
    if (!gif)
        return {};
    ColorMapObject* map = GifMakeMapObject(mapSize, colours.data());
    bool ok = map != nullptr;
    // true selects GIF89a, the version that carries the graphics control extension.
    EGifSetGifVersion(gif, true);
    // Screen descriptor with 8-bit colour resolution, background index 0 and the global colour
    // map.
    ok = ok && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    if (ok && transparent) {
        // Graphics control block: flag bit 0 turns transparency on, the two delay bytes are zero,
        // and the last byte names the transparent index.
        const unsigned char control[4] = { 0x01, 0, 0, static_cast<unsigned char>(transparentIndex) };
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
    }
    // One image covering the whole screen, not interlaced, with no local map, so the global map
    // applies.
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, indexes.data() + size_t(y) * w, w) == GIF_OK;
    // Closing runs even after a failure because it also releases the giflib handle; an error on
    // close fails the result as well.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    GifFreeMapObject(map);
    return ok ? out : QByteArray();
}

} // namespace mv::gif
