// Edits recorded by the controller and their undo and redo: the panel requests, the edit
// actions, the attribute changes, and one fixture for each way replay used to go wrong.

#include "tests/app/EditTestSupport.h"

#include "model/QVTransition.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace app_test;

// Drives the delegate's editing entry points (panel requests, edit actions, attribute
// notifications and menu undo/redo) against a fixture project, and checks both each edit and its
// replay. Most tests capture dump() before an edit, perform the edit through the delegate, and
// assert the model and the selections. They then call check(), which undoes back to the captured
// text and redoes forward to the text after the edit. Counts from commands() show whether anything
// was recorded, so a refused request is expected to leave undoCount unchanged. Table tests reset
// the fixture for each row by calling TearDown then SetUp. SharedStartTest builds two slides
// starting together on one track to check that replay keeps their list order.
class EditTest : public EditFixture {
protected:
    // After an edit: undo gives the project from before back, redo the one after.
    void check(const QString& before)
    {
        // Captured first, because check runs right after the edit and the redo must land exactly
        // on this text again.
        const QString after = dump();
        delegate->undo();
        // Compared as std::string so gtest can print both dumps when they differ.
        EXPECT_EQ(dump().toStdString(), before.toStdString());
        delegate->redo();
        EXPECT_EQ(dump().toStdString(), after.toStdString());
    }
};

// --- Panel requests ---------------------------------------------------------------------------------

TEST_F(EditTest, ATextSlideIsCentredNearTheBottomAndUndoRemovesIt)
{
    // With the cursor at 3 s, the new text slide is expected to start there and to last 7 s.
    project().setTimestampOfCursor(3 * kSecond);
    const QString before = dump();
    // The new slide becomes the only selection, which is how the test finds it.
    delegate->textViewCtrlAddTextSlide();
    ASSERT_EQ(delegate->selectedSlideIdentifiers.size(), 1);
    const auto slide = project().slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    ASSERT_TRUE(slide && slide->isTextSlide());
    // The size comes from a 108-pixel height through sizeFromHeight, so the expectation goes
    // through the same function rather than a fixed number.
    EXPECT_DOUBLE_EQ(slide->text()->fontSize(), QVTextAttribute::sizeFromHeight(108.0));
    const QSizeF size = slide->text()->size();
    // Centred on a 1920-wide frame: a 400-wide text box would give x = (1920 − 400) × 0.5 = 760.
    EXPECT_DOUBLE_EQ(slide->imageAttributes()->x(), (1920 - size.width()) * 0.5);
    EXPECT_DOUBLE_EQ(slide->imageAttributes()->y(), 54.0);
    EXPECT_EQ(slide->timestamp(), 3 * kSecond);
    EXPECT_EQ(slide->duration(), 7 * kSecond);
    // The add marks the project unsaved before its replay is checked.
    EXPECT_TRUE(project().needSaved());
    check(before);
}

TEST_F(EditTest, ASlideThatDoesNotFitGoesOnANewFirstTrackThatUndoTakesAway)
{
    // A 10 s photo from 0 on track 0 covers the 2 s cursor, so the 7 s text slide cannot go on
    // that track.
    put(QStringLiteral("PHOTO"), 0, 0, 10 * kSecond);
    project().setTimestampOfCursor(2 * kSecond);
    const QString before = dump();
    delegate->textViewCtrlAddTextSlide();
    // The text slide lands on a new track at index 0, above the photo's track, making two tracks.
    ASSERT_EQ(project().countOfTracks(), 2);
    EXPECT_TRUE(project().currentTrackAtIndex(0)->slideWithIdentifier(delegate->selectedSlideIdentifiers.first()));
    // Undo removes the new track as well as the slide: the count returns to one and the dump
    // matches.
    delegate->undo();
    EXPECT_EQ(project().countOfTracks(), 1);
    EXPECT_EQ(dump(), before);
    delegate->redo();
    EXPECT_EQ(project().countOfTracks(), 2);
}

TEST_F(EditTest, RemovingTextSlidesKeepsSelectedPhotosAndUndoRestoresTheSelection)
{
    // The photo is on track 1 from 0 to 5 s, leaving track 0 free for the text slide added next.
    const auto photo = put(QStringLiteral("PHOTO"), 1, 0, 5 * kSecond);
    delegate->textViewCtrlAddTextSlide();
    const QString text = delegate->selectedSlideIdentifiers.first();
    // Both kinds are selected, photo first, so the test can see the removal filter by kind and the
    // undo restore the order.
    delegate->selectedSlideIdentifiers = { photo->identifier(), text };
    const QString before = dump();
    delegate->textViewCtrlRemoveSelectedTextSlide();
    EXPECT_FALSE(project().slideWithIdentifier(text));
    // Only text slides go; the photo stays as the sole selection.
    EXPECT_EQ(delegate->selectedSlideIdentifiers, QStringList { photo->identifier() });
    delegate->undo();
    EXPECT_EQ(dump(), before);
    // The selection comes back with its order as it was before the removal.
    EXPECT_EQ(delegate->selectedSlideIdentifiers, (QStringList { photo->identifier(), text }));
}

TEST_F(EditTest, AnAnnotationOfEachTypeIsDrawnAndAnUnknownTypeMakesNothing)
{
    // The user completes each drawing at once.
    delegate->startEditAnnotions = [](const auto&, std::function<void(bool)> done) { done(false); };
    // Types 0 to 4 each record one command and leave the delegate enabled, because the stub
    // completes the drawing before the add returns.
    for (int type : { 0, 1, 2, 3, 4 }) {
        SCOPED_TRACE(type);
        const qsizetype before = commands().undoCount();
        delegate->annotationsViewCtrlAdd(type);
        EXPECT_EQ(commands().undoCount(), before + 1);
        EXPECT_TRUE(delegate->enabled());
    }
    const qsizetype before = commands().undoCount();
    // Type 5 is outside the handled types, so nothing is recorded.
    delegate->annotationsViewCtrlAdd(5);
    EXPECT_EQ(commands().undoCount(), before);
}

