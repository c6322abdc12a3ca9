// The timeline's mouse: the cursor on the ruler, the header buttons, selection with Shift and
// Control, and drags of slides, motions and fades with snapping. A drag is a state machine: the
// press opens it, each move with the left button held is one step, the release closes it.

#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVSlideTransition.h"
#include "platform/foundation/NotificationCenter.h"
#include "views/QVTimelineView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace geo = QVTimelineGeometry;

namespace {

// True when either Shift or Control is held. For motions, fades and the release of an already
// selected slide, the two keys act alike; the slide press in mouseDownWithEvent tells them apart.
bool extendsSelection(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
}

// An item's span as its start timestamp and duration. It seeds a gesture's changed ranges at the
// press and widens them at each step.
template <class Item> QVRange extentOf(const Item& item)
{
    return { item.timestamp(), item.duration() };
}

// Widens each item's changed range by its extent now and announces them all.
template <class Item>
void postChangedRanges(
    QHash<QString, QVRange>& changed, const QList<std::shared_ptr<Item>>& items, const void* sender)
{
    QVariantMap info;
    for (const auto& item : items) {
        // The range was seeded at the press and is unioned with the current extent at every step.
        // So it grows to cover every place the item has occupied during the drag, not only where
        // it sits now.
        QVRange& range = changed[item->identifier()];
        range = QVUnionRange(range, extentOf(*item));
        info.insert(item->identifier(), valueWithQVRange(range));
    }
    // One notification per step carries every item's range keyed by identifier, with the view as
    // sender.
    mv::NotificationCenter::defaultCenter().post(
        QVTimelineView::slideTimeChangedNotification(), sender, info);
}

} // namespace

// Right presses are routed in too but never open a gesture: the ruler, blank, effect and slide
// paths all return before any drag when isRightDown is set. Other buttons are accepted and
// ignored.
void QVTimelineView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // One gesture at a time: a second button during a drag changes nothing.
    if (gestureOpen())
        return;
    if (event->button() == Qt::LeftButton)
        mouseDownWithEvent(event, false);
    else if (event->button() == Qt::RightButton)
        mouseDownWithEvent(event, true);
}

void QVTimelineView::mouseMoveEvent(QMouseEvent* event)
{
    // Converted once into document coordinates, which every hit test and step below expects.
    const QPointF p = documentPoint(event->position());
    // With no gesture, a move only updates the cursor and the hover highlight, and not even that
    // while the view is disabled.
    if (!gestureOpen()) {
        if (m_enabled) {
            cursorUpdateWithPoint(p);
            updateHover(p);
        }
        return;
    }
    // The release went elsewhere (a grab taken away): close the gesture where it stands.
    if (!(event->buttons() & Qt::LeftButton)) {
        // The step for this last position is not applied, so the gesture ends with the values from
        // the previous move.
        finishGesture(event->modifiers());
        return;
    }
    switch (m_gesture.kind) {
    case Gesture::Ruler:
        rulerStep(p);
        break;
    case Gesture::Slides:
        slidesStep(p);
        break;
    case Gesture::Motions:
    case Gesture::Fades:
        effectsStep(p);
        break;
    case Gesture::None:
        break;
    }
}

// Only the left button ends a gesture, since only left presses open one. A release with nothing
// open is accepted and does nothing.
void QVTimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (gestureOpen() && event->button() == Qt::LeftButton)
        finishGesture(event->modifiers());
}

