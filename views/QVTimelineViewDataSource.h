#pragma once
// What the timeline asks and tells its owner. The timeline keeps no document state: it draws what
// the data source answers, hands every selection, cursor, track and drop gesture to it, and writes
// only the times of dragged slides, motions and fades itself, announcing each drag to the
// delegate before and after. Rows: 0 at the top; the data source reports one empty row more than
// the project has tracks. Times in microseconds. Every call comes on the main thread.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QMimeData;
class QVSlide;
class QVTimelineView;

class QVTimelineViewDataSource {
public:
    virtual ~QVTimelineViewDataSource() = default;

    virtual uint64_t timelineViewNumberOfTracks(QVTimelineView* view) = 0;
    virtual int64_t timelineViewLength(QVTimelineView* view) = 0;
    virtual uint64_t timelineViewNumberOfSlidesAtTrackIndex(QVTimelineView* view, uint64_t track) = 0;
    virtual bool timelineViewMuteAtTrackIndex(QVTimelineView* view, uint64_t track) = 0;
    virtual void timelineViewSetMuteAtTrackIndex(QVTimelineView* view, bool mute, uint64_t track) = 0;
    // The row's slides in start order; null past the end.
    virtual std::shared_ptr<QVSlide> timelineViewSlideAtIndexTrackAtIndex(
        QVTimelineView* view, uint64_t index, uint64_t track)
        = 0;
    virtual std::shared_ptr<QVSlide> timelineViewSlideWithIdentifier(
        QVTimelineView* view, const QString& identifier)
        = 0;
    // The selection in selection order; the last one anchors a Shift-click range.
    virtual QStringList timelineViewSelectedSlidesIdentifier(QVTimelineView* view) = 0;
    // The slides from the anchor (empty when nothing is selected) to the clicked one.
    virtual QStringList timelineViewSlideIdentifiersFromSlideIDToSlideID(
        QVTimelineView* view, const QString& fromID, const QString& toID)
        = 0;
    virtual QStringList timelineViewSelectedMotionsIdentifiersInSlide(
        QVTimelineView* view, const std::shared_ptr<QVSlide>& slide)
        = 0;
    virtual QStringList timelineViewSelectedAudioFadeIdentifiersInSlide(
        QVTimelineView* view, const std::shared_ptr<QVSlide>& slide)
        = 0;
    // The selection becomes exactly these slides; motion and fade selections are cleared.
    virtual void timelineViewSelectSlidesWithIdentifiers(QVTimelineView* view, const QStringList& identifiers)
        = 0;
    virtual void timelineViewSelectSlideMotionsWithIdentifiers(
        QVTimelineView* view, const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers)
        = 0;
    virtual void timelineViewSelectSlideAudioFadesWithIdentifiers(
        QVTimelineView* view, const std::shared_ptr<QVSlide>& slide, const QStringList& identifiers)
        = 0;

    // One cursor gesture: will-change, one or more sets, did-change with the last time set.
    virtual int64_t timelineViewTimestampOfCursor(QVTimelineView* view) = 0;
    virtual void timelineViewTimestampsWillChange(QVTimelineView* view) = 0;
    virtual void timelineViewSetTimestampOfCursor(QVTimelineView* view, int64_t timestamp) = 0;
    virtual void timelineviewTimestampDidChange(QVTimelineView* view, int64_t timestamp) = 0;

    virtual void timelineViewMoveTrackWithIndexUp(QVTimelineView* view, uint64_t track, bool up) = 0;
    // The row that holds the slide; INT64_MAX when none.
    virtual uint64_t timelineViewIndexOfTrackWithSlideID(QVTimelineView* view, const QString& identifier) = 0;
    // Moves the slide to the row (the empty row adds a track) when it fits there.
    virtual void timelineViewMoveSlideWithIdentifierToIndexOfTrack(
        QVTimelineView* view, const QString& identifier, uint64_t track)
        = 0;
    // Whether the slide fits on the row at its current times, ignoring the selected slides.
    virtual bool timelineViewCanMoveSlideWithIdentifierToIndexOfTrack(
        QVTimelineView* view, const QString& identifier, uint64_t track)
        = 0;

    // Optional; the timeline sends them without asking. Screen positions for context menus.
    virtual bool timelineViewDropDataAtTimestampOfTrackIndex(
        QVTimelineView* view, const QMimeData* data, int64_t timestamp, uint64_t track)
    {
        (void)view;
        (void)data;
        (void)timestamp;
        (void)track;
        return false;
    }
    // Queued on the main queue after the press; the slide is the earlier one of the transition.
    virtual void timelineViewRightClickSlideTransitionWithEvent(
        QVTimelineView* view, const std::shared_ptr<QVSlide>& slide, QPoint screenPos)
    {
        (void)view;
        (void)slide;
        (void)screenPos;
    }
    virtual void timelineViewRightClickSelectedSlideWithEvent(QVTimelineView* view, QPoint screenPos)
    {
        (void)view;
        (void)screenPos;
    }
    virtual void timelineViewRightClickSelectedFadeWithEvent(QVTimelineView* view, QPoint screenPos)
    {
        (void)view;
        (void)screenPos;
    }
    virtual void timelineViewRightClickSelectedMotionWithEvent(QVTimelineView* view, QPoint screenPos)
    {
        (void)view;
        (void)screenPos;
    }
    // The row may be at or past the track count.
    virtual void timelineViewRightClickBlankWithEventAtTimestampIndexOfTrack(
        QVTimelineView* view, QPoint screenPos, int64_t timestamp, uint64_t track)
    {
        (void)view;
        (void)screenPos;
        (void)timestamp;
        (void)track;
    }
};

class QVTimelineViewDelegate {
public:
    virtual ~QVTimelineViewDelegate() = default;
    // Once before every drag of slides, motions or fades, and once after its release (also when
    // the pointer never moved), with the same identifiers: one undoable change.
    virtual void timelineViewSlidesPropertiesWillChanged(QVTimelineView* view, const QStringList& identifiers)
        = 0;
    virtual void timelineViewSlidesPropertiesDidChanged(QVTimelineView* view, const QStringList& identifiers)
        = 0;
};
