/*
 * Keeps the three media lists in memory under one lock and persists them as keyed archives in the
 * user defaults. On creation the lists are loaded, sources whose files are gone are dropped, and
 * cache files that no source names are deleted. Removals collect the leaving sources under the
 * lock, then delete files, post the notification and save outside it. Saves run on a serial queue
 * and rewrite only the lists whose signature changed since their last write. A low-priority timer
 * clears photo caches every 60 s and re-arms itself through a weak pointer.
 */
#include "media/QVResourceMgr.h"

#include "media/QVSlideSource.h"
#include "media/QVVideoSource.h"
#include "model/QVBaseFunction.h"
#include "model/QVResourceProvider.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace {

// 60 s expressed in nanoseconds, the unit `after` takes: 60 × 1,000,000,000.
constexpr int64_t kTrimIntervalNanoseconds = 60'000'000'000;

// The lists are our own data: a long movie holds hundreds of thousands of block records, far past
// the limits meant for documents and pasteboards.
mv::ArchiveLimits libraryArchiveLimits()
{
    mv::ArchiveLimits limits;
    // 2^31 − 1 = 2,147,483,647 bytes, the largest value a signed 32-bit size can hold.
    limits.maxBytes = 2ll * 1024 * 1024 * 1024 - 1;
    limits.maxObjects = 200'000'000;
    return limits;
}

template <class T>
std::optional<QList<std::shared_ptr<T>>> unarchiveList(mv::UserDefaults& defaults, const char* key)
{
    const QByteArray data = defaults.dataForKey(QString::fromLatin1(key));
    // An absent key yields nullopt rather than an empty list, so the list stays absent and saveNow
    // skips it instead of writing an empty archive.
    if (data.isEmpty())
        return std::nullopt;
    mv::KeyedUnarchiver coder(data, libraryArchiveLimits());
    QList<std::shared_ptr<T>> list = coder.decodeArrayOfObjectsOfClass<T>(QStringLiteral("root"));
    // A failed decode also yields nullopt. The stored bytes then stay untouched until an addition
    // creates the list, after which the next save replaces them.
    if (coder.failed()) {
        mv::logError(QStringLiteral("Failed to read the resource list %1: %2")
                         .arg(QString::fromLatin1(key), coder.errorString()));
        return std::nullopt;
    }
    return list;
}

template <class T> QVariantList variantsOf(const QList<std::shared_ptr<T>>& list)
{
    // Keeps the list's order, so the archive restores the sources in the same order.
    QVariantList values;
    values.reserve(list.size());
    for (const auto& source : list)
        values.append(mv::archivedObjectVariant(source));
    return values;
}

// What a save must notice: membership, order and the mutable fields of each source.
QByteArray signatureOf(const QList<QVResourceMgr::SlideSourcePtr>& list)
{
    // The pointer bytes capture identity. If two sources swap places, or one is added or removed,
    // the bytes differ and the list is rewritten, even when no identifier changed.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const auto& source : list)
        out << quintptr(source.get()) << source->identifier() << source->note();
    return bytes;
}

QByteArray signatureOf(const QList<QVResourceMgr::VideoSourcePtr>& list)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Duration and block counts are included as well, so a source that gains blocks under the same
    // pointer still counts as changed.
    for (const auto& source : list)
        out << quintptr(source.get()) << source->identifier() << source->note() << qint64(source->duration())
            << qint64(source->audioBlockInfos().size()) << qint64(source->videoBlockInfos().size());
    return bytes;
}

template <class T> QList<std::shared_ptr<T>> listOrEmpty(const std::optional<QList<std::shared_ptr<T>>>& list)
{
    // Callers cannot tell an absent list from an empty one.
    return list ? *list : QList<std::shared_ptr<T>>();
}

