#pragma once
// The application controller: owns the open project, the selection and the panels, answers the
// main window's and the views' questions, and turns every user action into an undoable command.
// Its operations are spread over several files (documents, autosave, commands, resources, ...).
// Main thread only.

#include "app/QVCommand.h"
#include "app/QVSelection.h"
#include "media/QVResourceMgrDelegate.h"
#include "model/QVProject.h"
#include "model/QVTrack.h"
#include "platform/foundation/ObserverToken.h"
#include "views/QVPlayerContrlDataSource.h"
#include "views/QVTimelineViewDataSource.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QAction;
class QVAnnotationsViewCtrl;
class QVAudioViewCtrl;
class QVMotionViewCtrl;
class QVTextViewCtrl;
class QVVideoViewCtrl;
class QVAnnotationAttribute;
class QLabel;
class QMimeData;
class QUrl;
class QVMediaLibraryViewCtrl;
class QMenu;
class QPushButton;
class QStackedWidget;
class QVMainWindow;
class QVPlayerController;
class QVTimerView;
class QVTimelineView;
class QVUndoRedoContext;
class QVUndoRedoSlideContext;
class QWidget;

namespace mv {
class ColorPanel;
class FontPanel;
struct Notification;
}

struct QVPasteObject;

class AppDelegate : public QObject,
                    public QVCommandReceiver,
                    public QVResourceMgrDelegate,
                    public QVTimelineViewDataSource,
                    public QVTimelineViewDelegate,
                    public QVPlayerContrlDataSource {
    Q_OBJECT

public:
    enum TerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };

    explicit AppDelegate(QVMainWindow* window, QObject* parent = nullptr);
    ~AppDelegate() override;

    // --- Start-up and shutdown -----------------------------------------------------------------
    void applicationDidFinishLaunching();
    bool isLaunched() const { return m_launched; }
    // A project document opened from the file manager or a second start.
    bool applicationOpenFile(const QString& path);
    bool windowShouldClose();
    void windowDidResize();
    TerminateReply applicationShouldTerminate();
    // Quits when yes (running the termination step); otherwise the application keeps running.
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    // The Quit command: asks, then quits or not.
    void terminate();
    void applicationWillTerminate();
    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    double splitViewConstrainMinCoordinate(double proposed, int dividerIndex) const;
    double splitViewConstrainMaxCoordinate(double proposed, int dividerIndex) const;

    // --- Outlets (not owned) ---------------------------------------------------------------------
    QVMainWindow* window() const { return m_window; }
    QLabel* durationTxt() const;
    QPushButton* playControlBtn() const;
    QPushButton* splitBtn() const;
    QWidget* curTimestampView() const;
    QWidget* viewForPlayer() const;
    QStackedWidget* tabView() const;
    QWidget* selectTabviewButton() const;
    QPushButton* addPhotoBtn() const;
    QPushButton* addMusicBtn() const;
    QPushButton* addMovieBtn() const;
    QPushButton* recordBtn() const;
    QPushButton* saveMovieBtn() const;
    QPushButton* shareButton() const;
    // Where the timeline view sits.
    QWidget* timelineHost() const;
    QMenu* contextMenu() const { return m_contextMenu; }
    QMenu* transitionMenu() const;
    QMenu* insertMenu() const;
    QAction* removeTrkMenuItem() const;
    QAction* shareMenuItem() const;

    // --- State -------------------------------------------------------------------------------------
    std::shared_ptr<QVProject> project() const { return m_project; }
    // Plain setter; callers refresh the views themselves.
    void setProject(std::shared_ptr<QVProject> project);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool canExportMovie() const;
    bool allreadyConfirmed() const { return m_allreadyConfirmed; }

    // The selection (identifiers, never indexes), refilled in place.
    QStringList selectedSlideIdentifiers;
    QVItemSelection selectedMotionsIdentifiers;
    QVItemSelection selectedFadesIdentifiers;
    // Hands the panels the objects they edit after the selection changed.
    void updateTabviewControlsOnSelectedChanged();

    // --- Documents -------------------------------------------------------------------------------
    void updateDocumentSettings();
    void reloadProjectData();
    void newDocumentWithCurrentSettings();
    // Replaces the project with the one read from the path (alert on failure); no refresh.
    bool openDocumentWithPath(const QString& path);
    void confirmSaveProjectWithCompleteHandler(std::function<void(int)> handler);
    void openAnotherDocumentWithCompleteHandler(std::function<void(bool)> handler = {});
    void saveDocumentAsWithCompleteHandler(std::function<void(bool)> handler = {});
    void saveDocumentWithCompleteHandler(std::function<void(bool)> handler = {});
    void newDocumentAction();
    void openDocumentAction();
    void openProjectActionWithPath(const QString& path);
    void dispatchOpenProjectActionWithPath(const QString& path);
    void saveDocumentAction();
    void saveDocumentAsAction();
    void exportMovie();
    void sharingVideo();
    void shareHelp();
    // The installed help document (empty when none is installed).
    static QString helpDocumentPath();
    // Where shareHelp() hands the document (tests replace it).
    std::function<void(const QString&)> openDocumentInViewer;

    // --- Autosave and recovery copy ------------------------------------------------------------
    QString autoTempSavePath() const;
    void autoSaveConfigure();
    void autoSave();
    bool restoreFromAutoSaveTempFile();
    // Milliseconds between autosaves: 180 s, or MIROVANTEL_AUTOSAVE_INTERVAL_MS when set.
    static int autoSaveInterval();
    // Whether autosave writes the recovery copy in place of the document (after media went
    // missing on opening, until the user saves explicitly).
    bool protectsDocumentFromAutosave() const { return m_protectDocument; }

    // --- Commands ----------------------------------------------------------------------------------
    void pushCommandType(int type, const std::shared_ptr<QVUndoRedoContext>& context);
    void undo();
    void redo();
    void undoWithCommand(QVCommand& command) override;
    void redoWithCommand(QVCommand& command) override;
    void undoSelectedWithContext(const QVUndoRedoContext& context);
    void redoSelectedWithContext(const QVUndoRedoContext& context);
    void undoExchangeProjectWithContext(const QVUndoRedoContext& context);
    void redoExchangeProjectWithContext(const QVUndoRedoContext& context);
    // Marks the project saved at the present point of the history.
    void noteProjectSaved();

    // --- Preview player (AppDelegatePlayer.cpp) ----------------------------------------------------
    // The player in the preview pane, made on first use with this controller as its data source.
    QVPlayerController* playerController();
    // The current-time display in its place under the preview, made on first use.
    QVTimerView* timerView();
    // The play button's action: plays from the cursor, or pauses.
    void playControlAction();
    // Plays the project from the cursor (from the start when the cursor is at the end).
    void startPreview();
    // The play button shows what a press would do.
    void enablePlayingState(bool playing);
    // The items on the picture are the slides under the cursor, top track first.
    QVIndexSet indexsetAtCurrentTimestampWithIdentifiers(const QStringList& identifiers) const;
    QStringList identifiersInCurrentSlidesWithIndexes(const QVIndexSet& indexes) const;
    // Opens the command of a move, resize or rotation on the picture with the selected items' state.
    void perpareSlidePositionChangedCommand();

    bool playerVideoStreamExist(QVPlayerController*) override { return true; }
    bool playerAudioStreamExist(QVPlayerController*) override { return true; }
    int64_t playerLengthOfStream(QVPlayerController* player) override;
    std::shared_ptr<QVSampleData> playerNextSampleDataWithRange(
        QVPlayerController* player, QVRange range, const QVSampleDescription& description) override;
    int64_t playerDurationPerFrame(QVPlayerController* player) override;
    int64_t playerCurrentFrameTimestamp(QVPlayerController* player) override;
    void playerSetCurrentFrameTimestamp(QVPlayerController* player, int64_t timestamp) override;
    mv::ImageRef playerFrameAtTimestamp(QVPlayerController* player, int64_t timestamp) override;
    QSizeF playerVideoSize(QVPlayerController* player) override;
    void playerCompleted(QVPlayerController* player) override;
    qsizetype playerCountOfVideoSlidesAtCurrentTimestamp(QVPlayerController* player) override;
    QVIndexSet playerSelectedIndexset(QVPlayerController* player) override;
    bool playerAllowScaleBoundsAtIndex(QVPlayerController*, qsizetype) override { return true; }
    bool playerAllowRotateBoundsAtIndex(QVPlayerController*, qsizetype) override { return true; }
    QRectF playerBoundsOfSlideAtIndex(QVPlayerController* player, qsizetype index) override;
    double playerRotateBoundsAtIndex(QVPlayerController* player, qsizetype index) override;
    void playerSelectItemsAtIndexset(QVPlayerController* player, const QVIndexSet& indexes) override;
    void playerWillChangePosition(QVPlayerController* player) override;
    void playerSetRotateOfSelectedItems(QVPlayerController* player, const QList<float>& degrees) override;
    void playerSetBoundsOfSelectedItems(QVPlayerController* player, const QList<QRectF>& rects) override;
    void playerDidChangePosition(QVPlayerController* player) override;
    // === Edits: recording, replay, edit actions, attribute changes ===============================
    // Every edit changes the model, records one command and refreshes. Panels and menus call the
    // actions with what the controller reads of them (the panel's slide, the timeline's current
    // slide, the menu item).

    // --- Recording ---
    // Puts a slide not yet on a track on the first track, or on a new first track.
    void insertSlideToProject(const std::shared_ptr<QVSlide>& slide, QVUndoRedoContext& context);
    // Removes the slides from every track, recording them and the transitions into them.
    void removeSlidesWithIdentifiers(const QStringList& identifiers, QVUndoRedoContext& context);
    void removeMotionsWithSelected(const QVItemSelection& selection);
    void removeAudioFadesWithSelected(const QVItemSelection& selection);
    // Records an add-slides command for slides just placed and selects them.
    void updateAddSlides(const QVSlideList& slides, const std::shared_ptr<QVUndoRedoContext>& context);
    void textViewCtrlAddTextSlide();
    void textViewCtrlRemoveSelectedTextSlide();
    // Type 0 arrow, 1 line, 2 mask, 3 rectangle, 4 ellipse; others make nothing.
    void annotationsViewCtrlAdd(int annotationType);
    void addAnnotationsComplete(bool cancelled);
    void annotationsViewCtrlRemove();
    // 0 added; 1 occupied or no room; 2 cursor outside the slide; 3 no picture; or the slide's code.
    int motionViewCtrlAddMotion(const std::shared_ptr<QVSlide>& slide);
    void motionViewCtrlRemoveSelectedMotions();
    // The audio panel's add (addAudioFadesWithVolume): codes as for motions, 3 meaning no sound.
    int audioViewCtrl(const std::shared_ptr<QVSlide>& firstSlide, double volume);
    void audioViewCtrlRemoveSelectedAudioFades();
    // The player's interactive drawing of a new annotation; the handler is called once with
    // whether it was cancelled. Unset: the drawing ends at once, committed.
    std::function<void(const std::shared_ptr<QVAnnotationAttribute>&, std::function<void(bool)>)>
        startEditAnnotions;
    // Ends a running drawing as cancelled (the player calls the handler).
    std::function<void()> cancelEditAnnotation;

    // --- Replay (one handler per kind of edit) ---
    void addSlidesWithContext(const QVUndoRedoContext& context);
    void deleteSlidesWithContext(const QVUndoRedoContext& context);
    void motionAddWithContext(const QVUndoRedoContext& context);
    void motionDeleteWithContext(const QVUndoRedoContext& context);
    void audioFadesAddWithContext(const QVUndoRedoContext& context);
    void audioFadesDeleteWithContext(const QVUndoRedoContext& context);
    void addTrackWithContext(const QVUndoRedoContext& context);
    void removeTrackWithContext(const QVUndoRedoContext& context);
    void redoDetachAudioWithContext(const QVUndoRedoContext& context);
    void undoDetachAudioWithContext(const QVUndoRedoContext& context);
    void redoRemoveTransitionWithContext(const QVUndoRedoContext& context);
    void undoRemoveTransitionWithContext(const QVUndoRedoContext& context);
    void redoUpdateTransitionWithContext(const QVUndoRedoContext& context);
    void undoUpdateTransitionWithContext(const QVUndoRedoContext& context);
    void redoExchangeTrackWithContext(const QVUndoRedoContext& context);
    void undoExchangeTrackWithContext(const QVUndoRedoContext& context);
    void redoMuteTrackWithContext(const QVUndoRedoContext& context);
    void undoMuteTrackWithContext(const QVUndoRedoContext& context);
    void redoChangeFontWithContext(const QVUndoRedoContext& context);
    void undoChangeFontWithContext(const QVUndoRedoContext& context);
    void redoChangeColorWithContext(const QVUndoRedoContext& context);
    void undoChangeColorWithContext(const QVUndoRedoContext& context);
    void redoSlideChangedWithContext(const QVUndoRedoContext& context);
    void undoSlideChangedWithContext(const QVUndoRedoContext& context);
    void redoSplitSlideWithContext(const QVUndoRedoContext& context);
    void undoSplitSlideWithContext(const QVUndoRedoContext& context);
    void redoUpdateProjectPropertiesWithContext(const QVUndoRedoContext& context);
    void undoUpdateProjectPropertiesWithContext(const QVUndoRedoContext& context);

    // --- Edit actions ---
    void detachAudio();
    // The transition actions act on the current slide's out-transition (none: nothing).
    void applyTransitionToAll(const std::shared_ptr<QVSlide>& currentSlide);
    void randomTransition(const std::shared_ptr<QVSlide>& currentSlide);
    void randomTransitionToAll();
    // The sender must be a transition menu item; its text names the effect.
    void transitionSelect(const std::shared_ptr<QVSlide>& currentSlide, QObject* sender);
    void removeTransition(const std::shared_ptr<QVSlide>& currentSlide);
    void removeAudioFade();
    void removeMotion();
    void removeSlides();
    // The track at the index (the remove-track item's tag).
    void removeTrack(qint64 tag);
    void splitBtnClk();
    void insertText() { }
    void insertAnnotation() { }

    // --- Attribute changes ---
    // Colour-panel picks go to the selected text slides while this is set.
    bool fontColorPanel() const { return m_fontColorPanel; }
    void showColorPanel();
    void perpareChangeColorCommand();
    void changeColor(const QColor& color);
    // Each selected text slide's font becomes convertFont(its font) (the font panel's change).
    void changeFont(const std::function<QFont(const QFont&)>& convertFont);
    void slidesAttributeWillChanged();
    void perpareSlidePropertiesChangedCommand();
    void slidesAttributeDidChanged();
    // A drag step: item identifier -> the span it covered since the drag began (microseconds).
    void onSlideTimeChanged(const QHash<QString, QVRange>& ranges);
    // Registers the attribute and drag-step notifications (at launch).
    void observeEditNotifications();
    // === end of edits ================================================================================

    // --- Resource library delegate ---------------------------------------------------------------
    void startImportResource(QVResourceMgr& resourceMgr) override;
    void processResourceWithProgress(const QString& fileName, double progress, QVResourceMgr& resourceMgr) override;
    void completeImportWithSuccessResources(
        const QStringList& successResources, const QStringList& failurePathfiles, QVResourceMgr& resourceMgr) override;
    void onResourceRemoved(const QStringList& resourceIDs);

    // --- Import and recording into the project (AppDelegateImport.cpp) ---------------------------
    // Kinds of import: 0 photos, 1 sounds, 2 movies (any value but 0 takes sounds and movies).
    using SlidesHandler = std::function<void(const QVSlideList& slides)>;
    void importPhoto();
    void importAudio();
    void importMovie();
    // The open panel (files and folders); on OK the importable paths are imported at the cursor.
    void openMediaWithType(int kind);
    // Local regular files of the extensions, and the direct ones of folders.
    QStringList filterPathFile(const QList<QUrl>& urls, const QStringList& extensions) const;
    // At the cursor on the first track, recorded as one add-slides command.
    void importMedias(const QStringList& paths, int kind);
    // Imports, then places one slide per resource; the handler gets the slides, else the
    // add-slides command is recorded here.
    void importMediasAtTimestamp(const QStringList& paths, int kind, int64_t timestamp, uint64_t trackIndex,
        const std::shared_ptr<QVUndoRedoContext>& context, SlidesHandler handler = {});
    // Places the slides end to end from the timestamp on the track (a new one past the last), the
    // rest on one new track below when they do not fit; records them in the context.
    QVSlideList addResourcesToProject(
        const QStringList& identifiers, int64_t timestamp, uint64_t trackIndex, QVUndoRedoContext& context);
    // Records the add-slides command, selects the slides and refreshes the views.
    void startRecord();

    // The timeline's drop: files (a project document opens, media are imported) or library
    // resources dragged from our own widgets (`dragSource` null for other programs).
    bool timelineViewDropData(const QMimeData& data, const QObject* dragSource, int64_t timestamp, uint64_t trackIndex);
    // The first path with the project extension (case included), empty when none.
    QString existProjectFile(const QStringList& paths) const;
    struct ResourceSplit {
        QStringList allreadyProcessResouceIDs; // in the resource library
        QVariantList needProcessSlideResource; // system-library photos to import
        QVariantList needProcessVideoResource; // system-library sounds and movies to import
    };
    ResourceSplit splitProcessResourceIDs(const QStringList& identifiers) const;

    // The library tab's panel, made the first time the tab is chosen.
    QVMediaLibraryViewCtrl* mediaLibraryViewCtrl();
    // --- Attribute panels, text colour and font (AppDelegatePanels.cpp) --------------------------
    // At launch: the panel tabs, the attribute notifications, and the image panel in its tab.
    void installAttributePanels();
    // Shows a panel tab (0 image, 1 audio, 2 text, 3 motion, 4 annotation), loading it first.
    void selectTabview(int segment);
    // Each loads its panel into its tab once and hands it the selection.
    void loadVideoViewCtrl();
    void loadAudioViewCtrl();
    void loadTextViewCtrl();
    void loadMotionViewCtrl();
    void loadAnnotationViewCtrl();
    // Null until loaded.
    QVVideoViewCtrl* videoViewCtrl() const;
    QVAudioViewCtrl* audioViewCtrl() const;
    QVTextViewCtrl* textViewCtrl() const;
    QVMotionViewCtrl* motionViewCtrl() const;
    QVAnnotationsViewCtrl* annotationsViewCtrl() const;
    // Hands each loaded panel the objects of the selection (on every selectionChanged()).
    void updatePanelsOnSelectedChanged();
    // The font panel's changes go to the selected text slides.
    void showFontPanel();
    void changeColor(const mv::ColorPanel& panel);
    void changeFont(const mv::FontPanel& panel);

    // --- Timeline and selection (AppDelegateTimeline.cpp) ----------------------------------------
    // The timeline in the window's timeline place; data source and delegate is this controller.
    QVTimelineView* timelineView() const { return m_timelineView; }
    void setSelectedSlides(const QVSlideList& slides);
    void addSelectedSlides(const QVSlideList& slides);
    void removeSelectedSlides(const QVSlideList& slides);
    // Null (empty) when no motion (fade) of a slide is selected; in the slide's order.
    QList<std::shared_ptr<QVSlideMotion>> selectedMotionObjects() const;
    QList<std::shared_ptr<QVAudioFade>> selectedAudioFadeObjects() const;
    // What the attribute panels get for the selection: its slides in project order (top track
    // first, then start order) with their picture, text and shape attributes, and the motion and
    // fade choices of the first of them.
    struct SelectionHandOver {
        QVSlideList slides;
        QList<std::shared_ptr<QVImageAttribute>> imageAttributes;
        QList<std::shared_ptr<QVTextAttribute>> textAttributes;
        QList<std::shared_ptr<QVAnnotationAttribute>> annotationAttributes;
        std::shared_ptr<QVSlide> firstSlide;
        QStringList firstSlideFades;
        QStringList firstSlideMotions;
    };
    SelectionHandOver selectionHandOver() const;
    void perpareSlideTimeChangedCommandWithSlideIDs(const QStringList& identifiers);
    void setCurrentTimestampTo(int64_t timestamp);
    // Whether the preview plays (the player answers once it is part of the window).
    std::function<bool()> isPreviewPlaying;
    // Whether a timeline gesture is under way: no other edit may run then.
    bool timelineGestureOpen() const;

    uint64_t timelineViewNumberOfTracks(QVTimelineView* view) override;
    int64_t timelineViewLength(QVTimelineView* view) override;
    uint64_t timelineViewNumberOfSlidesAtTrackIndex(QVTimelineView* view, uint64_t track) override;
    bool timelineViewMuteAtTrackIndex(QVTimelineView* view, uint64_t track) override;
    void timelineViewSetMuteAtTrackIndex(QVTimelineView* view, bool mute, uint64_t track) override;
    std::shared_ptr<QVSlide> timelineViewSlideAtIndexTrackAtIndex(QVTimelineView* view, uint64_t index, uint64_t track) override;
    std::shared_ptr<QVSlide> timelineViewSlideWithIdentifier(QVTimelineView* view, const QString& identifier) override;
    QStringList timelineViewSelectedSlidesIdentifier(QVTimelineView* view) override;
    QStringList timelineViewSlideIdentifiersFromSlideIDToSlideID(
        QVTimelineView* view, const QString& fromID, const QString& toID) override;
    QStringList timelineViewSelectedMotionsIdentifiersInSlide(QVTimelineView* view, const std::shared_ptr<QVSlide>& slide) override;
    QStringList timelineViewSelectedAudioFadeIdentifiersInSlide(QVTimelineView* view, const std::shared_ptr<QVSlide>& slide) override;
    void timelineViewSelectSlidesWithIdentifiers(QVTimelineView* view, const QStringList& identifiers) override;
    void timelineViewSelectSlideMotionsWithIdentifiers(
        QVTimelineView* view, const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers) override;
    void timelineViewSelectSlideAudioFadesWithIdentifiers(
        QVTimelineView* view, const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers) override;
    int64_t timelineViewTimestampOfCursor(QVTimelineView* view) override;
    void timelineViewTimestampsWillChange(QVTimelineView* view) override;
    void timelineViewSetTimestampOfCursor(QVTimelineView* view, int64_t timestamp) override;
    void timelineviewTimestampDidChange(QVTimelineView* view, int64_t timestamp) override;
    void timelineViewMoveTrackWithIndexUp(QVTimelineView* view, uint64_t track, bool up) override;
    uint64_t timelineViewIndexOfTrackWithSlideID(QVTimelineView* view, const QString& identifier) override;
    void timelineViewMoveSlideWithIdentifierToIndexOfTrack(QVTimelineView* view, const QString& identifier, uint64_t track) override;
    bool timelineViewCanMoveSlideWithIdentifierToIndexOfTrack(QVTimelineView* view, const QString& identifier, uint64_t track) override;
    void timelineViewRightClickSlideTransitionWithEvent(
        QVTimelineView* view, const std::shared_ptr<QVSlide>& slide, QPoint screenPos) override;
    void timelineViewRightClickSelectedSlideWithEvent(QVTimelineView* view, QPoint screenPos) override;
    void timelineViewRightClickSelectedFadeWithEvent(QVTimelineView* view, QPoint screenPos) override;
    void timelineViewRightClickSelectedMotionWithEvent(QVTimelineView* view, QPoint screenPos) override;
    void timelineViewRightClickBlankWithEventAtTimestampIndexOfTrack(
        QVTimelineView* view, QPoint screenPos, int64_t timestamp, uint64_t track) override;
    void timelineViewSlidesPropertiesWillChanged(QVTimelineView* view, const QStringList& identifiers) override;
    void timelineViewSlidesPropertiesDidChanged(QVTimelineView* view, const QStringList& identifiers) override;
    // The timeline has taken library resources only from our own widgets (AppDelegateImport.cpp).
    bool timelineViewDropDataAtTimestampOfTrackIndex(
        QVTimelineView* view, const QMimeData* data, int64_t timestamp, uint64_t track) override;
    // Replays of the timeline's own commands (cursor, mute, track order); false for other types.
    bool replayTimelineCommand(QVCommand& command, bool redo);

    // --- Copy and paste, menus and window controls, project settings, start-up wizard -----------
    // (AppDelegateClipboard.cpp, AppDelegateMenus.cpp, AppDelegateSettings.cpp)

    // Operations other parts of the controller own that these actions call; each is set by the
    // part that owns it, and an unset one is skipped.
    struct Seams {
        std::function<void()> removeSlides; // the selected slides, one undo step
        std::function<void()> removeMotion; // the selected motions, one undo step
        std::function<void()> removeAudioFade; // the selected fades, one undo step
        std::function<void(int index)> transitionSelect; // a transition menu item chosen
        std::function<void()> play; // the player controller's
        std::function<void()> pause;
        std::function<void(int64_t timestamp)> reloadPlayerAtTimestamp;
        std::function<void(int64_t timestamp)> reloadPlayerNewSettingsAtTimestamp;
    };
    Seams seams;

    // Copy writes one private type (motions, else fades, else slides); true when it wrote.
    bool copy();
    // Stops the player, copies, and removes what was copied only when the copy was written.
    void cut();
    void paste();
    // New slides from pictures and texts, made in the background under the progress sheet; true
    // when there is something to paste (the paste is then under way).
    bool addSlidesAtTimestamp(int64_t timestamp, const QList<QVPasteObject>& objects);
    bool pasteMotions(const QList<std::shared_ptr<QVSlideMotion>>& motions, const std::shared_ptr<QVSlide>& slide);
    bool pasteAudioFades(const QList<std::shared_ptr<QVAudioFade>>& fades, const std::shared_ptr<QVSlide>& slide);
    // Copies of the slides end to end from the cursor; those whose media left the library are
    // left out (with a message). True when any was pasted.
    bool pasteSlides(const QVSlideList& slides);

    // Whether the action may run now (actions carry their selector in the "selector" property);
    // updateMenuItems() applies it to every action of the window, shortcuts included.
    bool validateMenuItem(const QAction* item) const;
    void updateMenuItems();
    void deleteAction();
    void selectAll();
    double zoomValue() const;
    void setZoomValue(double value);
    void zoomIn();
    void zoomOut();
    void playerBtnClk();
    // Pauses the preview when it plays.
    void stopPlayer();
    // Whether the play button shows the playing state.
    bool isPlayingState() const { return m_playingState; }
    void loadTransitionMenu();

    // Project Settings: the shared sheet; Update applies the values as one undoable step.
    void documentSettings();
    // Save Frame: the picture at the cursor into an image file of the chosen type.
    void saveFrame();
    // Where the frame of saveFrame() goes once the panel closed (tests wait on it).
    std::function<void(bool written, const QString& path)> frameSaved;
    // Writes the project's picture at the cursor; false (logged) when nothing could be written.
    static bool writeFrame(const QVProject& project, const QString& path, const QString& type);

    // The start-up wizard at launch, and what its outcome does.
    void beginDocumentWizard();
    void documentWizardEnded(int outcome);

