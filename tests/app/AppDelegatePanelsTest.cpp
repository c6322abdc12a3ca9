/*
 * Tests how the app delegate's inspector panels behave. The text, audio, motion and annotations
 * controllers are built only when their tab is first chosen, while the image panel is there from
 * launch. Panels receive the selection in project order. One panel gesture becomes one undo
 * command, and a press alone records nothing. The shared colour and font panels apply picks to the
 * selected text slides. The panels' buttons and lists reach the controller. The fixture launches
 * the app, adds text slides through `addText`, and uses `onlySlideContext` to pull the single
 * slide context out of a command so tests can check old and new values.
 */
#include "app/QVUndoRedoContext.h"
#include "model/QVAnnotationAttribute.h"
#include "model/QVTrack.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/FontPanel.h"
#include "tests/app/AppTestSupport.h"
#include "views/QVAudioViewCtrl.h"
#include "views/QVMotionViewCtrl.h"
#include "views/QVSlider.h"
#include "views/QVTextField.h"
#include "views/QVTextViewCtrl.h"
#include "views/QVVideoViewCtrl.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

using namespace app_test;

namespace {

// `SetUp` launches the app after the base setup. `TearDown` clears the targets of the shared
// colour and font panels before the base teardown. Those panels are returned by reference from
// shared accessors and persist from test to test, so a target left set here could still receive
// picks in a later test.
class PanelsFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        launch();
    }
    void TearDown() override
    {
        mv::ColorPanel::sharedColorPanel().setTarget(nullptr);
        mv::FontPanel::sharedFontPanel().setTarget(nullptr);
        AppFixture::TearDown();
    }
    // A text slide in that font, placed after what the first track holds, and selected.
    std::shared_ptr<QVSlide> addText(const QFont& font, bool select = true)
    {
        auto text = QVTextAttribute::init();
        text->setFont(font);
        auto slide = QVSlide::initWithText(text);
        auto track = delegate->project()->trackAtIndex(0);
        // The timestamp is set to the track's current length, so each new slide starts where the
        // track ends. For example, a track that ends at 5 s gets the new slide at 5 s.
        slide->setTimestamp(track->length());
        track->addSlidesObject(slide);
        // The identifier is appended rather than assigned, so two `addText` calls leave both
        // slides selected, which the bold test relies on.
        if (select)
            delegate->selectedSlideIdentifiers.append(slide->identifier());
        // The panels are refreshed even when the slide is not selected, so they see the project as
        // it now stands.
        delegate->updateTabviewControlsOnSelectedChanged();
        return slide;
    }
    static QVCommandMgr& commands() { return QVCommandMgr::shareCommandMgr(); }
    // Returns null unless the command touches exactly one track and exactly one slide in it. A
    // null result makes the callers' `ASSERT_TRUE` fail instead of reading the wrong context.
    static std::shared_ptr<QVUndoRedoSlideContext> onlySlideContext(const QVCommand& command)
    {
        const auto& tracks = command.context()->contextOfTracks();
        if (tracks.size() != 1 || tracks.first()->contextOfSlides().size() != 1)
            return nullptr;
        return tracks.first()->contextOfSlides().first();
    }
};

// Only the image panel is parented in tab 0 at launch, and the text controller is absent until its
// segment is clicked. A second click reuses the same controller rather than building another.
TEST_F(PanelsFixture, TheImagePanelIsInItsTabAtLaunchAndTheOthersLoadOnceWhenChosen)
{
    ASSERT_TRUE(delegate->videoViewCtrl());
    EXPECT_EQ(delegate->videoViewCtrl()->parentWidget(), delegate->tabView()->widget(0));
    EXPECT_FALSE(delegate->textViewCtrl());
    auto* segment = window->findChild<QToolButton*>("segmentText");
    ASSERT_TRUE(segment);
    segment->click();
    QVTextViewCtrl* text = delegate->textViewCtrl();
    ASSERT_TRUE(text);
    EXPECT_EQ(delegate->tabView()->currentIndex(), 2);
    segment->click();
    EXPECT_EQ(delegate->textViewCtrl(), text);
    // Visits tabs 1 to 4 in order, which creates every remaining controller and leaves tab 4
    // current.
    for (int segment = 1; segment <= 4; ++segment)
        delegate->selectTabview(segment);
    EXPECT_TRUE(delegate->audioViewCtrl() && delegate->motionViewCtrl() && delegate->annotationsViewCtrl());
    EXPECT_EQ(delegate->tabView()->currentIndex(), 4);
}

