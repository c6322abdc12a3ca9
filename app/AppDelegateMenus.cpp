// Menus and window controls: which actions may run now (recomputed whenever what they depend on
// changes, so a disabled action's shortcut does nothing too), Delete, Select All, zoom, the play
// button and the transition menu.

#include "app/AppDelegate.h"
#include "app/EventWatcherPrivate.h"
#include "app/QVCommandMgr.h"
#include "app/QVDocumentWizardCtrl.h"
#include "app/QVMainWindow.h"
#include "app/QVPasteboard.h"
#include "app/QVUndoRedoContext.h"
#include "app/TextEditorUndoPrivate.h"
#include "model/QVTransition.h"
#include "platform/foundation/NotificationCenter.h"
#include "ui_QVMainWindow.h"
#include "views/QVTimelineView.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace {
// Name of the action property that holds its selector string. Only actions carrying it are enabled
// or disabled by updateMenuItems.
const char* const kSelector = "selector";
} // namespace

void AppDelegate::connectMenuActions()
{
    auto& ui = m_window->ui();
    // The action each item sends; the enabling rules go by it.
    const std::pair<QAction*, const char*> selectors[] = {
        { ui.actionNew, "newDocumentAction:" },
        { ui.actionOpen, "openDocumentAction:" },
        { ui.actionSave, "saveDocumentAction:" },
        { ui.actionSaveAs, "saveDocumentAsAction:" },
        { ui.actionDocumentSettings, "documentSettings:" },
        { ui.actionExportMovie, "exportMovie:" },
        { ui.shareMenuItem, "sharingVideo:" },
        { ui.actionSaveFrame, "saveFrame:" },
        { ui.actionUndo, "undo:" },
        { ui.actionRedo, "redo:" },
        { ui.actionCut, "cut:" },
        { ui.actionCopy, "copy:" },
        { ui.actionPaste, "paste:" },
        { ui.actionDelete, "delete:" },
        { ui.actionSelectAll, "selectAll:" },
        { ui.removeTrkMenuItem, "removeTrack:" },
        { ui.actionZoomIn, "zoomIn:" },
        { ui.actionZoomOut, "zoomOut:" },
        { ui.actionAddPhotos, "addPhotos:" },
        { ui.actionAddMusic, "addMusic:" },
        { ui.actionAddMovies, "addMovies:" },
        { ui.actionHelp, "shareHelp:" },
    };
    // A selector already set on an action is kept; only actions without one get the selector from
    // this table.
    for (const auto& [action, selector] : selectors) {
        if (!action->property(kSelector).isValid())
            action->setProperty(kSelector, QString::fromLatin1(selector));
    }
    connect(ui.actionCut, &QAction::triggered, this, [this] { cut(); });
    connect(ui.actionCopy, &QAction::triggered, this, [this] { copy(); });
    connect(ui.actionPaste, &QAction::triggered, this, [this] { paste(); });
    connect(ui.actionDelete, &QAction::triggered, this, [this] { deleteAction(); });
    connect(ui.actionSelectAll, &QAction::triggered, this, [this] { selectAll(); });
    connect(ui.actionZoomIn, &QAction::triggered, this, [this] { zoomIn(); });
    connect(ui.actionZoomOut, &QAction::triggered, this, [this] { zoomOut(); });
    connect(ui.actionDocumentSettings, &QAction::triggered, this, [this] { documentSettings(); });
    connect(ui.actionSaveFrame, &QAction::triggered, this, [this] { saveFrame(); });
    // The play button is the player's (playControlAction).

    // Everything the rules read announces its changes here.
    const auto update = [this] { updateMenuItems(); };
    // Only the menus that exist when this runs are connected.
    for (QMenu* menu : m_window->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, update);
    connect(this, &AppDelegate::projectReloaded, this, update);
    connect(this, &AppDelegate::selectionChanged, this, update);
    connect(this, &AppDelegate::enabledChanged, this, update);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, update);
    // Sheets coming and going block and unblock the window.
    m_window->installEventFilter(
        new EventWatcher(this, { QEvent::WindowBlocked, QEvent::WindowUnblocked }, update));
    // The observer's token is kept in m_commandsToken; command history changes re-run the rules.
    m_commandsToken = mv::NotificationCenter::defaultCenter().addObserver(
        kQVCommandMgrDidChangeNotification, [this](const mv::Notification&) { updateMenuItems(); });
    // Undo and Redo follow a focused text editor's own history.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        disconnect(m_focusConnection);
        if (auto* line = qobject_cast<QLineEdit*>(now))
            m_focusConnection = connect(line, &QLineEdit::textChanged, this, [this] { updateMenuItems(); });
        else if (auto* text = qobject_cast<QTextEdit*>(now))
            m_focusConnection = connect(
                text->document(), &QTextDocument::contentsChanged, this, [this] { updateMenuItems(); });
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(now))
            m_focusConnection = connect(
                plain->document(), &QTextDocument::contentsChanged, this, [this] { updateMenuItems(); });
        // Focus also moves while a widget is being destroyed (a closing dialog): walking the
        // window's children then would meet it half gone.
        QMetaObject::invokeMethod(this, [this] { updateMenuItems(); }, Qt::QueuedConnection);
    });
    enablePlayingState(false);
    updateMenuItems();
}

