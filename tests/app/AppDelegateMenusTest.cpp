/*
 * Tests the delegate's menu-item validation and the actions behind Delete, Select All, zoom, play
 * and the transition menu. validateMenuItem is driven by bare QActions that carry a "selector"
 * property. The window's own actions, found by object name, are checked to follow changes in
 * selection, clipboard, command stacks, sheets and playback. Seams on the delegate replace
 * removal, play, pause and transition choice with recorders, so the tests can see which path an
 * action takes without running it.
 */
#include "app/QVDocumentSettings.h"
#include "model/QVTransition.h"
#include "tests/app/MenuTestSupport.h"

#include <QLineEdit>
#include <QMenu>

using namespace app_test;

namespace {
class MenusTest : public MenuFixture { };
} // namespace

namespace {

// An item that sends the action.
std::unique_ptr<QAction> item(const char* selector)
{
    // The action carries only a selector property, which is enough for validateMenuItem to decide
    // in these tests.
    auto action = std::make_unique<QAction>();
    action->setProperty("selector", QString::fromLatin1(selector));
    return action;
}

QAction* windowAction(QVMainWindow& window, const char* name)
{
    // EXPECT rather than ASSERT lets the function still return a pointer; the failure message
    // names the missing action.
    auto* action = window.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_TRUE(action) << name;
    return action;
}

} // namespace

TEST_F(MenusTest, MenuEnablingTable)
{
    auto video = movie(0, 0, 10, false, true);
    auto both = movie(0, 10, 10, true, true);
    auto words = text(1, 0, 5);
    auto motion = QVSlideMotion::initWithTimestamp(sec(1), sec(2), QSizeF(640, 360), video);
    ASSERT_EQ(video->addSlideMotion(motion), 0);
    bool playing = false;
    delegate->isPreviewPlaying = [&] { return playing; };

    // Each state sets up a selection or the clipboard before one item is checked, while NoProject
    // clears the project.
    enum State { Plain, Slide, BothStreams, Text, Motion, EmptyMotionList, FadeDataOnly, NoProject };
    struct Case {
        const char* selector;
        State state;
        bool enabled;
    };
    const Case cases[] = {
        { "exportMovie:", Plain, true },
        { "exportMovie:", NoProject, false },
        { "selectAll:", Plain, true },
        { "saveFrame:", NoProject, false },
        { "documentSettings:", Plain, true },
        { "documentSettings:", NoProject, false },
        { "copy:", Plain, false },
        { "copy:", Slide, true },
        { "cut:", Slide, true },
        { "delete:", Plain, false },
        { "removeMotion:", Slide, false },
        { "removeMotion:", Motion, true },
        { "removeMotion:", EmptyMotionList, false },
        { "removeAudioFade:", Motion, false },
        { "detachAudio:", Slide, false },
        { "detachAudio:", BothStreams, true },
        { "showColorPanel:", Slide, false },
        { "showColorPanel:", Text, true },
        { "paste:", Plain, false },
        { "paste:", FadeDataOnly, true }, // even with no slide to take them
        { "undo:", Plain, false },
        { "redo:", Plain, false },
        { "newDocumentAction:", NoProject, true },
    };
    // Kept so that every case after a NoProject case gets the project back.
    const auto projectWas = project();
    for (const Case& c : cases) {
        // The enum prints as its number, so FadeDataOnly appears as "in state 6".
        SCOPED_TRACE(std::string(c.selector) + " in state " + std::to_string(c.state));
        delegate->setProject(c.state == NoProject ? nullptr : projectWas);
        // Selection, motions and clipboard are reset on every pass so that no case inherits the
        // previous case's state.
        delegate->selectedSlideIdentifiers.clear();
        delegate->selectedMotionsIdentifiers.clear();
        QApplication::clipboard()->clear();
        switch (c.state) {
        case Slide:
            select({ video });
            break;
        case BothStreams:
            select({ video, both });
            break;
        case Text:
            select({ video, words });
            break;
        case Motion:
            select({ video });
            // The motion selection maps a slide to its motion identifiers; EmptyMotionList keeps
            // that key with no identifiers, and removeMotion stays disabled.
            delegate->selectedMotionsIdentifiers = { video, { motion->identifier() } };
            break;
        case EmptyMotionList:
            delegate->selectedMotionsIdentifiers = { video, {} };
            break;
        case FadeDataOnly:
            putOnClipboard(kQVFadePasteboardType, QByteArray("x"));
            break;
        default:
            break;
        }
        const auto action = item(c.selector);
        EXPECT_EQ(delegate->validateMenuItem(action.get()), c.enabled);
        // Whatever the item, nothing runs while the preview plays or editing is off.
        playing = true;
        EXPECT_FALSE(delegate->validateMenuItem(action.get()));
        playing = false;
        delegate->setEnabled(false);
        EXPECT_FALSE(delegate->validateMenuItem(action.get()));
        delegate->setEnabled(true);
    }
}

