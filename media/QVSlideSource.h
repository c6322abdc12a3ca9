#pragma once
// One still image of the resource library: one page of an image file in the library's photo
// folder. Decodes its page on demand and keeps it while in use; size, orientation and thumbnail
// are worked out once at creation, and size and orientation are archived, so listing the library
// never decodes. Also the class operations that read and write image files by type identifier.
//
// Thread use: ciimageSource from the preview and export threads, clearCache from a low-priority
// queue, the rest from any thread. The image reader lives on one serial queue, the decoded page
// on another.

#include "platform/foundation/Coding.h"
#include "platform/imaging/Image.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace mv {
class DispatchQueue;
class ImageSource;
class KeyedArchiver;
class KeyedUnarchiver;
}

class QVSlideSource : public mv::Coding, public std::enable_shared_from_this<QVSlideSource> {
public:
    using Clock = std::chrono::steady_clock;

    // --- Creation ------------------------------------------------------------------------------
    // Page `indexOfSource` of a file. Nil when the URL is empty, no file exists there, its
    // lower-cased extension is not an importable photo extension, or the page cannot be decoded.
    // Page 0 takes the identity as identifier; page n the MD5 string of "<identity> <n>".
    static std::shared_ptr<QVSlideSource> initWithPathFileIdentifierIndexOfSource(
        const QUrl& url, const QString& identifier, uint64_t indexOfSource);
    static std::shared_ptr<QVSlideSource> initWithPathFileIdentifier(
        const QUrl& url, const QString& identifier);
    // The same for a page already decoded from the file's reader (all pages of a file are made
    // in one pass over it); nil when the page is null.
    static std::shared_ptr<QVSlideSource> initWithDecodedPage(const QUrl& url, const QString& identifier,
        uint64_t indexOfSource, const std::shared_ptr<mv::ImageSource>& reader, const QImage& page);
    // Page 0 of a file that holds page `pageOfIdentity` of a larger image on its own (the library
    // re-encodes wide pages into one file each): it keeps the identifier that page has.
    static std::shared_ptr<QVSlideSource> initWithPathFileIdentifierPageOfIdentity(
        const QUrl& url, const QString& identifier, uint64_t pageOfIdentity);
    // The identifier of page n of an identity: the identity itself for page 0.
    static QString identifierOfPage(const QString& identity, uint64_t page);
    // Identity: the hash of the file's first 20480 bytes.
    static std::shared_ptr<QVSlideSource> initWithPathFile(const QUrl& url);
    // Always nil: no file.
    static std::shared_ptr<QVSlideSource> init();
    // Stores the bitmap as "<UUID>.png" in the photo folder and opens that file; nil (logged)
    // when it cannot be written. Used for pasted images.
    static std::shared_ptr<QVSlideSource> initWithCGImageRef(const QImage& image);

    ~QVSlideSource() override;
    QVSlideSource(const QVSlideSource&) = delete;
    QVSlideSource& operator=(const QVSlideSource&) = delete;

    // --- Fields ----------------------------------------------------------------------------------
    const QUrl& url() const { return m_url; }
    const QString& identifier() const { return m_identifier; }
    const QString& sourceIdentifier() const { return m_sourceIdentifier; }
    uint64_t indexOfSource() const { return m_indexOfSource; }
    // EXIF orientation 1 to 8 of the page; 0 when it has none.
    int32_t imageOrientation() const { return m_imgOrientation; }
    QString note() const;
    void setNote(const QString& note);
    // Pixel size of the page with its orientation applied.
    double width() const { return m_imgSize.width(); }
    double height() const { return m_imgSize.height(); }

    // The file name without its extension; "Untitled" without a URL.
    QString name() const;
    // "Name: %@\nSize: %.0fx%.0f\nPath: %@".
    QString description() const;
    // True when a file exists at the URL's path.
    bool validate() const;

