/*
 * Times are microseconds throughout. A test installs DefaultsEnvironment and registers sources in
 * FakeLibrary, then hands a RecordingTimeline to the view as both data source and delegate. That
 * object answers from the project and keeps selection state of its own. The test can then drive
 * the view with Mouse, wait with runMainUntil, and compare the recorded call strings, which use
 * the names it gave the slides.
 */
#pragma once
// A real project behind a recording data source and delegate for the timeline, a resource
// library double whose sources answer thumbnails and waveform points, and a mouse that sends
// presses, moves and releases to the timeline's viewport.

#include "media/QVFeatureSample.h"
#include "model/QVAudioAttribute.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVTrack.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FakeMediaSource.h"
#include "views/QVTimelineView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace timelinetest {

// One second in timestamp units, so sec(1.5) gives 1500000.
constexpr int64_t kSecond = 1000000;

inline int64_t sec(double seconds)
{
    // The cast truncates toward zero, so sec(0.0000015) gives 1, not 2.
    return int64_t(seconds * double(kSecond));
}

// The defaults of this program live in a folder of its own.
class DefaultsEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // A fresh folder is made at set-up, and it is removed with its contents when the pointer
        // is reset.
        m_dir = std::make_unique<QTemporaryDir>();
        // Pointing XDG_CONFIG_HOME at the folder keeps the defaults read and written inside it.
        qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
    }
    void TearDown() override
    {
        // Pending defaults are flushed while the folder still exists, since after the reset it is
        // gone.
        mv::UserDefaults::standardUserDefaults().synchronize();
        m_dir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

using FakeSource = mv::test::FakeMediaSource;

class FakeLibrary : public QVResourceProvider {
public:
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString& identifier) const override
    {
        std::lock_guard lock(m_lock);
        const auto found = m_sources.value(identifier);
        // Only sources with a positive duration count as video, and an unknown identifier yields a
        // null pointer from QHash::value.
        return found && found->m_duration > 0 ? found : nullptr;
    }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& identifier) const override
    {
        std::lock_guard lock(m_lock);
        const auto found = m_sources.value(identifier);
        // A zero duration marks a slide source, so a source answers exactly one of the two
        // lookups, and a negative duration makes it answer neither.
        return found && found->m_duration == 0 ? found : nullptr;
    }
    // Registering an identifier again replaces the earlier source, and the returned pointer lets
    // the test adjust the fake further.
    std::shared_ptr<FakeSource> add(
        const QString& identifier, int64_t duration = 0, bool audio = false, bool video = true)
    {
        auto source = std::make_shared<FakeSource>();
        source->m_name = identifier;
        source->m_duration = duration;
        source->m_audio = audio;
        source->m_video = video;
        std::lock_guard lock(m_lock);
        m_sources.insert(identifier, source);
        return source;
    }

private:
    // It is mutable so the const lookups can lock it, and it guards the hash between add and the
    // lookups.
    mutable std::mutex m_lock;
    QHash<QString, std::shared_ptr<FakeSource>> m_sources;
};

// Answers the timeline from a project, as the application does, and writes down every call that
// changes something.
class RecordingTimeline : public QVTimelineViewDataSource, public QVTimelineViewDelegate {
public:
    explicit RecordingTimeline(std::shared_ptr<QVProject> project)
        : project(std::move(project))
    {
    }