// The text slide is added on track 0, then a new track is inserted at index 0, which pushes that
// slide to track 1. The selection lists the lower slide first, yet the panels are expected to
// receive the upper one first, following track order.
TEST_F(PanelsFixture, PanelsGetTheSelectionInProjectOrder)
{
    auto lower = addText(QVTextAttribute::defaultFont(), false);
    delegate->project()->insertObjectInTracksAtIndex(QVTrack::init(), 0);
    auto upper = QVSlide::initWithAnnotations(QVAnnotationAttribute::ellipseAnnotationWithRect({ 0, 0, 10, 10 }));
    delegate->project()->trackAtIndex(0)->addSlidesObject(upper);
    // The audio and motion tabs are opened first so their controllers exist when the selection
    // update reaches them.
    delegate->selectTabview(1);
    delegate->selectTabview(3);
    delegate->selectedSlideIdentifiers = { lower->identifier(), upper->identifier() };
    delegate->updateTabviewControlsOnSelectedChanged();
    EXPECT_EQ(delegate->videoViewCtrl()->imageAttributes(),
        QList<std::shared_ptr<QVImageAttribute>>({ upper->imageAttributes(), lower->imageAttributes() }));
    EXPECT_EQ(delegate->audioViewCtrl()->firstSlide(), upper);
    EXPECT_EQ(delegate->motionViewCtrl()->slide(), upper);
}

TEST_F(PanelsFixture, APanelGestureIsOneSlidePropertiesCommandAndAPressAloneRecordsNothing)
{
    auto slide = addText(QVTextAttribute::defaultFont());
    const double opacityBefore = slide->imageAttributes()->opacity();
    auto* panel = delegate->videoViewCtrl();
    auto* field = panel->findChild<QVTextField*>("opacityField");
    ASSERT_TRUE(field);

    // A press that changes nothing announces a change that never comes: nothing is recorded,
    // twice over.
    panel->attributeWillChanged();
    // A second will-change announcement with still no write must not leave a command behind
    // either.
    panel->attributeWillChanged();
    EXPECT_EQ(commands().undoCount(), 0);

    field->selectAll();
    // The typed 40 is expected to arrive as opacity 0.4 in the recorded command below.
    QTest::keyClicks(field, "40");
    QTest::keyClick(field, Qt::Key_Return);
    // The gesture's command stays open for later writes of the same gesture until the next one.
    EXPECT_TRUE(commands().canUndo());
    // `settleGesture` closes the open gesture, after which exactly one command is counted.
    commands().settleGesture();
    ASSERT_EQ(commands().undoCount(), 1);
    const auto command = commands().lastCommand();
    EXPECT_EQ(command->commandType(), QVCommandTypeSlidePropertiesChanged);
    EXPECT_TRUE(command->context()->validate());
    const auto slideContext = onlySlideContext(*command);
    ASSERT_TRUE(slideContext);
    EXPECT_EQ(slideContext->targetSlide(), slide);
    EXPECT_DOUBLE_EQ(slideContext->slideOld->imageAttributes()->opacity(), opacityBefore);
    EXPECT_DOUBLE_EQ(slideContext->slideNew->imageAttributes()->opacity(), 0.4);
    EXPECT_TRUE(delegate->project()->needSaved());

    // The next gesture is the next command.
    QTest::keyClick(panel->findChild<QVSlider*>("opacitySlider"), Qt::Key_Right);
    commands().settleGesture();
    EXPECT_EQ(commands().undoCount(), 2);
    EXPECT_DOUBLE_EQ(onlySlideContext(*commands().lastCommand())->slideNew->imageAttributes()->opacity(), 0.41);
}

// Showing the colour panel records nothing by itself. The five picks merge into one `ChangeColor`
// command whose old colour is the one from before the first pick and whose new colour is the last
// pick, yellow.
TEST_F(PanelsFixture, FivePicksAfterShowingTheColourPanelAreOneCommand)
{
    auto slide = addText(QVTextAttribute::defaultFont());
    const QColor before = slide->text()->fontColor();
    delegate->showColorPanel();
    EXPECT_TRUE(delegate->fontColorPanel());
    EXPECT_EQ(commands().undoCount(), 0); // nothing picked yet
    auto& panel = mv::ColorPanel::sharedColorPanel();
    for (const Qt::GlobalColor color : { Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::yellow })
        panel.pickColor(color);
    // Colours are compared through `rgb()`, the packed ARGB value, so two colours with equal
    // channels match even if they are held in different colour specs.
    EXPECT_EQ(slide->text()->fontColor().rgb(), QColor(Qt::yellow).rgb());
    commands().settleGesture();
    ASSERT_EQ(commands().undoCount(), 1);
    const auto command = commands().lastCommand();
    EXPECT_EQ(command->commandType(), QVCommandTypeChangeColor);
    const auto slideContext = onlySlideContext(*command);
    ASSERT_TRUE(slideContext);
    EXPECT_EQ(slideContext->slideOld->text()->fontColor().rgb(), before.rgb());
    EXPECT_EQ(slideContext->slideNew->text()->fontColor().rgb(), QColor(Qt::yellow).rgb());
    EXPECT_TRUE(delegate->project()->needSaved());
}

