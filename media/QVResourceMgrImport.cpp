// Import of photos, movies and sound files into the library: batches on a background-priority
// queue reporting to the delegate on the main thread, and the synchronous single-photo import.

#include "media/QVHashUtility.h"
#include "media/QVResourceMgr.h"
#include "media/QVSlideSource.h"
#include "media/QVVideoSource.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileKind.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageIO.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cmath>

namespace {

// True for an existing file or directory, and also for a symbolic link whose target is missing,
// which exists() alone reports as absent. A name taken by a dangling link is therefore not handed
// out again.
bool somethingAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Hands a decoding's progress to the library; one per parse task.
class ImportParseProgress : public QVSourceParseTaskDelegate {
public:
    explicit ImportParseProgress(QVResourceMgr& library)
        : m_library(library)
    {
    }
    // Forwards each percent to the library, which also copies its cancel flag back into the task
    // there.
    void sourceParseTaskPercentOfProgress(QVSourceParseTask& task, double percent) override
    {
        m_library.sourceParseTaskPercentOfProgress(task, percent);
    }

private:
    // Held by reference. The batch that creates this delegate runs while holding a shared pointer
    // to the library.
    QVResourceMgr& m_library;
};

// One entry of an import list as read by importItemOf. Entries with valid false are skipped by the
// batches and are not counted as failures.
struct ImportItem {
    QString path;
    QString identity;
    bool fromAppleSource = false;
    bool valid = false;
};

// A string is taken as a path. A URL is accepted only when acceptUrl is set and it names a local
// file. A map from the media library gives its URL and identifier and marks the item as coming
// from that source; a non-local URL in a map is kept as its text. Any other kind leaves the item
// invalid.
ImportItem importItemOf(const QVariant& item, bool acceptUrl)
{
    ImportItem result;
    if (item.metaType() == QMetaType::fromType<QString>()) {
        result.path = item.toString();
        result.valid = true;
    } else if (acceptUrl && item.metaType() == QMetaType::fromType<QUrl>()) {
        const QUrl url = item.toUrl();
        if (url.isLocalFile()) {
            result.path = url.toLocalFile();
            result.valid = true;
        }
    } else if (item.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = item.toMap();
        const QUrl url = map.value(QString::fromLatin1(kQVResourceURL)).toUrl();
        result.path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        result.identity = map.value(QString::fromLatin1(kQVResourceIDs)).toString();
        result.fromAppleSource = true;
        // Access to files handed over by the media library needs no grant on this system.
        result.valid = true;
    }
    return result;
}

} // namespace

// --- Batches ----------------------------------------------------------------------------------------

void QVResourceMgr::importSlidesWithPathFiles(const QVariantList& items, CompleteHandler handler)
{
    // Cleared before queuing, so a cancel left over from an earlier batch does not stop this one.
    // The captured shared pointer keeps the library alive until the batch ends, and
    // shared_from_this requires the library to be owned by a shared_ptr.
    setIsCancelled(false);
    auto self = shared_from_this();
    mv::DispatchQueue::global(mv::QueuePriority::Background).async([self, items, handler] {
        self->runPhotoBatch(items, handler);
    });
}

// Same as importSlidesWithPathFiles, for movies and sound files; plain local URLs are accepted
// here as well.
void QVResourceMgr::importVideoPathFiles(const QVariantList& items, CompleteHandler handler)
{
    setIsCancelled(false);
    auto self = shared_from_this();
    mv::DispatchQueue::global(mv::QueuePriority::Background).async([self, items, handler] {
        self->runVideoBatch(items, handler);
    });
}

void QVResourceMgr::importVideoPathFile(const QVariant& item, CompleteHandler handler)
{
    importVideoPathFiles(QVariantList { item }, std::move(handler));
}

void QVResourceMgr::queueProgress(const QString& fileName, double progress)
{
    // Weak, so a queued report never keeps the library alive. A report whose library is gone by
    // the time the main queue runs it is dropped.
    std::weak_ptr<QVResourceMgr> weak = weak_from_this();
    mv::DispatchQueue::main().async([weak, fileName, progress] {
        auto library = weak.lock();
        if (!library)
            return;
        if (auto delegate = library->delegate())
            delegate->processResourceWithProgress(fileName, progress, *library);
    });
}

