/*
 * Tests the shared command manager's undo and redo stacks by pushing commands whose receiver is a
 * Recorder, then comparing the replay log and the stack sizes with what each step should leave.
 * The fixture resets the manager before and after every test, because the manager is a
 * process-wide singleton and would otherwise carry stacks from one test into the next. Further
 * tests cover gesture commands that wait on their context's validate flag, replays that change the
 * stacks while they run, the clean mark, and how the undo-redo context finds sub-contexts and
 * detects selection and time changes.
 */
#include "app/QVCommandMgr.h"
#include "app/QVUndoRedoContext.h"
#include "model/QVTextAttribute.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace {

// Records replays by name; a replay may run extra work (to push or remove during it).
struct Recorder : QVCommandReceiver {
    // One entry per replay: "u" for undo or "r" for redo, then the command's name, so "uBuCuA"
    // reads as undo B, undo C, undo A.
    std::string log;
    // Keyed by the command's address and filled in by make; operator[] gives an empty name for any
    // address make never registered.
    std::map<const QVCommand*, std::string> names;
    // Runs after the log entry is written and while the manager is still inside undo or redo, so a
    // test can change the stacks in the middle of a replay.
    std::function<void()> duringReplay;
    void undoWithCommand(QVCommand& command) override
    {
        log += "u" + names[&command];
        if (duringReplay)
            duringReplay();
    }
    void redoWithCommand(QVCommand& command) override
    {
        log += "r" + names[&command];
        if (duringReplay)
            duringReplay();
    }
};

class CommandMgrTest : public testing::Test {
public:
    // Resetting on both sides keeps every test starting from empty stacks and no clean mark.
    void SetUp() override { mgr.reset(); }
    void TearDown() override { mgr.reset(); }

    // Binds the command to the recorder, gives it a fresh context whose validate flag comes from
    // valid, and registers the name used in the log; pushCommand still accepts commands whose
    // context is not valid.
    std::shared_ptr<QVCommand> make(const std::string& name, int type = QVCommandTypeAddSlides, bool valid = false)
    {
        auto command = QVCommand::initWithCommandType(type);
        command->setReceiver(&recorder);
        auto context = std::make_shared<QVUndoRedoContext>();
        context->setValidate(valid);
        command->setContext(context);
        recorder.names[command.get()] = name;
        return command;
    }

    // Every fixture instance refers to the same singleton, which is why SetUp, TearDown and each
    // table case call reset.
    QVCommandMgr& mgr = QVCommandMgr::shareCommandMgr();
    Recorder recorder;
};

} // namespace

