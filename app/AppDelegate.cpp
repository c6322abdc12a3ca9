/*
 * Wires the main window's actions, buttons and menus to this controller when it is built. At
 * launch it installs itself as the resource library's delegate and subscribes to resource removal.
 * It then shows a project that is already set, or starts the document wizard. Close and quit both
 * go through an asynchronous save confirmation: windowShouldClose and applicationShouldTerminate
 * answer at once, and queued callbacks finish the close later with m_allreadyConfirmed set. The
 * project's needSaved and length keys keep the title, duration label and export buttons current.
 * Removed resources take their slides off every track under the composition lock, and the
 * selection is pruned to match.
 */
#include "app/AppDelegate.h"
#include "views/QVMediaLibraryViewCtrl.h"
#include "app/EventWatcherPrivate.h"

#include "app/QVCommandMgr.h"
#include "app/QVConformWndCtrl.h"
#include "app/QVDocumentWizardCtrl.h"
#include "app/QVMainWindow.h"
#include "app/QVRecentDocumentsMgr.h"
#include "views/QVPlayerController.h"
#include "views/QVTimelineView.h"
#include "app/QVUndoRedoContext.h"
#include "media/QVResourceMgr.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProgressSheet.h"
#include "ui_QVMainWindow.h"
#include "views/QVPlayerController.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QMetaObject>
#include <QTimer>

AppDelegate::AppDelegate(QVMainWindow* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    // Parented to the window, so it is destroyed with it.
    m_contextMenu = new QMenu(window);
    // A false answer cancels this close; the queued confirmation in windowShouldClose may close
    // the window later.
    m_window->shouldClose = [this] { return windowShouldClose(); };
    // Resizes of the tool bar place the centred controls (the layout does not hold them).
    m_window->ui().toolBar->installEventFilter(new EventWatcher(this, { QEvent::Resize }, [this] { windowDidResize(); }));
    // Single-shot: each start of the timer gives at most one autoSave call.
    m_autoSaveTimer.setSingleShot(true);
    connect(&m_autoSaveTimer, &QTimer::timeout, this, &AppDelegate::autoSave);
    // The view lambdas look up m_timelineView and m_playerController only when they run, so they
    // still work once those objects are made later.
    connectActions();
    setUpTimelineView();
    connectViews();
}

AppDelegate::~AppDelegate()
{
    // Clears the delegate only if it is still this controller. It was installed with a no-op
    // deleter, so nothing else releases it, and clearing it leaves no pointer to a destroyed
    // object.
    auto library = QVResourceMgr::shareResourceMgr();
    if (library->delegate().get() == static_cast<QVResourceMgrDelegate*>(this))
        library->setDelegate(nullptr);
}