void QVResourceMgr::finishBatch(
    const QStringList& success, const QStringList& failures, const CompleteHandler& handler)
{
    // Saved and on disk before the caller hears of the batch's end, while its progress sheet still
    // covers the window (a long movie's records take seconds to archive); never on the main thread.
    m_saveQueue->sync([this] { saveNow(); });
    // The delegate hears first, then the caller's handler with only the successful identifiers.
    // Both run synchronously on the main queue, so the batch thread waits for each.
    mv::DispatchQueue::main().sync([&] {
        if (auto delegate = this->delegate())
            delegate->completeImportWithSuccessResources(success, failures, *this);
    });
    if (handler)
        mv::DispatchQueue::main().sync([&] { handler(success); });
}

void QVResourceMgr::runPhotoBatch(const QVariantList& items, const CompleteHandler& handler)
{
    // The batch does not start until the delegate has returned from its start call.
    mv::DispatchQueue::main().sync([this] {
        if (auto delegate = this->delegate())
            delegate->startImportResource(*this);
    });
    QStringList success;
    QStringList failures;
    const qsizetype count = items.size();
    qsizetype handled = 0;
    // The last percent queued. Starting at -1 means the first report always goes out, and a repeat
    // of the same percent is not queued again.
    double reported = -1;
    auto report = [&](const QString& name, double percent) {
        if (percent != reported)
            queueProgress(name, percent);
        reported = percent;
    };
    for (const QVariant& value : items) {
        if (isCancelled())
            break;
        const ImportItem item = importItemOf(value, false);
        // Entries of an unknown kind count toward the progress but land in neither list, and no
        // report is queued for them.
        if (!item.valid) {
            ++handled;
            continue;
        }
        if (mv::isRegularFile(item.path)) {
            // The resource folder must have eight times the file's size free, so a 5 MB photo
            // needs 40 MB. The query hook, when set, replaces the file system query.
            const int64_t needed = QVBaseFunction::fileSizeAtPath(item.path) * 8;
            FreeSpaceQuery query;
            {
                // The hook is read under the lock that guards it and called after the lock is
                // released.
                std::lock_guard lock(m_stateLock);
                query = m_freeSpaceQuery;
            }
            const QString support = QVBaseFunction::pathForResource();
            const int64_t free
                = query ? query(support) : QVBaseFunction::freespaceOfFilesystemAtPath(support);
            if (needed > free) {
                mv::DispatchQueue::main().sync([needed] { QVBaseFunction::notifyLackOfSpace(needed); });
                // Running out of space ends the whole batch. This file and the remaining ones land
                // in neither list, yet the delegate and handler still hear of the batch's end.
                break;
            }
            // A file of many pages reports each page and stops within one when cancelled.
            const QString name = fileNameOf(item.path);
            // done is this file's share, from 0 to 1. With 4 files, after 1 is handled and the
            // second is half done, the report is (1 + 0.5) * 100 / 4 = 37.5. Returning false tells
            // importPhotoFile to stop.
            const PageProgress progress = [&](double done) {
                if (isCancelled())
                    return false;
                report(name, double(float(double(handled) + done) * 100.0f / float(count)));
                return true;
            };
            bool cancelled = false;
            const QStringList identifiers = importPhotoFile(
                item.path, item.identity, false, item.fromAppleSource, progress, &cancelled);
            // A cancelled file is neither a success nor a failure; importPhotoFile has already
            // removed its copies.
            if (cancelled)
                break;
            // Empty means the file could not be identified, copied or made into any source.
            if (identifiers.isEmpty())
                failures.append(item.path);
            else
                success.append(identifiers);
        } else {
            mv::logError(QStringLiteral("Not a regular file, not imported: %1").arg(item.path));
            failures.append(item.path);
        }
        ++handled;
        // Reported after each file, so the last file ends at 100.
        report(fileNameOf(item.path), double(float(handled) * 100.0f / float(count)));
    }
    finishBatch(success, failures, handler);
}

