#include "platform/imaging/ImageIO.h"

#include "platform/foundation/FileKind.h"
#include "platform/imaging/GifWriterPrivate.h"
#include "platform/imaging/Jpeg2000Private.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <set>
#include <unistd.h>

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

// The file opened for reading when it is a regular file (never blocking on a FIFO); null otherwise.
std::unique_ptr<QFile> openedRegularFile(const QString& path)
{
    const int fd = openRegularFileForReading(path);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

// Where each page's directory of a TIFF file lies. Qt's plug-in finds page n by walking the
// directory chain from the start (and counts pages the same way), which makes reading every page
// quadratic; one walk here finds them all.
struct TiffDirectory {
    quint64 offset = 0; // of the directory
    quint64 link = 0; // of its pointer to the next one
};
struct TiffLayout {
    bool bigTiff = false;
    bool littleEndian = true;
    std::vector<TiffDirectory> directories;
};

// Bounds the walk of a damaged (or looping) chain.
constexpr size_t kMaxTiffPages = 1u << 20;

std::optional<TiffLayout> tiffLayout(QFile& file)
{
    const QByteArray header = file.peek(16);
    if (header.size() < 8)
        return std::nullopt;
    TiffLayout layout;
    if (header.startsWith("II"))
        layout.littleEndian = true;
    else if (header.startsWith("MM"))
        layout.littleEndian = false;
    else
        return std::nullopt;
    auto number = [&](const char* bytes, int size) -> quint64 {
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            const int at = layout.littleEndian ? size - 1 - i : i;
            value = (value << 8) | uchar(bytes[at]);
        }
        return value;
    };
    const quint64 magic = number(header.constData() + 2, 2);
    quint64 next = 0;
    if (magic == 42) {
        next = number(header.constData() + 4, 4);
    } else if (magic == 43 && header.size() >= 16) {
        layout.bigTiff = true;
        next = number(header.constData() + 8, 8);
    } else {
        return std::nullopt;
    }
    const int countBytes = layout.bigTiff ? 8 : 2;
    const int entryBytes = layout.bigTiff ? 20 : 12;
    const int linkBytes = layout.bigTiff ? 8 : 4;
    const quint64 size = quint64(file.size());
    std::set<quint64> seen;
    while (
        next != 0 && layout.directories.size() < kMaxTiffPages && next < size && seen.insert(next).second) {
        char count[8];
        if (!file.seek(qint64(next)) || file.read(count, countBytes) != countBytes)
            break;
        const quint64 entries = number(count, countBytes);
        const quint64 link = next + quint64(countBytes) + entries * quint64(entryBytes);
        char pointer[8];
        if (entries > size || link + quint64(linkBytes) > size || !file.seek(qint64(link))
            || file.read(pointer, linkBytes) != linkBytes)
            break;
        layout.directories.push_back({ next, link });
        next = number(pointer, linkBytes);
    }
    file.seek(0);
    if (layout.directories.empty())
        return std::nullopt;
    return layout;
}

// One page of a TIFF file shown as a file of its own: the header names the page's directory
// and that directory links to none. All other bytes are the file's, so the page's data and
// values are found at their offsets.
class TiffPageDevice : public QIODevice {
public:
    TiffPageDevice(
        std::unique_ptr<QFile> file, bool bigTiff, bool littleEndian, const TiffDirectory& directory)
        : m_file(std::move(file))
    {
        const int width = bigTiff ? 8 : 4;
        auto encoded = [&](quint64 value) {
            QByteArray bytes(width, '\0');
            for (int i = 0; i < width; ++i) {
                const int at = littleEndian ? i : width - 1 - i;
                bytes[at] = char((value >> (8 * i)) & 0xFF);
            }
            return bytes;
        };
        m_patches.push_back({ bigTiff ? 8 : 4, encoded(directory.offset) });
        m_patches.push_back({ qint64(directory.link), encoded(0) });
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file->size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 at = pos();
        if (!m_file->seek(at))
            return -1;
        const qint64 read = m_file->read(data, maxSize);
        if (read <= 0)
            return read;
        for (const auto& [offset, bytes] : m_patches) {
            const qint64 from = std::max(at, offset);
            const qint64 to = std::min(at + read, offset + qint64(bytes.size()));
            for (qint64 i = from; i < to; ++i)
                data[i - at] = bytes[i - offset];
        }
        return read;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<QFile> m_file;
    std::vector<std::pair<qint64, QByteArray>> m_patches;
};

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
    // Only regular files: a FIFO would hold the reader (and whoever waits on it) forever.
    std::unique_ptr<QFile> file = openedRegularFile(path);
    if (!file)
        return nullptr;
    std::shared_ptr<ImageSource> source(new ImageSource());
    source->m_path = path;