    uint64_t timelineViewNumberOfTracks(QVTimelineView*) override
    {
        // This is one row more than the project has tracks. For that row trackAt answers null, so
        // it reports no slides and no mute.
        return uint64_t(project->tracks().size()) + 1;
    }
    int64_t timelineViewLength(QVTimelineView*) override { return project->length(); }
    uint64_t timelineViewNumberOfSlidesAtTrackIndex(QVTimelineView*, uint64_t track) override
    {
        const auto t = trackAt(track);
        return t ? uint64_t(t->countOfSlides()) : 0;
    }
    bool timelineViewMuteAtTrackIndex(QVTimelineView*, uint64_t track) override
    {
        const auto t = trackAt(track);
        return t && t->muteAudio();
    }
    void timelineViewSetMuteAtTrackIndex(QVTimelineView*, bool mute, uint64_t track) override
    {
        // Each change is written down as text, for example mute(1,2) for muting track 2, which
        // tests compare directly.
        calls << QStringLiteral("mute(%1,%2)").arg(int(mute)).arg(track);
        if (const auto t = trackAt(track))
            t->setMuteAudio(mute);
    }
    std::shared_ptr<QVSlide> timelineViewSlideAtIndexTrackAtIndex(
        QVTimelineView*, uint64_t index, uint64_t track) override
    {
        // Slide lookups are counted so tests can tell how often the view asks.
        ++slideQueries;
        const auto t = trackAt(track);
        return t ? t->slideAtIndex(qsizetype(index)) : nullptr;
    }
    std::shared_ptr<QVSlide> timelineViewSlideWithIdentifier(
        QVTimelineView*, const QString& identifier) override
    {
        return project->slideWithIdentifier(identifier);
    }
    QStringList timelineViewSelectedSlidesIdentifier(QVTimelineView*) override { return selection; }
    QStringList timelineViewSlideIdentifiersFromSlideIDToSlideID(
        QVTimelineView*, const QString& fromID, const QString& toID) override
    {
        calls << QStringLiteral("range(%1,%2)")
                     .arg(fromID.isNull() ? QStringLiteral("nil") : nameOf(fromID), nameOf(toID));
        return project->slidesIdentifiersFromID(fromID, toID);
    }
    QStringList timelineViewSelectedMotionsIdentifiersInSlide(
        QVTimelineView*, const std::shared_ptr<QVSlide>& slide) override
    {
        return motions.value(slide->identifier());
    }
    QStringList timelineViewSelectedAudioFadeIdentifiersInSlide(
        QVTimelineView*, const std::shared_ptr<QVSlide>& slide) override
    {
        return fades.value(slide->identifier());
    }
    void timelineViewSelectSlidesWithIdentifiers(QVTimelineView*, const QStringList& identifiers) override
    {
        calls << QStringLiteral("select(%1)").arg(namesOf(identifiers).join(','));
        // A plain slide selection drops any motion or fade selection, because each select call
        // replaces the whole selection state.
        selection = identifiers;
        motions.clear();
        fades.clear();
    }
    void timelineViewSelectSlideMotionsWithIdentifiers(
        QVTimelineView*, const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers) override
    {
        calls << QStringLiteral("selectMotions(%1)").arg(identifiers.join(','));
        // Selecting motions narrows the slide selection to their slide and clears fades, and fade
        // selection does the same the other way round.
        selection = { slide->identifier() };
        fades.clear();
        motions = { { slide->identifier(), identifiers } };
    }
    void timelineViewSelectSlideAudioFadesWithIdentifiers(
        QVTimelineView*, const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers) override
    {
        calls << QStringLiteral("selectFades(%1)").arg(identifiers.join(','));
        selection = { slide->identifier() };
        motions.clear();
        fades = { { slide->identifier(), identifiers } };
    }
    int64_t timelineViewTimestampOfCursor(QVTimelineView*) override { return project->timestampOfCursor(); }
    void timelineViewTimestampsWillChange(QVTimelineView*) override { calls << QStringLiteral("cursorWill"); }
    void timelineViewSetTimestampOfCursor(QVTimelineView*, int64_t timestamp) override
    {
        calls << QStringLiteral("cursor(%1)").arg(timestamp);
        project->setTimestampOfCursor(timestamp);
    }
    void timelineviewTimestampDidChange(QVTimelineView*, int64_t timestamp) override
    {
        calls << QStringLiteral("cursorDid(%1)").arg(timestamp);
    }
    void timelineViewMoveTrackWithIndexUp(QVTimelineView*, uint64_t track, bool up) override
    {
        calls << QStringLiteral("moveTrack(%1,%2)").arg(track).arg(up ? "up" : "down");
        project->moveTrackWithIndex(qsizetype(track), up);
    }
    uint64_t timelineViewIndexOfTrackWithSlideID(QVTimelineView*, const QString& identifier) override
    {
        return uint64_t(project->indexOfTrackWithSlideIdentifier(identifier));
    }
    void timelineViewMoveSlideWithIdentifierToIndexOfTrack(
        QVTimelineView*, const QString& identifier, uint64_t track) override
    {
        calls << QStringLiteral("move(%1,%2)").arg(nameOf(identifier)).arg(track);
        project->moveSlideWithIdentifier(identifier, qsizetype(track));
    }
    bool timelineViewCanMoveSlideWithIdentifierToIndexOfTrack(
        QVTimelineView*, const QString& identifier, uint64_t track) override
    {
        calls << QStringLiteral("canMove(%1,%2)").arg(nameOf(identifier)).arg(track);
        // The answer depends on the current selection, which is passed along with the target
        // track.
        return project->canMoveSlideWithIdentifier(identifier, qsizetype(track), selection);
    }
    bool timelineViewDropDataAtTimestampOfTrackIndex(
        QVTimelineView*, const QMimeData*, int64_t timestamp, uint64_t track) override
    {
        calls << QStringLiteral("drop(%1,%2)").arg(timestamp).arg(track);
        // acceptDrops lets a test make drops fail while still recording where they landed.
        return acceptDrops;
    }
    void timelineViewRightClickSlideTransitionWithEvent(
        QVTimelineView*, const std::shared_ptr<QVSlide>& slide, QPoint) override
    {
        calls << QStringLiteral("transitionMenu(%1)").arg(nameOf(slide->identifier()));
    }
    void timelineViewRightClickSelectedSlideWithEvent(QVTimelineView*, QPoint) override
    {
        calls << "slideMenu";
    }
    void timelineViewRightClickSelectedFadeWithEvent(QVTimelineView*, QPoint) override
    {
        calls << "fadeMenu";
    }
    void timelineViewRightClickSelectedMotionWithEvent(QVTimelineView*, QPoint) override
    {
        calls << "motionMenu";
    }
    void timelineViewRightClickBlankWithEventAtTimestampIndexOfTrack(
        QVTimelineView*, QPoint, int64_t timestamp, uint64_t track) override
    {
        calls << QStringLiteral("blankMenu(%1,%2)").arg(timestamp).arg(track);
    }