    // The image reader of the file, opened on first use; nil without a URL or when the file
    // cannot be read. The caller's reference stays valid after clearCache.
    std::shared_ptr<mv::ImageSource> imageSource() const;
    // The thumbnail (longer side at most 150 pixels, orientation applied), made at most once.
    // Null when the page cannot be decoded.
    QImage thumbnailImage() const;
    // The decoded page with its orientation applied; kept until unused for 20 s. Nil when the
    // file can no longer be read.
    mv::ImageRef ciimageSource() const;
    // Queues closing the image reader and dropping the decoded page when it was last used more
    // than 20 s ago; returns at once.
    void clearCache() const;
    // The same, measuring the 20 s up to `now`.
    void clearCacheAt(Clock::time_point now) const;

    // --- Class operations on image files ------------------------------------------------------
    // "photo" in the application support folder, created when missing; the support folder
    // itself (logged) when it cannot be created.
    static QString pathForSlideSource();
    // Writes one image of the type with the properties (kImageProperty... keys of ImageIO.h).
    // Without a type, the type of the file's extension; "unknown.uttype" writes PNG. The file is
    // replaced atomically. True when written.
    static bool saveCGImageWithTypePropertiesToFile(
        const QImage& image, const QString& type, const QVariantMap& properties, const QUrl& url);
    static bool saveCGImageToFile(const QImage& image, const QUrl& url);
    // Pages (frames) in the file; 0 when it cannot be read.
    static size_t numberOfImagesWithFile(const QUrl& url);
    // Orientation of a page of an opened reader; 0 for no reader, a bad index or none.
    static int32_t imageOrientataionWithSource(const std::shared_ptr<mv::ImageSource>& source, size_t index);
    static int32_t imageOrientationWithURL(const QUrl& url);
    // A page as stored (orientation not applied); null (logged) when it cannot be read or the
    // index is past the count.
    static QImage CGImageFromContentOfFileAtIndex(const QUrl& url, size_t index);
    static QImage CGImageFromContentOfFile(const QUrl& url);
    // A thumbnail of a page made with dictionaryForThumbnail; null (logged) as above.
    static QImage CGImageThumbnailFromContentOfFile(const QUrl& url, size_t index);
    // "kCGImageSourceCreateThumbnailWithTransform" true,
    // "kCGImageSourceCreateThumbnailFromImageIfAbsent" true, "kCGImageSourceThumbnailMaxPixelSize" 150.
    static QVariantMap dictionaryForThumbnail();

    // --- Archive ("QVSlideSource") ------------------------------------------------------------
    QString archiveClassName() const override { return QStringLiteral("QVSlideSource"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Opens nothing: reader, thumbnail and decoded page start empty.
    static std::shared_ptr<QVSlideSource> initWithCoder(mv::KeyedUnarchiver& coder);
    static bool registerArchiveClass();

private:
    QVSlideSource();
    mv::DispatchQueue& readerQueue() const;
    mv::DispatchQueue& decodedQueue() const;
    // The page as an engine image with the orientation applied; nil when it does not decode.
    static mv::ImageRef orientedImage(const QImage& page, int32_t orientation);
    static QImage thumbnailFromPage(const QImage& page, int32_t orientation);

    QUrl m_url;
    QString m_identifier;
    QString m_sourceIdentifier;
    uint64_t m_indexOfSource = 0;
    QSizeF m_imgSize;
    int32_t m_imgOrientation = 0;

    mutable std::mutex m_noteMutex;
    QString m_note;

    // Queues are made on first use.
    mutable std::once_flag m_readerQueueOnce;
    mutable std::shared_ptr<mv::DispatchQueue> m_readerQueue;
    mutable std::once_flag m_decodedQueueOnce;
    mutable std::shared_ptr<mv::DispatchQueue> m_decodedQueue;

    // On the reader queue.
    mutable std::shared_ptr<mv::ImageSource> m_imageSource;
    mutable QImage m_thumbnail;
    mutable bool m_thumbnailMade = false;
    // On the decoded queue.
    mutable mv::ImageRef m_decoded;
    mutable Clock::time_point m_lastUse;
    mutable bool m_used = false;
};