QString localPath(const QUrl& url)
{
    // A non-file URL gives an empty path. removeSlideSources never deletes an empty path.
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

// --- Creation ------------------------------------------------------------------------------------

QVResourceMgr::QVResourceMgr(mv::UserDefaults& defaults)
    : m_defaults(defaults)
    , m_saveQueue(mv::DispatchQueue::createSerial())
{
}

QVResourceMgr::~QVResourceMgr()
{
    m_trimmerArmed = false;
    // Queued saves capture a raw `this`, so the destructor must not finish until they have run.
    waitForPendingSaves();
}

void QVResourceMgr::registerArchiveClasses()
{
    static std::once_flag once;
    // Registration happens once, even when several libraries are created from several threads.
    std::call_once(once, [] {
        QVSlideSource::registerArchiveClass();
        QVVideoSource::registerArchiveClasses();
    });
}

std::shared_ptr<QVResourceMgr> QVResourceMgr::shareResourceMgr()
{
    // Made once and never released: slides, queued work and the trimmer may reach it at any time.
    static const std::shared_ptr<QVResourceMgr> shared = [] {
        auto library = initWithUserDefaults(mv::UserDefaults::standardUserDefaults(), true);
        // Installs this library's provider only when none is set, so an already installed provider
        // is kept.
        if (!QVResourceProvider::shareResourceMgr())
            QVResourceProvider::setShareResourceMgr(library->resourceProvider());
        return library;
    }();
    return shared;
}

std::shared_ptr<QVResourceMgr> QVResourceMgr::initWithUserDefaults(
    mv::UserDefaults& defaults, bool armTrimmer)
{
    registerArchiveClasses();
    // Plain `new` because the constructor is private, which make_shared cannot reach.
    std::shared_ptr<QVResourceMgr> library(new QVResourceMgr(defaults));
    library->loadFromUserDefaults();
    if (armTrimmer)
        library->armTrimmer();
    return library;
}

void QVResourceMgr::loadFromUserDefaults()
{
    auto slides = unarchiveList<QVSlideSource>(m_defaults, kQVSlideResourceInfo);
    auto videos = unarchiveList<QVVideoSource>(m_defaults, kQVVideoResourceInfo);
    auto apple = unarchiveList<QVSlideSource>(m_defaults, kQVAppleResourceInfo);
    // A stored value that cannot be read may still be rescued from the defaults file; its cache
    // files are then kept too.
    const bool videoListKnown
        = videos || m_defaults.dataForKey(QString::fromLatin1(kQVVideoResourceInfo)).isEmpty();
    {
        std::lock_guard lock(m_lock);
        m_slideResources = std::move(slides);
        m_videoResources = std::move(videos);
        m_appleResources = std::move(apple);
    }
    // Validation runs first. Dropped video sources recycle their cache, and the sweep sees only
    // the names of the sources that survive.
    checkResourceValidate();
    if (videoListKnown)
        sweepUnnamedCacheFiles();
}

// Cache files are named by a fresh UUID; one that no source names is left from an import or a
// recording that never finished and can never be read again.
void QVResourceMgr::sweepUnnamedCacheFiles()
{
    std::set<QString> named;
    for (const auto& source : videoSources()) {
        // Only file names are compared, matching the entry names checked below.
        named.insert(QFileInfo(source->cacheAudioPathfile()).fileName());
        named.insert(QFileInfo(source->cacheVideoPathfile()).fileName());
    }
    // Files not named like an uppercase or lowercase UUID with a .ares or .vres extension are
    // never touched.
    static const QRegularExpression ownName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.(ares|vres)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QDir folder(QVVideoSource::pathForCacheSource());
    // Hidden and system entries are listed too. Symlinks and non-files are skipped below.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!entry.isFile() || entry.isSymLink() || !ownName.match(entry.fileName()).hasMatch())
            continue;
        if (named.count(entry.fileName()) == 0) {
            mv::logInfo(QStringLiteral("Removing unused cache file %1").arg(entry.filePath()));
            QFile::remove(entry.filePath());
        }
    }
}

void QVResourceMgr::armTrimmer()
{
    m_trimmerArmed = true;
    // The weak pointer keeps the pending timer from holding the library alive. If the library is
    // gone, the block does nothing and the chain ends.
    std::weak_ptr<QVResourceMgr> weak = weak_from_this();
    // This is a one-shot delay; recycSlideResourceCache calls armTrimmer again, which makes the
    // cycle repeat.
    mv::DispatchQueue::global(mv::QueuePriority::Low).after(kTrimIntervalNanoseconds, [weak] {
        if (auto library = weak.lock())
            library->recycSlideResourceCache();
    });
}

// --- Import state ------------------------------------------------------------------------------

std::shared_ptr<QVResourceMgrDelegate> QVResourceMgr::delegate() const
{
    // A separate lock from the lists, so reading the delegate never waits on list work.
    std::lock_guard lock(m_stateLock);
    return m_delegate;
}

void QVResourceMgr::setDelegate(std::shared_ptr<QVResourceMgrDelegate> delegate)
{
    std::lock_guard lock(m_stateLock);
    m_delegate = std::move(delegate);
}

void QVResourceMgr::setFreeSpaceQuery(FreeSpaceQuery query)
{
    std::lock_guard lock(m_stateLock);
    m_freeSpaceQuery = std::move(query);
}

// --- Presentation ----------------------------------------------------------------------------------