void AppDelegate::queueOnMain(std::function<void()> work)
{
    // Queued, so the work runs on a later pass of the event loop, after the current call has
    // returned.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// --- Outlets -----------------------------------------------------------------------------------------

QLabel* AppDelegate::durationTxt() const { return m_window->ui().durationTxt; }
// Each outlet is read from the window's UI on every call; none is cached.
QPushButton* AppDelegate::playControlBtn() const { return m_window->ui().playControlBtn; }
QPushButton* AppDelegate::splitBtn() const { return m_window->ui().splitBtn; }
QWidget* AppDelegate::curTimestampView() const { return m_window->ui().curTimestampView; }
QWidget* AppDelegate::viewForPlayer() const { return m_window->ui().viewForPlayer; }
QStackedWidget* AppDelegate::tabView() const { return m_window->ui().tabView; }
QWidget* AppDelegate::selectTabviewButton() const { return m_window->ui().selectTabviewButton; }
QPushButton* AppDelegate::addPhotoBtn() const { return m_window->ui().addPhotoBtn; }
QPushButton* AppDelegate::addMusicBtn() const { return m_window->ui().addMusicBtn; }
QPushButton* AppDelegate::addMovieBtn() const { return m_window->ui().addMovieBtn; }
QPushButton* AppDelegate::recordBtn() const { return m_window->ui().recordBtn; }
QPushButton* AppDelegate::saveMovieBtn() const { return m_window->ui().saveMovieBtn; }
QPushButton* AppDelegate::shareButton() const { return m_window->ui().shareButton; }
QWidget* AppDelegate::timelineHost() const { return m_window->ui().timelineHost; }
QMenu* AppDelegate::transitionMenu() const { return m_window->ui().transitionMenu; }
QMenu* AppDelegate::insertMenu() const { return m_window->ui().insertMenu; }
QAction* AppDelegate::removeTrkMenuItem() const { return m_window->ui().removeTrkMenuItem; }
QAction* AppDelegate::shareMenuItem() const { return m_window->ui().shareMenuItem; }

void AppDelegate::connectActions()
{
    auto& ui = m_window->ui();
    // Each lambda has this controller as its context, so the connection ends when the controller
    // is destroyed.
    connect(ui.actionNew, &QAction::triggered, this, [this] { newDocumentAction(); });
    connect(ui.actionOpen, &QAction::triggered, this, [this] { openDocumentAction(); });
    connect(ui.actionSave, &QAction::triggered, this, [this] { saveDocumentAction(); });
    connect(ui.actionSaveAs, &QAction::triggered, this, [this] { saveDocumentAsAction(); });
    connect(ui.actionExportMovie, &QAction::triggered, this, [this] { exportMovie(); });
    connect(ui.saveMovieBtn, &QPushButton::clicked, this, [this] { exportMovie(); });
    connect(ui.shareMenuItem, &QAction::triggered, this, [this] { sharingVideo(); });
    connect(ui.shareButton, &QPushButton::clicked, this, [this] { sharingVideo(); });
    connect(ui.actionQuit, &QAction::triggered, this, [this] { terminate(); });
    connect(ui.actionUndo, &QAction::triggered, this, [this] { undo(); });
    connect(ui.actionRedo, &QAction::triggered, this, [this] { redo(); });
    connect(ui.actionHelp, &QAction::triggered, this, [this] { shareHelp(); });

    // The segmented control picks the panel page.
    auto* segments = new QButtonGroup(this);
    // The ids are positions in this list (0 to 5), and idClicked passes them straight to
    // setCurrentIndex: segmentLibrary, id 5, shows page 5. Reordering the list changes which page
    // each button shows.
    const QList<QAbstractButton*> buttons { ui.segmentImage, ui.segmentAudio, ui.segmentText, ui.segmentMotion,
        ui.segmentAnnotation, ui.segmentLibrary };
    for (int i = 0; i < buttons.size(); ++i)
        segments->addButton(buttons[i], i);
    connect(segments, &QButtonGroup::idClicked, ui.tabView, &QStackedWidget::setCurrentIndex);

    // Recent documents are read each time the menu opens.
    connect(ui.menuOpenRecent, &QMenu::aboutToShow, this, [this] {
        QMenu* menu = m_window->ui().menuOpenRecent;
        // Cleared first so that repeated openings do not pile up items.
        menu->clear();
        const auto urls = QVDocumentController::sharedDocumentController().recentDocumentURLs();
        for (const QUrl& url : urls) {
            const QString path = url.toLocalFile();
            // The path is captured by value, so each item opens its own file.
            menu->addAction(path, this, [this, path] { openProjectActionWithPath(path); });
        }
        // An empty list still shows one disabled item.
        if (urls.isEmpty())
            menu->addAction(tr("No recent projects"))->setEnabled(false);
    });

    connectMenuActions();
    connectImportActions();
}

// --- Launch ------------------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    // The private clipboard types are declared when copying, so launching leaves the clipboard alone.
    selectedMotionsIdentifiers.clear();
    // The selections and the close confirmation start empty at each launch.
    selectedFadesIdentifiers.clear();
    selectedSlideIdentifiers.clear();
    m_allreadyConfirmed = false;
    // Not owned by the library: the controller outlives every import.
    QVResourceMgr::shareResourceMgr()->setDelegate(
        std::shared_ptr<QVResourceMgrDelegate>(static_cast<QVResourceMgrDelegate*>(this), [](QVResourceMgrDelegate*) { }));

    loadTransitionMenu();

    auto& center = mv::NotificationCenter::defaultCenter();
    m_notificationTokens.push_back(center.addObserver(QString::fromLatin1(kQVResourceRemovedNotification),
        [this](const mv::Notification& note) {
            // A note without kQVResourceIDs gives an empty list, which onResourceRemoved ignores.
            const QStringList ids = note.userInfo.value(QString::fromLatin1(kQVResourceIDs)).toStringList();
            // Posted on the main thread by the library; hop there anyway so no widget is touched elsewhere.
            QMetaObject::invokeMethod(this, [this, ids] { onResourceRemoved(ids); }, Qt::AutoConnection);
        }));
    observeEditNotifications();

    installAttributePanels();
    autoSaveConfigure();
    restoreFromAutoSaveTempFile();
    // Called for their side effect: the player and the time display are made here on first use.
    playerController();
    timerView();
    m_launched = true;

    // A project already set at this point is shown with editing enabled. Otherwise recording stays
    // disabled and the start-up wizard runs.
    if (m_project) {
        reloadProjectData();
        setEnabled(true);
        recordBtn()->setEnabled(true);
        return;
    }
    recordBtn()->setEnabled(false);
    beginDocumentWizard();
}

