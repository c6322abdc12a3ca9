// Bringing media into the project: the import actions and their open panel, placing one slide
// per imported resource, the recording's slide, the drop of files and library resources, and the
// library tab's panel. The add-slides command is recorded and replayed here too.

#include "app/AppDelegate.h"
#include "app/QVConformWndCtrl.h"
#include "app/QVMainWindow.h"
#include "app/QVUndoRedoContext.h"
#include "media/QVFormatManager.h"
#include "media/QVLiveStream.h"
#include "media/QVResourceMgr.h"
#include "model/QVBaseFunction.h"
#include "model/QVImageAttribute.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OpenPanel.h"
#include "QVMediaLibrary/QVMediaLibrary.h"
#include "ui_QVMainWindow.h"
#include "views/QVImportPathFilter.h"
#include "views/QVMediaLibraryViewCtrl.h"
#include "views/QVPasteboardItems.h"
#include "views/QVRecorderWndCtrl.h"
#include "views/QVTimelineView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QVBoxLayout>

namespace {

// Maps the import kind to the file types the open panel allows. 0 gives photo types and 1 gives
// audio types. Any other value gives video types, so the movie import's 2 lands here.
QStringList typesForKind(int kind)
{
    if (kind == 0)
        return QVFormatManager::supportPhotoTypes();
    return kind == 1 ? QVFormatManager::supportAudioTypes() : QVFormatManager::supportVideoTypes();
}

// Sounds and movies together: the drop path imports both as kind 2, which goes through
// importVideoPathFiles rather than the photo import.
QStringList mediaTypes()
{
    return QVFormatManager::supportAudioTypes() + QVFormatManager::supportVideoTypes();
}

// filterPathFile takes URLs, so chosen or dropped local paths are turned into file URLs before
// they are filtered.
QList<QUrl> fileURLs(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

// Where the next group of slides starts: the last slide's timestamp plus its duration. A last
// slide at 4000 lasting 2000 gives 6000. An empty list gives the fallback, so a later group starts
// where the first one would have.
int64_t endOfLast(const QVSlideList& slides, int64_t otherwise)
{
    return slides.isEmpty() ? otherwise : slides.last()->timestamp() + slides.last()->duration();
}

// The context of the track, made with these facts; one made earlier for the same track (an
// import of photos and then movies into one context) keeps its own.
std::shared_ptr<QVUndoRedoTrackContext> trackContextFor(
    QVUndoRedoContext& context, const std::shared_ptr<QVTrack>& track, bool isNew, uint64_t index)
{
    // A context already made for this track is returned as it is, and its isNew and index are left
    // untouched. Only a context made on this call gets the facts passed in.
    for (const auto& existing : context.contextOfTracks()) {
        if (existing->targetTrack() == track)
            return existing;
    }
    auto made = context.trackContextWithTarget(track);
    if (made) {
        made->isNew = isNew;
        made->indexOld = index;
        made->indexNew = index;
    }
    return made;
}

// Files dropped anywhere on the window go where the cursor is, on the first track.
class WindowDropFilter : public QObject {
public:
    // Parented to the controller, so the filter is destroyed with it; it keeps a reference to the
    // same controller.
    explicit WindowDropFilter(AppDelegate& controller)
        : QObject(&controller)
        , m_controller(controller)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Accepting URL drags on enter and move is what lets the window receive the later Drop.
        // Returning true keeps the window from handling these events itself.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (drag->mimeData() && drag->mimeData()->hasUrls()) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            // A drop lands at the project's cursor time, or 0 with no project, on track index 0.
            // The event is accepted only if timelineViewDropData took the data, but it is consumed
            // either way.
            auto* drop = static_cast<QDropEvent*>(event);
            if (drop->mimeData() && drop->mimeData()->hasUrls()) {
                const auto project = m_controller.project();
                const bool taken = m_controller.timelineViewDropData(
                    *drop->mimeData(), drop->source(), project ? project->timestampOfCursor() : 0, 0);
                drop->setDropAction(Qt::CopyAction);
                drop->setAccepted(taken);
                return true;
            }
        }
        // Drags without URLs, and every other event, get the default handling.
        return QObject::eventFilter(watched, event);
    }

private:
    AppDelegate& m_controller;
};

} // namespace