// Keys sent straight to the view are swallowed during a drag, as the application filter swallows
// them everywhere else.
void QVTimelineView::keyPressEvent(QKeyEvent* event)
{
    if (gestureOpen()) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Installed on the application in openGesture and removed in finishGesture, so it sees every
// object's events only while a drag lasts.
bool QVTimelineView::eventFilter(QObject* watched, QEvent* event)
{
    // While a gesture is open no key and no shortcut reaches anyone: an undo or a delete in the
    // middle of a drag would edit what the drag is still writing.
    if (gestureOpen()) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool QVTimelineView::viewportEvent(QEvent* event)
{
    // The viewport's Leave is forwarded so the header hover clears when the pointer leaves the
    // drawing area.
    if (event->type() == QEvent::Leave)
        leaveEvent(event);
    return QAbstractScrollArea::viewportEvent(event);
}

void QVTimelineView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    // Repaints only if a header area was highlighted, so repeated leaves cost nothing.
    if (m_hoveredHeaderArea) {
        m_hoveredHeaderArea.reset();
        invalidateContent();
    }
}

void QVTimelineView::hideEvent(QHideEvent* event)
{
    // Hiding mid-drag closes the gesture as an unmodified release. The filter comes off and the
    // delegate still gets its did-change call.
    if (gestureOpen())
        finishGesture(Qt::NoModifier);
    QAbstractScrollArea::hideEvent(event);
}

void QVTimelineView::openGesture(Gesture::Kind kind)
{
    // Callers reset and fill m_gesture first and call this last; a kind set before their reset
    // would be wiped by it.
    m_gesture.kind = kind;
    qApp->installEventFilter(this);
}

void QVTimelineView::updateHover(const QPointF& point)
{
    std::optional<QRectF> hovered;
    // When areas overlap, the last one containing the point wins; a point in none clears the
    // hover.
    for (const QRectF& area : m_headerAreas)
        if (geo::pointInRect(point, area))
            hovered = area;
    // Repaints only on change, so moves inside one area do not redraw.
    if (hovered != m_hoveredHeaderArea) {
        m_hoveredHeaderArea = hovered;
        invalidateContent();
    }
}

void QVTimelineView::cursorUpdateWithPoint(const QPointF& point)
{
    // The arrow stays unless the point is on a slide of an existing track, inside the visible
    // document and off the ruler.
    Qt::CursorShape shape = Qt::ArrowCursor;
    const auto ds = dataSource();
    const uint64_t row = geo::trackAtY(point.y());
    if (ds && !pointAtTimestick(point) && geo::pointInRect(point, boundsOfVisibleDocument())
        && row < ds->timelineViewNumberOfTracks(this)) {
        if (const auto slide = pointAtSlide(point, row)) {
            const QRectF box = boundsOfSlide(*slide, boundsOfTrackAtIndex(row));
            QRectF hit = box;
            // A motion under the point takes precedence over a fade, and either over the slide
            // body, matching what a press there would drag.
            if (const auto motion = pointAtMotion(point, *slide, box))
                hit = boundsOfMotions(*motion, box);
            else if (const auto fade = pointAtFade(point, *slide, box))
                hit = boundsOfAudioFade(*fade, box);
            // A nonzero drag type means an edge grip and shows a horizontal resize cursor. The
            // body shows an open hand, or a closed one while the left button is down.
            if (geo::dragTypeWithPoint(point, hit) != 0)
                shape = Qt::SizeHorCursor;
            else
                shape = (QApplication::mouseButtons() & Qt::LeftButton) ? Qt::ClosedHandCursor
                                                                        : Qt::OpenHandCursor;
        }
    }
    viewport()->setCursor(shape);
}

void QVTimelineView::mouseDownWithEvent(QMouseEvent* event, bool isRightDown)
{
    if (!m_enabled)
        return;
    // Cleared on every press; only a right press on a transition sets it again.
    m_currentSlide.reset();
    const QPointF p = documentPoint(event->position());
    const QPoint screen = event->globalPosition().toPoint();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The cursor is updated first, so it already reflects what is under the press.
    cursorUpdateWithPoint(p);
    const auto ds = dataSource();
    if (!ds)
        return;

    // The ruler is checked before the tracks. A left press there tracks the cursor; a right press
    // only places it.
    if (pointAtTimestick(p)) {
        mouseDownTimestick(p, !isRightDown);
        return;
    }
    const uint64_t row = pointAtTrack(p);
    // A press on empty space, or below the last track, clears the slide selection. A right press
    // also reports the timestamp under the pointer and the row, which can lie past the last track.
    const auto blank = [&] {
        ds->timelineViewSelectSlidesWithIdentifiers(this, {});
        invalidateContent();
        if (isRightDown)
            ds->timelineViewRightClickBlankWithEventAtTimestampIndexOfTrack(
                this, screen, unitsFromPixel(p.x() - geo::kHeaderWidth), row);
    };
    if (row >= ds->timelineViewNumberOfTracks(this)) {
        blank();
        return;
    }
    // Header buttons 0 and 1 both move the track, 0 passing true and 1 false; 2 toggles mute.
    // Moving reloads because row order changes, while muting only repaints. Other values fall
    // through to the slide hit.
    switch (pointAtTrackHeader(p, row)) {
    case 0:
    case 1:
        ds->timelineViewMoveTrackWithIndexUp(this, row, pointAtTrackHeader(p, row) == 0);
        reloadData();
        return;
    case 2:
        ds->timelineViewSetMuteAtTrackIndex(this, !ds->timelineViewMuteAtTrackIndex(this, row), row);
        invalidateContent();
        return;
    default:
        break;
    }
    const auto slide = pointAtSlide(p, row);
    if (!slide) {
        blank();
        return;
    }

    const QString id = slide->identifier();
    const QStringList selection = ds->timelineViewSelectedSlidesIdentifier(this);
    // Pressing an already selected slide leaves the selection as it is, so the press can drag the
    // whole group. Whether the selection narrows is decided on release in finishGesture.
    const bool wasSelected = selection.contains(id);
    if (!wasSelected) {
        QStringList chosen;
        // Shift adds the run of slides from the last selected one to this one, Control appends
        // this slide, and a plain press selects it alone.
        if (modifiers & Qt::ShiftModifier)
            chosen = compositeArray(selection,
                ds->timelineViewSlideIdentifiersFromSlideIDToSlideID(
                    this, selection.isEmpty() ? QString() : selection.last(), id));
        else if (modifiers & Qt::ControlModifier)
            chosen = selection + QStringList { id };
        else
            chosen = QStringList { id };
        ds->timelineViewSelectSlidesWithIdentifiers(this, chosen);
        invalidateContent();
    }

    const QRectF trackRect = boundsOfTrackAtIndex(row);
    const QRectF box = boundsOfSlide(*slide, trackRect);
    const auto motion = pointAtMotion(p, *slide, box);
    // A fade is looked up only when no motion was hit, so at most one of the two is set.
    const auto fade = motion ? nullptr : pointAtFade(p, *slide, box);
    if (motion || fade) {
        const QString itemId = motion ? motion->identifier() : fade->identifier();
        const QStringList chosen = motion ? ds->timelineViewSelectedMotionsIdentifiersInSlide(this, slide)
                                          : ds->timelineViewSelectedAudioFadeIdentifiersInSlide(this, slide);
        // Either modifier grows the motion or fade selection, and a plain press selects only this
        // item. An item already selected leaves the selection untouched.
        if (!chosen.contains(itemId)) {
            const QStringList next
                = extendsSelection(modifiers) ? chosen + QStringList { itemId } : QStringList { itemId };
            if (motion)
                ds->timelineViewSelectSlideMotionsWithIdentifiers(this, slide, next);
            else
                ds->timelineViewSelectSlideAudioFadesWithIdentifiers(this, slide, next);
            invalidateContent();
        }
        // A left press on an effect drags the selected effects of this slide, with the grip judged
        // on the effect's box, and never the slide itself. A right press goes on to the menus
        // below.
        if (!isRightDown) {
            if (motion)
                dragSelectedEffects(
                    Gesture::Motions, p, geo::dragTypeWithPoint(p, boundsOfMotions(*motion, box)), slide);
            else
                dragSelectedEffects(
                    Gesture::Fades, p, geo::dragTypeWithPoint(p, boundsOfAudioFade(*fade, box)), slide);
            return;
        }
    }
    if (isRightDown) {
        // A transition under the pointer takes precedence over the effect or slide menu.
        if (rightMouseDownOnSlideTransition(slide, p, screen, trackRect))
            return;
        if (motion)
            ds->timelineViewRightClickSelectedMotionWithEvent(this, screen);
        else if (fade)
            ds->timelineViewRightClickSelectedFadeWithEvent(this, screen);
        else
            ds->timelineViewRightClickSelectedSlideWithEvent(this, screen);
        return;
    }
    // The pressed slide's id is passed only when it was already selected. Then a release without a
    // drag can narrow the selection to that slide or drop it.
    dragSelectedSlides(p, geo::dragTypeWithPoint(p, box), row, wasSelected ? id : QString());
}

bool QVTimelineView::rightMouseDownOnSlideTransition(
    const std::shared_ptr<QVSlide>& slide, const QPointF& point, QPoint screenPos, const QRectF& trackRect)
{
    // Only the slide's out transition is tested, and only inside its box shrunk by 4 pixels on
    // each side.
    const auto transition = slide->outTransition();
    if (!transition)
        return false;
    const QRectF box = boundsOfSlideTransition(*transition, trackRect).adjusted(4, 4, -4, -4);
    if (!geo::pointInRect(point, box))
        return false;
    // Kept as the slide whose transition was right-clicked until the next press clears it.
    m_currentSlide = slide;
    QPointer<QVTimelineView> self(this);
    // The data source is called through the event loop after this press has been handled. The
    // QPointer drops the call if the view is gone by then.
    QMetaObject::invokeMethod(
        this,
        [self, slide, screenPos] {
            if (self && self->dataSource())
                self->dataSource()->timelineViewRightClickSlideTransitionWithEvent(self, slide, screenPos);
        },
        Qt::QueuedConnection);
    return true;
}

// --- The ruler -----------------------------------------------------------------------------------

void QVTimelineView::mouseDownTimestick(const QPointF& point, bool tracking)
{
    // Left of the header edge the time is 0; otherwise the distance past the header converts to
    // units, so a press 10 pixels right of the header gives unitsFromPixel(10). The will-change
    // call precedes the set, and a right press sends the did-change at once.
    const auto ds = dataSource();
    const int64_t t = point.x() > geo::kHeaderWidth ? unitsFromPixel(point.x() - geo::kHeaderWidth) : 0;
    ds->timelineViewTimestampsWillChange(this);
    ds->timelineViewSetTimestampOfCursor(this, t);
    flushToTimestampCursor();
    if (!tracking) {
        // A right press is a click: the cursor goes there and the gesture closes at once.
        ds->timelineviewTimestampDidChange(this, t);
        return;
    }
    // Snap points are taken once from the range visible at the press. lastTime starts at the press
    // time, so a release without a move reports that time.
    m_gesture = Gesture();
    m_gesture.start = point;
    m_gesture.lastTime = t;
    m_gesture.points = attachTimestampsInRange(rangeOfVisibleDocument());
    openGesture(Gesture::Ruler);
}

void QVTimelineView::rulerStep(const QPointF& point)
{
    const auto ds = dataSource();
    int64_t t = point.x() > geo::kHeaderWidth ? unitsFromPixel(point.x() - geo::kHeaderWidth) : 0;
    // The raw time snaps to those points and is saved for the did-change that finishGesture sends.
    t = timestampAttachToTimestamps(t, m_gesture.points);
    m_gesture.lastTime = t;
    ds->timelineViewSetTimestampOfCursor(this, t);
    scrollToDragPoint(point);
    flushToTimestampCursor();
}

// --- Slides ----------------------------------------------------------------------------------------

void QVTimelineView::saveSlidesInitialValues(const QList<std::shared_ptr<QVSlide>>& slides)
{
    // Timestamp, duration and track index are stored under per-identifier keys, so every step
    // computes from the press values. The out transition is kept aside to be put back after a
    // track move.
    const auto ds = dataSource();
    for (const auto& slide : slides) {
        const QString id = slide->identifier();
        m_gesture.initial.insert(keyOfDurationWithIdentifier(id), slide->duration());
        m_gesture.initial.insert(keyOfTimestampWithIdentifier(id), slide->timestamp());
        if (const auto out = slide->outTransition())
            m_gesture.transitions.insert(keyOfSlideTransition(id), out);
        m_gesture.initial.insert(
            keyOfTrackWithIdentifier(id), int64_t(ds->timelineViewIndexOfTrackWithSlideID(this, id)));
    }
}

void QVTimelineView::dragSelectedSlides(
    const QPointF& start, int grip, uint64_t row, const QString& upUnselected)
{
    // The whole selection is dragged, whichever selected slide was pressed; with no selection, no
    // gesture opens.
    const auto ds = dataSource();
    const auto dg = delegate();
    const QStringList selection = ds->timelineViewSelectedSlidesIdentifier(this);
    if (selection.isEmpty())
        return;
    m_gesture = Gesture();
    m_gesture.start = start;
    m_gesture.grip = grip;
    m_gesture.startRow = geo::trackAtY(start.y());
    m_gesture.identifiers = selection;
    m_gesture.upUnselected = upUnselected;
    m_gesture.slides = slidesWithIdentifiers(selection);

    const QVRange visible = rangeOfVisibleDocument();
    // Shared snap points come from the pressed row within the visible range, plus the timestamp
    // cursor when it is visible. Each slide's own points are added to a copy of them for edge
    // drags.
    m_gesture.points = attachTimestampsAtTrackIndex(row, visible, m_gesture.slides);
    if (const auto cursor = attachTimestampOfCursorWithRange(visible))
        m_gesture.points.push_back(*cursor);
    for (const auto& slide : m_gesture.slides) {
        auto own = attachTimestampsAtSlide(*slide, visible);
        own.insert(own.end(), m_gesture.points.begin(), m_gesture.points.end());
        m_gesture.slidePoints.insert(slide->identifier(), std::move(own));
    }
    saveSlidesInitialValues(m_gesture.slides);
    // Changed ranges start at each slide's extent, so the first announcement covers where it
    // began.
    for (const auto& slide : m_gesture.slides)
        m_gesture.changed.insert(slide->identifier(), extentOf(*slide));
    // Paired with the did-change call in finishGesture for the same identifiers.
    if (dg)
        dg->timelineViewSlidesPropertiesWillChanged(this, selection);
    openGesture(Gesture::Slides);
}

void QVTimelineView::slidesStep(const QPointF& q)
{
    auto& g = m_gesture;
    const auto ds = dataSource();
    // Delta is press x minus current x, so dragging right gives a negative value: a press at 100
    // with the pointer at 130 gives unitsFromPixel(-30). Each step starts from the saved press
    // values, so errors do not pile up across moves.
    const int64_t delta = unitsFromPixel(g.start.x() - q.x());
    const int64_t upp = unitsPerPixel();
    for (const auto& slide : g.slides) {
        const QString id = slide->identifier();
        const int64_t t0 = g.initial.value(keyOfTimestampWithIdentifier(id));
        const int64_t d0 = g.initial.value(keyOfDurationWithIdentifier(id));
        // Grip 0 moves the slide, snapping to the shared points. Grip 1 moves the start while
        // holding the end, and any other grip moves the end. Both edge drags snap to that slide's
        // own list.
        if (g.grip == 0) {
            slide->setTimestamp(
                geo::dragMove(delta, t0, d0, g.points.data(), qsizetype(g.points.size()), upp));
        } else {
            const auto& points = g.slidePoints[id];
            if (g.grip == 1)
                slide->fixedEndTimestampSetDuration(
                    geo::dragStart(delta, t0, d0, points.data(), qsizetype(points.size()), upp));
            else
                slide->setDuration(geo::dragEnd(delta, t0, d0, points.data(), qsizetype(points.size()), upp));
        }
    }

    // Only a move changes tracks; edge drags never do.
    if (g.grip == 0) {
        const uint64_t pointerRow = geo::trackAtY(q.y());
        QHash<QString, uint64_t> destinations;
        bool pass = true;
        for (const auto& slide : g.slides) {
            const QString id = slide->identifier();
            const QString key = keyOfTrackWithIdentifier(id);
            const uint64_t r0 = g.initial.contains(key) ? uint64_t(g.initial.value(key)) : geo::kNoTrack;
            // A slide with no saved row, or a pointer or press off the tracks, cancels the track
            // change for every slide.
            if (r0 == geo::kNoTrack || pointerRow == geo::kNoTrack || g.startRow == geo::kNoTrack) {
                pass = false;
                break;
            }
            // Until a track move has happened, a pointer on a slide's starting row keeps
            // everything in place. Afterwards destinations are still applied, which lets the
            // slides return to their rows.
            if (!g.tracksMoved && r0 == pointerRow) {
                pass = false;
                break;
            }
            // Above the first row is no row: refused before anyone is asked about it.
            const int64_t destination = int64_t(r0) + int64_t(pointerRow) - int64_t(g.startRow);
            // One refused slide refuses the move for all of them, so the group is never split
            // across rows by a partial move.
            if (destination < 0
                || !ds->timelineViewCanMoveSlideWithIdentifierToIndexOfTrack(
                    this, id, uint64_t(destination))) {
                pass = false;
                break;
            }
            // Destinations keep the rows' spacing: a press on row 2, slides on rows 2 and 0 and
            // the pointer on row 3 give rows 3 and 1.
            destinations.insert(id, uint64_t(destination));
        }
        if (pass && !g.slides.isEmpty()) {
            // After the move, the saved out transitions are set on their slides again.
            moveSlides(g.slides, destinations);
            for (const auto& slide : g.slides) {
                const auto found = g.transitions.constFind(keyOfSlideTransition(slide->identifier()));
                if (found != g.transitions.cend())
                    slide->setOutTransition(*found);
            }
            g.tracksMoved = true;
        }
    }

    // Changes are announced every step; then the view scrolls, applies the frame rule and
    // repaints. dragged records that the press became a drag.
    postChangedRanges(g.changed, g.slides, this);
    scrollToDragPoint(q);
    applyFrameRule();
    invalidateContent();
    g.dragged = true;
}

void QVTimelineView::moveSlides(
    const QList<std::shared_ptr<QVSlide>>& slides, const QHash<QString, uint64_t>& destinations)
{
    const auto ds = dataSource();
    // The direction is read from the first slide alone and applied to all.
    if (slides.isEmpty())
        return;
    const QString first = slides.first()->identifier();
    const bool down = destinations.value(first) > ds->timelineViewIndexOfTrackWithSlideID(this, first);
    // Moving down the lowest goes first, moving up the highest, so no slide lands on a row that
    // another dragged slide is about to leave.
    QList<std::shared_ptr<QVSlide>> ordered = slides;
    // stable_sort keeps selection order among slides bound for the same row.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const auto& a, const auto& b) {
        const uint64_t da = destinations.value(a->identifier());
        const uint64_t db = destinations.value(b->identifier());
        return down ? da > db : da < db;
    });
    for (const auto& slide : ordered)
        ds->timelineViewMoveSlideWithIdentifierToIndexOfTrack(
            this, slide->identifier(), destinations.value(slide->identifier()));
}

