#pragma once
// The application controller: owns the open project, the selection and the panels, answers the
// main window's and the views' questions, and turns every user action into an undoable command.
// Its operations are spread over several files (documents, autosave, commands, resources, ...).
// Main thread only.

#include "app/QVCommand.h"
#include "app/QVSelection.h"
#include "media/QVResourceMgrDelegate.h"
#include "model/QVProject.h"
#include "platform/foundation/ObserverToken.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QVAnnotationAttribute;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QVMainWindow;
class QVUndoRedoContext;
class QWidget;

// The values the next new project gets (the project-settings view keeps them once it exists).
struct QVDocumentSettings {
    double width = 1920;
    double height = 1080;
    QColor backgroundColor = Qt::black;
    int videoCodecID = 1;
    int audioCodecID = 100;
};

class AppDelegate : public QObject, public QVCommandReceiver, public QVResourceMgrDelegate {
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
    QVDocumentSettings& documentSettings() { return m_documentSettings; }

    // The selection (identifiers, never indexes), refilled in place.
    QStringList selectedSlideIdentifiers;
    QVItemSelection selectedMotionsIdentifiers;
    QVItemSelection selectedFadesIdentifiers;
    // Hands the panels the objects they edit after the selection changed.
    void updateTabviewControlsOnSelectedChanged();

    // Pauses the preview when it plays.
    void stopPlayer();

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
    // Undo or redo, a focused text editor's own first.
    void replay(bool redo);
    // Edits: the panels, the timeline and the preview at the cursor (each as the edit names).
    void refreshAfterEdit();
    void reloadTimelineAndPreview();
    // The cursor of a cursor command (the timeline's setCurrentTimestampTo once it exists).
    void replayCursor(int64_t timestamp);
    void replaySlideChanged(const QVUndoRedoContext& context, bool redo);
    void replayTextChange(const QVUndoRedoContext& context, bool redo, bool font);
    // Selects exactly these slides, clearing the motion and fade selections.
    void selectOnlySlides(const QVSlideList& slides);
    QVTrackList currentProjectTracks() const;
    bool m_fontColorPanel = false;
    // The slide whose annotation is being drawn (its add-slides command is recorded).
    QString m_drawingAnnotationID;

    QVMainWindow* m_window;
    QMenu* m_contextMenu = nullptr;
    std::shared_ptr<QVProject> m_project;
    bool m_launched = false;
    bool m_enabled = true;
    bool m_allreadyConfirmed = false;
    bool m_protectDocument = false;
    bool m_terminating = false;
    QVDocumentSettings m_documentSettings;
    std::vector<mv::ObserverToken> m_notificationTokens;
    mv::ObserverToken m_lengthToken;
    QTimer m_autoSaveTimer;
    QString m_recoveryPath;
    std::unique_ptr<QLockFile> m_recoveryLock;
};