// The three buttons and the three menu actions lead to the same import methods. The recording
// button and the library tab (tab 5) are wired here too. The window must accept drops for the
// filter installed below to see any drag events.
void AppDelegate::connectImportActions()
{
    auto& ui = m_window->ui();
    connect(ui.addPhotoBtn, &QPushButton::clicked, this, [this] { importPhoto(); });
    connect(ui.addMusicBtn, &QPushButton::clicked, this, [this] { importAudio(); });
    connect(ui.addMovieBtn, &QPushButton::clicked, this, [this] { importMovie(); });
    connect(ui.actionAddPhotos, &QAction::triggered, this, [this] { importPhoto(); });
    connect(ui.actionAddMusic, &QAction::triggered, this, [this] { importAudio(); });
    connect(ui.actionAddMovies, &QAction::triggered, this, [this] { importMovie(); });
    connect(ui.recordBtn, &QPushButton::clicked, this, [this] { startRecord(); });
    connect(ui.segmentLibrary, &QAbstractButton::clicked, this, [this] { selectTabview(5); });
    m_window->setAcceptDrops(true);
    m_window->installEventFilter(new WindowDropFilter(*this));
}

// The library panel is made on the first call, added to the library tab's layout and cached. Later
// calls return the same panel.
QVMediaLibraryViewCtrl* AppDelegate::mediaLibraryViewCtrl()
{
    if (m_mediaLibraryViewCtrl)
        return m_mediaLibraryViewCtrl;
    auto& ui = m_window->ui();
    auto* panel = new QVMediaLibraryViewCtrl(ui.tabLibrary);
    // Confirmations from the panel use the shared sheet with cancel turned off. The panel's
    // completion is handed to the sheet, which calls it with the result.
    panel->setConfirmationHandler([](QWidget* window, const QString& title, const QString& informativeText,
                                      std::function<void(int)> completion) {
        QVConformWndCtrl* sheet = QVConformWndCtrl::shareConformWndCtrl();
        sheet->setCanCancel(false);
        sheet->setTitle(title);
        sheet->setInformativeText(informativeText);
        sheet->beginSheetForModalWindow(window, std::move(completion));
    });
    ui.tabLibraryLayout->addWidget(panel);
    m_mediaLibraryViewCtrl = panel;
    return panel;
}

// --- Import actions ------------------------------------------------------------------------------

void AppDelegate::importPhoto()
{
    // The player is stopped before the panel opens; the audio and movie imports below do the same.
    stopPlayer();
    openMediaWithType(0);
}

void AppDelegate::importAudio()
{
    stopPlayer();
    openMediaWithType(1);
}

void AppDelegate::importMovie()
{
    stopPlayer();
    openMediaWithType(2);
}

// The panel allows files and folders, several at once. Only result 1 goes on. The chosen items are
// narrowed to paths with the kind's types, and an empty result ends the import. The QPointer keeps
// a controller destroyed while the panel is open from being used.
void AppDelegate::openMediaWithType(int kind)
{
    const QStringList types = typesForKind(kind);
    mv::OpenPanelRequest request;
    request.allowedFileTypes = types;
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    QPointer<AppDelegate> self(this);
    mv::beginOpenPanel(request, [self, types, kind](int result, const QStringList& chosen) {
        if (!self || result != 1)
            return;
        const QStringList paths = self->filterPathFile(fileURLs(chosen), types);
        if (paths.isEmpty())
            return;
        // After the panel's completion has returned.
        self->queueOnMain([self, paths, kind] {
            if (self)
                self->importMedias(paths, kind);
        });
    });
}

QStringList AppDelegate::filterPathFile(const QList<QUrl>& urls, const QStringList& extensions) const
{
    // Forwards to the free function of the same name.
    return ::filterPathFile(urls, extensions);
}

void AppDelegate::importMedias(const QStringList& paths, int kind)
{
    if (!m_project)
        return;
    // A menu or button import lands at the cursor on track 0, with a fresh undo context. Nothing
    // happens without a project.
    importMediasAtTimestamp(paths, kind, m_project->timestampOfCursor(), 0, std::make_shared<QVUndoRedoContext>());
}