bool AppDelegate::validateMenuItem(const QAction* item) const
{
    // These blocks come first and disable every action: a disabled controller, preview playback,
    // an attached sheet or a visible document wizard.
    if (!item || !m_enabled)
        return false;
    if (isPreviewPlaying && isPreviewPlaying())
        return false;
    if (m_window->hasAttachedSheet())
        return false;
    if (QVDocumentWizardCtrl::shareDocumentWizardCtrl()->isVisible())
        return false;

    const QString selector = item->property(kSelector).toString();
    const int64_t length = m_project ? m_project->length() : 0;
    const auto selectedSlides = [this] {
        return m_project ? m_project->slidesWithIdentifiers(selectedSlideIdentifiers) : QVSlideList();
    };
    // Export, share, Save Frame and Select All need a project length above 0; no project counts as
    // 0.
    if (selector == QLatin1String("exportMovie:") || selector == QLatin1String("sharingVideo:")
        || selector == QLatin1String("saveFrame:") || selector == QLatin1String("selectAll:"))
        return length > 0;
    if (selector == QLatin1String("documentSettings:") || selector == QLatin1String("saveDocumentAction:")
        || selector == QLatin1String("saveDocumentAsAction:"))
        return m_project != nullptr;
    if (selector == QLatin1String("delete:") || selector == QLatin1String("copy:")
        || selector == QLatin1String("cut:"))
        return !selectedSlideIdentifiers.isEmpty();
    if (selector == QLatin1String("removeMotion:"))
        return selectedMotionsIdentifiers.slide && !selectedMotionsIdentifiers.identifiers.isEmpty();
    if (selector == QLatin1String("removeAudioFade:"))
        return selectedFadesIdentifiers.slide && !selectedFadesIdentifiers.identifiers.isEmpty();
    if (selector == QLatin1String("detachAudio:")) {
        const auto slides = selectedSlides();
        return std::any_of(slides.begin(), slides.end(),
            [](const auto& slide) { return slide->videoIsExist() && slide->audioIsExist(); });
    }
    if (selector == QLatin1String("undo:") || selector == QLatin1String("redo:")) {
        const bool redo = selector == QLatin1String("redo:");
        const QWidget* focus = QApplication::focusWidget();
        // A focused text editor that can replay its own history enables Undo or Redo even when the
        // command manager cannot.
        if (text_editor_undo::isTextEditor(focus) && text_editor_undo::canReplay(focus, redo))
            return true;
        auto& commands = QVCommandMgr::shareCommandMgr();
        return redo ? commands.canRedo() : commands.canUndo();
    }
    if (selector == QLatin1String("paste:")) {
        // Paste is allowed for a clipboard image or styled text, or when any of the private types
        // is present.
        if (QVPasteboard::canReadImageOrStyledText(QApplication::clipboard()->mimeData()))
            return true;
        const QStringList types = QVPasteboard::privateTypes();
        return std::any_of(
            types.begin(), types.end(), [](const QString& type) { return QVPasteboard::hasType(type); });
    }
    if (selector == QLatin1String("showColorPanel:")) {
        const auto slides = selectedSlides();
        return std::any_of(
            slides.begin(), slides.end(), [](const auto& slide) { return slide->isTextSlide(); });
    }
    // Any other selector is enabled: new, open, zoom, the add actions, help, removeTrack: and
    // transitionSelect:.
    return true;
}