TEST_F(CommandMgrTest, SequencesReplayInStackOrder)
{
    // Each step: an operation on the manager; then the replays logged and the stack sizes.
    struct Case {
        const char* name;
        std::function<void(CommandMgrTest&)> run;
        std::string replays;
        qsizetype undo;
        qsizetype redo;
    };
    // First case: after A and B are pushed and B is undone, undo holds A and redo holds B. Pushing
    // C drops B, so the two undos replay C and then A, leaving 0 on undo and 2 on redo.
    const Case cases[] = {
        { "push A, push B, undo, push C empties redo; undo replays C then A",
            [](CommandMgrTest& t) {
                t.mgr.pushCommand(t.make("A"));
                t.mgr.pushCommand(t.make("B"));
                t.mgr.undo();
                t.mgr.pushCommand(t.make("C"));
                EXPECT_FALSE(t.mgr.canRedo());
                t.mgr.undo();
                t.mgr.undo();
            },
            "uBuCuA", 0, 2 },
        { "undo twice with one command",
            [](CommandMgrTest& t) {
                t.mgr.pushCommand(t.make("A"));
                t.mgr.undo();
                // The second undo finds the undo stack empty, logs nothing and leaves the counts
                // at 0 and 1.
                t.mgr.undo();
            },
            "uA", 0, 1 },
        { "redo after undo moves the command back",
            [](CommandMgrTest& t) {
                t.mgr.pushCommand(t.make("A"));
                t.mgr.undo();
                t.mgr.redo();
                // The second redo has nothing left to move, so the log stays at "uArA".
                t.mgr.redo();
            },
            "uArA", 1, 0 },
        { "removeLastCommand on an empty stack leaves redo alone",
            [](CommandMgrTest& t) {
                t.mgr.pushCommand(t.make("A"));
                t.mgr.undo();
                t.mgr.removeLastCommand();
            },
            "uA", 0, 1 },
        { "a command of no type moves between the stacks",
            [](CommandMgrTest& t) {
                auto plain = std::make_shared<QVCommand>();
                // This command is never given the recorder as its receiver, so moving it to redo
                // adds nothing to the log.
                EXPECT_EQ(plain->commandType(), 4);
                t.mgr.pushCommand(plain);
                t.mgr.undo();
            },
            "", 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so each case clears the manager and the log itself before
        // it runs.
        mgr.reset();
        recorder.log.clear();
        c.run(*this);
        EXPECT_EQ(recorder.log, c.replays);
        EXPECT_EQ(mgr.undoCount(), c.undo);
        EXPECT_EQ(mgr.redoCount(), c.redo);
    }
}

TEST_F(CommandMgrTest, AGestureThatNeverBecameValidLeavesTheRedoStack)
{
    mgr.pushCommand(make("A"));
    mgr.undo();
    ASSERT_TRUE(mgr.canRedo());
    auto drag = make("drag", QVCommandTypeSlideTimeChanged);
    // A gesture command becomes the last command and can be written into while it runs, but it
    // does not clear redo yet.
    mgr.pushGestureCommand(drag);
    EXPECT_EQ(mgr.lastCommand(), drag); // the gesture writes into it while it runs
    EXPECT_TRUE(mgr.canRedo());
    mgr.removeLastCommand(); // the drag ended without a change
    EXPECT_TRUE(mgr.canRedo());
    mgr.redo();
    EXPECT_EQ(recorder.log, "uArA");
}

TEST_F(CommandMgrTest, AValidGestureReachesTheUndoStackAndEmptiesRedo)
{
    mgr.pushCommand(make("A"));
    mgr.undo();
    auto change = make("panel", QVCommandTypeSlidePropertiesChanged);
    mgr.pushGestureCommand(change);
    // The context becomes valid only after the push; settleGesture is the call that then commits
    // the command and clears redo, so the log ends in "uA" followed by "upanel".
    change->context()->setValidate(true);
    EXPECT_TRUE(mgr.canUndo());
    mgr.settleGesture();
    EXPECT_FALSE(mgr.canRedo());
    EXPECT_EQ(mgr.undoCount(), 1);
    mgr.undo();
    EXPECT_EQ(recorder.log, "uAupanel");
}

TEST_F(CommandMgrTest, PushesAndRemovalsDuringAReplayLeaveTheStacksSound)
{
    mgr.pushCommand(make("A"));
    mgr.pushCommand(make("B"));
    // A faulty replay that records and removes commands while it runs.
    recorder.duringReplay = [this] {
        // The hook clears itself first so it fires only once; the later redo of B logs "rB" and
        // nothing else.
        recorder.duringReplay = nullptr;
        mgr.removeLastCommand();
    };
    // Undo takes B off the stack before it replays it, so the removal made inside the replay takes
    // A; B then lands on redo.
    mgr.undo();
    // B was off the stack when it ran: the removal took A, not B, and B still reached redo.
    EXPECT_EQ(mgr.undoCount(), 0);
    EXPECT_EQ(mgr.redoCount(), 1);
    mgr.redo();
    EXPECT_EQ(recorder.log, "uBrB");
}

TEST_F(CommandMgrTest, CleanStateFollowsTheHistory)
{
    mgr.pushCommand(make("edit"));
    mgr.markClean();
    EXPECT_TRUE(mgr.isClean());
    mgr.pushCommand(make("select", QVCommandTypeSelected));
    EXPECT_TRUE(mgr.isClean()); // a selection leaves the document alone
    mgr.pushCommand(make("edit2"));
    EXPECT_FALSE(mgr.isClean());
    mgr.undo();
    EXPECT_TRUE(mgr.isClean());
    // Undoing the selection keeps the document at the saved point; undoing the first edit after it
    // goes past that point.
    mgr.undo();
    mgr.undo();
    EXPECT_FALSE(mgr.isClean()); // past the saved point
    mgr.redo();
    EXPECT_TRUE(mgr.isClean());
    mgr.undo();
    // Redo at this moment holds edit2, select and edit; pushing clears all three, so no sequence
    // of redos can get back to the saved state.
    mgr.pushCommand(make("other")); // the saved state is cut off for good
    mgr.undo();
    EXPECT_FALSE(mgr.isClean());
}

TEST(UndoRedoContextTest, SubContextsAreFoundOnceAndByIdentifier)
{
    QVUndoRedoContext context;
    // A null target gives no sub-context, and asking again for the same track returns the same
    // object rather than adding a second one.
    EXPECT_EQ(context.trackContextWithTarget(nullptr), nullptr);
    auto track = QVTrack::init();
    auto first = context.trackContextWithTarget(track);
    EXPECT_EQ(context.trackContextWithTarget(track), first);
    EXPECT_EQ(context.contextOfTracks().size(), 1);

    auto slide = QVSlide::initWithText(QVTextAttribute::init());
    auto slideContext = first->slideContextWithTarget(slide);
    EXPECT_EQ(first->slideContextWithTarget(slide), slideContext);
    // The root context finds a slide context by identifier through its track contexts; an
    // identifier it does not know gives null.
    EXPECT_EQ(context.slideContextWithTargetIdentifier(slide->identifier()), slideContext);
    EXPECT_EQ(context.slideContextWithTargetIdentifier(QStringLiteral("none")), nullptr);
    EXPECT_EQ(first->contextOfSlides().size(), 1);

    // Appending an empty list still sets the optional, so "motions recorded as none" is not the
    // same as "no motions recorded".
    slideContext->appendTargetMotions({});
    ASSERT_TRUE(slideContext->targetMotions().has_value());
    EXPECT_TRUE(slideContext->targetMotions()->isEmpty());
}

TEST(UndoRedoContextTest, SelectionChangeComparesOrderAndContent)
{
    QVUndoRedoContext context;
    EXPECT_FALSE(context.selectedChanged());
    context.oldSelectedSlides = { "a", "b" };
    context.selectedSlidesNew = { "b", "a" };
    // The same two names in another order count as a change, so the comparison is by order as well
    // as by content.
    EXPECT_TRUE(context.selectedChanged());
    context.selectedSlidesNew = { "a", "b" };
    EXPECT_FALSE(context.selectedChanged());
    // Setting only the slide of the new motion selection counts as a change even though the slide
    // lists match.
    context.selectedMotionsNew.slide = QVSlide::initWithText(QVTextAttribute::init());
    EXPECT_TRUE(context.selectedChanged());
}

TEST(UndoRedoContextTest, TimeChangedSeesMovesOnly)
{
    QVUndoRedoContext context;
    EXPECT_FALSE(context.timeChanged());
    auto slide = QVSlide::initWithText(QVTextAttribute::init());
    auto track = QVTrack::init();
    auto slideContext = context.trackContextWithTarget(track)->slideContextWithTarget(slide);
    // Both sides are copies of the same slide, so nothing differs until the new copy's timestamp
    // moves by 1000.
    slideContext->slideOld = slide->copyWithZone();
    slideContext->slideNew = slide->copyWithZone();
    EXPECT_FALSE(context.timeChanged());
    slideContext->slideNew->setTimestamp(slide->timestamp() + 1000);
    EXPECT_TRUE(context.timeChanged());
}