TEST_F(MenusTest, EveryItemIsDisabledWhileASheetOrTheWizardIsUp)
{
    text(0, 0, 5);
    const auto newItem = item("newDocumentAction:");
    const auto exportItem = item("exportMovie:");
    ASSERT_TRUE(delegate->validateMenuItem(exportItem.get()));

    window->show();
    QVDocumentSettings* sheet = QVDocumentSettings::shareDocumentSettings();
    // Opening the settings sheet over the shown window disables every item, the new-document item
    // included, until the sheet is cancelled.
    sheet->beginSheetForModalWindow(window.get(), [](bool) {});
    EXPECT_FALSE(delegate->validateMenuItem(newItem.get()));
    EXPECT_FALSE(delegate->validateMenuItem(exportItem.get()));
    EXPECT_FALSE(windowAction(*window, "actionExportMovie")->isEnabled()); // the window's own items follow
    sheet->cancelAction();
    // Re-enabling follows the sheet's closing through the event loop, hence settle() before the
    // checks.
    settle();
    EXPECT_TRUE(delegate->validateMenuItem(newItem.get()));
    EXPECT_TRUE(windowAction(*window, "actionExportMovie")->isEnabled());

    // The wizard blocks items the same way, and cancelling it re-enables them with no event
    // pumping.
    delegate->beginDocumentWizard();
    EXPECT_FALSE(delegate->validateMenuItem(newItem.get()));
    QVDocumentWizardCtrl::shareDocumentWizardCtrl()->cancelDocumentWizard();
    EXPECT_TRUE(delegate->validateMenuItem(newItem.get()));
}

TEST_F(MenusTest, ItemsFollowTheStateTheyDependOnShortcutsIncluded)
{
    auto slide = text(0, 0, 5);
    // Brings the window's actions into line with the empty selection, clipboard and stacks before
    // the first checks.
    delegate->updateMenuItems();
    QAction* copy = windowAction(*window, "actionCopy");
    QAction* paste = windowAction(*window, "actionPaste");
    QAction* undo = windowAction(*window, "actionUndo");
    EXPECT_FALSE(copy->isEnabled()); // a disabled action's shortcut does nothing
    EXPECT_FALSE(paste->isEnabled());
    EXPECT_FALSE(undo->isEnabled());

    select({ slide });
    // Emitting selectionChanged makes the window's actions follow the new selection.
    emit delegate->selectionChanged();
    EXPECT_TRUE(copy->isEnabled());
    delegate->copy();
    EXPECT_TRUE(paste->isEnabled()); // the clipboard announced its change
    delegate->pushCommandType(QVCommandTypeSelected, std::make_shared<QVUndoRedoContext>());
    EXPECT_TRUE(undo->isEnabled()); // so did the command stacks

    // A focused editor's own history keeps Undo enabled with the command stacks empty.
    QVCommandMgr::shareCommandMgr().reset();
    EXPECT_FALSE(undo->isEnabled());
    window->show();
    auto* field = new QLineEdit(window.get());
    field->show();
    // The line edit must be the focused widget of the active window for its own undo history to
    // count.
    QApplication::setActiveWindow(window.get());
    field->setFocus();
    settle();
    field->insert(QStringLiteral("typed"));
    ASSERT_TRUE(field->isUndoAvailable());
    EXPECT_TRUE(delegate->validateMenuItem(undo));
    EXPECT_TRUE(undo->isEnabled());
}