    void timelineViewSlidesPropertiesWillChanged(QVTimelineView*, const QStringList& identifiers) override
    {
        calls << QStringLiteral("will(%1)").arg(namesOf(identifiers).join(','));
    }
    void timelineViewSlidesPropertiesDidChanged(QVTimelineView*, const QStringList& identifiers) override
    {
        calls << QStringLiteral("did(%1)").arg(namesOf(identifiers).join(','));
    }

    // Calls name slides by the names tests gave them.
    QString nameOf(const QString& identifier) const { return names.value(identifier, identifier); }
    QStringList namesOf(const QStringList& identifiers) const
    {
        QStringList found;
        for (const QString& identifier : identifiers)
            found << nameOf(identifier);
        return found;
    }
    // Reverse lookup from test names to identifiers, where a name with no entry is passed through
    // unchanged.
    QStringList idsOf(const QStringList& slideNames) const
    {
        QStringList found;
        for (const QString& name : slideNames)
            found << names.key(name, name);
        return found;
    }

    // The calls whose text starts with the prefix, in order.
    QStringList callsStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& call : calls)
            if (call.startsWith(prefix))
                found << call;
        return found;
    }

    // Shared with the test, which can change the project and see the changes the view makes.
    std::shared_ptr<QVProject> project;
    // The current selection by identifier, answered to the view and replaced by every select call.
    QStringList selection;
    QHash<QString, QStringList> motions;
    QHash<QString, QStringList> fades;
    QStringList calls;
    QHash<QString, QString> names; // identifier -> name
    bool acceptDrops = true;
    int slideQueries = 0;

private:
    std::shared_ptr<QVTrack> trackAt(uint64_t track) const
    {
        // Indexes at or past the track count, including the extra row, give null instead of
        // reaching into the project.
        return track < uint64_t(project->countOfTracks()) ? project->currentTrackAtIndex(qsizetype(track))
                                                          : nullptr;
    }
};

// Presses, moves and releases on the view's viewport, in viewport coordinates.
class Mouse {
public:
    explicit Mouse(QVTimelineView& view)
        : m_view(view)
    {
    }
    void press(QPointF at, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        // The button is added before sending, so the press event's button state already includes
        // it, as Qt reports for real presses.
        m_buttons |= button;
        send(QEvent::MouseButtonPress, at, button, modifiers);
    }
    void move(QPointF to, Qt::KeyboardModifiers modifiers = {})
    {
        // A move carries no single button but does carry the held ones, which is how the view sees
        // a drag.
        send(QEvent::MouseMove, to, Qt::NoButton, modifiers);
    }
    void release(QPointF at, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        // The button is cleared before sending, so the release reports it as no longer held.
        m_buttons &= ~Qt::MouseButtons(button);
        send(QEvent::MouseButtonRelease, at, button, modifiers);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        press(at, modifiers, button);
        release(at, modifiers, button);
    }

private:
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
    {
        QWidget* port = m_view.viewport();
        // The global position is derived from the viewport, so handlers that read either
        // coordinate see the same point.
        QMouseEvent event(type, at, port->mapToGlobal(at), button, m_buttons, modifiers);
        // sendEvent delivers at once, so the view has handled the event when the call returns.
        QApplication::sendEvent(port, &event);
    }
    QVTimelineView& m_view;
    // The buttons currently held down, between press and release.
    Qt::MouseButtons m_buttons;
};

// Runs the main queue until the predicate holds (or 5 s pass).
inline bool runMainUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    // Each pass handles events for at most 5 ms, so the predicate is rechecked often until the
    // 5000 ms limit.
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The predicate is checked once more, so a condition met on the last pass still counts as
    // success.
    return done();
}

} // namespace timelinetest
