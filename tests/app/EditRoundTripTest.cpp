// Seeded random edits, undos and redos over the real controller. After every step the project
// must dump exactly as it did the last time the history stood at the same place; at the end,
// undoing everything gives the first project back and redoing everything the last.

#include "tests/app/EditTestSupport.h"

#include "app/QVDocumentSettings.h"
#include "app/QVDocumentSettingsViewCtrl.h"
#include "model/QVTransition.h"

#include <QAction>
#include <random>

using namespace app_test;

namespace {

// The parameter is a seed. Each seed gives one reproducible run of 220 random steps followed by a
// full undo and redo.
class RoundTrip : public EditFixture, public testing::WithParamInterface<unsigned> {
protected:
    // Every random choice goes through pick, so a seed replays exactly the same sequence of steps.
    std::mt19937 rng;
    // The history: the project as it stood with k commands on the undo stack (null: a state no
    // step stood in).
    QList<QString> states;
    // The names of the steps in order. The trace is printed with every failure so that a failing
    // seed can be followed.
    QStringList trace;
    // The undo count seen at the previous observe. A rise above it, outside undo and redo, marks a
    // new edit.
    qsizetype undoBefore = 0;

    // Checks the project against the history after something happened, or extends the history
    // when that was an edit.
    void observe(const QString& what, bool replayed)
    {
        trace.append(what);
        commands().settleGesture();
        const qsizetype k = commands().undoCount();
        const QString now = dump();
        // New edit: everything above undoBefore is dropped, just as the edit discards the redo
        // branch. Skipped positions are padded with null and the dump is stored at k. Example:
        // with undoBefore 3 and k 5, states shrinks to indices 0–3, index 4 gets null and index 5
        // gets now.
        if (!replayed && k > undoBefore) {
            // An edit that records two commands (a cancelled drawing) passes through a state
            // no step stood in: it is not compared.
            states.resize(undoBefore + 1);
            while (states.size() < k)
                states.append(QString());
            states.append(now);
        } else {
            ASSERT_LT(k, states.size()) << trace.join(" | ").toStdString();
            if (!states.at(k).isNull()) {
                ASSERT_EQ(now.toStdString(), states.at(k).toStdString())
                    << "after " << trace.join(" | ").toStdString();
            }
        }
        undoBefore = k;
    }

    // The user puts the cursor somewhere (a recorded cursor move, as on the timeline's ruler).
    void cursorTo(int64_t t)
    {
        // moveCursor records a command only when the time changes. Observing right away makes the
        // cursor move its own history position, apart from the edit that follows it.
        moveCursor(t);
        observe(QStringLiteral("cursor"), false);
    }