void AppDelegate::importMediasAtTimestamp(const QStringList& paths, int kind, int64_t timestamp, uint64_t trackIndex,
    const std::shared_ptr<QVUndoRedoContext>& context, SlidesHandler handler)
{
    QVariantList items;
    for (const QString& path : paths)
        items << path;
    QPointer<AppDelegate> self(this);
    // Runs once the library has taken in the files and returned their resource identifiers. The
    // slides are placed, then passed to the handler if one was given, otherwise recorded with
    // updateAddSlides. A handler lets a caller chain a second import into the same context and
    // record both once.
    auto placed = [self, timestamp, trackIndex, context, handler](const QStringList& identifiers) {
        if (!self)
            return;
        const QVSlideList slides = self->addResourcesToProject(identifiers, timestamp, trackIndex, *context);
        if (handler)
            handler(slides);
        else
            self->updateAddSlides(slides, context);
    };
    const auto library = QVResourceMgr::shareResourceMgr();
    // Kind 0 goes through the photo import; every other kind goes through the video import.
    if (kind == 0)
        library->importSlidesWithPathFiles(items, placed);
    else
        library->importVideoPathFiles(items, placed);
}

// --- Placement -----------------------------------------------------------------------------------

QVSlideList AppDelegate::addResourcesToProject(
    const QStringList& identifiers, int64_t timestamp, uint64_t trackIndex, QVUndoRedoContext& context)
{
    // Resources are placed back to back in the order given. With a timestamp of 1000 and durations
    // of 3000 and 2000, the slides land at 1000 and 4000. The composition lock is held for the
    // whole placement.
    QVSlideList slides;
    if (!m_project || identifiers.isEmpty())
        return slides;
    std::lock_guard lock(m_project->compositionLock());
    const uint64_t count = uint64_t(m_project->countOfTracks());
    // An index at or past the track count targets index count and marks its context as new. With 2
    // tracks and an index of 5, the target is 2 with isNew true. No track there means an error log
    // and no slides.
    const bool targetIsNew = trackIndex >= count;
    const uint64_t target = targetIsNew ? count : trackIndex;
    // Computed once: every slide that does not fit goes to this one new track.
    const uint64_t overflowIndex = trackIndex + 1;
    auto track = m_project->trackAtIndex(qsizetype(target));
    if (!track) {
        mv::logError(QStringLiteral("Can't find track at index."));
        return slides;
    }
    auto trackContext = trackContextFor(context, track, targetIsNew, target);
    const QRectF canvas(0, 0, m_project->width(), m_project->height());
    int64_t t = timestamp;
    for (const QString& identifier : identifiers) {
        const auto slide = QVSlide::initWithResourceID(identifier);
        if (!slide) {
            // The resource left the library meanwhile; the others are still placed.
            mv::logWarning(QStringLiteral("No slide for the resource %1.").arg(identifier));
            continue;
        }
        slide->setTimestamp(t);
        const int64_t duration = slide->duration();
        // Video slides get a frame made from their original size stretched to the project's width
        // × height canvas.
        if (slide->videoIsExist()) {
            const auto attributes = slide->imageAttributes();
            attributes->setFrame(QVBaseFunction::sizeStretchToBounds(attributes->oriSize(), canvas));
        }
        slide->setProject(m_project);
        // A slide that fits is recorded in the current track context and added. Otherwise a track
        // is inserted at the overflow index and the slide added to it. The context is then found
        // by the track's index after insertion. `track` now points at that new track, so the next
        // slides try it first.
        if (track->canInsertSlide(slide)) {
            trackContext->slideContextWithTarget(slide);
            track->addSlidesObject(slide);
        } else {
            track = m_project->insertTrackAtIndex(qsizetype(overflowIndex));
            track->addSlidesObject(slide);
            const qsizetype placedAt = m_project->indexOfTrackWithIdentifier(track->identifier());
            trackContext = trackContextFor(context, track, true, uint64_t(placedAt));
            trackContext->slideContextWithTarget(slide);
        }
        // Time moves on by each placed slide's duration, whichever track it went to.
        t += duration;
        slides << slide;
    }
    // Reached whenever the loop ran, even if every resource was skipped.
    m_project->setNeedSaved(true);
    return slides;
}


// --- Recording -----------------------------------------------------------------------------------