QImage QVResourceMgr::iconForUserDefault() const
{
    return QImage(QStringLiteral(":/images/user_define"));
}

QImage QVResourceMgr::iconForSlidesource() const
{
    return QImage(QStringLiteral(":/images/image"));
}

QImage QVResourceMgr::iconForVideosource() const
{
    return QImage(QStringLiteral(":/images/video"));
}

int64_t QVResourceMgr::numberOfSlideSource() const
{
    std::lock_guard lock(m_lock);
    // An absent list counts as 0.
    return m_slideResources ? m_slideResources->size() : 0;
}

int64_t QVResourceMgr::numberOfVideoSource() const
{
    std::lock_guard lock(m_lock);
    return m_videoResources ? m_videoResources->size() : 0;
}

// --- Lookups -----------------------------------------------------------------------------------------

QVResourceMgr::SlideSourcePtr QVResourceMgr::slideSourceWithIdentifier(const QString& identifier) const
{
    // Only a null string is refused; an empty non-null identifier is still searched.
    if (identifier.isNull())
        return nullptr;
    std::lock_guard lock(m_lock);
    // Imported photos are searched before media-library ones, so a duplicate identifier resolves
    // to the imported photo.
    for (const auto* list : { &m_slideResources, &m_appleResources }) {
        if (!*list)
            continue;
        for (const auto& source : **list)
            if (source->identifier() == identifier)
                return source;
    }
    return nullptr;
}

QVResourceMgr::VideoSourcePtr QVResourceMgr::videoSourceWithIdentifier(const QString& identifier) const
{
    if (identifier.isNull())
        return nullptr;
    std::lock_guard lock(m_lock);
    if (m_videoResources)
        for (const auto& source : *m_videoResources)
            if (source->identifier() == identifier)
                return source;
    return nullptr;
}

QStringList QVResourceMgr::slideSourceWithSourceIdentifier(const QString& sourceIdentifier) const
{
    if (sourceIdentifier.isNull())
        return {};
    QStringList identifiers;
    std::lock_guard lock(m_lock);
    for (const auto* list : { &m_slideResources, &m_appleResources }) {
        if (!*list)
            continue;
        for (const auto& source : **list)
            if (source->sourceIdentifier() == sourceIdentifier)
                identifiers.append(source->identifier());
    }
    return identifiers;
}

QVResourceMgr::SlideSourcePtr QVResourceMgr::slideSourceAtIndex(int64_t index) const
{
    std::lock_guard lock(m_lock);
    // An absent list or an index out of range gives nullptr.
    if (!m_slideResources || index < 0 || index >= m_slideResources->size())
        return nullptr;
    return m_slideResources->at(index);
}

QVResourceMgr::VideoSourcePtr QVResourceMgr::videoSourceAtIndex(int64_t index) const
{
    std::lock_guard lock(m_lock);
    if (!m_videoResources || index < 0 || index >= m_videoResources->size())
        return nullptr;
    return m_videoResources->at(index);
}

QList<QVResourceMgr::SlideSourcePtr> QVResourceMgr::slideSources() const
{
    std::lock_guard lock(m_lock);
    // The copy is made under the lock. Callers iterate it without the lock, and later changes to
    // the list do not affect it.
    return listOrEmpty(m_slideResources);
}

QList<QVResourceMgr::SlideSourcePtr> QVResourceMgr::appleSources() const
{
    std::lock_guard lock(m_lock);
    return listOrEmpty(m_appleResources);
}

QList<QVResourceMgr::VideoSourcePtr> QVResourceMgr::videoSources() const
{
    std::lock_guard lock(m_lock);
    return listOrEmpty(m_videoResources);
}

// --- Additions -------------------------------------------------------------------------------------

void QVResourceMgr::addSlideSourceFromAppleSource(const SlideSourcePtr& source, bool fromAppleSource)
{
    if (!source)
        return;
    std::lock_guard lock(m_lock);
    auto& list = fromAppleSource ? m_appleResources : m_slideResources;
    // The first addition creates an absent list, which makes the next save write it.
    if (!list)
        list.emplace();
    list->append(source);
}

void QVResourceMgr::addVideoSource(const VideoSourcePtr& source)
{
    if (!source)
        return;
    std::lock_guard lock(m_lock);
    if (!m_videoResources)
        m_videoResources.emplace();
    m_videoResources->append(source);
}

void QVResourceMgr::addLiveStream(const VideoSourcePtr& source)
{
    addVideoSource(source);
    // The only addition that saves by itself.
    saveResourceInfoToUserDefault();
}

// --- Removal -------------------------------------------------------------------------------------
// Sources leave their list by identity under the lock, so an addition made meanwhile (an import
// on its own thread) stays; files are deleted, the notification posted and the save queued after.

