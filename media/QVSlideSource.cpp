/*
 * Builds slide sources from pages of image files and serves their cached data. Creation checks the
 * file, its extension and the page index, then fixes the identifier, orientation, oriented size
 * and thumbnail up front, so an archived source reopens without decoding. After that, the image
 * reader and the thumbnail sit behind one serial queue and the decoded page behind another.
 * ciimageSource stamps each use, so that clearCacheAt can drop a page that has been idle more than
 * 20 seconds; it always closes the reader. Static helpers read pages, thumbnails and orientation,
 * and write images; the archive pair round-trips the fixed fields with range checks.
 */
#include "media/QVSlideSource.h"

#include "media/QVFormatManager.h"
#include "media/QVHashUtility.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileKind.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageIO.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace {

// Idle time a decoded page must exceed before clearCacheAt drops it.
constexpr auto kKeepDecoded = std::chrono::seconds(20);
// Longest thumbnail side in pixels, shared by thumbnailFromPage and the thumbnail options.
constexpr int kThumbnailMaxPixelSize = 150;

QString pathOf(const QUrl& url)
{
    // A non-file URL gives an empty path, which every caller treats as no file.
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

QVSlideSource::QVSlideSource() = default;
QVSlideSource::~QVSlideSource() = default;

// --- Creation ------------------------------------------------------------------------------------

std::shared_ptr<QVSlideSource> QVSlideSource::initWithPathFileIdentifierIndexOfSource(
    const QUrl& url, const QString& identifier, uint64_t indexOfSource)
{
    const QString path = pathOf(url);
    if (!mv::isRegularFile(path))
        return nullptr;
    // The extension is compared lower-cased, so "Photo.JPG" is tested as "jpg".
    if (!QVFormatManager::supportInputFormats().contains(QFileInfo(path).suffix().toLower()))
        return nullptr;

    // The reader is opened here to check the page against its count, then handed to the new
    // source, which keeps it until clearCache.
    const std::shared_ptr<mv::ImageSource> reader = mv::ImageSource::createWithPath(path);
    if (!reader || indexOfSource >= reader->count())
        return nullptr;
    return initWithDecodedPage(
        url, identifier, indexOfSource, reader, reader->imageAtIndex(size_t(indexOfSource)));
}

std::shared_ptr<QVSlideSource> QVSlideSource::initWithDecodedPage(const QUrl& url, const QString& identifier,
    uint64_t indexOfSource, const std::shared_ptr<mv::ImageSource>& reader, const QImage& page)
{
    // A page that does not decode would become a 0 x 0 picture; refuse it so the import reports
    // the file as failed.
    if (!reader || page.isNull() || indexOfSource >= reader->count())
        return nullptr;
    // This public entry point does its own extension check, since it can be reached without the
    // path-based factory.
    if (!QVFormatManager::supportInputFormats().contains(QFileInfo(pathOf(url)).suffix().toLower()))
        return nullptr;
    // The constructor is private, so make_shared cannot reach it; the source is built here and
    // filled field by field.
    std::shared_ptr<QVSlideSource> source(new QVSlideSource());
    source->m_url = url;
    source->m_sourceIdentifier = identifier;
    // Page 0 keeps the identity; any other page gets a hash of identity and page number, so pages
    // of one file have distinct identifiers.
    source->m_identifier = identifierOfPage(identifier, indexOfSource);
    source->m_indexOfSource = indexOfSource;
    // The note starts as the file name without its last extension, e.g. "holiday" for
    // "holiday.jpg".
    source->m_note = QFileInfo(pathOf(url)).completeBaseName();
    source->m_imageSource = reader;
    source->m_imgOrientation = imageOrientataionWithSource(reader, size_t(indexOfSource));
    // The size is taken after orientation, so an orientation that turns the page swaps width and
    // height in the stored size.
    const mv::ImageRef oriented = orientedImage(page, source->m_imgOrientation);
    if (!oriented)
        return nullptr;
    source->m_imgSize = oriented->extent().size();
    // The thumbnail comes from the page already in memory and is marked made, so thumbnailImage
    // never rereads the file for it.
    source->m_thumbnail = thumbnailFromPage(page, source->m_imgOrientation);
    source->m_thumbnailMade = true;
    return source;
}

std::shared_ptr<QVSlideSource> QVSlideSource::initWithPathFileIdentifier(
    const QUrl& url, const QString& identifier)
{
    return initWithPathFileIdentifierIndexOfSource(url, identifier, 0);
}

std::shared_ptr<QVSlideSource> QVSlideSource::initWithPathFileIdentifierPageOfIdentity(
    const QUrl& url, const QString& identifier, uint64_t pageOfIdentity)
{
    // The file itself is opened as page 0; only the identifier is replaced with that of the larger
    // image's page.
    std::shared_ptr<QVSlideSource> source = initWithPathFileIdentifierIndexOfSource(url, identifier, 0);
    if (source)
        source->m_identifier = identifierOfPage(identifier, pageOfIdentity);
    return source;
}

QString QVSlideSource::identifierOfPage(const QString& identity, uint64_t page)
{
    // Page 0 returns the identity unchanged; page 3 of identity "abc" hashes the string "abc 3".
    return page == 0 ? identity
                     : QVHashUtility::md5StringWithString(QStringLiteral("%1 %2").arg(identity).arg(page));
}

std::shared_ptr<QVSlideSource> QVSlideSource::initWithPathFile(const QUrl& url)
{
    const QString path = pathOf(url);
    if (path.isEmpty())
        return nullptr;
    // The identity comes from the file's content, so the same file imported twice gets the same
    // identifier.
    return initWithPathFileIdentifier(url, QVHashUtility::hashStringWithContentOfFile(path));
}

std::shared_ptr<QVSlideSource> QVSlideSource::init()
{
    return initWithPathFile(QUrl());
}

std::shared_ptr<QVSlideSource> QVSlideSource::initWithCGImageRef(const QImage& image)
{
    // Each pasted image gets a fresh UUID name, so pastes do not overwrite one another.
    const QString path
        = pathForSlideSource() + QLatin1Char('/') + QVBaseFunction::stringFromUUID() + QStringLiteral(".png");
    const QUrl url = QUrl::fromLocalFile(path);
    if (!saveCGImageToFile(image, url)) {
        mv::logError(QStringLiteral("Failed to save image."));
        return nullptr;
    }
    // The written file is opened like any import, so its identity is the hash of the saved PNG.
    return initWithPathFile(url);
}

// --- Fields --------------------------------------------------------------------------------------

QString QVSlideSource::note() const
{
    // The note can change after creation from any thread, so both reads and writes take its mutex
    // and a copy is returned.
    std::lock_guard lock(m_noteMutex);
    return m_note;
}

void QVSlideSource::setNote(const QString& note)
{
    std::lock_guard lock(m_noteMutex);
    m_note = note;
}

QString QVSlideSource::name() const
{
    const QString path = pathOf(m_url);
    // An empty URL reads as "Untitled"; a non-file URL, which has no local path, uses the URL's
    // path component instead.
    if (m_url.isEmpty())
        return QStringLiteral("Untitled");
    return QFileInfo(path.isEmpty() ? m_url.path() : path).completeBaseName();
}

QString QVSlideSource::description() const
{
    // Width and height print with no decimals, e.g. "Size: 1920x1080".
    return QStringLiteral("Name: %1\nSize: %2x%3\nPath: %4")
        .arg(name())
        .arg(width(), 0, 'f', 0)
        .arg(height(), 0, 'f', 0)
        .arg(pathOf(m_url));
}

bool QVSlideSource::validate() const
{
    // Checked afresh on each call; a non-file URL gives an empty path and fails.
    return mv::isRegularFile(pathOf(m_url));
}

// --- Caches --------------------------------------------------------------------------------------

mv::DispatchQueue& QVSlideSource::readerQueue() const
{
    // call_once makes concurrent first calls create a single queue; later calls only read the
    // pointer.
    std::call_once(m_readerQueueOnce, [this] { m_readerQueue = mv::DispatchQueue::createSerial(); });
    return *m_readerQueue;
}

mv::DispatchQueue& QVSlideSource::decodedQueue() const
{
    std::call_once(m_decodedQueueOnce, [this] { m_decodedQueue = mv::DispatchQueue::createSerial(); });
    return *m_decodedQueue;
}

std::shared_ptr<mv::ImageSource> QVSlideSource::imageSource() const
{
    std::shared_ptr<mv::ImageSource> answer;
    // Synchronous, so callers racing on first use share one reader, which is reopened only after
    // clearCache has reset it.
    readerQueue().sync([&] {
        if (!m_imageSource) {
            const QString path = pathOf(m_url);
            // Without a local path the reader stays null and is tried again on the next call.
            if (!path.isEmpty())
                m_imageSource = mv::ImageSource::createWithPath(path);
        }
        answer = m_imageSource;
    });
    return answer;
}

QImage QVSlideSource::thumbnailImage() const
{
    QImage answer;
    readerQueue().sync([&] {
        // The flag is set before the attempt, so a page that yields no thumbnail is not retried
        // and keeps returning a null image.
        if (!m_thumbnailMade) {
            m_thumbnailMade = true;
            m_thumbnail = CGImageThumbnailFromContentOfFile(m_url, size_t(m_indexOfSource));
        }
        answer = m_thumbnail;
    });
    return answer;
}

mv::ImageRef QVSlideSource::ciimageSource() const
{
    mv::ImageRef answer;
    decodedQueue().sync([&] {
        // Stamping the use before decoding lets clearCacheAt measure idle time from the latest
        // request, even one that decodes.
        m_lastUse = Clock::now();
        // Until the first use m_used stays false, and clearCacheAt leaves m_decoded alone because
        // nothing has been decoded yet.
        m_used = true;
        if (!m_decoded) {
            // The reader is thread-safe: decoding does not hold the reader queue.
            const std::shared_ptr<mv::ImageSource> reader = imageSource();
            if (reader)
                m_decoded = orientedImage(reader->imageAtIndex(size_t(m_indexOfSource)), m_imgOrientation);
        }
        answer = m_decoded;
    });
    return answer;
}

void QVSlideSource::clearCache() const
{
    clearCacheAt(Clock::now());
}

void QVSlideSource::clearCacheAt(Clock::time_point now) const
{
    // The captured pointer keeps the source alive until both queued blocks run; this needs the
    // source to be owned by a shared_ptr, as every factory here returns it.
    auto self = shared_from_this();
    // The reader is always closed; holders of an earlier imageSource result keep their own
    // reference.
    readerQueue().async([self] { self->m_imageSource.reset(); });
    decodedQueue().async([self, now] {
        // Idle time is measured to the request time, not to when the block runs: a page used 25 s
        // before the request is dropped, one used 10 s before is kept, and a use after the request
        // makes the difference negative, so the page stays.
        if (self->m_used && now - self->m_lastUse > kKeepDecoded)
            self->m_decoded.reset();
    });
}

mv::ImageRef QVSlideSource::orientedImage(const QImage& page, int32_t orientation)
{
    // A null page yields a null image, which the factories and ciimageSource treat as a failed
    // decode.
    if (page.isNull())
        return nullptr;
    const mv::ImageRef image = mv::Image::withQImage(page);
    // Orientation 0 means no metadata, so the image is used as is.
    return orientation != 0 ? mv::Image::oriented(image, orientation) : image;
}

QImage QVSlideSource::thumbnailFromPage(const QImage& page, int32_t orientation)
{
    QImage thumbnail = page;
    // Scales by the longer side: a 600x300 page becomes 150x75, and each side keeps at least 1
    // pixel, so 3000x5 gives 150x1 rather than a zero height.
    const int longer = std::max(page.width(), page.height());
    if (longer > kThumbnailMaxPixelSize) {
        const double f = double(kThumbnailMaxPixelSize) / longer;
        thumbnail = page.scaled(std::max(1, int(std::lround(page.width() * f))),
            std::max(1, int(std::lround(page.height() * f))), Qt::IgnoreAspectRatio,
            Qt::SmoothTransformation);
    }
    // Orientation is applied after scaling; turning the image keeps its longer side at 150 pixels
    // at most.
    return mv::imageWithOrientation(thumbnail, orientation);
}

// --- Class operations ----------------------------------------------------------------------------

QString QVSlideSource::pathForSlideSource()
{
    const QString support = QVBaseFunction::pathForResource();
    const QString path = support + QStringLiteral("/photo");
    // On failure the support folder itself is returned, so callers still get a directory path
    // rather than an empty string.
    if (!QDir().mkpath(path)) {
        mv::logWarning(QStringLiteral("Warning: failed to create path at %1, error: %2")
                           .arg(path, QStringLiteral("the folder could not be created")));
        return support;
    }
    return path;
}

bool QVSlideSource::saveCGImageWithTypePropertiesToFile(
    const QImage& image, const QString& type, const QVariantMap& properties, const QUrl& url)
{
    const QString path = pathOf(url);
    if (path.isEmpty() || image.isNull())
        return false;
    QString chosen = type;
    // With no type given, the type is looked up from the file's extension; an extension the
    // manager does not know yields its unknown marker and is written as PNG below.
    if (chosen.isEmpty())
        chosen = QVFormatManager::extensionToUTType(QFileInfo(path).suffix());
    if (chosen == QVFormatManager::unknownUTType())
        chosen = QString::fromLatin1(mv::kUTTypePNG);
    return mv::writeImage(image, path, chosen, properties);
}

bool QVSlideSource::saveCGImageToFile(const QImage& image, const QUrl& url)
{
    return saveCGImageWithTypePropertiesToFile(image, QString(), QVariantMap(), url);
}

size_t QVSlideSource::numberOfImagesWithFile(const QUrl& url)
{
    // A fresh reader is opened on each call; nothing is cached on any source.
    const std::shared_ptr<mv::ImageSource> source = mv::ImageSource::createWithPath(pathOf(url));
    return source ? source->count() : 0;
}

int32_t QVSlideSource::imageOrientataionWithSource(
    const std::shared_ptr<mv::ImageSource>& source, size_t index)
{
    return source ? source->orientationAtIndex(index) : 0;
}

int32_t QVSlideSource::imageOrientationWithURL(const QUrl& url)
{
    // Only page 0's orientation is read.
    return imageOrientataionWithSource(mv::ImageSource::createWithPath(pathOf(url)), 0);
}

namespace {

// The reader of a file and a check of the index, with the two log lines of the class operations.
std::shared_ptr<mv::ImageSource> readerForPage(const QUrl& url, size_t index)
{
    const QString path = pathOf(url);
    const std::shared_ptr<mv::ImageSource> source = mv::ImageSource::createWithPath(path);
    if (!source) {
        mv::logError(QStringLiteral("Can't decode image file(%1)").arg(path));
        return nullptr;
    }
    // An index equal to the count is already out of range: a 3-page file accepts 0 to 2.
    if (index >= source->count()) {
        mv::logError(QStringLiteral("Out of range(index:%1, count: %2), in file(%3)")
                         .arg(index)
                         .arg(source->count())
                         .arg(path));
        return nullptr;
    }
    return source;
}

} // namespace

QImage QVSlideSource::CGImageFromContentOfFileAtIndex(const QUrl& url, size_t index)
{
    const std::shared_ptr<mv::ImageSource> source = readerForPage(url, index);
    return source ? source->imageAtIndex(index) : QImage();
}

QImage QVSlideSource::CGImageFromContentOfFile(const QUrl& url)
{
    return CGImageFromContentOfFileAtIndex(url, 0);
}

QImage QVSlideSource::CGImageThumbnailFromContentOfFile(const QUrl& url, size_t index)
{
    const std::shared_ptr<mv::ImageSource> source = readerForPage(url, index);
    if (!source)
        return {};
    const QVariantMap options = dictionaryForThumbnail();
    // The limit of 150 and the transform flag are read back from the same dictionary callers can
    // inspect; only these two values are passed to the reader.
    return source->thumbnailAtIndex(index, options.value("kCGImageSourceThumbnailMaxPixelSize").toInt(),
        options.value("kCGImageSourceCreateThumbnailWithTransform").toBool());
}

QVariantMap QVSlideSource::dictionaryForThumbnail()
{
    return {
        { QStringLiteral("kCGImageSourceCreateThumbnailWithTransform"), true },
        { QStringLiteral("kCGImageSourceCreateThumbnailFromImageIfAbsent"), true },
        { QStringLiteral("kCGImageSourceThumbnailMaxPixelSize"), kThumbnailMaxPixelSize },
    };
}

// --- Archive -------------------------------------------------------------------------------------

void QVSlideSource::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    // An empty URL is written as a null value rather than as an empty URL.
    coder.encodeObject(m_url.isEmpty() ? QVariant() : QVariant(m_url), "_url");
    coder.encodeObject(m_identifier, "_identifier");
    // note() takes the lock, since the note may change while encoding.
    coder.encodeObject(note(), "_note");
    coder.encodeSize(m_imgSize, "_imgSize");
    coder.encodeInt32(m_imgOrientation, "_imgOrientation");
    // The index is stored as a signed 64-bit integer and checked to be non-negative when decoded.
    coder.encodeInteger(qint64(m_indexOfSource), "_indexOfSource");
    coder.encodeObject(m_sourceIdentifier, "_sourceIdentifier");
}