bool AppDelegate::applicationOpenFile(const QString& path)
{
    // Playback stops before any document is replaced or refused.
    stopPlayer();
    // The start-up wizard gives way to a document opened from outside; any other sheet refuses it.
    if (m_project && !path.isEmpty() && m_project->projectFile() == path)
        return true;
    // A running wizard is cancelled before the attached-sheet check, so it does not cause the
    // refusal.
    if (QVDocumentWizardCtrl::shareDocumentWizardCtrl()->isDocumentWizarding())
        QVDocumentWizardCtrl::shareDocumentWizardCtrl()->cancelDocumentWizard();
    if (m_window->hasAttachedSheet())
        return false;
    if (m_project && m_project->needSaved()) {
        // Replacing a modified project asks first, as Open does.
        openProjectActionWithPath(path);
        return true;
    }
    const bool opened = openDocumentWithPath(path);
    if (opened) {
        // Only a document that opened goes on the recent list: a failed one would fail again there.
        QVDocumentController::sharedDocumentController().noteNewRecentDocumentURL(QUrl::fromLocalFile(path));
        // openDocumentWithPath swaps the project without refreshing, so the views reload here.
        reloadProjectData();
    }
    return opened;
}

// --- Close, quit, terminate ----------------------------------------------------------------------------

bool AppDelegate::windowShouldClose()
{
    // Closes at once when there is no project, nothing unsaved, or the user already chose.
    stopPlayer();
    if (!m_project || !m_project->needSaved() || m_allreadyConfirmed)
        return true;
    // The sheet runs after this close has been refused. Outcome 0 saves and closes only if the
    // save succeeded, 1 closes without saving, and any other value keeps the window open.
    queueOnMain([this] {
        confirmSaveProjectWithCompleteHandler([this](int outcome) {
            queueOnMain([this, outcome] {
                switch (outcome) {
                case 0:
                    // Queued again so that the save does not start inside the confirmation's own
                    // callback.
                    saveDocumentWithCompleteHandler([this](bool saved) {
                        if (saved)
                            m_window->closeWithoutAsking();
                    });
                    break;
                case 1:
                    // Set before closing so that any close check run by the close passes without
                    // asking again.
                    m_allreadyConfirmed = true;
                    m_window->closeWithoutAsking();
                    break;
                default:
                    break;
                }
            });
        });
    });
    // This request is always refused here; the window closes later through closeWithoutAsking.
    return false;
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    stopPlayer();
    // Outcome 0 saves and quits only when the save succeeds, 1 quits without saving, and 2 keeps
    // running. TerminateLater tells the caller that the answer comes through
    // replyToApplicationShouldTerminate.
    if (m_project && m_project->needSaved() && !m_allreadyConfirmed) {
        confirmSaveProjectWithCompleteHandler([this](int outcome) {
            switch (outcome) {
            case 0:
                // The save starts on a later pass of the event loop, not inside the sheet's
                // callback.
                queueOnMain([this] {
                    saveDocumentWithCompleteHandler([this](bool saved) { replyToApplicationShouldTerminate(saved); });
                });
                break;
            case 1:
                replyToApplicationShouldTerminate(true);
                break;
            case 2:
                replyToApplicationShouldTerminate(false);
                break;
            default:
                break;
            }
        });
        return TerminateLater;
    }
    return TerminateNow;
}

void AppDelegate::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (!shouldTerminate)
        return;
    // Marked before the window closes, so windowShouldClose lets it go without asking. On a "no",
    // the flag is left alone and the next quit asks again.
    m_allreadyConfirmed = true;
    m_window->closeWithoutAsking();
    QCoreApplication::quit();
}

void AppDelegate::terminate()
{
    // On TerminateLater the confirmation's handler answers on its own, so nothing more is done
    // here.
    if (applicationShouldTerminate() == TerminateNow)
        replyToApplicationShouldTerminate(true);
}

void AppDelegate::applicationWillTerminate()
{
    // Runs once, even if termination is reported more than once.
    if (m_terminating)
        return;
    m_terminating = true;
    // Stopped before the recovery copy is deleted, so no autosave writes it again.
    m_autoSaveTimer.stop();
    const QString path = autoTempSavePath();
    if (QFile::exists(path))
        QFile::remove(path);
    // The recovery lock is released only when one was taken.
    if (m_recoveryLock)
        m_recoveryLock->unlock();
}