TEST_F(MenusTest, DeleteRemovesMotionsAndFadesAsTwoStepsElseSlidesAndBeepsWithNothingSelected)
{
    auto slide = movie(0, 0, 30);
    QStringList calls;
    delegate->seams.removeSlides = [&] { calls << "slides"; };
    delegate->seams.removeMotion = [&] { calls << "motions"; };
    delegate->seams.removeAudioFade = [&] { calls << "fades"; };

    // With nothing selected, no removal runs.
    delegate->deleteAction();
    EXPECT_TRUE(calls.isEmpty());

    select({ slide });
    delegate->selectedMotionsIdentifiers = { slide, { QStringLiteral("m") } };
    delegate->selectedFadesIdentifiers = { slide, { QStringLiteral("f") } };
    // With motions and fades selected, both are removed in that order and the slide itself stays.
    delegate->deleteAction();
    EXPECT_EQ(calls, (QStringList { "motions", "fades" }));

    calls.clear();
    delegate->selectedMotionsIdentifiers.clear();
    delegate->selectedFadesIdentifiers.clear();
    // Delete removes the slides only once no motion or fade is selected.
    delegate->deleteAction();
    EXPECT_EQ(calls, QStringList { "slides" });
}

TEST_F(MenusTest, SelectAllTakesEverySlideFromTheTopTrackAsOneSelectionStep)
{
    auto lower = text(1, 0, 5);
    auto first = text(0, 0, 5);
    auto second = text(0, 5, 5);
    delegate->selectedMotionsIdentifiers = { first, { QStringLiteral("m") } };
    const auto before = undoCount();
    delegate->selectAll();
    // Track 0's slides come first in order of their starts, then track 1's, even though lower was
    // made first.
    EXPECT_EQ(delegate->selectedSlideIdentifiers, idsOf(QVSlideList { first, second, lower }));
    EXPECT_TRUE(delegate->selectedMotionsIdentifiers.isEmpty());
    // One Selected command is pushed, and repeating Select All with the same result pushes none.
    EXPECT_EQ(undoCount(), before + 1);
    EXPECT_EQ(lastCommand()->commandType(), QVCommandTypeSelected);
    delegate->selectAll();
    EXPECT_EQ(undoCount(), before + 1); // nothing changed: no step
}

TEST_F(MenusTest, ZoomStepsAndThePlayButton)
{
    // The timeline holds the value in its own units: steps land within a hair.
    delegate->setZoomValue(0.5);
    // Each step is 0.05: 0.5 goes to 0.55, two steps down reach 0.45, and one step from 0.98 is
    // capped at 1.0.
    delegate->zoomIn();
    EXPECT_NEAR(delegate->zoomValue(), 0.55, 1e-3);
    delegate->zoomOut();
    delegate->zoomOut();
    EXPECT_NEAR(delegate->zoomValue(), 0.45, 1e-3);
    delegate->setZoomValue(0.98);
    delegate->zoomIn();
    EXPECT_NEAR(delegate->zoomValue(), 1.0, 1e-3);

    bool playing = false;
    int paused = 0;
    delegate->isPreviewPlaying = [&] { return playing; };
    delegate->seams.play = [&] { playing = true; };
    delegate->seams.pause = [&] {
        playing = false;
        ++paused;
    };
    // The button starts play when the preview is stopped; the play seam sets the flag that
    // isPreviewPlaying reports.
    delegate->playerBtnClk();
    EXPECT_TRUE(playing);
    EXPECT_TRUE(delegate->isPlayingState());
    EXPECT_FALSE(windowAction(*window, "actionNew")->isEnabled()); // menus are off while it plays
    delegate->stopPlayer();
    EXPECT_FALSE(playing);
    EXPECT_FALSE(delegate->isPlayingState());
    EXPECT_TRUE(windowAction(*window, "actionNew")->isEnabled());
    // A second stop with nothing playing does not call pause again.
    delegate->stopPlayer();
    EXPECT_EQ(paused, 1); // only a playing preview is paused
}

TEST_F(MenusTest, TheTransitionMenuListsEveryEffectTaggedInOrder)
{
    int chosen = -1;
    delegate->seams.transitionSelect = [&](int index) { chosen = index; };
    // Each transition gets one item in supportTransitions order, with its index as data;
    // triggering an item passes that index to the transitionSelect seam.
    delegate->loadTransitionMenu();
    const auto items = delegate->transitionMenu()->actions();
    ASSERT_EQ(items.size(), QVTransition::supportTransitions().size());
    EXPECT_EQ(items.first()->text(), QStringLiteral("Fade"));
    EXPECT_EQ(items.first()->data().toInt(), 0);
    EXPECT_EQ(items.last()->data().toInt(), items.size() - 1);
    items[3]->trigger();
    EXPECT_EQ(chosen, 3);
}