void QVResourceMgr::runVideoBatch(const QVariantList& items, const CompleteHandler& handler)
{
    // Same start handshake as runPhotoBatch. Here progress comes from the decoder and from
    // already-known items, not from a file count.
    mv::DispatchQueue::main().sync([this] {
        if (auto delegate = this->delegate())
            delegate->startImportResource(*this);
    });
    QStringList success;
    QStringList failures;
    for (const QVariant& value : items) {
        if (isCancelled())
            break;
        const ImportItem item = importItemOf(value, true);
        // Unknown entries and non-local URLs are skipped without a report or a failure.
        if (!item.valid)
            continue;
        if (!mv::isRegularFile(item.path)) {
            mv::logError(QStringLiteral("Not a regular file, not imported: %1").arg(item.path));
            failures.append(item.path);
            continue;
        }
        // The media library's identifier wins; otherwise a hash of the content is used, so the
        // same content imported twice maps to one resource.
        const QString identity
            = item.identity.isEmpty() ? QVHashUtility::hashStringWithContentOfFile(item.path) : item.identity;
        if (identity.isEmpty()) {
            failures.append(item.path);
            continue;
        }
        // Already in the library: counted as a success at once, without decoding again.
        if (videoSourceWithIdentifier(identity)) {
            success.append(identity);
            queueProgress(fileNameOf(item.path), 100);
            continue;
        }
        const QUrl url = QUrl::fromLocalFile(item.path);
        // Tells the user itself when the file cannot be opened.
        const VideoSourcePtr source = QVVideoSource::initWithURLIdentifier(url, identity);
        // Neither a success nor a failure.
        if (!source)
            continue;
        auto task = QVSourceParseTask::init();
        task->setDelegate(std::make_shared<ImportParseProgress>(*this));
        task->setDataSource(source);
        // Blocks this batch thread until decoding ends. Progress arrives through
        // ImportParseProgress and can end the decoding early with a cancel.
        int code = task->startParseSourceUntilComplete(url);
        // A file that decodes to nothing would be a resource with nothing to show or play.
        if (code == QVSourceParseResultDone && source->audioBlockInfos().isEmpty()
            && source->videoBlockInfos().isEmpty()) {
            mv::logError(QStringLiteral("No frame decoded from media file(%1)").arg(item.path));
            code = QVSourceParseResultFailed;
        }
        if (code == QVSourceParseResultDone) {
            addVideoSource(source);
            success.append(identity);
        } else {
            // Nothing of a failed or cancelled decoding stays on disk.
            source->recycCacheBuffer();
            // Only a failed decode is listed as a failure; any other result lands in neither list.
            if (code == QVSourceParseResultFailed)
                failures.append(item.path);
        }
    }
    finishBatch(success, failures, handler);
}

void QVResourceMgr::sourceParseTaskPercentOfProgress(QVSourceParseTask& task, double percent)
{
    // The decoder reports here, so copying the library's cancel flag into the task on every report
    // lets a cancel set by the delegate stop a long decode within one progress step.
    task.setIsCancelled(isCancelled());
    queueProgress(fileNameOf(task.parserURL().toLocalFile()), percent);
}

// --- One photo ----------------------------------------------------------------------------------------

QStringList QVResourceMgr::importSlideWithPathFile(const QString& path)
{
    // Synchronous, on the caller's thread: there is no progress and no cancel, and the resource
    // info is saved when something was added.
    return importSlideWithPathFileWithSourceID(path, QString(), true, false);
}

QStringList QVResourceMgr::importSlideWithPathFileFromAppleSource(const QString& path, bool fromAppleSource)
{
    return importSlideWithPathFileWithSourceID(path, QString(), true, fromAppleSource);
}

QStringList QVResourceMgr::importSlideWithPathFileWithSourceID(
    const QString& path, const QString& sourceID, bool saveToUserDefaults, bool fromAppleSource)
{
    bool cancelled = false;
    return importPhotoFile(path, sourceID, saveToUserDefaults, fromAppleSource, {}, &cancelled);
}

