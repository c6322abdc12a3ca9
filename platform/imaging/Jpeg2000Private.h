#pragma once
// JPEG 2000 files (JP2 boxes or a bare J2K codestream) through OpenJPEG.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace mv::jpeg2000 {

// True when the first bytes are a JP2 signature box or a J2K codestream start.
bool isJpeg2000(const QByteArray& head);

struct Info {
    QSize size;
    bool hasAlpha = false;
};
// Reads only the header; false when the file is not a readable JPEG 2000 image.
bool readInfo(const QString& path, Info* info);
// Decodes the whole image to 8-bit ARGB32 (or RGB32 without alpha); null on any failure.
QImage decode(const QString& path);
// A JP2 file of the image; quality 1.0 is lossless, lower values compress harder. Empty on failure.
QByteArray encode(const QImage& image, double quality);

} // namespace mv::jpeg2000
