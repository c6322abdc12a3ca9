#pragma once
// GIF writing through giflib (Qt reads GIF but does not write it).

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <vector>

namespace mv::gif {

// A palette of at most maxColors colours for the opaque pixels of the image: the exact colours
// when there are few enough, else median cut over a 5-bit-per-channel histogram. Pixels with
// alpha below 128 are left out (they become the transparent index).
std::vector<QRgb> paletteForImage(const QImage& image, int maxColors);

// One-frame GIF89a of the image; pixels with alpha below 128 become transparent. Empty on failure.
QByteArray encode(const QImage& image);

} // namespace mv::gif