void AppDelegate::startRecord()
{
    // Deferred to the main queue. The recorder opens over the window, and its completion gets the
    // recording's live stream; a missing stream, slide or project ends it.
    queueOnMain([this] {
        stopPlayer();
        QPointer<AppDelegate> self(this);
        QVRecorderWndCtrl::shareRecorderWndCtrl()->startRecorder(
            m_window, [self](const std::shared_ptr<QVLiveStream>& liveStream) {
                if (!self || !liveStream || !self->m_project)
                    return;
                const auto slide = liveStream->slide();
                if (!slide)
                    return;
                const auto project = self->m_project;
                auto context = std::make_shared<QVUndoRedoContext>();
                {
                    std::lock_guard lock(project->compositionLock());
                    slide->setTimestamp(project->timestampOfCursor());
                    slide->setProject(project);
                    auto track = project->trackAtIndex(0);
                    // The slide goes at the cursor on track 0 if it fits. Otherwise it goes on a
                    // new first track, recorded as new at index 0.
                    if (track->canInsertSlide(slide)) {
                        context->trackContextWithTarget(track)->slideContextWithTarget(slide);
                        track->addSlidesObject(slide);
                    } else {
                        track = project->addTrackAtFirst();
                        const auto trackContext = trackContextFor(*context, track, true, 0);
                        track->addSlidesObject(slide);
                        trackContext->slideContextWithTarget(slide);
                    }
                }
                // Recorded after the lock's scope has closed.
                self->updateAddSlides({ slide }, context);
                project->setNeedSaved(true);
            });
    });
}

// --- Drops ---------------------------------------------------------------------------------------

QString AppDelegate::existProjectFile(const QStringList& paths) const
{
    // Returns the first path whose suffix equals the project extension exactly (case-sensitive),
    // or an empty string.
    for (const QString& path : paths) {
        if (QFileInfo(path).suffix() == QVProject::extension())
            return path;
    }
    return {};
}

// Sorts dropped identifiers into three groups. Identifiers the resource provider already knows as
// a slide or video source are ready to place. Others are looked up in the media library's three
// sources, and any not found are dropped silently.
AppDelegate::ResourceSplit AppDelegate::splitProcessResourceIDs(const QStringList& identifiers) const
{
    ResourceSplit split;
    // The library as slides reach it.
    const auto library = QVResourceProvider::shareResourceMgr();
    const QStringList sources { QString::fromLatin1(MLMediaSourceiPhotoIdentifier),
        QString::fromLatin1(MLMediaSourcePhotosIdentifier), QString::fromLatin1(MLMediaSourceiTunesIdentifier) };
    for (const QString& identifier : identifiers) {
        if (library && (library->slideSourceWithIdentifier(identifier) || library->videoSourceWithIdentifier(identifier))) {
            split.allreadyProcessResouceIDs << identifier;
            continue;
        }
        // Only objects the library has loaded answer; a dropped string is never taken as a path.
        const MLMediaObjectPtr object = QVMediaLibrary::shareMediaLibrary()->mediaObjectWithIdentifier(identifier, sources);
        if (!object)
            continue;
        // Found objects become items holding the identifier, the object's URL and the
        // security-scoped flag. Images go to photo processing and every other media type to video
        // processing.
        const QVariantMap item { { QString::fromLatin1(kQVResourceIDs), identifier },
            { QString::fromLatin1(kQVResourceURL), object->URL() },
            { QString::fromLatin1(kQVSecurityScopedResource), true } };
        if (object->mediaType() == MLMediaTypeImage)
            split.needProcessSlideResource << item;
        else
            split.needProcessVideoResource << item;
    }
    return split;
}

bool AppDelegate::timelineViewDropDataAtTimestampOfTrackIndex(
    QVTimelineView* view, const QMimeData* data, int64_t timestamp, uint64_t track)
{
    // The timeline turns away private types from other programs, so the drop comes from us.
    return data && timelineViewDropData(*data, view, timestamp, track);
}

