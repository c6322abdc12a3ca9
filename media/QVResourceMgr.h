#pragma once
// The process-wide library of imported media: imported photos and pasted images, movies, sound
// files and recordings, and photos of the system media library. Slides name their media by
// identifier and every lookup goes through here. The three lists live in the user defaults as
// keyed archives under "kQVSlideResourceInfo", "kQVVideoResourceInfo" and "kQVAppleResourceInfo".
//
// Threads: every operation may be called from any thread; one library-wide lock guards the lists
// and is never held while files are touched, the delegate is called or a notification is posted.
// Archiving the lists for a save runs on the library's own save queue, never on the main thread.

#include "media/QVResourceMgrDelegate.h"
#include "media/QVSourceParseTask.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class QVResourceProvider;
class QVSlideSource;
class QVVideoSource;
namespace mv {
class DispatchQueue;
class UserDefaults;
}

// Keys of the stored lists.
inline constexpr const char* kQVSlideResourceInfo = "kQVSlideResourceInfo";
inline constexpr const char* kQVVideoResourceInfo = "kQVVideoResourceInfo";
inline constexpr const char* kQVAppleResourceInfo = "kQVAppleResourceInfo";
// Posted after a removal, with the library as object and the removed identifiers (QStringList, in
// list order) under kQVResourceIDs.
inline constexpr const char* kQVResourceRemovedNotification = "kQVResourceRemovedNotification";
inline constexpr const char* kQVResourceIDs = "kQVResourceIDs";
// Keys of a media-library item handed to an import (a QVariantMap): its identifier (string), the
// file URL (QUrl) and whether access to the URL must be asked for first (bool).
inline constexpr const char* kQVResourceURL = "kQVResourceURL";
inline constexpr const char* kQVSecurityScopedResource = "kQVSecurityScopedResource";

class QVResourceMgr : public std::enable_shared_from_this<QVResourceMgr> {
public:
    using SlideSourcePtr = std::shared_ptr<QVSlideSource>;
    using VideoSourcePtr = std::shared_ptr<QVVideoSource>;
    // Called on the main thread with the identifiers an import yielded.
    using CompleteHandler = std::function<void(const QStringList& successResources)>;
    // Free bytes of the volume holding a path.
    using FreeSpaceQuery = std::function<int64_t(const QString& path)>;

    // The one library, loaded from the standard user defaults on first call (thread-safe).
    static std::shared_ptr<QVResourceMgr> shareResourceMgr();
    static std::shared_ptr<QVResourceMgr> init() { return shareResourceMgr(); }
    // A library of its own over the given defaults (which must outlive it), loaded and validated
    // like the shared one. Used by tests and tools; `armTrimmer` starts the 60 s cache trimmer.
    static std::shared_ptr<QVResourceMgr> initWithUserDefaults(
        mv::UserDefaults& defaults, bool armTrimmer = false);
    ~QVResourceMgr();
    QVResourceMgr(const QVResourceMgr&) = delete;
    QVResourceMgr& operator=(const QVResourceMgr&) = delete;

    // The library as slides reach it (QVResourceProvider::shareResourceMgr). The shared library
    // installs itself there when it is made, unless another provider is installed already.
    std::shared_ptr<QVResourceProvider> resourceProvider() const;

    // --- Import state --------------------------------------------------------------------------
    std::shared_ptr<QVResourceMgrDelegate> delegate() const;
    void setDelegate(std::shared_ptr<QVResourceMgrDelegate> delegate);
    bool isCancelled() const { return m_isCancelled.load(); }
    void setIsCancelled(bool cancelled) { m_isCancelled.store(cancelled); }
    // The free-space query of the photo import's disk check; the file system's by default.
    void setFreeSpaceQuery(FreeSpaceQuery query);

    // --- Presentation ----------------------------------------------------------------------------
    QString name() const { return QStringLiteral("User customized"); }
    QImage iconForUserDefault() const;
    QImage iconForSlidesource() const;
    QImage iconForVideosource() const;
    // Imported photos (media-library photos not counted).
    int64_t numberOfSlideSource() const;
    int64_t numberOfVideoSource() const;

    // --- Lookups ----------------------------------------------------------------------------------
    // The first imported photo with the identifier, else the first such media-library photo.
    SlideSourcePtr slideSourceWithIdentifier(const QString& identifier) const;
    VideoSourcePtr videoSourceWithIdentifier(const QString& identifier) const;
    // Identifiers of every photo made from the identity (imported first, then media-library ones).
    QStringList slideSourceWithSourceIdentifier(const QString& sourceIdentifier) const;
    SlideSourcePtr slideSourceAtIndex(int64_t index) const;
    VideoSourcePtr videoSourceAtIndex(int64_t index) const;
    // Copies of the lists.
    QList<SlideSourcePtr> slideSources() const;
    QList<SlideSourcePtr> appleSources() const;
    QList<VideoSourcePtr> videoSources() const;

    // --- Additions (they do not save, except addLiveStream) ------------------------------------------
    void addSlideSource(const SlideSourcePtr& source) { addSlideSourceFromAppleSource(source, false); }
    void addSlideSourceFromAppleSource(const SlideSourcePtr& source, bool fromAppleSource);
    void addVideoSource(const VideoSourcePtr& source);
    // A finished recording: added, then saved.
    void addLiveStream(const VideoSourcePtr& source);