private:
    void connectMenuActions();
    void refreshAfterPaste();
    void finishPaste(const std::shared_ptr<QVUndoRedoContext>& context, const QStringList& newSlides);
    // Motions or fades pasted onto a slide: the step's context with the selection, and its record.
    std::shared_ptr<QVUndoRedoSlideContext> itemPasteContext(
        const std::shared_ptr<QVSlide>& slide, std::shared_ptr<QVUndoRedoContext>& context) const;
    bool finishItemPaste(const std::shared_ptr<QVUndoRedoContext>& context, const std::shared_ptr<QVSlide>& slide,
        const QStringList& added, int commandType);
    bool m_playingState = false;
    mv::ObserverToken m_commandsToken;
    QMetaObject::Connection m_focusConnection;
    QMetaObject::Connection m_recordAfterCancelledWizard;
    // --- end of copy and paste, menus and window controls, project settings, start-up wizard ----

signals:
    // The project was replaced or reconfigured (after the window title changed).
    void projectReloaded();
    void selectionChanged();
    void enabledChanged(bool enabled);
    // Edits: the timeline redraws the project; the preview recomposes the frame at the time.
    void timelineNeedsReload();
    void previewNeedsReload(qint64 timestamp);
    // The preview was asked to pause.
    void playerStopped();
    // The shared colour panel is to come to the front (for the text colour).
    void colorPanelRequested();