// Returns the identifiers of the sources made, or of those already in the library for this
// identity. It returns empty on a missing file, an empty identity or any failure. *cancelled
// becomes true only when progress declined to continue.
QStringList QVResourceMgr::importPhotoFile(const QString& path, const QString& sourceID,
    bool saveToUserDefaults, bool fromAppleSource, const PageProgress& progress, bool* cancelled)
{
    *cancelled = false;
    if (!mv::isRegularFile(path))
        return {};
    const QString identity = sourceID.isEmpty() ? QVHashUtility::hashStringWithContentOfFile(path) : sourceID;
    if (identity.isEmpty())
        return {};
    // A file already imported returns its existing sources, and no new copy is made.
    const QStringList existing = slideSourceWithSourceIdentifier(identity);
    if (!existing.isEmpty())
        return existing;

    // Resized pages are written first (half the work), then the sources are made.
    const QList<PageCopy> copies
        = copyPages(path, [&](double done) { return !progress || progress(done / 2); });
    // Resized copies carry a page index and have used the first half of the progress. A single
    // whole-file copy (page -1) has not, so making its sources takes the full range. With resized
    // pages, step 0.5 reports 0.75.
    const bool resized = copies.size() != 1 || copies[0].page >= 0;
    auto stepDone = [&](double step) { return !progress || progress(resized ? 0.5 + step / 2 : step); };
    if (copies.isEmpty()) {
        *cancelled = progress && !progress(0);
        return {};
    }
    const QString note = QFileInfo(path).completeBaseName();
    QList<SlideSourcePtr> made;
    QStringList used;
    bool stopped = false;
    for (qsizetype c = 0; c < copies.size() && !stopped; ++c) {
        const PageCopy& copy = copies[c];
        const QUrl url = QUrl::fromLocalFile(copy.path);
        const qsizetype before = made.size();
        // A resized copy holds just that page, which becomes one source keyed by its original page
        // number.
        if (copy.page >= 0) {
            if (auto source
                = QVSlideSource::initWithPathFileIdentifierPageOfIdentity(url, identity, uint64_t(copy.page)))
                made.append(source);
            stopped = !stepDone(double(c + 1) / double(copies.size()));
        } else if (const auto reader = mv::ImageSource::createWithPath(copy.path)) {
            // Every page in one pass over the copy.
            const size_t pages = reader->count();
            reader->readPages([&](size_t index, const QImage& page) {
                if (auto source = QVSlideSource::initWithDecodedPage(url, identity, index, reader, page))
                    made.append(source);
                stopped = !stepDone(double(index + 1) / double(pages));
                return !stopped;
            });
        }
        // A copy no source was made of would lie in the photo folder with nothing naming it.
        if (made.size() == before)
            QFile::remove(copy.path);
        else
            used.append(copy.path);
    }
    if (stopped) {
        // A cancelled file leaves nothing behind: neither its sources nor its copies.
        for (const PageCopy& copy : copies)
            QFile::remove(copy.path);
        *cancelled = true;
        return {};
    }
    // Sources reach the library only here, after every copy has been handled, so a stop never
    // leaves a partial set registered.
    QStringList identifiers;
    for (const auto& source : made) {
        source->setNote(note);
        addSlideSourceFromAppleSource(source, fromAppleSource);
        identifiers.append(source->identifier());
    }
    // Batches pass false; finishBatch saves once at their end.
    if (saveToUserDefaults && !identifiers.isEmpty())
        saveResourceInfoToUserDefault();
    return identifiers;
}

// --- Copies in the photo folder ---------------------------------------------------------------------------

QStringList QVResourceMgr::copyPathFileToResource(const QString& path)
{
    // Paths of the copies, without page numbers or progress.
    QStringList paths;
    for (const PageCopy& copy : copyPages(path))
        paths.append(copy.path);
    return paths;
}

QStringList QVResourceMgr::resizeImageToResource(const QString& path)
{
    QStringList paths;
    for (const PageCopy& copy : resizePages(path))
        paths.append(copy.path);
    return paths;
}