void QVResourceMgr::removeSlidesourceWithIdentifiers(const QStringList& identifiers)
{
    // Duplicate identifiers collapse. Every source carrying a wanted identifier is removed,
    // including several that share one.
    const std::set<QString> wanted(identifiers.begin(), identifiers.end());
    QList<SlideSourcePtr> removed;
    {
        std::lock_guard lock(m_lock);
        if (m_slideResources) {
            for (const auto& source : *m_slideResources)
                if (wanted.count(source->identifier()))
                    removed.append(source);
            // Collection and removal happen under one lock hold, so `removed` holds exactly the
            // sources that left.
            m_slideResources->removeIf(
                [&](const SlideSourcePtr& s) { return wanted.count(s->identifier()) > 0; });
        }
    }
    removeSlideSources(removed);
}

void QVResourceMgr::removeSlidesourceAtIndexes(const std::set<int64_t>& indexes)
{
    QList<SlideSourcePtr> removed;
    {
        std::lock_guard lock(m_lock);
        if (m_slideResources) {
            // Indexes arrive ascending and unique; out-of-range ones are ignored. Removal goes by
            // identity afterwards, so shifting indexes do not matter: {0, 2} collects both sources
            // before either leaves.
            for (int64_t index : indexes)
                if (index >= 0 && index < m_slideResources->size())
                    removed.append(m_slideResources->at(index));
            m_slideResources->removeIf([&](const SlideSourcePtr& s) { return removed.contains(s); });
        }
    }
    removeSlideSources(removed);
}

void QVResourceMgr::removeVideoSourceWithIdentifiers(const QStringList& identifiers)
{
    const std::set<QString> wanted(identifiers.begin(), identifiers.end());
    QList<VideoSourcePtr> removed;
    {
        std::lock_guard lock(m_lock);
        if (m_videoResources) {
            for (const auto& source : *m_videoResources)
                if (wanted.count(source->identifier()))
                    removed.append(source);
            m_videoResources->removeIf(
                [&](const VideoSourcePtr& s) { return wanted.count(s->identifier()) > 0; });
        }
    }
    removeVideoSources(removed);
}

void QVResourceMgr::removeVideosourceAtIndexes(const std::set<int64_t>& indexes)
{
    QList<VideoSourcePtr> removed;
    {
        std::lock_guard lock(m_lock);
        if (m_videoResources) {
            for (int64_t index : indexes)
                if (index >= 0 && index < m_videoResources->size())
                    removed.append(m_videoResources->at(index));
            m_videoResources->removeIf([&](const VideoSourcePtr& s) { return removed.contains(s); });
        }
    }
    removeVideoSources(removed);
}

void QVResourceMgr::removeSlideSources(const QList<SlideSourcePtr>& removed)
{
    // A file shared by several pages goes with the last of them, whichever list keeps the others.
    std::set<QString> stillUsed;
    {
        // Built after the sources left their list, so it holds only the paths of survivors in both
        // lists.
        std::lock_guard lock(m_lock);
        for (const auto* list : { &m_slideResources, &m_appleResources })
            if (*list)
                for (const auto& source : **list)
                    stillUsed.insert(localPath(source->url()));
    }
    QStringList identifiers;
    std::set<QString> deleted;
    for (const auto& source : removed) {
        identifiers.append(source->identifier());
        const QString path = localPath(source->url());
        // Two removed pages of one file with no survivor cause one delete. If a page of that file
        // survives in either list, the file is kept.
        if (!path.isEmpty() && !stillUsed.count(path) && deleted.insert(path).second)
            QFile::remove(path);
    }
    // Posted and saved even when nothing was removed.
    postRemovedNotificationWithIDs(identifiers);
    saveResourceInfoToUserDefault();
}

void QVResourceMgr::removeVideoSources(const QList<VideoSourcePtr>& removed)
{
    QStringList identifiers;
    for (const auto& source : removed) {
        identifiers.append(source->identifier());
        // Called outside the lock, like all file work here.
        source->recycCacheBuffer();
    }
    postRemovedNotificationWithIDs(identifiers);
    saveResourceInfoToUserDefault();
}

void QVResourceMgr::postRemovedNotificationWithIDs(const QStringList& identifiers)
{
    mv::NotificationCenter::defaultCenter().post(QString::fromLatin1(kQVResourceRemovedNotification), this,
        { { QString::fromLatin1(kQVResourceIDs), identifiers } });
}

// --- Persistence -------------------------------------------------------------------------------------