private:
    void connectActions();
    void observeProject();
    void updateDurationText();
    void updateWindowTitle();
    void writeProjectFailedAlert(const QString& path);
    bool saveProjectToPath(const QString& path);
    void reportMissingMedia(const QVProject& project);
    void acquireRecoverySlot();
    void queueOnMain(std::function<void()> work);
    // Connects the edits' refresh requests and the menus' seams to the views that answer them.
    void connectViews();
    // Shows the shared colour panel with this controller as its target.
    void showColorPanelWidget();
    // The import buttons and menu items, the record button, drops on the window, the library tab.
    void connectImportActions();
    // The project the player's frame queue reads, swapped under a lock as documents change.
    std::shared_ptr<QVProject> playerProject() const;
    void setPlayerProject(const std::shared_ptr<QVProject>& project);
    // Applies one value per selected item with a picture into the open position command.
    void applySlidePositionValues(qsizetype count, const std::function<void(QVSlide&, qsizetype)>& apply);
    // The timeline keeps the played time in view, or redraws when stopped.
    void followOnTimeline(QVPlayerController* player, int64_t timestamp);
    // Undo or redo, a focused text editor's own first.
    void replay(bool redo);
    // Edits: the panels, the timeline and the preview at the cursor (each as the edit names).
    void refreshAfterEdit();
    void reloadTimelineAndPreview();
    // The cursor of a cursor command (the timeline's setCurrentTimestampTo once it exists).
    void replayCursor(int64_t timestamp);
    void replaySlideChanged(const QVUndoRedoContext& context, bool redo);
    void replayRemoveTransition(const QVUndoRedoContext& context, bool redo);
    void replayTextChange(const QVUndoRedoContext& context, bool redo, bool font);
    // Selects exactly these slides, clearing the motion and fade selections.
    void selectOnlySlides(const QVSlideList& slides);
    QVTrackList currentProjectTracks() const;
    bool m_fontColorPanel = false;
    // The slide whose annotation is being drawn (its add-slides command is recorded).
    QString m_drawingAnnotationID;

    void setUpTimelineView();
    void selectItems(const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers, bool motions);
    // Motions and fades are chosen in one slide at a time: these motions (or fades) of the slide,
    // nothing of the other kind. A null slide chooses nothing.
    void chooseItemsOfSlide(const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers, bool motions);
    std::shared_ptr<QVUndoRedoContext> contextWithOldSelection() const;
    // Records the selection now as the context's new one and pushes it when it changed.
    void pushSelectionCommand(const std::shared_ptr<QVUndoRedoContext>& context);
    std::shared_ptr<QVTrack> trackAtRow(uint64_t row) const;

    QVMainWindow* m_window;
    QVTimelineView* m_timelineView = nullptr;
    // The command of the cursor gesture under way; null outside one.
    std::shared_ptr<QVCommand> m_cursorCommand;
    bool m_cursorGestureOpen = false;
    QMenu* m_contextMenu = nullptr;
    std::shared_ptr<QVProject> m_project;
    bool m_launched = false;
    bool m_enabled = true;
    bool m_allreadyConfirmed = false;
    bool m_protectDocument = false;
    bool m_terminating = false;
    std::vector<mv::ObserverToken> m_notificationTokens;
    mv::ObserverToken m_lengthToken;
    mv::ObserverToken m_needSavedToken;
    QTimer m_autoSaveTimer;
    QString m_recoveryPath;
    std::unique_ptr<QLockFile> m_recoveryLock;
    QPointer<QVMediaLibraryViewCtrl> m_mediaLibraryViewCtrl;
    std::unique_ptr<QVPlayerController> m_playerController;
    QVTimerView* m_timerView = nullptr; // a child of the window; set once, before any play
    mutable std::mutex m_playerProjectLock;
    std::shared_ptr<QVProject> m_playerProject;
    struct AttributePanels;
    // Made on first use (AppDelegatePanels.cpp).
    AttributePanels& attributePanels() const;
    mutable std::shared_ptr<AttributePanels> m_attributePanels;
};