// Returns resized pages when the first page is wider than the photo limit; otherwise returns one
// whole copy of the file with page -1. A stop during resizing returns empty, with no copy made.
QList<QVResourceMgr::PageCopy> QVResourceMgr::copyPages(const QString& path, const PageProgress& progress)
{
    if (!mv::isRegularFile(path))
        return {};
    bool stopped = false;
    const QList<PageCopy> resized = resizePages(path, [&](double done) {
        stopped = progress && !progress(done);
        return !stopped;
    });
    // resizePages answers empty both for a narrow or unreadable image and after a stop. The stop
    // flag keeps a cancel from falling through to a full copy.
    if (!resized.isEmpty() || stopped)
        return resized;
    const QFileInfo info(path);
    const QString target = uniformPathfileWithfilename(info.completeBaseName(), info.suffix());
    QFile source(path);
    // QFile::copy writes a temporary file and renames it: no partial copy stays behind.
    if (!source.copy(target)) {
        mv::logError(QStringLiteral("Failed to copy path file(%1) to resource path (%2), error: %3")
                         .arg(path, target, source.errorString()));
        return {};
    }
    return { PageCopy { target, -1 } };
}

QList<QVResourceMgr::PageCopy> QVResourceMgr::resizePages(const QString& path, const PageProgress& progress)
{
    // Only the first page's width decides. When it fits the limit, nothing is written and
    // copyPages copies the file whole.
    if (!mv::isRegularFile(path))
        return {};
    const std::shared_ptr<mv::ImageSource> reader = mv::ImageSource::createWithPath(path);
    if (!reader)
        return {};
    const QImage first = reader->imageAtIndex(0);
    if (first.isNull())
        return {};
    const int limit = int(QVBaseFunction::limitedPhotoSize().width());
    if (first.width() <= limit)
        return {};

    const QFileInfo info(path);
    const QString name = info.completeBaseName();
    const QString extension = info.suffix();
    QList<PageCopy> written;
    bool stopped = false;
    const size_t count = reader->count();
    reader->readPages([&](size_t i, const QImage& page) {
        if (!page.isNull() && page.width() > 0) {
            QVariantMap properties = reader->propertiesAtIndex(i);
            // The width becomes the limit and the height keeps the ratio, rounded down and at
            // least 1. A 4000 × 3000 page with a limit of 2000 becomes 2000 × 1500.
            const int height
                = std::max(1, int(std::floor(double(page.height()) * limit / double(page.width()))));
            // Pages with alpha keep it in premultiplied form; others are converted to 32-bit RGB
            // before the smooth scale.
            const QImage scaled
                = page.convertToFormat(
                          page.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
                      .scaled(limit, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The orientation goes into the pixels: the copy is stored upright and says nothing of it.
            const QImage upright = mv::imageWithOrientation(scaled, reader->orientationAtIndex(i));
            properties.remove(QString::fromLatin1(mv::kImagePropertyOrientation));
            // The stored pixel size would no longer match the scaled pixels.
            properties.remove(QString::fromLatin1(mv::kImagePropertyPixelWidth));
            properties.remove(QString::fromLatin1(mv::kImagePropertyPixelHeight));
            const QString target = uniformPathfileWithfilename(name, extension);
            // A page that fails to decode or save is left out, but progress still counts it. The
            // pages that are kept keep their original page index.
            if (!upright.isNull()
                && QVSlideSource::saveCGImageWithTypePropertiesToFile(
                    upright, reader->type(), properties, QUrl::fromLocalFile(target)))
                written.append(PageCopy { target, int64_t(i) });
        }
        stopped = progress && !progress(double(i + 1) / double(count));
        return !stopped;
    });
    // A stop removes every page already written, and the caller sees empty.
    if (stopped) {
        for (const PageCopy& copy : written)
            QFile::remove(copy.path);
        return {};
    }
    return written;
}

// Finds a free path in the slide folder: name.ext first, then name 1.ext, name 2.ext and so on
// until nothing is there. With photo.jpg present, the result is photo 1.jpg. The number goes in
// through its own arg call after folder and name have filled %1 and %2.
QString QVResourceMgr::uniformPathfileWithfilename(const QString& name, const QString& extension) const
{
    const QString folder = QVSlideSource::pathForSlideSource();
    QString candidate = extension.isEmpty() ? QStringLiteral("%1/%2").arg(folder, name)
                                            : QStringLiteral("%1/%2.%3").arg(folder, name, extension);
    for (qulonglong n = 1; somethingAt(candidate); ++n)
        candidate = extension.isEmpty()
            ? QStringLiteral("%1/%2 %3").arg(folder, name).arg(n)
            : QStringLiteral("%1/%2 %3.%4").arg(folder, name).arg(n).arg(extension);
    return candidate;
}