// With only a shape selected, a colour pick finds no text and records nothing. Later, with text
// selected, a will-change notification from the image panel drops the font colour panel, so the
// next pick leaves the text unchanged.
TEST_F(PanelsFixture, APickWithoutATextSlideOrAfterAPanelChangeReachesNoText)
{
    auto text = addText(QVTextAttribute::defaultFont(), false);
    auto shape = QVSlide::initWithAnnotations(QVAnnotationAttribute::ellipseAnnotationWithRect({ 0, 0, 10, 10 }));
    delegate->project()->trackAtIndex(0)->addSlidesObject(shape);
    delegate->selectedSlideIdentifiers = { shape->identifier() };
    delegate->updateTabviewControlsOnSelectedChanged();
    delegate->showColorPanel();
    mv::ColorPanel::sharedColorPanel().pickColor(Qt::red);
    EXPECT_EQ(commands().undoCount(), 0);

    delegate->selectedSlideIdentifiers = { text->identifier() };
    delegate->updateTabviewControlsOnSelectedChanged();
    delegate->showColorPanel();
    // The notification is posted with the image panel's notification object as sender. That is
    // what detaches the font colour panel, as the next check shows.
    mv::NotificationCenter::defaultCenter().post(
        QVAttributeWillChangedNotification, delegate->videoViewCtrl()->notificationObject());
    EXPECT_FALSE(delegate->fontColorPanel());
    const QColor before = text->text()->fontColor();
    mv::ColorPanel::sharedColorPanel().pickColor(Qt::red);
    EXPECT_EQ(text->text()->fontColor(), before);
    EXPECT_EQ(commands().undoCount(), 0);
}

// Two selected text slides in different families and sizes each become bold in their own family.
// Together the change is one `ChangeFont` command.
TEST_F(PanelsFixture, BoldFromTheFontPanelMakesEachTextBoldInItsOwnFamilyAsOneCommand)
{
    auto sans = addText(QFont("DejaVu Sans", 20));
    auto serif = addText(QFont("DejaVu Serif", 30));
    delegate->showFontPanel();
    auto& fonts = mv::FontPanel::sharedFontPanel();
    fonts.changeBold(true);
    EXPECT_EQ(sans->text()->font().family(), "DejaVu Sans");
    EXPECT_EQ(serif->text()->font().family(), "DejaVu Serif");
    EXPECT_TRUE(sans->text()->font().bold());
    EXPECT_TRUE(serif->text()->font().bold());
    ASSERT_EQ(commands().undoCount(), 1);
    EXPECT_EQ(commands().lastCommand()->commandType(), QVCommandTypeChangeFont);
    // Bold again changes nothing: nothing more is recorded.
    fonts.changeBold(true);
    EXPECT_EQ(commands().undoCount(), 1);
}

} // namespace

// Exercises the panels' buttons and lists end to end. Add Text and Remove Text on the text tab,
// and Add Motion, the motion list selection, Remove Motions and undo on the motion tab.
TEST_F(PanelsFixture, ThePanelsButtonsAndListsReachTheController)
{
    // Text panel: Add Text places a text slide at the cursor, Remove Text takes the selected one.
    delegate->selectTabview(2);
    auto* addText = delegate->textViewCtrl()->findChild<QPushButton*>("addTextButton");
    auto* removeText = delegate->textViewCtrl()->findChild<QPushButton*>("removeTextButton");
    ASSERT_TRUE(addText && removeText);
    addText->click();
    // The new slide is found through the selection, so this also checks that Add Text selects what
    // it adds.
    const auto added = delegate->project()->slidesWithIdentifiers(delegate->selectedSlideIdentifiers);
    ASSERT_EQ(added.size(), 1);
    const auto slide = added.first();
    EXPECT_TRUE(slide->isTextSlide());
    EXPECT_TRUE(delegate->project()->trackWithSlide(slide.get()));

    // Motion panel: Add Motion ends a motion at the cursor inside the slide; the list's choice
    // is what Remove takes.
    delegate->project()->setTimestampOfCursor(slide->timestamp() + slide->duration() / 2);
    delegate->selectTabview(3);
    auto* addMotion = delegate->motionViewCtrl()->findChild<QPushButton*>("addMotionButton");
    auto* removeMotions = delegate->motionViewCtrl()->findChild<QPushButton*>("removeMotionsButton");
    ASSERT_TRUE(addMotion && removeMotions);
    ASSERT_EQ(delegate->motionViewCtrl()->slide(), slide);
    addMotion->click();
    ASSERT_EQ(slide->motions().size(), 1);
    const QString motion = slide->motions().first()->identifier();
    auto* list = delegate->motionViewCtrl()->findChild<QTableWidget*>("motionTable");
    ASSERT_TRUE(list);
    // The table and the delegate's selected motions are kept in step. Clearing the table empties
    // the delegate's list, and selecting row 0 puts that motion's identifier in it.
    list->clearSelection();
    EXPECT_TRUE(delegate->selectedMotionsIdentifiers.isEmpty());
    list->selectRow(0);
    EXPECT_EQ(delegate->selectedMotionsIdentifiers.identifiers, QStringList { motion });
    removeMotions->click();
    EXPECT_TRUE(slide->motions().isEmpty());
    // Undo brings the motion back with the same identifier it had before removal.
    delegate->undo();
    ASSERT_EQ(slide->motions().size(), 1);
    EXPECT_EQ(slide->motions().first()->identifier(), motion);

    // The text slide is still selected from Add Text, so Remove Text on its tab takes it out of
    // every track.
    delegate->selectTabview(2);
    removeText->click();
    EXPECT_FALSE(delegate->project()->trackWithSlide(slide.get()));
}
