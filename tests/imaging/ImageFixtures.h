/*
 * Builds test pictures in memory and scores how far a decoded picture has drifted from the one
 * written. quadrants and solid give exact colours to check, and gradient gives a field with far
 * more colours than a 256-entry palette holds. writeMultiPageTiff assembles a little-endian TIFF
 * by hand, one page at a time. For each page it appends the pixel strip, then the bits-per-sample
 * array, then the page's directory. It then patches the previous next-directory link to point at
 * that directory, so the pages chain in the order given.
 */
#pragma once
// Image fixtures made in code: coloured quadrants, gradients, and a multi-page TIFF written byte by
// byte (Qt writes one page per file).

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QtEndian>
#include <vector>

namespace image_fixtures {

// Red, green, blue and white quadrants (top-left, top-right, bottom-left, bottom-right).
inline QImage quadrants(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The halves are split by integer division: for w = 64 the right half starts at x =
            // 32, and for an odd w = 3 only column 0 is left while columns 1 and 2 are right.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            QRgb c = !bottom ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0))
                             : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255));
            image.setPixel(x, y, c);
        }
    }
    return image;
}

// A smooth colour field with many more than 256 colours.
inline QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // Red runs from 0 to 255 across, green from 0 to 255 down, and blue along the diagonal; for w
    // = 200, x = 199 gives 199 * 255 / 199 = 255 red.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), (x + y) * 255 / (w + h - 2)));
    return image;
}

inline QImage solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Mean absolute difference per channel (0 to 255) of two images of the same size; 255 otherwise.
inline double meanDifference(const QImage& a, const QImage& b)
{
    // A size mismatch or a null first image scores the worst possible value, so any tolerance
    // check fails instead of passing.
    if (a.size() != b.size() || a.isNull())
        return 255.0;
    // Both sides are converted to one 32-bit format so pixel() reads comparable values whatever
    // format the decoder returned; alpha is read but not compared.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
        }
    // The sum is averaged over three channels and every pixel: a difference of 3 in one channel on
    // every pixel gives 3 / 3 = 1.0.
    return sum / (3.0 * x.width() * x.height());
}

// An uncompressed RGB TIFF with one page per image (orientation tag when not 0).
inline bool writeMultiPageTiff(
    const QString& path, const std::vector<QImage>& pages, const std::vector<int>& orientations = {})
{
    // The little-endian TIFF header; its last four bytes hold the offset of the first directory
    // and stay zero until the first page patches them, so an empty page list leaves a file with no
    // directory.
    QByteArray out("II*\0\0\0\0\0", 8);
    auto put16 = [&](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) {
        put16(quint16(v & 0xFFFF));
        put16(quint16(v >> 16));
    };
    // Overwrites four bytes already in the buffer; it fills in a link once the place the link
    // points to is known.
    auto patch32 = [&](int at, quint32 v) { qToLittleEndian<quint32>(v, out.data() + at); };
    int linkAt = 4; // where the offset of the next IFD goes
    for (size_t p = 0; p < pages.size(); ++p) {
        const QImage img = pages[p].convertToFormat(QImage::Format_RGB888);
        const int orientation = p < orientations.size() ? orientations[p] : 0;
        const quint32 stripOffset = quint32(out.size());
        for (int y = 0; y < img.height(); ++y)
            out.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 3);
        const quint32 stripBytes = quint32(img.width() * img.height() * 3);
        // TIFF offsets must fall on even bytes, so an odd-length strip gets one byte of padding
        // before the next block.
        if (out.size() % 2)
            out.append('\0');
        // Bits per sample has three values, more than fit in the four-byte value field, so they
        // are written here and the entry stores this offset instead.
        const quint32 bitsAt = quint32(out.size());
        put16(8);
        put16(8);
        put16(8);
        const quint32 ifd = quint32(out.size());
        // Links the previous directory, or the header for page 0, to this one.
        patch32(linkAt, ifd);
        struct Entry {
            quint16 tag, type;
            quint32 count, value;
        };
        // Entries must be in ascending tag order under TIFF, which is why the optional orientation
        // entry is pushed after the strip-offset entry and before the rest.
        std::vector<Entry> entries = {
            { 256, 4, 1, quint32(img.width()) },
            { 257, 4, 1, quint32(img.height()) },
            { 258, 3, 3, bitsAt },
            { 259, 3, 1, 1 },
            { 262, 3, 1, 2 },
            { 273, 4, 1, stripOffset },
        };
        if (orientation)
            entries.push_back({ 274, 3, 1, quint32(orientation) });
        entries.push_back({ 277, 3, 1, 3 });
        entries.push_back({ 278, 4, 1, quint32(img.height()) });
        entries.push_back({ 279, 4, 1, stripBytes });
        entries.push_back({ 284, 3, 1, 1 });
        put16(quint16(entries.size()));
        for (const Entry& e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            // A single short value (type 3) sits in the first two bytes of the value field, padded
            // with zeros; every other entry stores a full 32-bit value or offset.
            if (e.type == 3 && e.count == 1) {
                put16(quint16(e.value));
                put16(0);
            } else {
                put32(e.value);
            }
        }
        // Remembers where this directory's next link sits; it stays zero if this is the last page.
        linkAt = out.size();
        put32(0);
    }
    QFile file(path);
    // Returns false if the file cannot be opened or is written short.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

} // namespace image_fixtures
