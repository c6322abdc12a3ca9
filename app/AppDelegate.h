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
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QVMainWindow;
class QVUndoRedoContext;
class QVUndoRedoSlideContext;
class QWidget;

struct QVPasteObject;
class QVSlideMotion;
class QVAudioFade;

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

    // --- Resource library delegate ---------------------------------------------------------------
    void startImportResource(QVResourceMgr& resourceMgr) override;
    void processResourceWithProgress(const QString& fileName, double progress, QVResourceMgr& resourceMgr) override;
    void completeImportWithSuccessResources(
        const QStringList& successResources, const QStringList& failurePathfiles, QVResourceMgr& resourceMgr) override;
    void onResourceRemoved(const QStringList& resourceIDs);


    // --- Copy and paste, menus and window controls, project settings, start-up wizard -----------
    // (AppDelegateClipboard.cpp, AppDelegateMenus.cpp, AppDelegateSettings.cpp)

    // Operations other parts of the controller own that these actions call; each is set by the
    // part that owns it, and an unset one is skipped.
    struct Seams {
        std::function<void()> removeSlides; // the selected slides, one undo step
        std::function<void()> removeMotion; // the selected motions, one undo step
        std::function<void()> removeAudioFade; // the selected fades, one undo step
        std::function<void(int index)> transitionSelect; // a transition menu item chosen
        std::function<void()> showColorPanel;
        std::function<bool()> isPlaying; // the player controller's
        std::function<void()> play;
        std::function<void()> pause;
        std::function<void(int64_t timestamp)> reloadPlayerAtTimestamp;
        std::function<void(int64_t timestamp)> reloadPlayerNewSettingsAtTimestamp;
        std::function<double()> timelineZoomValue;
        std::function<void(double)> setTimelineZoomValue;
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
    // The motions (fades) of the slide that holds the motion (fade) selection, in its order.
    QList<std::shared_ptr<QVSlideMotion>> selectedMotionObjects() const;
    QList<std::shared_ptr<QVAudioFade>> selectedAudioFadeObjects() const;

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
    void enablePlayingState(bool playing);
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
    void refreshAfterEdit();
    void finishPaste(const std::shared_ptr<QVUndoRedoContext>& context, const QStringList& newSlides);
    // Motions or fades pasted onto a slide: the step's context with the selection, and its record.
    std::shared_ptr<QVUndoRedoSlideContext> itemPasteContext(
        const std::shared_ptr<QVSlide>& slide, std::shared_ptr<QVUndoRedoContext>& context) const;
    bool finishItemPaste(const std::shared_ptr<QVUndoRedoContext>& context, const std::shared_ptr<QVSlide>& slide,
        const QStringList& added, int commandType);
    bool m_playingState = false;
    double m_zoomValue = 0.5; // kept here until a timeline holds it
    mv::ObserverToken m_commandsToken;
    QMetaObject::Connection m_focusConnection;
    QMetaObject::Connection m_recordAfterCancelledWizard;
    // --- end of copy and paste, menus and window controls, project settings, start-up wizard ----

signals:
    // The project was replaced or reconfigured (after the window title changed).
    void projectReloaded();
    void selectionChanged();
    void enabledChanged(bool enabled);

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

    QVMainWindow* m_window;
    QMenu* m_contextMenu = nullptr;
    std::shared_ptr<QVProject> m_project;
    bool m_launched = false;
    bool m_enabled = true;
    bool m_allreadyConfirmed = false;
    bool m_protectDocument = false;
    bool m_terminating = false;
    std::vector<mv::ObserverToken> m_notificationTokens;
    mv::ObserverToken m_lengthToken;
    QTimer m_autoSaveTimer;
    QString m_recoveryPath;
    std::unique_ptr<QLockFile> m_recoveryLock;
};