// --- Motions and fades ---------------------------------------------------------------------------------

void QVTimelineView::dragSelectedEffects(
    Gesture::Kind kind, const QPointF& start, int grip, const std::shared_ptr<QVSlide>& slide)
{
    // Only the selected motions or fades of the pressed slide are dragged; with none selected, no
    // gesture opens.
    const auto ds = dataSource();
    const auto dg = delegate();
    const bool motions = kind == Gesture::Motions;
    const QStringList ids = motions ? ds->timelineViewSelectedMotionsIdentifiersInSlide(this, slide)
                                    : ds->timelineViewSelectedAudioFadeIdentifiersInSlide(this, slide);
    if (ids.isEmpty())
        return;
    m_gesture = Gesture();
    m_gesture.start = start;
    m_gesture.grip = grip;
    m_gesture.owner = slide;
    if (motions)
        m_gesture.motions = slide->motionsWithIdentifiers(ids);
    else
        m_gesture.fades = slide->audioFadesWithIdentifiers(ids);
    // One snap list for the slide serves every item and every grip.
    m_gesture.points = attachTimestampsAtSlideDragMotions(*slide, m_gesture.motions, m_gesture.fades);
    for (const auto& motion : m_gesture.motions) {
        m_gesture.initial.insert(keyOfTimestampWithIdentifier(motion->identifier()), motion->timestamp());
        m_gesture.initial.insert(keyOfDurationWithIdentifier(motion->identifier()), motion->duration());
        // Only motions seed changed ranges, matching effectsStep, which announces motions only.
        m_gesture.changed.insert(motion->identifier(), extentOf(*motion));
    }
    for (const auto& fade : m_gesture.fades) {
        m_gesture.initial.insert(keyOfTimestampWithIdentifier(fade->identifier()), fade->timestamp());
        m_gesture.initial.insert(keyOfDurationWithIdentifier(fade->identifier()), fade->duration());
    }
    // The delegate is told the owning slide's identifier, since the effects belong to that slide.
    m_gesture.identifiers = QStringList { slide->identifier() };
    if (dg)
        dg->timelineViewSlidesPropertiesWillChanged(this, m_gesture.identifiers);
    openGesture(kind);
}

