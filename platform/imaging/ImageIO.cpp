#include "platform/imaging/ImageIO.h"

#include "platform/imaging/GifWriterPrivate.h"
#include "platform/imaging/Jpeg2000Private.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace mv {
namespace {

// Qt refuses pictures above 256 MB of pixels by default, which cuts off large panoramas (over
// 64 megapixels); allow 1 GiB, the same bound as the JPEG 2000 reader's.
constexpr int kAllocationLimitMB = 1024;

// Qt's plug-in names of the types read through Qt. Other plug-ins (SVG, XPM, ...) are not offered:
// only these types are images of ours.
struct QtType {
    const char* format;
    const char* type;
};
constexpr QtType kQtTypes[] = {
    { "png", kUTTypePNG },
    { "jpeg", kUTTypeJPEG },
    { "bmp", kUTTypeBMP },
    { "tiff", kUTTypeTIFF },
    { "gif", kUTTypeGIF },
};

const char* qtFormatForType(const QString& type)
{
    for (const QtType& t : kQtTypes) {
        if (type == QLatin1String(t.type))
            return t.format;
    }
    return nullptr;
}

int orientationFromTransformation(QImageIOHandler::Transformations t)
{
    switch (t) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 0;
    }
}

QImageIOHandler::Transformations transformationFromOrientation(int o)
{
    switch (o) {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

// Plug-ins may answer formats outside the enumeration for damaged headers; Qt's table lookup must
// not see those.
bool formatHasAlpha(QImage::Format format)
{
    return format > QImage::Format_Invalid && format < QImage::NImageFormats
        && QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
}

// Moves a fresh reader to page `index`: by seeking where the plug-in can, else by reading the
// pages before it (GIF frames are composed one after another).
bool moveToPage(QImageReader& reader, size_t index)
{
    if (index == 0)
        return true;
    if (reader.jumpToImage(int(index)))
        return true;
    for (size_t i = 0; i < index; ++i) {
        if (reader.read().isNull())
            return false;
    }
    return true;
}

// The JPEG with an EXIF segment holding only the orientation, placed after SOI and any JFIF
// segment (Qt's JPEG writer turns the pixels instead of recording the orientation).
QByteArray jpegWithOrientation(const QByteArray& jpeg, int orientation)
{
    if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8)
        return {};
    qsizetype at = 2;
    if (uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0 && jpeg.size() >= 6)
        at = 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    if (at > jpeg.size())
        return {};
    static const char tiff[] = { 'I', 'I', 0x2A, 0, 8, 0, 0, 0, // header, IFD at 8
        1, 0, // one entry
        0x12, 0x01, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, // Orientation, SHORT, 1, value
        0, 0, 0, 0 }; // no next IFD
    QByteArray payload = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
    payload[6 + 18] = char(orientation);
    const int length = int(payload.size()) + 2;
    QByteArray segment;
    segment.append(char(0xFF)).append(char(0xE1)).append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(payload);
    return jpeg.left(at) + segment + jpeg.mid(at);
}

QSize fitted(const QSize& size, int maxPixelSize)
{
    const int longer = std::max(size.width(), size.height());
    if (maxPixelSize <= 0 || longer <= maxPixelSize)
        return size;
    const double f = double(maxPixelSize) / longer;
    return QSize(
        std::max(1, int(std::lround(size.width() * f))), std::max(1, int(std::lround(size.height() * f))));
}

} // namespace

std::shared_ptr<ImageSource> ImageSource::createWithPath(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    std::shared_ptr<ImageSource> source(new ImageSource());
    source->m_path = path;

    if (jpeg2000::isJpeg2000(file.peek(12))) {
        jpeg2000::Info info;
        if (!jpeg2000::readInfo(path, &info))
            return nullptr;
        source->m_type = QString::fromLatin1(kUTTypeJPEG2000);
        source->m_decoder = Decoder::OpenJPEG;
        source->m_pages.push_back(Page { info.size, 0, info.hasAlpha });
        return source;
    }

    const QByteArray format = QImageReader::imageFormat(&file);
    file.close();
    for (const QtType& t : kQtTypes) {
        if (format == t.format)
            source->m_type = QString::fromLatin1(t.type);
    }
    if (source->m_type.isEmpty())
        return nullptr;

    QImageReader reader(path, format);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kAllocationLimitMB);
    if (!reader.canRead())
        return nullptr;
    const int count = std::max(reader.imageCount(), 1);
    Page first { reader.size(), orientationFromTransformation(reader.transformation()),
        formatHasAlpha(reader.imageFormat()) };
    if (!first.size.isValid())
        return nullptr;
    source->m_pages.push_back(first);
    for (int i = 1; i < count; ++i) {
        // Pages the plug-in cannot seek to (GIF frames) share the first page's facts.
        // A fresh reader per page: Qt's TIFF plug-in keeps the previous page's orientation when a
        // page has no orientation tag of its own.
        Page page = first;
        QImageReader pageReader(path, format);
        pageReader.setAutoTransform(false);
        pageReader.setAllocationLimit(kAllocationLimitMB);
        if (pageReader.jumpToImage(i) && pageReader.size().isValid()) {
            page.size = pageReader.size();
            page.orientation = orientationFromTransformation(pageReader.transformation());
            page.hasAlpha = formatHasAlpha(pageReader.imageFormat());
        }
        source->m_pages.push_back(page);
    }
    return source;
}

