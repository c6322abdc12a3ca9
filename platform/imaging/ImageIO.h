#pragma once
// Reading and writing image files by uniform type identifier: PNG, JPEG, BMP and TIFF through Qt's
// image plug-ins, GIF writing through giflib, JPEG 2000 through OpenJPEG.
//
// Pages are numbered from 0 (TIFF pages, GIF frames). Orientation is the EXIF value 1 to 8; 0 when
// the page carries none (Qt does not tell an explicit 1 from none, so both answer 0).

#include <QImage>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

// The still-image types.
inline constexpr const char* kUTTypePNG = "public.png";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypeJPEG2000 = "public.jpeg-2000";
inline constexpr const char* kUTTypeBMP = "com.microsoft.bmp";
inline constexpr const char* kUTTypeGIF = "com.compuserve.gif";
inline constexpr const char* kUTTypeTIFF = "public.tiff";

// Keys of a page's properties (read) and of the properties given to a writer.
inline constexpr const char* kImagePropertyOrientation = "Orientation"; // int 1..8
inline constexpr const char* kImagePropertyPixelWidth = "PixelWidth"; // int, as stored
inline constexpr const char* kImagePropertyPixelHeight = "PixelHeight"; // int, as stored
inline constexpr const char* kImagePropertyHasAlpha = "HasAlpha"; // bool
// Writing only: 0.0 (smallest) to 1.0 (best); JPEG and JPEG 2000 (1.0 is lossless there).
inline constexpr const char* kImageDestinationLossyCompressionQuality
    = "kCGImageDestinationLossyCompressionQuality";

// One image file opened for reading. Immutable after creation: every call decodes from the file
// on its own, so one source may be used from several threads at once.
class ImageSource {
public:
    // Null when the file cannot be opened or holds no image we can read (decided by content, not
    // by the extension).
    static std::shared_ptr<ImageSource> createWithPath(const QString& path);

    const QString& path() const { return m_path; }
    // The file's type identifier (kUTType...).
    const QString& type() const { return m_type; }
    // Pages (frames) in the file; at least 1.
    size_t count() const { return m_pages.size(); }

    // Orientation of a page; 0 when there is none or the index is out of range.
    int orientationAtIndex(size_t index) const;
    // Pixel size, orientation and alpha of a page; empty when the index is out of range.
    QVariantMap propertiesAtIndex(size_t index) const;
    // The page as stored (orientation not applied); null when it cannot be decoded.
    QImage imageAtIndex(size_t index) const;
    // A page scaled so that its longer side is at most maxPixelSize (never enlarged), with the
    // orientation applied when withTransform; null when it cannot be decoded.
    QImage thumbnailAtIndex(size_t index, int maxPixelSize, bool withTransform) const;
    // Every page in order, in one pass over the file (an animation's frames are not composed
    // again for each page): page(index, image) with a null image for a page that does not
    // decode; stops early when page answers false.
    void readPages(const std::function<bool(size_t index, const QImage& image)>& page) const;

private:
    struct Page {
        QSize size;
        int orientation = 0;
        bool hasAlpha = false;
        // TIFF: where the page's directory and its link to the next one lie.
        quint64 directory = 0;
        quint64 link = 0;
    };
    enum class Decoder { Qt, TiffPages, OpenJPEG };

    ImageSource() = default;
    QImage decode(size_t index, const QSize& scaledSize) const;

    QString m_path;
    QString m_type;
    Decoder m_decoder = Decoder::Qt;
    bool m_bigTiff = false;
    bool m_littleEndian = true;
    std::vector<Page> m_pages;
};

// The image turned upright for an EXIF orientation; other values answer the image unchanged.
QImage imageWithOrientation(const QImage& image, int orientation);

// Writes one image of the type (kUTType...) to the file, replacing it atomically: nothing is
// left behind on failure. Properties may set kImagePropertyOrientation (stored in JPEG and TIFF,
// applied to the pixels for the other types so the picture looks the same) and
// kImageDestinationLossyCompressionQuality. False for an unknown type, a null image or a failed
// write.
bool writeImage(
    const QImage& image, const QString& path, const QString& type, const QVariantMap& properties = {});
// The encoded bytes of the same; empty on failure.
QByteArray encodeImage(const QImage& image, const QString& type, const QVariantMap& properties = {});

} // namespace mv