void QVTimelineView::effectsStep(const QPointF& q)
{
    auto& g = m_gesture;
    // Same delta and press-relative computation as slidesStep, with one snap list for all items.
    const int64_t delta = unitsFromPixel(g.start.x() - q.x());
    const int64_t upp = unitsPerPixel();
    const int64_t* points = g.points.data();
    const auto count = qsizetype(g.points.size());
    const auto move = [&](auto& item) {
        const int64_t t0 = g.initial.value(keyOfTimestampWithIdentifier(item.identifier()));
        const int64_t d0 = g.initial.value(keyOfDurationWithIdentifier(item.identifier()));
        if (g.grip == 0)
            item.setTimestamp(geo::dragMove(delta, t0, d0, points, count, upp));
        else if (g.grip == 1)
            item.fixedEndTimestampToSetDuration(geo::dragStart(delta, t0, d0, points, count, upp));
        else
            item.setDuration(geo::dragEnd(delta, t0, d0, points, count, upp));
    };
    for (const auto& motion : g.motions)
        move(*motion);
    for (const auto& fade : g.fades)
        move(*fade);
    scrollToDragPoint(q);
    // Fades change without a time notification; only motion drags post one.
    if (g.kind == Gesture::Motions)
        postChangedRanges(g.changed, g.motions, this);
    invalidateContent();
    g.dragged = true;
}