    // --- Removal: files deleted, kQVResourceRemovedNotification posted once, then saved ------------
    void removeSlidesourceWithIdentifiers(const QStringList& identifiers);
    void removeVideoSourceWithIdentifiers(const QStringList& identifiers);
    void removeSlidesourceAtIndexes(const std::set<int64_t>& indexes);
    void removeVideosourceAtIndexes(const std::set<int64_t>& indexes);

    // --- Persistence ------------------------------------------------------------------------------
    // Writes every list that exists into the defaults and flushes them to disk. On the main thread
    // the work is queued (the call returns at once); elsewhere it runs before the call returns.
    void saveResourceInfoToUserDefault();
    // Waits until the saves queued so far are on disk (tests, and the application at quit).
    void waitForPendingSaves();
    void postRemovedNotificationWithIDs(const QStringList& identifiers);

    // --- Maintenance ----------------------------------------------------------------------------
    // Drops sources whose files are gone (an audio/video source's surviving cache file is deleted).
    void checkResourceValidate();
    // Trims the photo caches; re-arms itself 60 s later when the trimmer is armed.
    void recycSlideResourceCache();

    // --- Import (see QVResourceMgrImport.cpp) ----------------------------------------------------------
    // Items: path strings and media-library dictionaries (file URLs too for audio/video). Both clear
    // the cancel flag, run the batch on a background-priority queue and return at once.
    void importSlidesWithPathFiles(const QVariantList& items, CompleteHandler handler);
    void importVideoPathFiles(const QVariantList& items, CompleteHandler handler);
    void importVideoPathFile(const QVariant& item, CompleteHandler handler);
    // One photo file on the calling thread: the identifiers of its pages, empty on failure.
    QStringList importSlideWithPathFileWithSourceID(
        const QString& path, const QString& sourceID, bool saveToUserDefaults, bool fromAppleSource);
    QStringList importSlideWithPathFile(const QString& path);
    QStringList importSlideWithPathFileFromAppleSource(const QString& path, bool fromAppleSource);
    // The library's copies of a file in the photo folder, in page order; empty on failure.
    QStringList copyPathFileToResource(const QString& path);
    // The re-encoded page files of a photo wider than the limit; empty when it is not wider or
    // nothing could be written.
    QStringList resizeImageToResource(const QString& path);
    // A path in the photo folder where no file exists yet: "name.ext", then "name 1.ext", ...
    QString uniformPathfileWithfilename(const QString& name, const QString& extension) const;
    // Progress of a movie decoding (import thread): copies the cancel flag into the task and
    // reports the percentage to the delegate.
    void sourceParseTaskPercentOfProgress(QVSourceParseTask& task, double percent);

private:
    struct PageCopy {
        QString path;
        int64_t page = -1; // the original's page this file holds alone; -1: a copy of every page
    };
    // Told after each page of a photo file with the share of the file done (0 to 1); answers
    // false to stop the file's import.
    using PageProgress = std::function<bool(double done)>;
    struct SavedList {
        explicit SavedList(const char* name)
            : key(QString::fromLatin1(name))
        {
        }
        QString key;
        QByteArray signature; // what the list held when last archived
        bool stored = false;
    };

    explicit QVResourceMgr(mv::UserDefaults& defaults);
    static void registerArchiveClasses();
    void loadFromUserDefaults();
    void sweepUnnamedCacheFiles();
    void armTrimmer();
    bool saveNow();
    void removeVideoSources(const QList<VideoSourcePtr>& removed);
    void removeSlideSources(const QList<SlideSourcePtr>& removed);
    QList<PageCopy> copyPages(const QString& path, const PageProgress& progress = {});
    QList<PageCopy> resizePages(const QString& path, const PageProgress& progress = {});
    // The identifiers of the file's pages; empty on failure, and with *cancelled set when the
    // progress stopped it (nothing of the file is then kept).
    QStringList importPhotoFile(const QString& path, const QString& sourceID, bool saveToUserDefaults,
        bool fromAppleSource, const PageProgress& progress, bool* cancelled);
    void runPhotoBatch(const QVariantList& items, const CompleteHandler& handler);
    void runVideoBatch(const QVariantList& items, const CompleteHandler& handler);
    void finishBatch(const QStringList& success, const QStringList& failures, const CompleteHandler& handler);
    void queueProgress(const QString& fileName, double progress);

    mv::UserDefaults& m_defaults;
    mutable std::mutex m_lock; // the three lists
    std::optional<QList<SlideSourcePtr>> m_slideResources;
    std::optional<QList<VideoSourcePtr>> m_videoResources;
    std::optional<QList<SlideSourcePtr>> m_appleResources;

    mutable std::mutex m_stateLock; // delegate and free-space query
    std::shared_ptr<QVResourceMgrDelegate> m_delegate;
    FreeSpaceQuery m_freeSpaceQuery;
    std::atomic<bool> m_isCancelled { false };
    std::atomic<bool> m_trimmerArmed { false };

    std::shared_ptr<mv::DispatchQueue> m_saveQueue;
    std::atomic<bool> m_savePending { false };
    // On the save queue: what each list held when last written.
    SavedList m_savedSlides { kQVSlideResourceInfo };
    SavedList m_savedVideos { kQVVideoResourceInfo };
    SavedList m_savedApple { kQVAppleResourceInfo };
};