std::shared_ptr<QVSlideSource> QVSlideSource::initWithCoder(mv::KeyedUnarchiver& coder)
{
    std::shared_ptr<QVSlideSource> source(new QVSlideSource());
    source->m_url = coder.decodeUrl("_url");
    source->m_identifier = coder.decodeString("_identifier");
    source->m_note = coder.decodeString("_note");
    source->m_imgSize = coder.decodeSize("_imgSize");
    source->m_imgOrientation = coder.decodeInt32("_imgOrientation");
    const qint64 index = coder.decodeInteger("_indexOfSource");
    source->m_sourceIdentifier = coder.decodeString("_sourceIdentifier");
    // All values are read first, and the coder's failure state is checked once, after the last
    // read.
    if (coder.failed())
        return nullptr;
    const QSizeF size = source->m_imgSize;
    // Each check matches a range the class relies on: pathOf needs a local-file URL, orientation 0
    // means none and 1 to 8 are EXIF codes, and the size feeds width() and height().
    if (index < 0 || !std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() < 0
        || size.height() < 0 || source->m_imgOrientation < 0 || source->m_imgOrientation > 8
        || (!source->m_url.isEmpty() && !source->m_url.isLocalFile())) {
        coder.failWithError(QStringLiteral("QVSlideSource: a stored value is out of range"));
        return nullptr;
    }
    // The conversion happens only after the index is known to be non-negative, so it keeps its
    // value.
    source->m_indexOfSource = uint64_t(index);
    return source;
}

bool QVSlideSource::registerArchiveClass()
{
    // Registers under the same name archiveClassName writes, with "NSObject" as its parent class
    // name.
    return mv::registerArchiveClass<QVSlideSource>(
        { QStringLiteral("QVSlideSource"), QStringLiteral("NSObject") });
}