// --- Window layout -----------------------------------------------------------------------------------------

void AppDelegate::windowDidResize()
{
    auto& ui = m_window->ui();
    QWidget* content = ui.toolBar;
    auto frameOf = [](QWidget* w) { return w ? w->geometry() : QRect(); };
    // The three centred widgets plus two gaps of 10 pixels. For example, with a toolbar 800 wide
    // and widths 40, 40 and 100, the total is 200 and x starts at 300.
    const double width = frameOf(ui.playControlBtn).width() + frameOf(ui.splitBtn).width()
        + frameOf(ui.curTimestampView).width() + 20;
    // Continuing the example: play goes to 300, split to 350, the time stamp to 400, and the
    // duration label to 510.
    double x = (content->width() - width) * 0.5;
    // Only x changes; each widget keeps its own y. A missing widget is skipped and adds no gap.
    const auto place = [&x](QWidget* w) {
        if (!w)
            return;
        w->move(int(x), w->y());
        x += w->width() + 10;
    };
    place(ui.playControlBtn);
    place(ui.splitBtn);
    place(ui.curTimestampView);
    // The duration label follows the last control but is not counted in the centred width.
    if (ui.durationTxt)
        ui.durationTxt->move(int(x), ui.durationTxt->y());
}

double AppDelegate::splitViewConstrainMinCoordinate(double, int) const
{
    // The divider stays at least 260 pixels from the top.
    return 260;
}

double AppDelegate::splitViewConstrainMaxCoordinate(double, int) const
{
    // The divider stays at least 260 pixels above the bottom of the central widget.
    return m_window->centralWidget()->height() - 260;
}

// --- State ------------------------------------------------------------------------------------------------

void AppDelegate::setProject(std::shared_ptr<QVProject> project)
{
    m_project = std::move(project);
    // Moves the observers to the new project; the views themselves are not reloaded here.
    observeProject();
}

void AppDelegate::observeProject()
{
    // Both tokens are reset before new ones are made, so only the current project's tokens are
    // held.
    m_lengthToken = {};
    m_needSavedToken = {};
    if (m_project) {
        // The title bar shows unsaved work, as desktop editors do.
        m_needSavedToken = m_project->observe(QStringLiteral("needSaved"),
            [this](mv::Observable&, const QString&, const mv::KeyChange&, const QString&) {
                // The title is updated on a later pass, not inside the model's change
                // notification.
                QMetaObject::invokeMethod(this, [this] { updateWindowTitle(); }, Qt::QueuedConnection);
            });
        // Length changes refresh the duration label, the export buttons and the menus.
        m_lengthToken = m_project->observe(QStringLiteral("length"),
            [this](mv::Observable&, const QString&, const mv::KeyChange&, const QString&) {
                // Track lengths may be announced from the model while it is edited: refresh later.
                QMetaObject::invokeMethod(this, [this] { updateDurationText(); }, Qt::QueuedConnection);
            });
    }
    // Also runs with no project, which empties the label and disables export.
    updateDurationText();
}

void AppDelegate::updateDurationText()
{
    // An empty label when there is no project.
    durationTxt()->setText(m_project ? m_project->formatLength() : QString());
    // The label's width fits its text, and its height matches the play button's.
    durationTxt()->resize(durationTxt()->sizeHint().width(), playControlBtn()->height());
    // Export and share are enabled together: only while editing is enabled and the project is
    // longer than zero.
    const bool canExport = canExportMovie();
    saveMovieBtn()->setEnabled(canExport);
    shareButton()->setEnabled(canExport);
    updateMenuItems();
}

void AppDelegate::setEnabled(bool enabled)
{
    // An unchanged value emits nothing and refreshes nothing.
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged(enabled);
    updateDurationText();
}

bool AppDelegate::canExportMovie() const
{
    return m_enabled && m_project && m_project->length() > 0;
}

void AppDelegate::updateTabviewControlsOnSelectedChanged()
{
    emit selectionChanged();
}

// --- Resource library delegate -------------------------------------------------------------------------

void AppDelegate::startImportResource(QVResourceMgr&)
{
    // The shared sheet is reset for each import (message, 0 percent, cancel flag cleared) before
    // it is shown.
    auto& sheet = mv::progressSheet();
    sheet.setMessage(QStringLiteral("Please wait..."));
    sheet.setPercent(0);
    sheet.setIsCancelled(false);
    sheet.beginSheet();
}