void AppDelegate::updateMenuItems()
{
    // Walks every action under the window, menus included.
    for (QAction* action : m_window->findChildren<QAction*>()) {
        if (action->property(kSelector).isValid())
            action->setEnabled(validateMenuItem(action));
    }
}

// --- Delete and Select All --------------------------------------------------------------------------

void AppDelegate::deleteAction()
{
    stopPlayer();
    // A selection with no slides beeps, even if motions or fades are selected.
    if (selectedSlideIdentifiers.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Selected motions and fades take precedence: slides are not removed in that case. `fades` is
    // read before removeMotion runs, so any change it makes to the fades selection does not affect
    // this choice.
    if (!selectedMotionsIdentifiers.isEmpty() || !selectedFadesIdentifiers.isEmpty()) {
        // Both can go, each its own undo step.
        const bool fades = !selectedFadesIdentifiers.isEmpty();
        if (!selectedMotionsIdentifiers.isEmpty() && seams.removeMotion)
            seams.removeMotion();
        if (fades && seams.removeAudioFade)
            seams.removeAudioFade();
        return;
    }
    if (seams.removeSlides)
        seams.removeSlides();
}

void AppDelegate::selectAll()
{
    if (!m_project)
        return;
    // The old selection is captured before the change and pushed afterwards, so Select All can be
    // undone.
    const auto context = contextWithOldSelection();
    QStringList all;
    // Identifiers are collected track by track in track order. Motion and fade selections are
    // cleared.
    for (const auto& track : m_project->currentTracks())
        all += track->slidesIdentifiers();
    selectedSlideIdentifiers = all;
    selectedMotionsIdentifiers.clear();
    selectedFadesIdentifiers.clear();
    emit projectReloaded();
    updateTabviewControlsOnSelectedChanged();
    pushSelectionCommand(context);
}

// --- Zoom ----------------------------------------------------------------------------------------------

double AppDelegate::zoomValue() const
{
    return m_timelineView->zoomValue();
}

void AppDelegate::setZoomValue(double value)
{
    m_timelineView->setZoomValue(value); // the timeline keeps it within its range
}

void AppDelegate::zoomIn()
{
    // Steps of 0.05: 0.50 becomes 0.55 here and 0.45 in zoomOut.
    setZoomValue(zoomValue() + 0.05);
}

void AppDelegate::zoomOut()
{
    setZoomValue(zoomValue() - 0.05);
}

// --- Player button -----------------------------------------------------------------------------------

void AppDelegate::playerBtnClk()
{
    playControlAction();
    // Menus are recomputed because preview playback disables every action.
    updateMenuItems();
}

// --- Transition menu --------------------------------------------------------------------------------

void AppDelegate::loadTransitionMenu()
{
    QMenu* menu = transitionMenu();
    // The menu is emptied and rebuilt from the list of supported transitions.
    menu->clear();
    const QStringList names = QVTransition::supportTransitions();
    for (int index = 0; index < names.size(); ++index) {
        // Names with no effect are skipped, but the index still counts them. The tag follows the
        // name list, not the item's position: if the second name is skipped, the second item
        // carries tag 2.
        const auto effect = QVTransition::transitionWithName(names[index]);
        if (!effect)
            continue;
        QAction* item = menu->addAction(QIcon(QPixmap::fromImage(effect->face())), effect->name());
        item->setData(index); // the tag
        item->setProperty(kSelector, QStringLiteral("transitionSelect:"));
        connect(item, &QAction::triggered, this, [this, index] {
            if (seams.transitionSelect)
                seams.transitionSelect(index);
        });
    }
    // Newly added items get their enabled state right away.
    updateMenuItems();
}