TEST_F(EditTest, CancellingADrawingRemovesTheSlideItMadeNotWhateverIsSelected)
{
    // The photo sits at 20–25 s, away from the cursor, so it takes no part in the drawing.
    const auto photo = put(QStringLiteral("PHOTO"), 0, 20 * kSecond, 5 * kSecond);
    std::function<void(bool)> finish;
    // The completion is stored instead of called, which leaves the drawing open.
    delegate->startEditAnnotions = [&finish](const auto&, std::function<void(bool)> done) { finish = done; };
    delegate->annotationsViewCtrlAdd(3);
    ASSERT_TRUE(finish);
    // While a drawing is open, the delegate and its record button are disabled.
    EXPECT_FALSE(delegate->enabled());
    EXPECT_FALSE(delegate->recordBtn()->isEnabled());
    // The drawn slide is read now, before the selection is overwritten below.
    const QString drawn = delegate->selectedSlideIdentifiers.first();
    // The user clicks the photo on the timeline while drawing.
    delegate->selectedSlideIdentifiers = { photo->identifier() };
    // Cancelling answers the stored completion with true, as the drawing view would.
    delegate->cancelEditAnnotation = [&finish] { finish(true); };
    // The removal must target the slide made when the drawing began, not the current selection, so
    // the photo survives.
    delegate->annotationsViewCtrlRemove();
    EXPECT_FALSE(project().slideWithIdentifier(drawn));
    EXPECT_TRUE(project().slideWithIdentifier(photo->identifier()));
    EXPECT_TRUE(delegate->enabled());
    EXPECT_TRUE(delegate->recordBtn()->isEnabled());
    EXPECT_EQ(commands().undoCount(), 2); // the add and the delete
    // Undoing the delete brings the drawn slide back beside the untouched photo.
    delegate->undo();
    EXPECT_TRUE(project().slideWithIdentifier(drawn));
    EXPECT_TRUE(project().slideWithIdentifier(photo->identifier()));
}