int ImageSource::orientationAtIndex(size_t index) const
{
    return index < m_pages.size() ? m_pages[index].orientation : 0;
}

QVariantMap ImageSource::propertiesAtIndex(size_t index) const
{
    if (index >= m_pages.size())
        return {};
    const Page& page = m_pages[index];
    QVariantMap properties;
    properties.insert(kImagePropertyPixelWidth, page.size.width());
    properties.insert(kImagePropertyPixelHeight, page.size.height());
    properties.insert(kImagePropertyHasAlpha, page.hasAlpha);
    if (page.orientation)
        properties.insert(kImagePropertyOrientation, page.orientation);
    return properties;
}

QImage ImageSource::decode(size_t index, const QSize& scaledSize) const
{
    if (index >= m_pages.size())
        return {};
    if (m_decoder == Decoder::OpenJPEG) {
        QImage image = jpeg2000::decode(m_path);
        if (!image.isNull() && scaledSize.isValid() && scaledSize != image.size())
            image = image.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    QImageReader reader(m_path, qtFormatForType(m_type));
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kAllocationLimitMB);
    if (!moveToPage(reader, index))
        return {};
    QImage image = reader.read();
    if (!image.isNull() && scaledSize.isValid() && scaledSize != image.size())
        image = image.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage ImageSource::imageAtIndex(size_t index) const
{
    return decode(index, QSize());
}

QImage ImageSource::thumbnailAtIndex(size_t index, int maxPixelSize, bool withTransform) const
{
    if (index >= m_pages.size())
        return {};
    const Page& page = m_pages[index];
    QImage image = decode(index, fitted(page.size, maxPixelSize));
    if (image.isNull())
        return {};
    // A page whose header lied about its size is fitted again after decoding.
    const QSize fit = fitted(image.size(), maxPixelSize);
    if (fit != image.size())
        image = image.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return withTransform ? imageWithOrientation(image, page.orientation) : image;
}

QImage imageWithOrientation(const QImage& image, int orientation)
{
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5: // transposed
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7: // transversed
        return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

QByteArray encodeImage(const QImage& source, const QString& type, const QVariantMap& properties)
{
    if (source.isNull())
        return {};
    const int orientation = properties.value(kImagePropertyOrientation).toInt();
    const QVariant qualityValue = properties.value(kImageDestinationLossyCompressionQuality);
    const double quality = qualityValue.isValid() ? std::clamp(qualityValue.toDouble(), 0.0, 1.0) : -1.0;

    if (type == QLatin1String(kUTTypeGIF))
        return gif::encode(imageWithOrientation(source, orientation));
    if (type == QLatin1String(kUTTypeJPEG2000))
        return jpeg2000::encode(imageWithOrientation(source, orientation), quality < 0 ? 1.0 : quality);

    const char* format = qtFormatForType(type);
    if (!format)
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    QImage image = source;
    const bool jpeg = qstrcmp(format, "jpeg") == 0;
    if (orientation >= 2 && orientation <= 8 && !jpeg) {
        if (writer.supportsOption(QImageIOHandler::ImageTransformation))
            writer.setTransformation(transformationFromOrientation(orientation));
        else
            image = imageWithOrientation(image, orientation);
    }
    if (quality >= 0 && writer.supportsOption(QImageIOHandler::Quality))
        writer.setQuality(int(std::lround(quality * 100)));
    if (!writer.write(image))
        return {};
    if (jpeg && orientation >= 2 && orientation <= 8)
        return jpegWithOrientation(bytes, orientation);
    return bytes;
}

bool writeImage(const QImage& image, const QString& path, const QString& type, const QVariantMap& properties)
{
    const QByteArray bytes = encodeImage(image, type, properties);
    if (bytes.isEmpty() || path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace mv