// --- Closing a gesture -----------------------------------------------------------------------------------

void QVTimelineView::finishGesture(Qt::KeyboardModifiers modifiers)
{
    // Taken out first: what the owner does in its answers may start anything, even a new gesture.
    Gesture g = std::move(m_gesture);
    // Reset explicitly so the member is a plain empty gesture whatever its moved-from state. The
    // filter comes off before any callback runs.
    m_gesture = Gesture();
    qApp->removeEventFilter(this);
    const auto ds = dataSource();
    const auto dg = delegate();
    switch (g.kind) {
    case Gesture::Ruler:
        // The last snapped time, or the press time if the pointer never moved.
        if (ds)
            ds->timelineviewTimestampDidChange(this, g.lastTime);
        break;
    case Gesture::Slides:
        // A click without a drag on a slide that was already selected removes it from the
        // selection when Shift or Control is held; otherwise it becomes the only selected slide.
        if (ds && !g.upUnselected.isEmpty() && !g.dragged) {
            QStringList chosen;
            if (extendsSelection(modifiers)) {
                chosen = ds->timelineViewSelectedSlidesIdentifier(this);
                chosen.removeAll(g.upUnselected);
            } else {
                chosen = QStringList { g.upUnselected };
            }
            ds->timelineViewSelectSlidesWithIdentifiers(this, chosen);
        }
        if (dg)
            dg->timelineViewSlidesPropertiesDidChanged(this, g.identifiers);
        break;
    case Gesture::Motions:
    case Gesture::Fades:
        if (dg)
            dg->timelineViewSlidesPropertiesDidChanged(this, g.identifiers);
        break;
    case Gesture::None:
        // An empty gesture returns without reloading.
        return;
    }
    // Reloads after every real gesture, so the view matches what the data source now holds.
    reloadData();
}