void AppDelegate::processResourceWithProgress(const QString& fileName, double progress, QVResourceMgr& resourceMgr)
{
    auto& sheet = mv::progressSheet();
    sheet.setMessage(QStringLiteral("Processing %1, please wait...").arg(fileName));
    sheet.setPercent(progress);
    // The cancel flag is checked at every progress report and passed on to the manager.
    if (sheet.isCancelled())
        resourceMgr.setIsCancelled(true);
}

void AppDelegate::completeImportWithSuccessResources(
    const QStringList&, const QStringList& failurePathfiles, QVResourceMgr&)
{
    // The sheet closes before any failure alert is shown.
    mv::progressSheet().endSheet();
    if (failurePathfiles.isEmpty())
        return;
    // Each failed path goes on its own tab-indented line: two paths give the heading, then
    // "\n\tA", then "\n\tB".
    QString text = QStringLiteral("Failed to import resoures as followed:");
    for (const QString& path : failurePathfiles)
        text = QStringLiteral("%1\n\t%2").arg(text, path);
    mv::runAlert({ QStringLiteral("Warning"), text, { QStringLiteral("OK") } });
    // QPointer: the library panel is null until the library tab has been opened.
    if (m_mediaLibraryViewCtrl)
        m_mediaLibraryViewCtrl->reloadData();
    emit selectionChanged();
}

void AppDelegate::onResourceRemoved(const QStringList& resourceIDs)
{
    // No ids or no project means there is nothing to remove.
    if (resourceIDs.isEmpty() || !m_project)
        return;
    // The preview must not compose slides whose sources are gone.
    stopPlayer();
    QStringList removed;
    {
        // The tracks are changed while holding the composition lock; the selection is pruned only
        // after the lock is released.
        std::lock_guard lock(m_project->compositionLock());
        for (const auto& track : m_project->currentTracks()) {
            for (const auto& slide : track->removeAllSlideWithResourceIDs(resourceIDs))
                removed.append(slide->identifier());
        }
    }
    if (removed.isEmpty())
        return;
    // Removed slides leave the slide selection. The motion and fade selections are cleared when
    // their slide is among the removed ones.
    for (const QString& id : removed)
        selectedSlideIdentifiers.removeAll(id);
    if (selectedMotionsIdentifiers.slide && removed.contains(selectedMotionsIdentifiers.slide->identifier()))
        selectedMotionsIdentifiers.clear();
    if (selectedFadesIdentifiers.slide && removed.contains(selectedFadesIdentifiers.slide->identifier()))
        selectedFadesIdentifiers.clear();
    // Removal counts as an unsaved change; then the views reload and the panels get the pruned
    // selection.
    m_project->setNeedSaved(true);
    emit projectReloaded();
    updateTabviewControlsOnSelectedChanged();
}

void AppDelegate::connectViews()
{
    connect(this, &AppDelegate::timelineNeedsReload, this, [this] {
        if (m_timelineView)
            m_timelineView->reloadData();
    });
    connect(this, &AppDelegate::previewNeedsReload, this, [this](int64_t timestamp) {
        // Reloads only while paused; during playback the player composes its own frames.
        if (m_playerController && !m_playerController->isPlaying())
            m_playerController->reloadDataAtTimestamp(timestamp);
    });
    // The seams point at this controller's own operations, for the copy, menu and settings
    // actions.
    seams.removeSlides = [this] { removeSlides(); };
    seams.removeMotion = [this] { removeMotion(); };
    seams.removeAudioFade = [this] { removeAudioFade(); };
    seams.transitionSelect = [this](int index) {
        for (QAction* item : transitionMenu()->actions()) {
            // Every menu item whose data equals the index applies its transition to the timeline's
            // current slide; with no timeline, nothing happens.
            if (item->data().toInt() == index && m_timelineView)
                transitionSelect(m_timelineView->currentSlide(), item);
        }
    };
    seams.reloadPlayerAtTimestamp = [this](int64_t timestamp) {
        // Same rule as previewNeedsReload: paused only.
        if (m_playerController && !m_playerController->isPlaying())
            m_playerController->reloadDataAtTimestamp(timestamp);
    };
    seams.reloadPlayerNewSettingsAtTimestamp = [this](int64_t timestamp) {
        // New settings are reloaded even during playback, unlike reloadPlayerAtTimestamp.
        if (m_playerController)
            m_playerController->reloadNewSettingsAtTimestamp(timestamp);
    };
}