    if (jpeg2000::isJpeg2000(file->peek(12))) {
        jpeg2000::Info info;
        if (!jpeg2000::readInfo(path, &info))
            return nullptr;
        source->m_type = QString::fromLatin1(kUTTypeJPEG2000);
        source->m_decoder = Decoder::OpenJPEG;
        source->m_pages.push_back(Page { info.size, 0, info.hasAlpha });
        return source;
    }

    const QByteArray format = QImageReader::imageFormat(file.get());
    for (const QtType& t : kQtTypes) {
        if (format == t.format)
            source->m_type = QString::fromLatin1(t.type);
    }
    if (source->m_type.isEmpty())
        return nullptr;

    if (format == "tiff") {
        // Each page read through a reader of its own, so no page inherits another's orientation.
        const std::optional<TiffLayout> layout = tiffLayout(*file);
        if (!layout)
            return nullptr;
        source->m_decoder = Decoder::TiffPages;
        source->m_bigTiff = layout->bigTiff;
        source->m_littleEndian = layout->littleEndian;
        for (const TiffDirectory& directory : layout->directories) {
            std::unique_ptr<QFile> pageFile = openedRegularFile(path);
            if (!pageFile)
                return nullptr;
            TiffPageDevice device(std::move(pageFile), layout->bigTiff, layout->littleEndian, directory);
            QImageReader reader(&device, format);
            reader.setAutoTransform(false);
            reader.setAllocationLimit(kAllocationLimitMB);
            Page page { reader.size(), orientationFromTransformation(reader.transformation()),
                formatHasAlpha(reader.imageFormat()), directory.offset, directory.link };
            if (!page.size.isValid()) {
                // A damaged first page makes no picture; a damaged later one is left out.
                if (source->m_pages.empty())
                    return nullptr;
                continue;
            }
            source->m_pages.push_back(page);
        }
        return source;
    }

    QImageReader reader(file.get(), format);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kAllocationLimitMB);
    if (!reader.canRead())
        return nullptr;
    const int count = std::max(reader.imageCount(), 1);
    Page first { reader.size(), orientationFromTransformation(reader.transformation()),
        formatHasAlpha(reader.imageFormat()) };
    if (!first.size.isValid())
        return nullptr;
    // Frames of an animation share the first frame's facts (the plug-in cannot seek to them).
    source->m_pages.assign(size_t(count), first);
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
    QImage image;
    if (m_decoder == Decoder::OpenJPEG) {
        if (isRegularFile(m_path))
            image = jpeg2000::decode(m_path);
    } else if (m_decoder == Decoder::TiffPages) {
        std::unique_ptr<QFile> file = openedRegularFile(m_path);
        if (!file)
            return {};
        const Page& page = m_pages[index];
        TiffPageDevice device(std::move(file), m_bigTiff, m_littleEndian, { page.directory, page.link });
        QImageReader reader(&device, "tiff");
        reader.setAutoTransform(false);
        reader.setAllocationLimit(kAllocationLimitMB);
        image = reader.read();
    } else {
        std::unique_ptr<QFile> file = openedRegularFile(m_path);
        if (!file)
            return {};
        QImageReader reader(file.get(), qtFormatForType(m_type));
        reader.setAutoTransform(false);
        reader.setAllocationLimit(kAllocationLimitMB);
        // Frames of an animation are composed one after another: the ones before are read first.
        for (size_t i = 0; i < index; ++i) {
            if (reader.read().isNull())
                return {};
        }
        image = reader.read();
    }
    if (!image.isNull() && scaledSize.isValid() && scaledSize != image.size())
        image = image.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

void ImageSource::readPages(const std::function<bool(size_t, const QImage&)>& page) const
{
    if (m_decoder != Decoder::Qt || m_pages.size() < 2) {
        for (size_t i = 0; i < m_pages.size(); ++i) {
            if (!page(i, decode(i, QSize())))
                return;
        }
        return;
    }
    // An animation in one pass: each frame is composed on the one before it.
    std::unique_ptr<QFile> file = openedRegularFile(m_path);
    QImageReader reader;
    if (file)
        reader.setDevice(file.get());
    reader.setFormat(qtFormatForType(m_type));
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kAllocationLimitMB);
    bool readable = file != nullptr;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        QImage image;
        if (readable) {
            image = reader.read();
            readable = !image.isNull();
        }
        if (!page(i, image))
            return;
    }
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