void QVResourceMgr::saveResourceInfoToUserDefault()
{
    if (!mv::DispatchQueue::isMainThread()) {
        // Off the main thread the caller waits. Running sync on the same serial queue orders this
        // save after any queued one, so writes never overlap.
        m_saveQueue->sync([this] { saveNow(); });
        return;
    }
    // Archiving a long movie's records takes long enough to be felt; the main thread only queues.
    // Saves asked for while one is waiting are written by that one: it reads the lists when it runs.
    // The queued work holds no reference: the destructor waits for this queue.
    if (m_savePending.exchange(true))
        return;
    m_saveQueue->async([this] {
        // Cleared before saveNow copies the lists, so a change made while it runs queues a fresh
        // save instead of being lost.
        m_savePending = false;
        saveNow();
    });
}

void QVResourceMgr::waitForPendingSaves()
{
    // The empty block returns only after everything queued ahead of it has run.
    m_saveQueue->sync([] {});
}

// On the save queue. Each list is archived only when it changed since it was last written.
bool QVResourceMgr::saveNow()
{
    std::optional<QList<VideoSourcePtr>> videos;
    std::optional<QList<SlideSourcePtr>> slides;
    std::optional<QList<SlideSourcePtr>> apple;
    {
        // The lists are copied under the lock and archived without it. Additions made during
        // archiving are written by the next save.
        std::lock_guard lock(m_lock);
        videos = m_videoResources;
        slides = m_slideResources;
        apple = m_appleResources;
    }
    bool ok = true;
    bool changed = false;
    auto store = [&](SavedList& saved, const auto& list) {
        if (!list)
            return;
        const QByteArray signature = signatureOf(*list);
        // `stored` starts false, so the first save after launch writes every list that exists.
        if (saved.stored && saved.signature == signature)
            return;
        const QByteArray data = mv::KeyedArchiver::archivedData(QVariant(variantsOf(*list)));
        // An empty archive counts as failure. The old signature is kept, so the next save tries
        // again.
        if (data.isEmpty()) {
            mv::logError(QStringLiteral("Failed to archive the resource list %1").arg(saved.key));
            ok = false;
            return;
        }
        m_defaults.setObject(QVariant(data), saved.key);
        // The signature is recorded only after the data has been handed to the defaults.
        saved.signature = signature;
        saved.stored = true;
        changed = true;
    };
    store(m_savedVideos, videos);
    store(m_savedSlides, slides);
    store(m_savedApple, apple);
    // Flushed at once so that a crash after an import or a removal loses no library entry.
    if (changed && !m_defaults.synchronize()) {
        mv::logError(QStringLiteral("Failed to write the resource library to disk"));
        // Clearing every flag makes the next save rewrite all lists, whether or not they changed.
        m_savedVideos.stored = m_savedSlides.stored = m_savedApple.stored = false;
        ok = false;
    }
    return ok;
}

// --- Maintenance ----------------------------------------------------------------------------------

void QVResourceMgr::checkResourceValidate()
{
    // Validation runs on copies outside the lock. Removal afterwards goes by identity, so sources
    // added meanwhile stay.
    const QList<VideoSourcePtr> videos = videoSources();
    const QList<SlideSourcePtr> slides = slideSources();
    const QList<SlideSourcePtr> apple = appleSources();
    QList<VideoSourcePtr> badVideos;
    for (const auto& source : videos)
        if (!source->validate())
            badVideos.append(source);
    QList<SlideSourcePtr> badSlides;
    for (const auto& source : slides)
        if (!source->validate())
            badSlides.append(source);
    QList<SlideSourcePtr> badApple;
    for (const auto& source : apple)
        if (!source->validate())
            badApple.append(source);
    {
        std::lock_guard lock(m_lock);
        if (m_videoResources)
            m_videoResources->removeIf([&](const VideoSourcePtr& s) { return badVideos.contains(s); });
        if (m_slideResources)
            m_slideResources->removeIf([&](const SlideSourcePtr& s) { return badSlides.contains(s); });
        if (m_appleResources)
            m_appleResources->removeIf([&](const SlideSourcePtr& s) { return badApple.contains(s); });
    }
    // A source missing one cache file can never be read again; its other file would be left over.
    for (const auto& source : badVideos)
        source->recycCacheBuffer();
}

void QVResourceMgr::recycSlideResourceCache()
{
    // Caches are cleared on copies, without holding the lock.
    for (const auto& source : slideSources())
        source->clearCache();
    for (const auto& source : appleSources())
        source->clearCache();
    // Re-arms only while the flag is set; the destructor clears it.
    if (m_trimmerArmed)
        armTrimmer();
}