// The guards of the motion add: the slide runs from 10 s to 20 s.
TEST_F(EditTest, MotionAddGuardTable)
{
    // One row per guard: the slide's content, the cursor, the expected return code and, for code
    // 0, the expected start and length of the new motion.
    struct Case {
        const char* name;
        bool picture;
        int64_t earlierMotionEnd; // 0: none
        int64_t cursor;
        int code;
        int64_t start, length;
    };
    // Worked rows: a cursor at 20 s gives 18 s to 20 s, 2 s long; with an earlier motion ending at
    // 14 s and the cursor at 15 s, the new one starts 1 µs after that end and runs to the cursor,
    // 1 s − 1 µs long.
    const Case cases[] = {
        { "no picture", false, 0, 15 * kSecond, 3, 0, 0 },
        { "0.4 s after the start", true, 0, 10'400'000, 2, 0, 0 },
        { "after the end", true, 0, 20 * kSecond + 1, 2, 0, 0 },
        { "exactly 0.5 s after the start", true, 0, 10'500'000, 0, 10 * kSecond, 500'000 },
        { "exactly at the end", true, 0, 20 * kSecond, 0, 18 * kSecond, 2 * kSecond },
        { "an earlier motion ends 1 s before", true, 14 * kSecond, 15 * kSecond, 0, 14 * kSecond + 1, kSecond - 1 },
        { "an earlier motion ends 0.3 s before", true, 14'700'000, 15 * kSecond, 1, 0, 0 },
        { "on an earlier motion's end", true, 15 * kSecond, 15 * kSecond, 1, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp give each row a fresh fixture, so no row sees commands or slides
        // from the one before.
        TearDown();
        SetUp();
        // The no-picture row uses a sound resource to reach the guard for a slide without a
        // picture.
        const auto slide = put(c.picture ? QStringLiteral("PHOTO") : QStringLiteral("SONG"), 0, 10 * kSecond, 10 * kSecond);
        if (c.earlierMotionEnd) {
            // The earlier motion is 1 s long and ends at earlierMotionEnd; 14 s gives 13 s to 14
            // s.
            auto earlier = QVSlideMotion::initWithTimestamp(
                c.earlierMotionEnd - kSecond, kSecond, slide->imageAttributes()->oriSize(), slide);
            // It is added on the slide directly, not through the delegate, so no command is pushed
            // for it.
            ASSERT_EQ(slide->addSlideMotion(earlier), 0);
        }
        const qsizetype motions = slide->countOfMotions();
        project().setTimestampOfCursor(c.cursor);
        const QString before = dump();
        EXPECT_EQ(delegate->motionViewCtrlAddMotion(slide), c.code);
        // A refused add must change neither the slide's motions nor the command stack.
        if (c.code != 0) {
            EXPECT_EQ(slide->countOfMotions(), motions);
            EXPECT_EQ(commands().undoCount(), 0);
            continue;
        }
        // The new motion is found through the motion selection that the add sets.
        const auto added = slide->motionsWithIdentifiers(delegate->selectedMotionsIdentifiers.identifiers);
        ASSERT_EQ(added.size(), 1);
        EXPECT_EQ(added.first()->timestamp(), c.start);
        EXPECT_EQ(added.first()->duration(), c.length);
        check(before);
    }
}

// The codes of the fade add: the slide runs from 10 s to 20 s.
TEST_F(EditTest, FadeAddCodes)
{
    struct Case {
        const char* name;
        const char* resource;
        int64_t cursor;
        int code;
    };
    // Expected codes: 3 for a resource without sound, 2 for a cursor outside the slide, 1 inside
    // but too near the start, 0 when the fade is added.
    const Case cases[] = {
        { "no sound", "PHOTO", 15 * kSecond, 3 },
        { "before the start", "SONG", 10 * kSecond - 1, 2 },
        { "after the end", "SONG", 20 * kSecond + 1, 2 },
        { "0.3 s after the start: no room, not outside", "SONG", 10'300'000, 1 },
        { "inside", "SONG", 15 * kSecond, 0 },
        { "at the end", "MOVIE", 20 * kSecond, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const auto slide = put(QString::fromLatin1(c.resource), 0, 10 * kSecond, 10 * kSecond);
        project().setTimestampOfCursor(c.cursor);
        const QString before = dump();
        // The second argument is the fade volume, read back below as 0.5.
        EXPECT_EQ(delegate->audioViewCtrl(slide, 0.5), c.code);
        if (c.code != 0) {
            EXPECT_EQ(commands().undoCount(), 0);
            continue;
        }
        // A successful fade add selects the slide it went on.
        EXPECT_EQ(delegate->selectedSlideIdentifiers, QStringList { slide->identifier() });
        ASSERT_EQ(slide->countOfAudioFades(), 1);
        EXPECT_DOUBLE_EQ(slide->audioFades().first()->volume(), 0.5);
        check(before);
    }
}

TEST_F(EditTest, TheMotionAndFadeSelectionsHoldOneSlideAtATime)
{
    // Two movies on different tracks both cover the 5 s cursor, so each accepts a motion and a
    // fade.
    const auto a = put(QStringLiteral("MOVIE"), 0, 0, 10 * kSecond);
    const auto b = put(QStringLiteral("MOVIE"), 1, 0, 10 * kSecond);
    project().setTimestampOfCursor(5 * kSecond);
    ASSERT_EQ(delegate->motionViewCtrlAddMotion(a), 0);
    ASSERT_EQ(delegate->motionViewCtrlAddMotion(b), 0);
    // The second add replaces the slide in the motion selection: it holds only b and b's one
    // motion.
    EXPECT_EQ(delegate->selectedMotionsIdentifiers.slide, b);
    EXPECT_EQ(delegate->selectedMotionsIdentifiers.identifiers, QStringList { b->motions().first()->identifier() });
    ASSERT_EQ(delegate->audioViewCtrl(a, 1), 0);
    ASSERT_EQ(delegate->audioViewCtrl(b, 1), 0);
    EXPECT_EQ(delegate->selectedFadesIdentifiers.slide, b);
    EXPECT_EQ(delegate->selectedFadesIdentifiers.identifiers, QStringList { b->audioFades().first()->identifier() });
    EXPECT_TRUE(delegate->selectedMotionsIdentifiers.isEmpty()); // the fade add clears the motions
}

// --- Replay faults ------------------------------------------------------------------------------------

TEST_F(EditTest, UndoingAMotionAddAfterAPanelChangeTakesTheMotionAway)
{
    const auto slide = put(QStringLiteral("PHOTO"), 0, 0, 10 * kSecond);
    project().setTimestampOfCursor(5 * kSecond);
    const QString start = dump();
    ASSERT_EQ(delegate->motionViewCtrlAddMotion(slide), 0);
    delegate->selectedSlideIdentifiers = { slide->identifier() };
    // The panel change is recorded after the motion add, on the selected slide.
    panelChange([&] { slide->imageAttributes()->setOpacity(0.25); });
    delegate->undo(); // the panel change: the slide's state is put back from its copy
    delegate->undo(); // the motion add
    // Both undos together must return the project to its state before the motion, with no motion
    // left on the slide.
    EXPECT_EQ(slide->countOfMotions(), 0);
    EXPECT_EQ(dump().toStdString(), start.toStdString());
}

TEST_F(EditTest, ADragOfSeveralSlidesIsUndoneAndRedoneAllAtOnce)
{
    // Three slides end to end, the last two with a chosen transition; all move right by 10 s,
    // further than any one of them could go while the others stand.
    const auto a = put(QStringLiteral("PHOTO"), 0, 0, 7 * kSecond);
    // a (0–7 s) and b touch at 7 s; b (7–14 s) and c (13–20 s) overlap by 1 s, which gives b its
    // out transition.
    const auto b = put(QStringLiteral("PHOTO"), 0, 7 * kSecond, 7 * kSecond);
    const auto c = put(QStringLiteral("PHOTO"), 0, 13 * kSecond, 7 * kSecond);
    const auto transition = b->outTransition();
    ASSERT_TRUE(transition);
    transition->setTransitionName(QStringLiteral("Dissolve"));
    const QString before = dump();
    // All three move 10 s to the right: a to 10 s and c to 23 s.
    dragSlides({ a->identifier(), b->identifier(), c->identifier() }, 10 * kSecond);
    ASSERT_EQ(a->timestamp(), 10 * kSecond);
    ASSERT_EQ(c->timestamp(), 23 * kSecond);
    const QString after = dump();
    delegate->undo();
    EXPECT_EQ(dump().toStdString(), before.toStdString());
    // Undo and redo must keep the same transition object, not a new one with the same name.
    EXPECT_EQ(b->outTransition(), transition);
    delegate->redo();
    EXPECT_EQ(dump().toStdString(), after.toStdString());
    EXPECT_EQ(b->outTransition(), transition);
}

TEST_F(EditTest, ADragOntoAnotherTrackPutsEachSlideBackOnItsTrack)
{
    const auto a = put(QStringLiteral("PHOTO"), 0, 0, 5 * kSecond);
    const auto b = put(QStringLiteral("PHOTO"), 0, 10 * kSecond, 5 * kSecond);
    // A photo far out on track 1 (30–35 s) makes that track exist without blocking the dragged
    // slides.
    put(QStringLiteral("PHOTO"), 1, 30 * kSecond, 5 * kSecond);
    const QString before = dump();
    dragSlides({ a->identifier(), b->identifier() }, kSecond, 1);
    // Slide a now sits on track 1, so the undo in check must move it back to track 0.
    ASSERT_EQ(project().trackWithSlide(a.get()), project().currentTrackAtIndex(1));
    check(before);
}

TEST_F(EditTest, DeletingASlideKeepsTheNeighboursChosenTransitionOnUndo)
{
    // The neighbours overlap by 1 s (6–7 s and 12–13 s), so a and b each have an out transition.
    const auto a = put(QStringLiteral("PHOTO"), 0, 0, 7 * kSecond);
    const auto b = put(QStringLiteral("PHOTO"), 0, 6 * kSecond, 7 * kSecond);
    const auto c = put(QStringLiteral("PHOTO"), 0, 12 * kSecond, 7 * kSecond);
    const auto into = a->outTransition();
    const auto outOf = b->outTransition();
    // Distinct names show whether undo restores the chosen transitions or default ones.
    into->setTransitionName(QStringLiteral("Ripple"));
    outOf->setTransitionName(QStringLiteral("Page Curl"));
    const QString before = dump();
    delegate->selectedSlideIdentifiers = { b->identifier() };
    delegate->removeSlides();
    EXPECT_FALSE(a->outTransition()); // the timeline asks: nothing overlaps now
    delegate->undo();
    // Both transitions must come back as the same objects, attached to their slides as before.
    EXPECT_EQ(a->outTransition(), into);
    EXPECT_EQ(b->outTransition(), outOf);
    EXPECT_EQ(dump().toStdString(), before.toStdString());
}

TEST_F(EditTest, ASlideRecordedWithoutItsNewCopyIsLeftAloneByReplay)
{
    const auto a = put(QStringLiteral("PHOTO"), 0, 0, 7 * kSecond);
    const auto b = put(QStringLiteral("PHOTO"), 0, 6 * kSecond, 7 * kSecond);
    a->outTransition()->setTransitionName(QStringLiteral("Swipe"));
    // The photo on track 1 is the slide the did-change will actually cover.
    const auto photo = put(QStringLiteral("PHOTO"), 1, 0, 7 * kSecond);
    // The will-change sees both slides; by the did-change only the photo is selected.
    delegate->selectedSlideIdentifiers = { photo->identifier(), b->identifier() };
    auto& center = mv::NotificationCenter::defaultCenter();
    center.post(QStringLiteral("QVAttributeWillChangedNotification"));
    delegate->selectedSlideIdentifiers = { photo->identifier() };
    photo->imageAttributes()->setOpacity(0.5);
    center.post(QStringLiteral("QVAttributeDidChangedNotification"));
    b->imageAttributes()->setOpacity(0.75); // a later change nobody recorded
    delegate->undo();
    // Undo restores only the photo; b keeps its unrecorded 0.75 and its Swipe transition.
    EXPECT_DOUBLE_EQ(photo->imageAttributes()->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(b->imageAttributes()->opacity(), 0.75);
    ASSERT_TRUE(b->inTransition());
    EXPECT_EQ(b->inTransition()->transitionName(), QStringLiteral("Swipe"));
    // Redo reapplies only the photo's opacity and again leaves b and its transition as they are.
    delegate->redo();
    EXPECT_DOUBLE_EQ(photo->imageAttributes()->opacity(), 0.5);
    ASSERT_TRUE(b->inTransition());
    EXPECT_EQ(b->inTransition()->transitionName(), QStringLiteral("Swipe"));
}

TEST_F(EditTest, AColourCommandWithoutANewCopyLeavesThatSlidesColour)
{
    delegate->textViewCtrlAddTextSlide();
    const auto first = project().slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    // The cursor moves to 30 s so the second text slide is placed away from the first.
    project().setTimestampOfCursor(30 * kSecond);
    delegate->textViewCtrlAddTextSlide();
    const auto second = project().slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    second->text()->setFontColor(Qt::green);
    delegate->selectedSlideIdentifiers = { first->identifier(), second->identifier() };
    // The panel opens with both slides selected, but the pick comes with only the first one
    // selected.
    delegate->showColorPanel();
    delegate->selectedSlideIdentifiers = { first->identifier() };
    delegate->changeColor(Qt::red);
    delegate->undo();
    delegate->redo();
    // After undo and redo only the first slide is red; the second keeps its green.
    EXPECT_EQ(first->text()->fontColor(), QColor(Qt::red));
    EXPECT_EQ(second->text()->fontColor(), QColor(Qt::green));
}

TEST_F(EditTest, SplittingASlideSelectedTwiceIsUndoneWhole)
{
    const auto slide = put(QStringLiteral("MOVIE"), 0, 0, 10 * kSecond);
    project().setTimestampOfCursor(2 * kSecond);
    // The slide carries a motion before the split, so the split has more than times to restore.
    ASSERT_EQ(delegate->motionViewCtrlAddMotion(slide), 0);
    // The duplicate identifier must not make the split run or record twice.
    delegate->selectedSlideIdentifiers = { slide->identifier(), slide->identifier() };
    project().setTimestampOfCursor(4 * kSecond);
    const QString before = dump();
    delegate->splitBtnClk();
    // The original slide keeps the later part, now starting at the 4 s cursor; a new slide holds
    // 0–4 s.
    ASSERT_EQ(slide->timestamp(), 4 * kSecond);
    EXPECT_EQ(project().currentTrackAtIndex(0)->countOfSlides(), 2);
    check(before);
    // check leaves the split redone, so one more undo gives the slide its full 0–10 s back.
    delegate->undo();
    EXPECT_EQ(slide->timestamp(), 0);
    EXPECT_EQ(slide->duration(), 10 * kSecond);
}

TEST_F(EditTest, SplitRefusesTheLastHalfSecondAndRecordsOnlyWhatSplit)
{
    const auto a = put(QStringLiteral("PHOTO"), 0, 0, 10 * kSecond);
    // b runs 0–10.5 s, so a cursor at 9.5 s is 1 s before its end and b may split.
    const auto b = put(QStringLiteral("PHOTO"), 1, 0, 10'500'000);
    delegate->selectedSlideIdentifiers = { a->identifier(), b->identifier() };
    project().setTimestampOfCursor(9'500'000); // 0.5 s before a's end: refused; b splits
    const QString before = dump();
    delegate->splitBtnClk();
    EXPECT_EQ(a->timestamp(), 0);
    EXPECT_EQ(b->timestamp(), 9'500'000);
    // Only b's split is recorded, as one command.
    EXPECT_EQ(commands().undoCount(), 1);
    check(before);
    // 0.5 s from a's start is the nearest a split may come to that end.
    project().setTimestampOfCursor(500'000); // exactly 0.5 s after the start: allowed
    delegate->selectedSlideIdentifiers = { a->identifier() };
    delegate->splitBtnClk();
    EXPECT_EQ(a->timestamp(), 500'000);
}

// --- Edit actions -------------------------------------------------------------------------------------

TEST_F(EditTest, DetachingAMovieAndAPhotoRecordsOneCommandAndLeavesThePhoto)
{
    const auto movie = put(QStringLiteral("MOVIE"), 0, 0, 10 * kSecond);
    const auto photo = put(QStringLiteral("PHOTO"), 0, 20 * kSecond, 5 * kSecond);
    const QString before = dump();
    delegate->selectedSlideIdentifiers = { movie->identifier(), photo->identifier() };
    // Only the movie has sound to detach: the photo is skipped, and the detach is one command that
    // adds a second track.
    delegate->detachAudio();
    EXPECT_FALSE(movie->audioIsExist());
    EXPECT_EQ(project().countOfTracks(), 2);
    EXPECT_EQ(commands().undoCount(), 1);
    EXPECT_TRUE(project().needSaved());
    check(before);
}

TEST_F(EditTest, DetachingTwoMoviesOntoTheTrackTheFirstMadeIsUndoneAndRedoneWhole)
{
    // The first movie's sound needs a new track below (the next track is taken there); the
    // second movie's sound then fits on that new track.
    const auto a = put(QStringLiteral("MOVIE"), 0, kSecond / 2, 7 * kSecond);
    // a (0.5–7.5 s) and b (2–9 s) overlap; the photo on track 1 at 3–6 s blocks that track for a's
    // sound.
    const auto b = put(QStringLiteral("MOVIE"), 0, 2 * kSecond, 7 * kSecond);
    put(QStringLiteral("PHOTO"), 1, 3 * kSecond, 3 * kSecond);
    const QString before = dump();
    delegate->selectedSlideIdentifiers = { a->identifier(), b->identifier() };
    delegate->detachAudio();
    // Three tracks: the movies, the new one at index 1 holding both sounds, and the photo's track
    // below.
    ASSERT_EQ(project().countOfTracks(), 3);
    ASSERT_EQ(project().currentTrackAtIndex(1)->countOfSlides(), 2);
    check(before);
    // The redo inside check rebuilds the same layout, with both sounds on track 1.
    EXPECT_EQ(project().currentTrackAtIndex(1)->countOfSlides(), 2);
}

TEST_F(EditTest, TransitionActions)
{
    // Track 0 has two overlaps (6–7 s and 12–13 s) and track 1 has one (6–7 s), giving three
    // transitions.
    const auto a = put(QStringLiteral("PHOTO"), 0, 0, 7 * kSecond);
    const auto b = put(QStringLiteral("PHOTO"), 0, 6 * kSecond, 7 * kSecond);
    put(QStringLiteral("PHOTO"), 0, 12 * kSecond, 7 * kSecond);
    put(QStringLiteral("PHOTO"), 1, 0, 7 * kSecond);
    put(QStringLiteral("PHOTO"), 1, 6 * kSecond, 7 * kSecond);

    QString before = dump();
    // The action's text is the transition name that gets applied.
    QAction dissolve(QStringLiteral("Dissolve"));
    delegate->transitionSelect(a, &dissolve);
    EXPECT_EQ(a->outTransition()->transitionName(), QStringLiteral("Dissolve"));
    check(before);

    before = dump();
    // Copies a's transition name to every transition on every track.
    delegate->applyTransitionToAll(a);
    for (const auto& track : project().currentTracks())
        for (const auto& transition : track->slideTransitions())
            EXPECT_EQ(transition->transitionName(), QStringLiteral("Dissolve"));
    check(before);

    before = dump();
    delegate->randomTransitionToAll();
    check(before);

    // A sender that is not a menu item, a slide without a transition: nothing recorded.
    const qsizetype count = commands().undoCount();
    // A plain QObject sender, a null slide, and the last slide of track 0, which has no out
    // transition, are each refused without recording.
    QObject notAnItem;
    delegate->transitionSelect(a, &notAnItem);
    delegate->removeTransition(nullptr);
    delegate->applyTransitionToAll(project().currentTrackAtIndex(0)->slides().last());
    EXPECT_EQ(commands().undoCount(), count);

    before = dump();
    // Removing a's transition moves b's start from 6 s to a's end at 7 s while its end stays at 13
    // s, so b loses the 1 s overlap.
    const int64_t end = b->timestamp() + b->duration();
    delegate->removeTransition(a);
    EXPECT_EQ(b->timestamp(), 7 * kSecond);
    EXPECT_EQ(b->timestamp() + b->duration(), end);
    check(before);
}

TEST_F(EditTest, RandomTransitionsDrawFromTheNeverSeededGenerator)
{
    // Two photos overlapping by 1 s give the first slide an out transition to fill.
    put(QStringLiteral("PHOTO"), 0, 0, 7 * kSecond);
    put(QStringLiteral("PHOTO"), 0, 6 * kSecond, 7 * kSecond);
    const auto first = project().currentTrackAtIndex(0)->slides().first();
    ::srandom(7);
    // The pick is compared with the draw the test makes itself after reseeding with 7.
    delegate->randomTransition(first);
    const QString drawn = first->outTransition()->transitionName();
    ::srandom(7);
    const long r = ::random();
    const auto names = QVTransition::supportTransitions();
    // Float rounding can reach the end: r = 2147483647 becomes 2147483648.0f, the product is 1.0,
    // and the index equals the size, which the next line wraps to 0.
    auto index = qsizetype(float(r) * float(1.0 / 2147483648.0) * float(names.size()));
    EXPECT_EQ(drawn, names.at(index == names.size() ? 0 : index));
}

TEST_F(EditTest, RandomTransitionsWithoutOverlapsStopThePlayerAndRecordNothing)
{
    // A single slide overlaps nothing, so it has no transitions.
    put(QStringLiteral("PHOTO"), 0, 0, 5 * kSecond);
    QSignalSpy stopped(delegate.get(), &AppDelegate::playerStopped);
    delegate->randomTransitionToAll();
    // The player is stopped even though no transition changes and nothing is recorded.
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(commands().undoCount(), 0);
}

TEST_F(EditTest, RemovingATrackClearsTheSelectionsOfItsSlidesAndUndoBringsItBackWhole)
{
    const auto top = put(QStringLiteral("MOVIE"), 0, 0, 10 * kSecond);
    const auto below = put(QStringLiteral("PHOTO"), 1, 0, 10 * kSecond);
    project().setTimestampOfCursor(5 * kSecond);
    // A fade on the top movie puts that movie in the fade selection.
    ASSERT_EQ(delegate->audioViewCtrl(top, 1), 0);
    delegate->selectedSlideIdentifiers = { top->identifier(), below->identifier() };
    const QString before = dump();
    delegate->removeTrack(0);
    // Removing track 0 drops its movie from the slide selection and clears the fade selection that
    // pointed at it.
    EXPECT_EQ(delegate->selectedSlideIdentifiers, QStringList { below->identifier() });
    EXPECT_TRUE(delegate->selectedFadesIdentifiers.isEmpty());
    delegate->undo();
    EXPECT_EQ(dump(), before);
    // Undo restores the slide selection in its old order and the fade selection on top.
    EXPECT_EQ(delegate->selectedSlideIdentifiers, (QStringList { top->identifier(), below->identifier() }));
    EXPECT_EQ(delegate->selectedFadesIdentifiers.slide, top);
    // An index past the two tracks records nothing: the one undone removal is still the only redo
    // entry.
    delegate->removeTrack(7); // out of range
    EXPECT_EQ(commands().redoCount(), 1);
}

TEST_F(EditTest, RemovingSelectedMotionsAndFadesIsUndone)
{
    const auto slide = put(QStringLiteral("MOVIE"), 0, 0, 10 * kSecond);
    project().setTimestampOfCursor(5 * kSecond);
    ASSERT_EQ(delegate->motionViewCtrlAddMotion(slide), 0);
    // The fade add clears the motion selection, so the motion is selected again by hand further
    // down.
    ASSERT_EQ(delegate->audioViewCtrl(slide, 0.3), 0);
    QString before = dump();
    delegate->audioViewCtrlRemoveSelectedAudioFades();
    EXPECT_EQ(slide->countOfAudioFades(), 0);
    check(before);
    delegate->selectedMotionsIdentifiers = { slide, { slide->motions().first()->identifier() } };
    before = dump();
    delegate->motionViewCtrlRemoveSelectedMotions();
    EXPECT_EQ(slide->countOfMotions(), 0);
    check(before);
}

TEST_F(EditTest, UndoingARemovalBringsBackFadesAndMotionsTheAddWouldNowRefuse)
{
    // A transition removal shortens the movie from its start; its fades and motions keep their
    // times where they can, some of them now reaching out of the slide, where an add would
    // refuse them.
    const auto before = put(QStringLiteral("PHOTO"), 0, 0, 7 * kSecond);
    // The movie runs 1–8 s and overlaps the photo (0–7 s) by 6 s; fades and motions go in at 3 s
    // and 5 s.
    const auto movie = put(QStringLiteral("MOVIE"), 0, kSecond, 7 * kSecond);
    for (const int64_t at : { 3 * kSecond, 5 * kSecond }) {
        project().setTimestampOfCursor(at);
        ASSERT_EQ(delegate->audioViewCtrl(movie, 0.5), 0);
        ASSERT_EQ(delegate->motionViewCtrlAddMotion(movie), 0);
    }
    delegate->removeTransition(before);
    // The start moved from 1 s to the photo's end at 7 s, leaving the movie 1 s long, so items
    // added at 3 s now lie outside it.
    ASSERT_EQ(movie->timestamp(), 7 * kSecond);
    // True when the item starts before the movie or ends after it.
    const auto outside = [&](const auto& item) {
        return item->timestamp() < movie->timestamp()
            || item->timestamp() + item->duration() > movie->timestamp() + movie->duration();
    };
    ASSERT_TRUE(outside(movie->audioFades().first()));
    ASSERT_TRUE(outside(movie->motions().first()));
    // Each pass removes the outside item and expects one left; undo must bring it back even though
    // a fresh add at its time would be refused.
    for (const bool motions : { false, true }) {
        SCOPED_TRACE(motions ? "motion" : "fade");
        QVItemSelection& chosen = motions ? delegate->selectedMotionsIdentifiers : delegate->selectedFadesIdentifiers;
        chosen.slide = movie;
        chosen.identifiers = { motions ? movie->motions().first()->identifier() : movie->audioFades().first()->identifier() };
        const QString start = dump();
        if (motions)
            delegate->removeMotion();
        else
            delegate->removeAudioFade();
        EXPECT_EQ(motions ? movie->countOfMotions() : movie->countOfAudioFades(), 1);
        check(start);
        // check ends on a redo, so one more undo is needed to compare with the state before the
        // removal.
        delegate->undo();
        EXPECT_EQ(dump().toStdString(), start.toStdString());
    }
}

// --- Attribute changes ----------------------------------------------------------------------------

TEST_F(EditTest, ColoursPickedInARowAreOneStepAndOpeningThePanelAloneRecordsNothing)
{
    delegate->textViewCtrlAddTextSlide();
    const auto slide = project().slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    const QColor original = slide->text()->fontColor();
    const qsizetype count = commands().undoCount();
    // Cleared so the check below shows that the picks themselves mark the project unsaved.
    project().setNeedSaved(false);
    delegate->showColorPanel();
    commands().settleGesture(); // as the next edit or an undo would
    // Opening the panel with no pick records nothing.
    EXPECT_EQ(commands().undoCount(), count);
    delegate->showColorPanel();
    // Five picks after one panel open are one command: a single undo returns the original colour
    // and the count.
    for (const QColor& colour : { QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::cyan), QColor(Qt::yellow) })
        delegate->changeColor(colour);
    EXPECT_EQ(slide->text()->fontColor(), QColor(Qt::yellow));
    EXPECT_TRUE(project().needSaved());
    delegate->undo();
    EXPECT_EQ(slide->text()->fontColor(), original);
    EXPECT_EQ(commands().undoCount(), count);
}

TEST_F(EditTest, AColourPickWithOnlyAPhotoSelectedOrAfterAPanelBeganIsIgnored)
{
    const auto photo = put(QStringLiteral("PHOTO"), 0, 0, 5 * kSecond);
    delegate->selectedSlideIdentifiers = { photo->identifier() };
    delegate->showColorPanel();
    // With only a photo selected there is no text to colour, so no command is made at all.
    delegate->changeColor(Qt::red);
    EXPECT_FALSE(commands().lastCommand());
    delegate->textViewCtrlAddTextSlide();
    const auto text = project().slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    const QColor original = text->text()->fontColor();
    delegate->showColorPanel();
    // A panel change that begins after the colour panel opened makes the next pick be ignored, so
    // the text keeps its colour.
    panelChange([] { });
    delegate->changeColor(Qt::red);
    EXPECT_EQ(text->text()->fontColor(), original);
}

TEST_F(EditTest, FontChangesAreOneStepEachAndAChangeOfNothingRecordsNothing)
{
    delegate->textViewCtrlAddTextSlide();
    const auto a = project().slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    project().setTimestampOfCursor(30 * kSecond);
    delegate->textViewCtrlAddTextSlide();
    const auto b = project().slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    // b gets another family so the test can see each slide converted from its own font.
    QFont serif = b->text()->font();
    serif.setFamily(QStringLiteral("DejaVu Serif"));
    b->text()->setFont(serif);
    delegate->selectedSlideIdentifiers = { a->identifier(), b->identifier() };
    const qsizetype count = commands().undoCount();
    project().setNeedSaved(false);
    // An identity conversion changes nothing: no command is pushed and the project stays saved.
    delegate->changeFont([](const QFont& font) { return font; });
    EXPECT_EQ(commands().undoCount(), count);
    EXPECT_FALSE(project().needSaved());

    const QString before = dump();
    delegate->changeFont([](const QFont& font) {
        QFont bold = font;
        bold.setBold(true);
        return bold;
    });
    // A real change to both slides is one command.
    EXPECT_EQ(commands().undoCount(), count + 1);
    EXPECT_TRUE(project().needSaved());
    EXPECT_TRUE(a->text()->font().bold());
    EXPECT_EQ(b->text()->font().family(), QStringLiteral("DejaVu Serif")); // each from its own font
    EXPECT_TRUE(b->text()->font().bold());
    check(before);
}

TEST_F(EditTest, PanelChangesCoalesceByGesture)
{
    const auto slide = put(QStringLiteral("PHOTO"), 0, 0, 5 * kSecond);
    delegate->selectedSlideIdentifiers = { slide->identifier() };
    auto& center = mv::NotificationCenter::defaultCenter();
    const QString before = dump();
    // Two will-changes before the first did-change: one command.
    center.post(QStringLiteral("QVAttributeWillChangedNotification"));
    center.post(QStringLiteral("QVAttributeWillChangedNotification"));
    slide->imageAttributes()->setOpacity(0.5);
    center.post(QStringLiteral("QVAttributeDidChangedNotification"));
    slide->imageAttributes()->setOpacity(0.4);
    center.post(QStringLiteral("QVAttributeDidChangedNotification"));
    const QString middle = dump();
    // A new will-change after the did-changes starts a second command, undone separately from the
    // first.
    center.post(QStringLiteral("QVAttributeWillChangedNotification"));
    slide->imageAttributes()->setOpacity(0.3);
    center.post(QStringLiteral("QVAttributeDidChangedNotification"));
    delegate->undo();
    EXPECT_EQ(dump(), middle);
    delegate->undo();
    EXPECT_EQ(dump(), before);
    // Two gestures, two commands, both undone.
    EXPECT_EQ(commands().undoCount(), 0);
}

TEST_F(EditTest, ADidChangeWithoutAnOpenPanelCommandMarksUnsavedAndRecordsNothing)
{
    const auto slide = put(QStringLiteral("PHOTO"), 0, 0, 5 * kSecond);
    // The drag leaves a slide-time command on top of the stack.
    dragSlides({ slide->identifier() }, kSecond);
    project().setNeedSaved(false);
    QSignalSpy preview(delegate.get(), &AppDelegate::previewNeedsReload);
    // With no panel command open, a did-change only marks the project unsaved and reloads the
    // preview once; the drag stays on top.
    mv::NotificationCenter::defaultCenter().post(QStringLiteral("QVAttributeDidChangedNotification"));
    EXPECT_TRUE(project().needSaved());
    EXPECT_EQ(preview.count(), 1);
    EXPECT_EQ(commands().lastCommand()->commandType(), QVCommandTypeSlideTimeChanged);
}

TEST_F(EditTest, RemovedResourcesStopThePreviewBeforeTheirSlidesGo)
{
    const auto photo = put(QStringLiteral("PHOTO"), 0, 0, 5 * kSecond);
    put(QStringLiteral("PHOTO"), 1, 0, 5 * kSecond);
    delegate->selectedSlideIdentifiers = { photo->identifier() };
    int slidesWhenStopped = -1;
    // Counts the slides on both tracks when the player stops; 2 shows the stop came before any
    // slide was removed.
    QObject::connect(delegate.get(), &AppDelegate::playerStopped, [&] {
        slidesWhenStopped
            = int(project().currentTrackAtIndex(0)->countOfSlides() + project().currentTrackAtIndex(1)->countOfSlides());
    });
    // Removing the PHOTO resource empties track 0 and clears the selection of its slide.
    delegate->onResourceRemoved({ QStringLiteral("PHOTO") });
    EXPECT_EQ(slidesWhenStopped, 2);
    EXPECT_TRUE(delegate->selectedSlideIdentifiers.isEmpty());
    EXPECT_EQ(project().currentTrackAtIndex(0)->countOfSlides(), 0);
}

TEST_F(EditTest, DragStepsRefreshThePreviewOnlyWhenTheCursorIsUnderAMovedItem)
{
    project().setTimestampOfCursor(5 * kSecond);
    QSignalSpy preview(delegate.get(), &AppDelegate::previewNeedsReload);
    // Posts a drag step carrying the moved range under the "id" key.
    auto post = [](QVRange range) {
        mv::NotificationCenter::defaultCenter().post(
            QStringLiteral("kolvane.slidetimechanged"), nullptr, { { QStringLiteral("id"), valueWithQVRange(range) } });
    };
    // 3 s + 2 s ends at 5 s, exactly at the cursor, which does not count as under it.
    post({ 3 * kSecond, 2 * kSecond }); // ends exactly at the cursor
    EXPECT_EQ(preview.count(), 0);
    // A one-unit range starting at the cursor contains it, so the preview reloads once.
    post({ 5 * kSecond, 1 });
    EXPECT_EQ(preview.count(), 1);
}

// --- Replay and the menu commands -----------------------------------------------------------------

TEST_F(EditTest, TrackMovesMutesAndCursorMovesReplay)
{
    put(QStringLiteral("PHOTO"), 0, 0, 5 * kSecond);
    put(QStringLiteral("SONG"), 1, 0, 5 * kSecond);
    QString before = dump();
    // Each of the three menu changes must replay to its exact dump.
    moveTrack(1, true);
    check(before);
    before = dump();
    muteTrack(0);
    check(before);
    before = dump();
    moveCursor(3 * kSecond);
    check(before);
}

TEST_F(EditTest, ACommandOfAnUnnamedTypeMovesBetweenTheStacksAndChangesNothing)
{
    put(QStringLiteral("PHOTO"), 0, 0, 5 * kSecond);
    const QString before = dump();
    // A type with no handler and an empty context: undo and redo only move the command between the
    // stacks.
    delegate->pushCommandType(4, std::make_shared<QVUndoRedoContext>());
    delegate->undo();
    EXPECT_EQ(commands().redoCount(), 1);
    EXPECT_EQ(dump(), before);
    delegate->redo();
    EXPECT_EQ(commands().undoCount(), 1);
    EXPECT_EQ(dump(), before);
}

TEST_F(EditTest, AFocusedTextFieldUndoesItsTypingBeforeTheProject)
{
    delegate->textViewCtrlAddTextSlide();
    // A line edit in the shown window takes focus, so undo goes to its typing first.
    auto* field = new QLineEdit(window.get());
    window->show();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    ASSERT_EQ(window->focusWidget(), field);
    ASSERT_EQ(field->text(), QStringLiteral("abc"));
    // The guard caps the loop at five undos; while the field still has text, the project's one
    // command stays.
    for (int guard = 0; !field->text().isEmpty() && guard < 5; ++guard) {
        delegate->undo();
        EXPECT_EQ(commands().undoCount(), 1);
    }
    EXPECT_EQ(field->text(), QString());
    // Once the field is empty, undo reaches the project and removes the text slide.
    delegate->undo();
    EXPECT_EQ(commands().undoCount(), 0);
}

TEST_F(EditTest, RedoingASplitIsNotHeldBackByTheSlidesAfterIt)
{
    const auto a = put(QStringLiteral("PHOTO"), 0, 0, 10 * kSecond);
    // The later slides fill the track end to end up to 20 s.
    put(QStringLiteral("PHOTO"), 0, 10 * kSecond, 2 * kSecond);
    put(QStringLiteral("PHOTO"), 0, 12 * kSecond, 8 * kSecond);
    delegate->selectedSlideIdentifiers = { a->identifier() };
    project().setTimestampOfCursor(5 * kSecond);
    const QString before = dump();
    delegate->splitBtnClk();
    ASSERT_EQ(a->timestamp(), 5 * kSecond);
    // After check undoes and redoes the split, a is again the 5–10 s part.
    check(before);
    EXPECT_EQ(a->timestamp(), 5 * kSecond);
    EXPECT_EQ(a->duration(), 5 * kSecond);
}

// --- Slides that share a start ---------------------------------------------------------------------
// The model's clamps (and a split at the start of a neighbour) can leave two slides of one track
// starting at the same time; only the list says which comes first, and replay must keep it.

class SharedStartTest : public EditTest {
protected:
    // The two slides sharing the 11 s start on track 0.
    std::shared_ptr<QVSlide> first, second;
    void SetUp() override
    {
        EditTest::SetUp();
        // Put in this order, both at 11 s: the shorter one is first in the list.
        first = put(QStringLiteral("PHOTO"), 0, 11 * kSecond, 5 * kSecond);
        // second is longer (7 s) and put after first, so first is ahead of it in the list.
        second = put(QStringLiteral("PHOTO"), 0, 11 * kSecond, 7 * kSecond);
        // A slide on track 1 makes that track exist for the drag-off test.
        put(QStringLiteral("PHOTO"), 1, 30 * kSecond, 5 * kSecond);
        ASSERT_EQ(project().currentTrackAtIndex(0)->indexOfSlide(first.get()), 0);
    }
    // Asserts first at index 0 and second at index 1 on track 0.
    void expectOrder()
    {
        const auto track = project().currentTrackAtIndex(0);
        EXPECT_EQ(track->indexOfSlide(first.get()), 0);
        EXPECT_EQ(track->indexOfSlide(second.get()), 1);
    }
};

TEST_F(SharedStartTest, UndoingADeletePutsTheSlideBackBeforeItsNamesake)
{
    delegate->selectedSlideIdentifiers = { first->identifier() };
    const QString before = dump();
    delegate->removeSlides();
    // check ends redone, so one more undo brings first back, and it must be at index 0 before
    // second.
    check(before);
    delegate->undo();
    expectOrder();
}

TEST_F(SharedStartTest, UndoingADragOffTheTrackPutsTheSlideBackBeforeItsNamesake)
{
    delegate->selectedSlideIdentifiers = { first->identifier() };
    const QString before = dump();
    // The drag moves first by 0 s onto track 1, so only its track changes.
    dragSlides({ first->identifier() }, 0, 1);
    ASSERT_EQ(project().trackWithSlide(first.get()), project().currentTrackAtIndex(1));
    check(before);
    delegate->undo();
    expectOrder();
}

TEST_F(EditTest, SplittingAtOrAfterTheNextSlidesStartIsRefusedAndRecordsNothing)
{
    // The second part would lie inside the next slide, two slides of one track then starting
    // together.
    const auto slide = put(QStringLiteral("PHOTO"), 0, 9 * kSecond, 7 * kSecond);
    // The next slide runs 11–18 s.
    put(QStringLiteral("PHOTO"), 0, 11 * kSecond, 7 * kSecond);
    delegate->selectedSlideIdentifiers = { slide->identifier() };
    const QString before = dump();
    // At 11 s the second part would start together with the next slide, at 12 s inside it; both
    // splits are refused.
    for (const int64_t at : { 11 * kSecond, 12 * kSecond }) {
        project().setTimestampOfCursor(at);
        delegate->splitBtnClk();
        EXPECT_EQ(commands().undoCount(), 0);
        EXPECT_EQ(slide->timestamp(), 9 * kSecond);
    }
    // The cursor is reset so that only the slides could differ from before.
    project().setTimestampOfCursor(0);
    EXPECT_EQ(dump().toStdString(), before.toStdString());
}

TEST_F(EditTest, RedoingATransitionRemovalThatEndsAtTheNextSlidesStartKeepsTheOrder)
{
    // The removal moves the middle slide's start to 19.5 s, where the next slide starts.
    const auto a = put(QStringLiteral("PHOTO"), 0, 12'500'000, 7 * kSecond);
    // a runs 12.5–19.5 s, b 13–20 s and c 19.5–26.5 s.
    const auto b = put(QStringLiteral("PHOTO"), 0, 13 * kSecond, 7 * kSecond);
    const auto c = put(QStringLiteral("PHOTO"), 0, 19'500'000, 7 * kSecond);
    const QString before = dump();
    delegate->removeTransition(a);
    // Removing a's transition moves b's start to a's end, 19.5 s, the same start as c.
    ASSERT_EQ(b->timestamp(), c->timestamp());
    const auto track = project().currentTrackAtIndex(0);
    // b stays ahead of c in the list although both start at 19.5 s.
    ASSERT_EQ(track->indexOfSlide(b.get()), 1);
    check(before);
    EXPECT_EQ(track->indexOfSlide(b.get()), 1);
    EXPECT_EQ(track->indexOfSlide(c.get()), 2);
}

// --- Records that must keep identities -----------------------------------------------------------------

TEST_F(EditTest, UndoingAMotionAddAfterATimelineDragOrAPictureDragTakesTheMotionAway)
{
    for (const bool onThePicture : { false, true }) {
        SCOPED_TRACE(onThePicture ? "picture drag" : "timeline drag");
        // The second pass puts its slide at 40 s, clear of the first pass's slide.
        const auto slide = put(QStringLiteral("PHOTO"), 0, onThePicture ? 40 * kSecond : 0, 10 * kSecond);
        project().setTimestampOfCursor(slide->timestamp() + 5 * kSecond);
        const QString start = dump();
        ASSERT_EQ(delegate->motionViewCtrlAddMotion(slide), 0);
        delegate->selectedSlideIdentifiers = { slide->identifier() };
        if (onThePicture) {
            // The picture drag runs the player's will-change, bounds and did-change sequence,
            // which records a position command.
            delegate->playerWillChangePosition(nullptr);
            delegate->playerSetBoundsOfSelectedItems(nullptr, { QRectF(10, 20, 200, 100) });
            delegate->playerDidChangePosition(nullptr);
            ASSERT_EQ(commands().lastCommand()->commandType(), QVCommandTypeSlidePositionChanged);
        } else {
            dragSlides({ slide->identifier() }, kSecond);
            ASSERT_EQ(commands().lastCommand()->commandType(), QVCommandTypeSlideTimeChanged);
        }
        // The drag's undo is checked before the motion's, so the slide reached by the second undo
        // is the one the drag's undo restored.
        delegate->undo(); // the drag: the slide's state is put back from its record
        delegate->undo(); // the motion add
        EXPECT_EQ(slide->countOfMotions(), 0);
        EXPECT_EQ(dump().toStdString(), start.toStdString());
    }
}

TEST_F(EditTest, UndoingAFontChangeGivesAResizedTextItsPictureBackExactly)
{
    // The picture was resized on the preview to a size that does not scale back and forth
    // exactly with the text's; the archive shows every bit.
    delegate->textViewCtrlAddTextSlide();
    const auto text = project().slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    text->imageAttributes()->setWidth(240);
    text->imageAttributes()->setHeight(120);
    // Compares a keyed archive of a snapshot, so every stored value counts, not only what the dump
    // shows.
    const auto archive = [&] { return mv::KeyedArchiver::archivedData(mv::CodingPtr(text->snapshotCopy())); };
    const QByteArray before = archive();
    delegate->changeFont([](const QFont& font) {
        QFont bold = font;
        bold.setBold(true);
        return bold;
    });
    // The font change must alter the archive, or the comparison after undo would prove nothing.
    ASSERT_NE(archive(), before);
    delegate->undo();
    EXPECT_EQ(archive(), before);
}

TEST_F(EditTest, AFontChangeConvertsASlideSelectedTwiceOnce)
{
    delegate->textViewCtrlAddTextSlide();
    const auto text = project().slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    // The same slide is listed twice in the selection.
    delegate->selectedSlideIdentifiers = { text->identifier(), text->identifier() };
    const QString before = dump();
    // The font panel's bold button toggles: converting the slide twice would undo itself.
    delegate->changeFont([](const QFont& font) {
        QFont toggled = font;
        toggled.setBold(!font.bold());
        return toggled;
    });
    // Converted once, the toggle leaves the text bold.
    EXPECT_TRUE(text->text()->font().bold());
    check(before);
}

TEST_F(EditTest, UndoingATransitionRemovalGivesTheLaterSlidesFadesTheirPlaces)
{
    // The later slide shrinks to its last half second; its fade at the start is squeezed there.
    const auto before = put(QStringLiteral("PHOTO"), 0, 0, 7 * kSecond);
    // later runs 1–8 s over the photo (0–7 s); the fade added at the 2 s cursor starts at 1 s.
    const auto later = put(QStringLiteral("SONG"), 0, 1 * kSecond, 7 * kSecond);
    project().setTimestampOfCursor(2 * kSecond);
    ASSERT_EQ(delegate->audioViewCtrl(later, 0.5), 0);
    const QString fade = later->audioFades().first()->identifier();
    ASSERT_EQ(later->audioFades().first()->timestamp(), 1 * kSecond);
    const QString start = dump();
    delegate->removeTransition(before);
    // later now starts at the photo's end, 7 s, and its fade was moved to 7 s with it.
    ASSERT_EQ(later->timestamp(), 7 * kSecond);
    ASSERT_EQ(later->audioFades().first()->timestamp(), 7 * kSecond);
    check(start);
    // check ends redone, so one more undo restores the removal; the fade must keep its identifier
    // and return to 1 s.
    delegate->undo();
    ASSERT_EQ(later->audioFades().size(), 1);
    EXPECT_EQ(later->audioFades().first()->timestamp(), 1 * kSecond);
    EXPECT_EQ(later->audioFades().first()->identifier(), fade);
}