    // Uniform over 0..n-1. For n ≤ 1 it returns 0 without drawing, which keeps an empty range such
    // as (0, -1) away from the distribution.
    int pick(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // True for pick values 0..percent-1; chance(35), for example, hits on 35 of the 100 values.
    bool chance(int percent) { return pick(100) < percent; }

    QVSlideList allSlides()
    {
        QVSlideList slides;
        for (const auto& track : project().currentTracks())
            slides.append(track->slides());
        return slides;
    }
    std::shared_ptr<QVSlide> anySlide()
    {
        const auto slides = allSlides();
        // Null when the project has no slides.
        return slides.isEmpty() ? nullptr : slides.at(pick(int(slides.size())));
    }
    // One with motions (fades), so that their removal is reached; any slide when none has.
    std::shared_ptr<QVSlide> anySlideWith(const std::function<bool(const QVSlide&)>& has)
    {
        QVSlideList slides;
        for (const auto& slide : allSlides())
            if (has(*slide))
                slides.append(slide);
        // Falls back to any slide, which can still be null.
        return slides.isEmpty() ? anySlide() : slides.at(pick(int(slides.size())));
    }
    // One of 40 times, from 0 to 19 500 000 in steps of 500 000.
    int64_t anyTime() { return int64_t(pick(40)) * 500'000; }

    void selectSome()
    {
        // Each slide is selected with a 35% chance, so the selection can also be empty.
        delegate->selectedSlideIdentifiers.clear();
        for (const auto& slide : allSlides()) {
            if (chance(35))
                delegate->selectedSlideIdentifiers.append(slide->identifier());
        }
        // Now and then an identifier twice, as a careless caller might hand it.
        if (!delegate->selectedSlideIdentifiers.isEmpty() && chance(10))
            delegate->selectedSlideIdentifiers.append(delegate->selectedSlideIdentifiers.first());
    }
    // Roughly 60% of the slide's motions or fades go into the matching delegate selection. The
    // other kind's selection is left as it was.
    void selectItemsOf(const std::shared_ptr<QVSlide>& slide, bool motions)
    {
        QVItemSelection selection;
        selection.slide = slide;
        if (motions) {
            for (const auto& motion : slide->motions())
                if (chance(60))
                    selection.identifiers.append(motion->identifier());
            delegate->selectedMotionsIdentifiers = selection;
        } else {
            for (const auto& fade : slide->audioFades())
                if (chance(60))
                    selection.identifiers.append(fade->identifier());
            delegate->selectedFadesIdentifiers = selection;
        }
    }

    // One step; answers what it did, for the trace.
    QString step()
    {
        // 34 outcomes. Cases 29 and 33 fall to default, so redo weighs two, the same as undo (27,
        // 28).
        const int what = pick(34);
        switch (what) {
        case 0:
        case 1:
            cursorTo(anyTime());
            delegate->textViewCtrlAddTextSlide();
            return "add text";
        case 2: {
            cursorTo(anyTime());
            const bool cancel = chance(40);
            // Stands in for the annotation editor: done is called at once with the cancel flag. A
            // cancelled drawing records two commands, which is where null positions in the history
            // come from.
            delegate->startEditAnnotions = [cancel](const auto&, std::function<void(bool)> done) { done(cancel); };
            delegate->annotationsViewCtrlAdd(pick(6));
            return cancel ? "add annotation, cancelled" : "add annotation";
        }
        case 3:
        case 4: {
            static const char* resources[] = { "PHOTO", "MOVIE", "SONG" };
            cursorTo(anyTime());
            // The names match the entries of EditFixture's fake library. Placing at the cursor
            // lands the media at the time just chosen.
            place(QString::fromLatin1(resources[pick(3)]), project().timestampOfCursor());
            return "place media";
        }
        case 5:
        case 6:
            selectSome();
            return "select";
        case 7:
            selectSome();
            if (chance(50))
                delegate->textViewCtrlRemoveSelectedTextSlide();
            else
                delegate->annotationsViewCtrlRemove();
            return "remove text or annotation";
        case 8:
        case 9:
            if (auto slide = anySlide()) {
                // 0 to 7 500 000 past the slide's start in 500 000 steps. Placed slides last 7 000
                // 000, so the last values fall past the slide's end.
                cursorTo(slide->timestamp() + int64_t(pick(16)) * 500'000);
                delegate->motionViewCtrlAddMotion(slide);
            }
            return "add motion";
        case 10:
            if (auto slide = anySlideWith([](const QVSlide& s) { return s.countOfMotions() > 0; })) {
                selectItemsOf(slide, true);
                delegate->removeMotion();
            }
            return "remove motion";
        case 11:
            if (auto slide = anySlideWith([](const QVSlide& s) { return s.audioIsExist(); })) {
                cursorTo(slide->timestamp() + int64_t(pick(16)) * 500'000);
                // 0.0 to 1.9 in tenths.
                delegate->audioViewCtrl(slide, pick(20) / 10.0);
            }
            return "add fade";
        case 12:
            if (auto slide = anySlideWith([](const QVSlide& s) { return s.countOfAudioFades() > 0; })) {
                selectItemsOf(slide, false);
                delegate->removeAudioFade();
            }
            return "remove fade";
        case 13:
            selectSome();
            delegate->detachAudio();
            return "detach";
        case 14: {
            auto slide = anySlide();
            // Values 0–3 choose the four transition actions; 4 removes the transition.
            switch (pick(5)) {
            case 0: {
                const QStringList names = QVTransition::supportTransitions();
                // The transition name is carried as the action's text, the way a menu item would
                // hand it over.
                QAction item(names.at(pick(int(names.size()))));
                delegate->transitionSelect(slide, &item);
                return "choose transition";
            }
            case 1:
                delegate->applyTransitionToAll(slide);
                return "transition to all";
            case 2:
                delegate->randomTransition(slide);
                return "random transition";
            case 3:
                delegate->randomTransitionToAll();
                return "random transitions";
            default:
                delegate->removeTransition(slide);
                return "remove transition";
            }
        }
        case 15:
            selectSome();
            delegate->removeSlides();
            return "remove slides";
        case 16:
            // Ranges up to the track count inclusive, so the index one past the last track is
            // tried too.
            delegate->removeTrack(pick(int(project().countOfTracks()) + 1));
            return "remove track";
        case 17:
        case 18:
            selectSome();
            cursorTo(anyTime());
            delegate->splitBtnClk();
            return "split";
        case 19: {
            selectSome();
            delegate->showColorPanel();
            // Zero to two colour changes after the panel opens.
            const int picks = pick(3);
            for (int i = 0; i < picks; ++i)
                delegate->changeColor(QColor::fromHsv(pick(360), 200, 200));
            return "colour";
        }
        case 20:
            selectSome();
            // changeFont receives a function from the old font to the new one. In 30% of cases the
            // font comes back unchanged.
            delegate->changeFont([this](const QFont& font) {
                QFont changed = font;
                if (chance(70))
                    changed.setBold(!font.bold());
                return changed;
            });
            return "font";
        case 21:
        case 22: {
            selectSome();
            // All the writes happen inside panelChange's will/did notifications, so they form one
            // gesture.
            panelChange([this] {
                for (const auto& slide : project().slidesWithIdentifiers(delegate->selectedSlideIdentifiers)) {
                    if (auto picture = slide->imageAttributes())
                        picture->setOpacity(pick(10) / 10.0);
                    for (const auto& motion : slide->motions())
                        motion->setRotateDegree(pick(90));
                    for (const auto& fade : slide->audioFades())
                        fade->setVolume(pick(10) / 10.0);
                    if (auto text = slide->text())
                        text->setFontColor(QColor::fromHsv(pick(360), 100, 100));
                }
            });
            return "panel change";
        }
        case 23: {
            selectSome();
            // −4 000 000 to 4 000 000 in steps of 1 000 000. Zero is included, a drag that moves
            // nothing.
            const int64_t delta = int64_t(pick(9) - 4) * 1'000'000;
            // Onto an existing track: the row below the last is the timeline's own business.
            const qsizetype toTrack = chance(30) && project().countOfTracks() > 0 ? pick(int(project().countOfTracks())) : -1;
            dragSlides(delegate->selectedSlideIdentifiers, delta, toTrack);
            return "drag";
        }
        case 24:
            // A click on the ruler: a whole step of the controller's own.
            delegate->timelineViewSetTimestampOfCursor(nullptr, anyTime());
            return "cursor";
        case 25: {
            // The timeline's track header (the empty row below the last track included).
            const uint64_t row = uint64_t(pick(int(project().countOfTracks()) + 1));
            if (chance(50))
                delegate->timelineViewSetMuteAtTrackIndex(nullptr, chance(50), row);
            else
                delegate->timelineViewMoveTrackWithIndexUp(nullptr, row, chance(50));
            return "track mute or move";
        }
        case 30: {
            // The project settings sheet, answered with Update (now and then Cancel).
            delegate->documentSettings();
            // The shared view that documentSettings just opened. Its values are written before
            // Update, or before Cancel in 20% of cases.
            auto* view = QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl();
            static const QColor colours[] = { Qt::black, Qt::darkBlue, Qt::white };
            view->setBackgroundColor(colours[pick(3)]);
            if (chance(40)) {
                view->setWidth(chance(50) ? 1280 : 1920);
                view->setHeight(chance(50) ? 720 : 1080);
            }
            if (chance(20))
                QVDocumentSettings::shareDocumentSettings()->cancelAction();
            else
                QVDocumentSettings::shareDocumentSettings()->updateAction();
            return "settings";
        }
        case 31: {
            // A selection made on the timeline: slides, or one slide's motions or fades.
            if (chance(60)) {
                QStringList ids;
                for (const auto& slide : allSlides())
                    if (chance(35))
                        ids.append(slide->identifier());
                delegate->timelineViewSelectSlidesWithIdentifiers(nullptr, ids);
            } else if (auto slide = anySlide()) {
                QStringList ids;
                const bool motions = chance(50);
                if (motions) {
                    for (const auto& motion : slide->motions())
                        ids.append(motion->identifier());
                    delegate->timelineViewSelectSlideMotionsWithIdentifiers(nullptr, slide, ids);
                } else {
                    for (const auto& fade : slide->audioFades())
                        ids.append(fade->identifier());
                    delegate->timelineViewSelectSlideAudioFadesWithIdentifiers(nullptr, slide, ids);
                }
            }
            return "timeline selection";
        }
        case 32: {
            // Items moved, resized or turned on the preview picture, one drag of several steps.
            cursorTo(anyTime());
            selectSome();
            // The number of video slides at the cursor sizes the lists of rects and degrees. steps
            // can be 0, so a press and release with no change is also exercised.
            const qsizetype count = delegate->playerCountOfVideoSlidesAtCurrentTimestamp(nullptr);
            delegate->playerWillChangePosition(nullptr);
            for (int step = 0, steps = pick(3); step < steps; ++step) {
                if (chance(50)) {
                    QList<QRectF> rects;
                    for (qsizetype i = 0; i < count; ++i)
                        rects.append(QRectF(pick(20) * 10, pick(20) * 10, 100 + pick(10) * 20, 80 + pick(10) * 10));
                    delegate->playerSetBoundsOfSelectedItems(nullptr, rects);
                } else {
                    QList<float> degrees;
                    for (qsizetype i = 0; i < count; ++i)
                        degrees.append(float(pick(72) * 5));
                    delegate->playerSetRotateOfSelectedItems(nullptr, degrees);
                }
            }
            delegate->playerDidChangePosition(nullptr);
            return "picture drag";
        }
        case 26:
            // Only 15% of this case's draws make a new document; the rest do nothing.
            if (chance(15)) {
                delegate->newDocumentWithCurrentSettings();
                return "new document";
            }
            return "nothing";
        case 27:
        case 28:
            delegate->undo();
            return "undo";
        default:
            delegate->redo();
            return "redo";
        }
    }
};

TEST_P(RoundTrip, EveryHistoryPositionDumpsAlikeAndUndoingAllGivesTheStartBack)
{
    rng.seed(GetParam());
    // Position 0 is the project before any step.
    states = { dump() };
    // An ASSERT inside observe or step only returns from that helper, so the loop checks
    // HasFatalFailure to stop.
    for (int i = 0; i < 220 && !HasFatalFailure(); ++i) {
        const QString what = step();
        if (HasFatalFailure())
            return;
        // Only undo and redo are replays; they must land on recorded positions and never extend
        // the history.
        observe(what, what == "undo" || what == "redo");
    }
    if (HasFatalFailure())
        return;
    // Kept for the check after redoing everything.
    const QString last = dump();
    const qsizetype depth = commands().undoCount();
    // Every position on the way down and back up is the one recorded for it.
    auto position = [&](const char* way) {
        const qsizetype k = commands().undoCount();
        if (k < states.size() && !states.at(k).isNull()) {
            ASSERT_EQ(dump().toStdString(), states.at(k).toStdString())
                << way << " at " << k << " (command type " << (commands().lastCommand() ? commands().lastCommand()->commandType() : -1)
                << "): " << trace.join(" | ").toStdString();
        }
    };
    // Undo until the stack is empty, comparing each position on the way down.
    while (commands().canUndo() && !HasFatalFailure()) {
        delegate->undo();
        position("undoing all");
    }
    EXPECT_EQ(dump().toStdString(), states.first().toStdString()) << trace.join(" | ").toStdString();
    // Redo exactly as many times as there were commands, comparing on the way back up.
    for (qsizetype i = 0; i < depth && !HasFatalFailure(); ++i) {
        delegate->redo();
        position("redoing all");
    }
    EXPECT_EQ(dump().toStdString(), last.toStdString()) << trace.join(" | ").toStdString();
}

// 6, 10, 13, 21 and 39 each once found a fault of replay (each also has a fixture of its own).
INSTANTIATE_TEST_SUITE_P(Seeds, RoundTrip, testing::Values(1u, 2u, 3u, 5u, 6u, 8u, 10u, 13u, 21u, 34u, 39u));

// More seeds for a local run, not for CI: MIROVANTEL_ROUNDTRIP_SEEDS=1-300 (or "7,9,40-60").
std::vector<unsigned> seedsFromEnvironment()
{
    // Comma-separated numbers or a-b ranges; "7,9,40-60" gives 7, 9 and 40..60 (21 seeds). A range
    // with last below first adds nothing. The seed - first cap stops a part at 100000 seeds, which
    // also ends the loop when last is the largest unsigned value and seed <= last would always
    // hold.
    std::vector<unsigned> seeds;
    for (const QString& part : qEnvironmentVariable("MIROVANTEL_ROUNDTRIP_SEEDS").split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(u'-');
        const unsigned first = ends.first().trimmed().toUInt();
        const unsigned last = ends.size() > 1 ? ends.at(1).trimmed().toUInt() : first;
        for (unsigned seed = first; seed <= last && seed - first < 100000; ++seed)
            seeds.push_back(seed);
    }
    return seeds;
}

// With the variable unset the list is empty, Local adds no tests, and only Seeds runs.
INSTANTIATE_TEST_SUITE_P(Local, RoundTrip, testing::ValuesIn(seedsFromEnvironment()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RoundTrip);

} // namespace