bool AppDelegate::timelineViewDropData(
    const QMimeData& data, const QObject* dragSource, int64_t timestamp, uint64_t trackIndex)
{
    // Drops are refused while a sheet is attached or with no project. Otherwise the timeline takes
    // focus first.
    if (m_window->hasAttachedSheet() || !m_project)
        return false;
    if (QWidget* timeline = timelineHost())
        timeline->setFocus(Qt::OtherFocusReason);
    const QString resourceType = QVBaseFunction::UTITypeForResourcePasteboard();

    if (data.hasUrls()) {
        stopPlayer();
        QStringList paths;
        for (const QUrl& url : data.urls()) {
            // Non-local URLs are skipped.
            if (url.isLocalFile())
                paths << url.toLocalFile();
        }
        const QString projectPath = existProjectFile(paths);
        // A project file other than the open one is opened, deferred, and nothing is imported.
        // Dropping the open project's own file falls through to the media filters.
        if (!projectPath.isEmpty() && projectPath != m_project->projectFile()) {
            queueOnMain([this, projectPath] { openProjectActionWithPath(projectPath); });
            return true;
        }
        const QList<QUrl> urls = fileURLs(paths);
        auto context = std::make_shared<QVUndoRedoContext>();
        const QStringList photos = filterPathFile(urls, QVFormatManager::supportPhotoTypes());
        // When photos are present they are imported first. The sounds and movies follow from the
        // photos' end, in the same context, and everything is recorded with one updateAddSlides
        // call. Photos ending at 9000 make the media start at 9000.
        if (!photos.isEmpty()) {
            QPointer<AppDelegate> self(this);
            importMediasAtTimestamp(photos, 0, timestamp, trackIndex, context,
                [self, urls, timestamp, trackIndex, context](const QVSlideList& photoSlides) {
                    if (!self)
                        return;
                    const QStringList others = self->filterPathFile(urls, mediaTypes());
                    if (others.isEmpty()) {
                        self->updateAddSlides(photoSlides, context);
                        return;
                    }
                    // With no photo placed, the sounds and movies start at the drop time.
                    const int64_t after = endOfLast(photoSlides, timestamp);
                    self->importMediasAtTimestamp(others, 2, after, trackIndex, context,
                        [self, photoSlides, context](const QVSlideList& mediaSlides) {
                            if (self)
                                self->updateAddSlides(mediaSlides + photoSlides, context);
                        });
                });
            return true;
        }
        // With no photos, sounds and movies are imported directly. The drop is refused only when
        // nothing at all can be imported.
        const QStringList media = filterPathFile(urls, mediaTypes());
        if (media.isEmpty())
            return false;
        importMediasAtTimestamp(media, 2, timestamp, trackIndex, context);
        return true;
    }

    // Library resources dragged from the browser carry identifiers under the resource pasteboard
    // type.
    if (data.hasFormat(resourceType)) {
        // Library resources come only from our own browser, never from another program.
        if (!dragSource)
            return false;
        stopPlayer();
        const ResourceSplit split = splitProcessResourceIDs(stringsForType(resourceType, data));
        const QStringList& ready = split.allreadyProcessResouceIDs;
        const QVariantList& photos = split.needProcessSlideResource;
        const QVariantList& media = split.needProcessVideoResource;
        auto context = std::make_shared<QVUndoRedoContext>();
        QVSlideList slidesA;
        int64_t start = timestamp;
        // Resources that are already ready are placed at once, and `start` moves to their end.
        // When nothing else needs processing they are recorded right away.
        if (!ready.isEmpty()) {
            slidesA = addResourcesToProject(ready, timestamp, trackIndex, *context);
            start = endOfLast(slidesA, timestamp);
            if (photos.isEmpty() && media.isEmpty())
                updateAddSlides(slidesA, context);
        }
        const auto library = QVResourceMgr::shareResourceMgr();
        QPointer<AppDelegate> self(this);
        // Photos are processed first, then media. Both groups are placed from `start`, and the
        // ready slides are carried along so one updateAddSlides covers every group.
        if (!photos.isEmpty()) {
            library->importSlidesWithPathFiles(
                photos, [self, library, media, slidesA, start, trackIndex, context](const QStringList& identifiers) {
                    if (!self)
                        return;
                    const QVSlideList all = slidesA + self->addResourcesToProject(identifiers, start, trackIndex, *context);
                    if (media.isEmpty()) {
                        self->updateAddSlides(all, context);
                        return;
                    }
                    library->importVideoPathFiles(media, [self, all, start, trackIndex, context](const QStringList& ids) {
                        if (self)
                            self->updateAddSlides(all + self->addResourcesToProject(ids, start, trackIndex, *context), context);
                    });
                });
        } else if (!media.isEmpty()) {
            library->importVideoPathFiles(media, [self, slidesA, start, trackIndex, context](const QStringList& ids) {
                if (self)
                    self->updateAddSlides(slidesA + self->addResourcesToProject(ids, start, trackIndex, *context), context);
            });
        }
        // Success is reported as soon as any group has work, before the processing completes.
        return !ready.isEmpty() || !photos.isEmpty() || !media.isEmpty();
    }
    return false;
}
