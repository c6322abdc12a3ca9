/*
 * Draws a timeline of tracks, slides, transitions, motion and fade boxes, waveforms and a play
 * cursor in a scroll area, asking the data source for every item on demand. Drawing goes through
 * an off-screen cache image the size of the viewport: invalidateContent marks viewport regions
 * dirty, renderDirty repaints only those through drawContent in document coordinates, and
 * paintEvent copies the cache and then paints the cursor and the disabled overlay fresh on top.
 * Scrolling shifts the cached pixels and marks only the strips that came into view plus the pinned
 * ruler and headers. Calls from other threads to reload, move the cursor or scroll are run
 * synchronously on the main thread. Thumbnails load on a worker and waveform samples arrive
 * through a handler; both lead to a later invalidation. The attach-point lists feed the geometry
 * snapping functions.
 */
#include "views/QVTimelineView.h"

#include "media/QVFeatureSample.h"
#include "model/QVAudioAttribute.h"
#include "model/QVBaseFunction.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVSlideTransition.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace geo = QVTimelineGeometry;

namespace {

// Channels run 0 to 1; with no alpha given the colour is opaque.
QColor grey(double white, double alpha = 1.0)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

QColor rgb(double r, double g, double b, double alpha = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(alpha));
}

// The palette for the whole view; the colours with alpha below 1 are blended over what is already
// painted, such as the cursor over the cached picture and the overlay over everything.
const QColor kBackground = grey(0.13);
const QColor kRulerFill = grey(0.35);
const QColor kTick = grey(0, 0.5);
const QColor kRulerText = grey(double(0.93f));
const QColor kRowFill = grey(0.29);
const QColor kRowLine = grey(0.21);
const QColor kHeaderFill = grey(0, 0.5);
const QColor kBoxFill = grey(0.61);
const QColor kBoxOutline = grey(0.21);
const QColor kWave = rgb(0.7, 1.0, 0.7, 0.8);
const QColor kWaveMuted = rgb(0.8, 0.8, 0.8, 0.4);
const QColor kTransitionLine = grey(0.36);
const QColor kEffect = rgb(1, 0, 1, 0.6);
const QColor kEffectSelected = rgb(1, 1, 0, 0.6);
const QColor kSelection = rgb(1, 1, 0);
const QColor kCursor = rgb(0.8, 0.7, 0, 0.8);
const QColor kOverlay = grey(0, 0.5);

// The centre of the pixel holding v, so a one-pixel line on it fills one pixel column. Example:
// 12.7 gives 12.5, and -0.2 gives -0.5.
double half(double v)
{
    return std::floor(v) + 0.5;
}

// NSIntegralRect: the smallest whole-pixel rectangle holding r.
QRectF integral(const QRectF& r)
{
    // An empty rectangle gives a null one rather than a one-pixel box.
    if (r.isEmpty())
        return {};
    // Example: (1.2, 3.7) sized 2 by 1 has right 3.2 and bottom 4.7, giving (1, 3) sized 3 by 2.
    const double x0 = std::floor(r.left()), y0 = std::floor(r.top());
    return { x0, y0, std::ceil(r.right()) - x0, std::ceil(r.bottom()) - y0 };
}

bool meets(const QRectF& a, const QRectF& b)
{
    // A rectangle with zero or negative width or height never meets anything, so degenerate boxes
    // are skipped by every drawing test that uses this.
    return a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0 && a.intersects(b);
}

// Moves the picture by (dx, dy) pixels in place; what moves out is lost, what comes in is stale.
void shiftImage(QImage& image, int dx, int dy)
{
    const int w = image.width(), h = image.height();
    // A shift as large as the image keeps no pixel, so the image is left as it is and the caller
    // must repaint all of it.
    if (std::abs(dx) >= w || std::abs(dy) >= h)
        return;
    // Four bytes a pixel holds only for 32-bit images such as the cache's ARGB32 premultiplied
    // format.
    const int bpp = 4;
    // Bytes of each row that stay inside the image after the horizontal move.
    const int count = (w - std::abs(dx)) * bpp;
    const int dstX = std::max(dx, 0), srcX = std::max(-dx, 0);
    auto moveRow = [&](int y) {
        // memmove, not memcpy: with dy of 0 the source and destination lie in the same row and
        // overlap.
        std::memmove(image.scanLine(y) + dstX * bpp, image.constScanLine(y - dy) + srcX * bpp, size_t(count));
    };
    // Rows are walked against the direction of travel so each source row is read before it is
    // overwritten. Example: height 100 and dy 10 copy rows 89 down to 0 into rows 99 down to 10;
    // with dy negative the walk starts at the top and row y takes row y - dy.
    if (dy > 0) {
        for (int y = h - 1; y >= dy; --y)
            moveRow(y);
    } else {
        for (int y = 0; y < h + dy; ++y)
            moveRow(y);
    }
}

QString headerImageKey(bool muted, bool hover)
{
    // Four names: mute or volume by the muted state, each with a highlight form while hovered.
    if (muted)
        return hover ? QStringLiteral("mute_highlight") : QStringLiteral("mute_normal");
    return hover ? QStringLiteral("volume_highlight") : QStringLiteral("volume_normal");
}

// Identifier lists compare as sets of strings for the selection tests.
bool containsId(const QStringList& list, const QString& id)
{
    return list.contains(id);
}

} // namespace

QVTimelineView::QVTimelineView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Tracking without a pressed button lets the header icons light up on hover.
    viewport()->setMouseTracking(true);
    // Drags arrive at the viewport of a scroll area, so drops are enabled there.
    viewport()->setAcceptDrops(true);
    // paintEvent covers every pixel from the cache, so Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setSingleStep(20);
    // One arrow step scrolls half a track row.
    verticalScrollBar()->setSingleStep(int(geo::kTrackHeight / 2));

    m_rulerFont = QFont(QStringLiteral("Helvetica"));
    m_rulerFont.setPixelSize(10);
    m_titleFont = QFont(QStringLiteral("Helvetica"));
    m_titleFont.setPixelSize(12);
    m_effectFont = QFont(QStringLiteral("Helvetica"));
    m_effectFont.setPixelSize(8);

    // A stored zoom goes through setUnitsPerPixel and its clamp, so an out-of-range value in the
    // defaults cannot pass the zoom limits.
    const QVariant stored = mv::UserDefaults::standardUserDefaults().objectForKey(unitPerPixelKey());
    setUnitsPerPixel(stored.isValid() ? stored.toLongLong() : normalUnitsPerPixel());
    // Sizes the document and scroll ranges before any data source is set; with none they are those
    // of zero length and zero tracks.
    applyFrameRule();
}

QVTimelineView::~QVTimelineView()
{
    // A view destroyed during a gesture takes itself off the application's event filters, so no
    // later event is sent to it.
    if (gestureOpen())
        qApp->removeEventFilter(this);
}

void QVTimelineView::setDataSource(QVTimelineViewDataSource* dataSource)
{
    m_dataSource.store(dataSource);
    // Setting a source reloads at once, so the frame, header areas and cache follow the new data.
    reloadData();
}

void QVTimelineView::setDelegate(QVTimelineViewDelegate* delegate)
{
    m_delegate.store(delegate);
}

void QVTimelineView::registerForDraggedTypes(const QStringList& types)
{
    // A drag is accepted when its data has any one of these formats; see acceptsDrag.
    m_draggedTypes = types;
}

void QVTimelineView::setEditingEnabled(bool enabled)
{
    m_enabled = enabled;
    // The disabled overlay is painted over the cache in paintEvent, not into it, so a plain update
    // is enough and the cache stays valid.
    viewport()->update();
}

// --- Zoom and conversions ----------------------------------------------------------------------

int64_t QVTimelineView::unitsPerPixel()
{
    // A zero zoom reads as normal zoom and is stored, so later reads agree.
    if (m_unitsPerPixel == 0)
        m_unitsPerPixel = normalUnitsPerPixel();
    return m_unitsPerPixel;
}

void QVTimelineView::setUnitsPerPixel(int64_t unitsPerPixel)
{
    m_unitsPerPixel = geo::clampUnitsPerPixel(unitsPerPixel);
}

double QVTimelineView::zoomValue()
{
    return geo::zoomValue(unitsPerPixel());
}

void QVTimelineView::setZoomValue(double value)
{
    setUnitsPerPixel(geo::unitsPerPixelForZoomValue(value));
    // The zoom is saved before the reload because every x position and the contents width depend
    // on it.
    mv::UserDefaults::standardUserDefaults().setInteger(unitsPerPixel(), unitPerPixelKey());
    reloadData();
}

double QVTimelineView::unitsToPixel(int64_t units)
{
    return geo::unitsToPixel(units, unitsPerPixel());
}

int64_t QVTimelineView::unitsFromPixel(double pixels)
{
    return geo::unitsFromPixel(pixels, unitsPerPixel());
}

QString QVTimelineView::formatUnits(uint64_t units)
{
    // Values above INT64_MAX are cut to it before the cast, so a huge unsigned count never turns
    // negative.
    return QVBaseFunction::formatTimestamps(int64_t(std::min<uint64_t>(units, INT64_MAX)));
}

// --- Document geometry -------------------------------------------------------------------------

QRectF QVTimelineView::bounds() const
{
    return { 0, 0, m_documentSize.width(), m_documentSize.height() };
}

QRectF QVTimelineView::boundsOfVisibleDocument() const
{
    // The scroll values are the document offsets of the viewport's top-left, since applyFrameRule
    // sets each range to the document size less the viewport size.
    return { double(horizontalScrollBar()->value()), double(verticalScrollBar()->value()),
        double(viewport()->width()), double(viewport()->height()) };
}

QVRange QVTimelineView::timestampRangeWithRect(const QRectF& rect)
{
    return geo::timestampRangeWithRect(rect, unitsPerPixel());
}

QVRange QVTimelineView::rangeOfVisibleDocument()
{
    return timestampRangeWithRect(boundsOfVisibleDocument());
}

double QVTimelineView::heightOfContents()
{
    const auto ds = dataSource();
    return geo::heightOfContents(ds ? ds->timelineViewNumberOfTracks(this) : 0);
}

double QVTimelineView::widthOfContents()
{
    const auto ds = dataSource();
    return geo::widthOfContents(ds ? ds->timelineViewLength(this) : 0, unitsPerPixel());
}

QRectF QVTimelineView::boundsOfTimeticks() const
{
    // The y follows the vertical scroll, so the ruler is drawn pinned to the top of the view
    // across the whole document width.
    return { 0, boundsOfVisibleDocument().y(), m_documentSize.width(), geo::kRulerHeight };
}

QRectF QVTimelineView::boundsOfTrackHeaderAtIndex(uint64_t index) const
{
    // The x follows the horizontal scroll, so the headers stay pinned at the left edge while the
    // rows scroll under them.
    return { boundsOfVisibleDocument().x(), geo::trackY(index), geo::kHeaderWidth, geo::kTrackHeight };
}

QRectF QVTimelineView::boundsOfTrackAtIndex(uint64_t index) const
{
    // A row spans the full document width, headers included; its items are placed inside it by
    // boundsOfItem.
    return { 0, geo::trackY(index), m_documentSize.width(), geo::kTrackHeight };
}

QRectF QVTimelineView::boundsOfSlide(const QVSlide& slide, const QRectF& trackRect)
{
    return geo::boundsOfItem(slide.timestamp(), slide.duration(), trackRect, unitsPerPixel());
}

QRectF QVTimelineView::boundsOfSlideTransition(const QVSlideTransition& transition, const QRectF& trackRect)
{
    return geo::boundsOfItem(transition.timestamps(), transition.duration(), trackRect, unitsPerPixel());
}

QRectF QVTimelineView::boundsOfMotions(const QVSlideMotion& motion, const QRectF& slideRect)
{
    return geo::boundsOfEffect(motion.timestamp(), motion.duration(), slideRect, 10, unitsPerPixel());
}

QRectF QVTimelineView::boundsOfAudioFade(const QVAudioFade& fade, const QRectF& slideRect)
{
    return geo::boundsOfEffect(fade.timestamp(), fade.duration(), slideRect, 20, unitsPerPixel());
}

// --- Hit tests ---------------------------------------------------------------------------------

bool QVTimelineView::pointAtTimestick(const QPointF& point) const
{
    return geo::pointInRect(point, boundsOfTimeticks());
}

uint64_t QVTimelineView::pointAtTrack(const QPointF& point) const
{
    // On or above the ruler's bottom this logs a warning and hands kNoTrack on to the caller.
    const uint64_t row = geo::trackAtY(point.y());
    if (row == geo::kNoTrack)
        mv::logWarning(QStringLiteral("Not defined track."));
    return row;
}

int64_t QVTimelineView::timestampAtPoint(const QPointF& point)
{
    return geo::timestampAtX(point.x(), unitsPerPixel());
}

int QVTimelineView::pointAtTrackHeader(const QPointF& point, uint64_t index) const
{
    // The icons as drawn: in the header inset by 2.
    return geo::pointAtTrackHeader(point, boundsOfTrackHeaderAtIndex(index).adjusted(2, 2, -2, -2));
}

std::shared_ptr<QVSlide> QVTimelineView::pointAtSlide(const QPointF& point, uint64_t track)
{
    const auto ds = dataSource();
    if (!ds)
        return nullptr;
    const QRectF row = boundsOfTrackAtIndex(track);
    // The slide count is asked on every pass; the first slide in index order whose box holds the
    // point wins.
    for (uint64_t j = 0; j < ds->timelineViewNumberOfSlidesAtTrackIndex(this, track); ++j) {
        const auto slide = ds->timelineViewSlideAtIndexTrackAtIndex(this, j, track);
        if (slide && geo::pointInRect(point, boundsOfSlide(*slide, row)))
            return slide;
    }
    return nullptr;
}

std::shared_ptr<QVSlideMotion> QVTimelineView::pointAtMotion(
    const QPointF& point, const QVSlide& slide, const QRectF& slideRect)
{
    // The first motion in the slide's order whose box holds the point wins; nullptr when none
    // does.
    for (const auto& motion : slide.motions())
        if (geo::pointInRect(point, boundsOfMotions(*motion, slideRect)))
            return motion;
    return nullptr;
}

std::shared_ptr<QVAudioFade> QVTimelineView::pointAtFade(
    const QPointF& point, const QVSlide& slide, const QRectF& slideRect)
{
    for (const auto& fade : slide.audioFades())
        if (geo::pointInRect(point, boundsOfAudioFade(*fade, slideRect)))
            return fade;
    return nullptr;
}

QPointF QVTimelineView::documentPoint(const QPointF& viewportPoint) const
{
    // Viewport point plus scroll offset: e.g. (10, 30) with the view scrolled to (200, 58) is
    // document (210, 88).
    return viewportPoint + boundsOfVisibleDocument().topLeft();
}

// --- Set-up, reload, scrolling -------------------------------------------------------------------

void QVTimelineView::applyFrameRule()
{
    const QSize port = viewport()->size();
    // The document is never smaller than the viewport, so drawing always fills the whole view.
    m_documentSize = { std::max(double(port.width()), widthOfContents()),
        std::max(double(port.height()), heightOfContents()) };
    // A scroll bar counts in ints; a project beyond that is cut at its end.
    const auto range = [](double document, int port) {
        // Example: a document 1000.4 pixels wide in a 600-pixel port gives ceil 1001 less 600, a
        // range of 401; a document smaller than the port gives 0.
        return int(std::clamp(std::ceil(document) - port, 0.0, double(INT_MAX)));
    };
    // A page step of at least 1, even for a zero-sized viewport.
    horizontalScrollBar()->setPageStep(std::max(port.width(), 1));
    verticalScrollBar()->setPageStep(std::max(port.height(), 1));
    horizontalScrollBar()->setRange(0, range(m_documentSize.width(), port.width()));
    verticalScrollBar()->setRange(0, range(m_documentSize.height(), port.height()));
}

void QVTimelineView::reloadData()
{
    // From another thread the call blocks until the main thread has run it; the QPointer lets a
    // view destroyed in between be skipped.
    if (!mv::DispatchQueue::isMainThread()) {
        QPointer<QVTimelineView> self(this);
        mv::DispatchQueue::main().sync([self] {
            if (self)
                self->reloadData();
        });
        return;
    }
    // The frame comes first: setting the scroll ranges may clamp the scroll values, and the header
    // areas and the repaint are placed from those values.
    applyFrameRule();
    addTrackingAreaForTrackHeader();
    invalidateContent();
}

void QVTimelineView::addTrackingAreaForTrackHeader()
{
    // Rebuilt from scratch: each row gets its mute icon, an up icon unless it is the first row and
    // a down icon unless it is the last. Example: three tracks give 2 + 3 + 2 = 7 rectangles. The
    // header x follows the scroll, so these must be rebuilt whenever the view scrolls.
    m_headerAreas.clear();
    const auto ds = dataSource();
    const uint64_t n = ds ? ds->timelineViewNumberOfTracks(this) : 0;
    for (uint64_t i = 0; i < n; ++i) {
        const QRectF r = boundsOfTrackHeaderAtIndex(i).adjusted(2, 2, -2, -2);
        m_headerAreas.append(geo::boundsOfMuteWithTrackHeader(r));
        if (i > 0)
            m_headerAreas.append(geo::boundsOfUpWithTrackHeader(r));
        if (i + 1 < n)
            m_headerAreas.append(geo::boundsOfDownWithTrackHeader(r));
    }
}

void QVTimelineView::flushToTimestampCursor()
{
    if (!mv::DispatchQueue::isMainThread()) {
        QPointer<QVTimelineView> self(this);
        mv::DispatchQueue::main().sync([self] {
            if (self)
                self->flushToTimestampCursor();
        });
        return;
    }
    // Only the cursor strip at its new place and the strip last painted are repainted; the cache
    // is not touched because the cursor is drawn over it in paintEvent.
    const QRectF strip = cursorStrip();
    const QPointF origin = boundsOfVisibleDocument().topLeft();
    QRegion dirty = QRectF(strip.translated(-origin)).toAlignedRect();
    if (!m_lastCursorStrip.isEmpty())
        dirty += m_lastCursorStrip.translated(-origin).toAlignedRect();
    // Held in document coordinates; paintEvent sets it too, after each painting of the cursor.
    m_lastCursorStrip = strip;
    viewport()->update(dirty);
}

void QVTimelineView::scrollToTimestamp(int64_t timestamp)
{
    if (!mv::DispatchQueue::isMainThread()) {
        QPointer<QVTimelineView> self(this);
        mv::DispatchQueue::main().sync([self, timestamp] {
            if (self)
                self->scrollToTimestamp(timestamp);
        });
        return;
    }
    const double x = unitsToPixel(timestamp) + geo::kHeaderWidth;
    const QRectF v = boundsOfVisibleDocument();
    // Scrolls only when the cursor x lies outside the view (its left edge counts as outside), then
    // puts it a third of the width from the left. Example: width 900 and x 5000 give scroll value
    // 4700.
    if (v.x() >= x || x >= v.x() + v.width())
        horizontalScrollBar()->setValue(int(std::clamp(x - v.width() / 3, 0.0, double(INT_MAX))));
}

void QVTimelineView::scrollToDragPoint(const QPointF& q)
{
    const QRectF v = boundsOfVisibleDocument();
    auto scrollTo = [this](double x, double y) {
        horizontalScrollBar()->setValue(int(std::clamp(x, 0.0, double(INT_MAX))));
        verticalScrollBar()->setValue(int(std::clamp(y, 0.0, double(INT_MAX))));
    };
    // One axis per call, horizontal first: the view moves just far enough to bring q to the near
    // edge, e.g. q.x 10 pixels past the right edge scrolls right by 10. The vertical scroll
    // changes only when q.x is already inside.
    if (q.x() < v.x())
        scrollTo(q.x(), v.y());
    else if (q.x() > v.x() + v.width())
        scrollTo(q.x() - v.width(), v.y());
    else if (q.y() < v.y())
        scrollTo(v.x(), q.y());
    else if (q.y() > v.y() + v.height())
        scrollTo(v.x(), q.y() - v.height());
}

void QVTimelineView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new size changes the document's minimum size, the scroll ranges and the cache size, so all
    // three are redone before a full repaint.
    applyFrameRule();
    addTrackingAreaForTrackHeader();
    invalidateContent();
}

void QVTimelineView::scrollContentsBy(int dx, int dy)
{
    // The headers follow the horizontal scroll, so their hover areas move with it.
    addTrackingAreaForTrackHeader();
    const QRectF visible = boundsOfVisibleDocument();
    const QSize port = viewport()->size();
    // The shift is skipped for a full repaint when there is no cache yet, when the move is as
    // large as the view, or when the cache no longer matches the viewport at its pixel ratio.
    if (m_cache.isNull() || std::abs(dx) >= port.width() || std::abs(dy) >= port.height()
        || m_cache.size() != port * m_cache.devicePixelRatio()) {
        invalidateContent();
        return;
    }
    const double ratio = m_cache.devicePixelRatio();
    // dx and dy are in logical pixels and the cache in device pixels. Example: ratio 2 and dx 3
    // move the image 6 pixels.
    shiftImage(m_cache, int(std::lround(dx * ratio)), int(std::lround(dy * ratio)));
    // Pending dirty areas move with the pixels they belong to.
    m_cacheDirty.translate(dx, dy);
    // The origin is brought up to date here so renderDirty does not read the scroll as a jump and
    // repaint everything.
    m_cacheOrigin = visible.topLeft();
    // What came into view, and the fixed ruler and headers both where they were drawn and where
    // they belong now.
    const QRect all(QPoint(0, 0), port);
    QRegion dirty;
    // A positive dx moves the content right and uncovers a strip at the left; a negative one
    // uncovers a strip at the right, and dy works the same way vertically.
    if (dx > 0)
        dirty += QRect(0, 0, dx, port.height());
    else if (dx < 0)
        dirty += QRect(port.width() + dx, 0, -dx, port.height());
    if (dy > 0)
        dirty += QRect(0, 0, port.width(), dy);
    else if (dy < 0)
        dirty += QRect(0, port.height() + dy, port.width(), -dy);
    const QRect ruler(0, 0, port.width(), int(geo::kRulerHeight));
    const QRect headers(0, 0, int(geo::kHeaderWidth), port.height());
    dirty += ruler;
    dirty += headers;
    // Example: dy of -20 in a 600 by 400 port marks the strip y 380 to 400, the ruler at y 0 to
    // 18, its shifted copy at -20 to -2 (cut away by the port) and the header column.
    dirty += ruler.translated(dx, dy);
    dirty += headers.translated(dx, dy);
    m_cacheDirty += dirty.intersected(all);
    // Every pixel of the viewport moved, so all of it is repainted from the cache.
    viewport()->update();
}

// --- Drawing -------------------------------------------------------------------------------------

void QVTimelineView::invalidateContent()
{
    // In viewport coordinates; renderDirty repaints all of it before the next copy.
    m_cacheDirty = QRegion(QRect(QPoint(0, 0), viewport()->size()));
    viewport()->update();
}

void QVTimelineView::invalidateContent(const QRectF& documentRect)
{
    // The document rectangle is moved into viewport coordinates and cut to the port; parts outside
    // the view are dropped.
    const QRect r = documentRect.translated(-boundsOfVisibleDocument().topLeft()).toAlignedRect();
    const QRect port(QPoint(0, 0), viewport()->size());
    m_cacheDirty += r.intersected(port);
    viewport()->update(r.intersected(port));
}

void QVTimelineView::renderDirty()
{
    const double ratio = viewport()->devicePixelRatioF();
    const QSize pixels = viewport()->size() * ratio;
    // A new size or pixel ratio needs a new image; its contents are not initialised, so the whole
    // view becomes dirty.
    if (m_cache.size() != pixels || m_cache.devicePixelRatio() != ratio) {
        m_cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_cache.setDevicePixelRatio(ratio);
        m_cacheDirty = QRegion(QRect(QPoint(0, 0), viewport()->size()));
    }
    const QPointF origin = boundsOfVisibleDocument().topLeft();
    // An origin moved by anything other than scrollContentsBy, which keeps m_cacheOrigin current,
    // leaves the cached pixels at the wrong place, so everything is repainted.
    if (origin != m_cacheOrigin) {
        m_cacheOrigin = origin;
        m_cacheDirty = QRegion(QRect(QPoint(0, 0), viewport()->size()));
    }
    if (m_cacheDirty.isEmpty() || m_cache.isNull())
        return;
    QPainter painter(&m_cache);
    // Many small pieces cost more one by one than their bounding box at once.
    const QRegion dirty = m_cacheDirty.rectCount() > 8 ? QRegion(m_cacheDirty.boundingRect()) : m_cacheDirty;
    for (const QRect& r : dirty) {
        painter.save();
        painter.setClipRect(r);
        // The translation lets drawContent work in document coordinates; its dirty rectangle is r
        // moved by the same origin.
        painter.translate(-origin);
        drawContent(painter, QRectF(r).translated(origin));
        painter.restore();
    }
    // The cache now matches the view until the next invalidation or scroll.
    m_cacheDirty = QRegion();
}

void QVTimelineView::paintEvent(QPaintEvent* event)
{
    // The cache is brought up to date before it is copied.
    renderDirty();
    QPainter painter(viewport());
    const double ratio = m_cache.devicePixelRatio();
    // Each event rectangle is copied from the cache with its source scaled to device pixels.
    // Example: ratio 2 and r (10, 0, 5, 5) read (20, 0, 10, 10).
    for (const QRect& r : event->region())
        painter.drawImage(
            r, m_cache, QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
    const QRectF visible = boundsOfVisibleDocument();
    painter.translate(-visible.topLeft());
    drawCursor(painter, visible);
    // Recorded so the next flushToTimestampCursor also clears the cursor from where it is drawn
    // now.
    m_lastCursorStrip = cursorStrip();
    if (!m_enabled)
        painter.fillRect(visible, kOverlay);
}

void QVTimelineView::drawContent(QPainter& painter, const QRectF& dirty)
{
    // The background first, then the rows, then the ruler last so it covers row content scrolled
    // beneath it.
    painter.fillRect(dirty, kBackground);
    // Rows fill the whole document height, one more than the full rows so the partial row at the
    // bottom is drawn. Example: height 400 gives floor(6.9 + 1) = 7 rows. Rows past the data
    // source's track count are drawn as empty rows with headers.
    const auto rows = uint64_t(std::floor(bounds().height() / geo::kTrackHeight + 1));
    // trackAtY gives kNoTrack on or above the ruler's bottom, so it is used only for a dirty top
    // strictly below the ruler.
    const uint64_t first = dirty.top() > geo::kRulerHeight ? geo::trackAtY(dirty.top()) : 0;
    for (uint64_t i = first; i < rows && geo::trackY(i) < dirty.bottom(); ++i)
        drawTrackAtIndex(painter, i, dirty);
    drawTimeticks(painter, dirty);
}

void QVTimelineView::drawTimeticks(QPainter& painter, const QRectF& dirty)
{
    const QRectF r = boundsOfTimeticks().intersected(dirty);
    if (r.isEmpty())
        return;
    painter.fillRect(r, kRulerFill);
    painter.save();
    painter.setClipRect(r, Qt::IntersectClip);
    painter.setFont(m_rulerFont);
    const QFontMetricsF metrics(m_rulerFont);
    const int64_t upp = unitsPerPixel();
    // Labels are centred on their tick: a strip also shows the halves of its neighbours' labels.
    constexpr double kLabelReach = 40;
    // Labels sit every 80 pixels from the header edge, with five ticks 16 pixels apart each; the
    // first label is the one up to 40 pixels left of the strip, so half-labels at its edges are
    // drawn too. Example: r.x 500 gives k = (500 - 64) / 80 cut to 5 and x = 424.
    int64_t k = int64_t((r.x() - kLabelReach - geo::kHeaderWidth) / 80);
    double x = geo::kHeaderWidth + 80.0 * double(k);
    QVarLengthArray<QLineF, 64> ticks;
    while (x <= r.x() + r.width() + kLabelReach) {
        // Label k shows k times 80 pixels of time: with upp 10000, label 3 reads 2400000 units.
        // Positions left of the header edge read 0.
        const QString label = formatUnits(x < geo::kHeaderWidth ? 0 : uint64_t(k * (upp * 80)));
        const QSizeF size = metrics.size(Qt::TextSingleLine, label);
        painter.setPen(kRulerText);
        painter.drawText(integral(QRectF(x - size.width() / 2, r.y(), size.width(), size.height())),
            Qt::AlignLeft | Qt::AlignTop, label);
        const double bottom = std::floor(r.y() + r.height()) - 0.5;
        for (int j = 0; j < 5; ++j) {
            const double px = half(x + 16 * j);
            // The first tick of each group reaches up to the label's bottom; the other four start
            // midway down, so the labelled ticks are longer.
            const double top = j == 0 ? half(r.y() + size.height())
                                      : half(r.y() + size.height() + (r.height() - size.height()) / 2);
            ticks.append(QLineF(px, top, px, bottom));
        }
        x += 80;
        ++k;
    }
    const double baseY = std::floor(r.y() + r.height()) - 0.5;
    ticks.append(QLineF(half(r.x() - 24), baseY, half(r.x() + r.width()), baseY));
    painter.setPen(QPen(kTick, 1));
    // All ticks and the baseline go out in one call.
    painter.drawLines(ticks.constData(), int(ticks.size()));
    painter.restore();
}

void QVTimelineView::drawTrackAtIndex(QPainter& painter, uint64_t index, const QRectF& dirty)
{
    const QRectF t = boundsOfTrackAtIndex(index);
    const QRectF r = dirty.intersected(t);
    if (r.isEmpty())
        return;
    // The row fill and its bottom line are cut to the dirty part of the row.
    painter.fillRect(r, kRowFill);
    painter.setPen(QPen(kRowLine, 1));
    const double lineY = std::floor(r.y() + r.height()) - 0.5;
    painter.drawLine(QLineF(r.x(), lineY, r.x() + r.width(), lineY));

    const auto ds = dataSource();
    if (ds) {
        const bool muted = ds->timelineViewMuteAtTrackIndex(this, index);
        // The selection is fetched once per row, not once per slide.
        const QStringList selected = ds->timelineViewSelectedSlidesIdentifier(this);
        QList<QRectF> outlines;
        for (uint64_t j = 0; j < ds->timelineViewNumberOfSlidesAtTrackIndex(this, index); ++j) {
            const auto slide = ds->timelineViewSlideAtIndexTrackAtIndex(this, j, index);
            if (!slide)
                continue;
            const QRectF box = boundsOfSlide(*slide, t);
            // Slides come in start order: none further on can reach back into the rectangle.
            if (box.left() > r.right())
                break;
            if (!meets(box, r))
                continue;
            drawSlide(painter, slide, box, dirty, t, muted);
            // Outlines are collected and drawn after all slides, so a neighbouring slide cannot
            // cover them.
            if (containsId(selected, slide->identifier()))
                outlines.append(box);
        }
        if (!outlines.isEmpty()) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(kSelection, 1));
            for (const QRectF& box : outlines)
                painter.drawRoundedRect(integral(box).translated(0.5, 0.5), 4, 4);
            painter.restore();
        }
    }
    // The header is drawn after the slides so it stays over those scrolled beneath it.
    drawTrackHeaderAtIndex(painter, index);
}

QImage QVTimelineView::headerImageNamed(const QString& name)
{
    // A function-local static shared by every view, keyed by the name; unknown names give a null
    // image that is not stored.
    static QHash<QString, QImage> images;
    const auto found = images.constFind(name);
    if (found != images.cend())
        return *found;
    const bool hover = name.endsWith(QLatin1String("_highlight"));
    const QColor ink = hover ? QColor(255, 255, 255) : QColor(200, 200, 200);
    // Up and down arrows get a 52 by 30 image, the loudspeakers a 52 by 52 one.
    const bool move = name.startsWith(QLatin1String("up")) || name.startsWith(QLatin1String("down"));
    QImage image(move ? QSize(52, 30) : QSize(52, 52), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    if (name.startsWith(QLatin1String("up"))) {
        p.drawPolygon(QPolygonF({ QPointF(26, 3), QPointF(47, 27), QPointF(5, 27) }));
    } else if (name.startsWith(QLatin1String("down"))) {
        p.drawPolygon(QPolygonF({ QPointF(5, 3), QPointF(47, 3), QPointF(26, 27) }));
    } else if (name.startsWith(QLatin1String("volume")) || name.startsWith(QLatin1String("mute"))) {
        // A loudspeaker; waves while sounding, a cross while muted.
        p.drawPolygon(QPolygonF({ QPointF(4, 18), QPointF(14, 18), QPointF(26, 6), QPointF(26, 46),
            QPointF(14, 34), QPointF(4, 34) }));
        p.setBrush(Qt::NoBrush);
        if (name.startsWith(QLatin1String("mute"))) {
            p.setPen(
                QPen(hover ? QColor(255, 120, 120) : QColor(230, 80, 80), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QLineF(32, 18, 46, 34));
            p.drawLine(QLineF(46, 18, 32, 34));
        } else {
            p.setPen(QPen(ink, 3.5, Qt::SolidLine, Qt::RoundCap));
            // Angles are in sixteenths of a degree: each arc runs from -60 to +60 degrees, opening
            // to the right as sound waves.
            p.drawArc(QRectF(20, 16, 14, 20), -60 * 16, 120 * 16);
            p.drawArc(QRectF(18, 9, 26, 34), -60 * 16, 120 * 16);
        }
    } else {
        return {};
    }
    p.end();
    // A ratio of 4 makes the images 13 logical pixels wide; they are scaled into their icon
    // rectangles when drawn.
    image.setDevicePixelRatio(4);
    images.insert(name, image);
    return image;
}

void QVTimelineView::drawTrackHeaderAtIndex(QPainter& painter, uint64_t index)
{
    const QRectF h = boundsOfTrackHeaderAtIndex(index).adjusted(2, 2, -2, -2);
    painter.fillRect(h, kHeaderFill);
    const auto ds = dataSource();
    const bool muted = ds && ds->timelineViewMuteAtTrackIndex(this, index);
    // An icon counts as hovered when the centre of m_hoveredHeaderArea falls in it; the hover
    // areas are built from the same inset header rectangle, so each matches its icon.
    const auto hovered = [this](const QRectF& icon) {
        return m_hoveredHeaderArea && geo::pointInRect(m_hoveredHeaderArea->center(), icon);
    };
    const auto drawIcon = [&painter](const QString& name, const QRectF& rect) {
        const QImage image = headerImageNamed(name);
        if (!image.isNull())
            painter.drawImage(integral(rect), image);
    };
    const QRectF mute = geo::boundsOfMuteWithTrackHeader(h);
    const QRectF up = geo::boundsOfUpWithTrackHeader(h);
    const QRectF down = geo::boundsOfDownWithTrackHeader(h);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawIcon(headerImageKey(muted, hovered(mute)), mute);
    // Up and down are drawn on every row, though addTrackingAreaForTrackHeader makes no hover area
    // for up on the first row or down on the last, so those never light.
    drawIcon(hovered(up) ? QStringLiteral("up_highlight") : QStringLiteral("up_normal"), up);
    drawIcon(hovered(down) ? QStringLiteral("down_highlight") : QStringLiteral("down_normal"), down);
    painter.restore();
}

void QVTimelineView::drawSlide(QPainter& painter, const std::shared_ptr<QVSlide>& slide, const QRectF& rect,
    const QRectF& dirty, const QRectF& trackRect, bool trackMute)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = integral(rect).translated(0.5, 0.5);
    // The shadow: a one-pixel blur of black around the box.
    painter.setPen(QPen(grey(0, 0.35), 2));
    painter.setBrush(kBoxFill);
    painter.drawRoundedRect(box, 4, 4);
    // The outline is drawn over the inner half of the wider shadow pen.
    painter.setPen(QPen(kBoxOutline, 1));
    painter.drawRoundedRect(box, 4, 4);
    painter.restore();

    if (slide->audioIsExist()) {
        const auto audio = slide->audioAttributes();
        // The waveform shows as muted when either the track or the slide's own audio is muted.
        drawWaveform(painter, slide, rect, dirty, trackMute || (audio && audio->muteAudio()));
    }

    double offset = 0;
    if (const auto in = slide->currentInTransition()) {
        // The in-transition overlaps the slide's start, so its width in pixels pushes the
        // thumbnail and title to the right of it.
        offset = unitsToPixel(in->duration());
        drawSlideTransition(painter, *in, boundsOfSlideTransition(*in, trackRect), dirty);
    }

    painter.save();
    // Everything below stays 2 pixels inside the rounded box.
    painter.setClipRect(rect.adjusted(2, 2, -2, -2), Qt::IntersectClip);
    const QRectF thumbRect = geo::boundsOfSlideVideoImageWithSlideRect(rect, offset);
    if (meets(thumbRect, dirty)) {
        const QRectF target = integral(thumbRect);
        // The thumbnail may be null while a worker makes it; the slide is redrawn when it arrives.
        const QImage thumb = thumbnailFor(slide, target.size().toSize());
        if (!thumb.isNull())
            painter.drawImage(target, thumb);
    }
    const QString title = slide->title();
    if (!title.isEmpty()) {
        const QSizeF size = QFontMetricsF(m_titleFont).size(Qt::TextSingleLine, title);
        const QRectF titleRect = geo::boundsOfSlideTitleWithSize(size, rect, offset);
        if (meets(titleRect, dirty)) {
            painter.setFont(m_titleFont);
            painter.setPen(Qt::black);
            painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop, title);
        }
    }
    const auto ds = dataSource();
    const QRectF inner = rect.adjusted(2, 2, -2, -2);
    const auto motions = slide->motions();
    if (!motions.isEmpty()) {
        // The selected motions are fetched once per slide.
        const QStringList ids
            = ds ? ds->timelineViewSelectedMotionsIdentifiersInSlide(this, slide) : QStringList();
        for (const auto& motion : motions) {
            // Effect boxes are placed from the inner rectangle, the one the clip uses.
            const QRectF m = boundsOfMotions(*motion, inner);
            if (meets(m, dirty))
                drawEffectBox(painter, QStringLiteral("Motion"), m, ids.contains(motion->identifier()));
        }
    }
    const auto fades = slide->audioFades();
    if (!fades.isEmpty()) {
        const QStringList ids
            = ds ? ds->timelineViewSelectedAudioFadeIdentifiersInSlide(this, slide) : QStringList();
        for (const auto& fade : fades) {
            const QRectF f = boundsOfAudioFade(*fade, inner);
            if (meets(f, dirty))
                drawEffectBox(painter, QStringLiteral("Audio fade"), f, ids.contains(fade->identifier()));
        }
    }
    painter.restore();
}

void QVTimelineView::drawWaveform(QPainter& painter, const std::shared_ptr<QVSlide>& slide,
    const QRectF& rect, const QRectF& dirty, bool muted)
{
    const QVRange span
        = QVIntersectionRange(timestampRangeWithRect(dirty), { slide->timestamp(), slide->duration() });
    if (span.length <= 0)
        return;
    QPointer<QVTimelineView> self(this);
    const std::weak_ptr<QVSlide> weak = slide;
    // The handler may run after the view or slide is gone; the QPointer and weak pointer make it
    // return early then, and it holds neither alive.
    const auto handler = [self, weak, span](bool finished, uint64_t index) {
        if (!self)
            return;
        if (!finished) {
            const auto s = weak.lock();
            // A sample that is not the last and falls outside the span asked for does not cause a
            // redraw.
            if (!s || !QVLocationInRange(s->timestampWithIndexOfFeatureSamples(index), span)) {
                mv::log(mv::LogLevel::Debug, QStringLiteral("Don't redraw."));
                return;
            }
        }
        self->scheduleWaveformRedraw();
    };
    const auto samples
        = slide->featureSamplesWithTimestamp(span.location, span.length, unitsFromPixel(1.0), handler);
    if (samples.isEmpty())
        return;
    // The polyline starts at the first returned sample's own time, which need not be the start of
    // the span.
    double x = unitsToPixel(slide->timestampWithIndexOfFeatureSamples(samples.first()->indexOfSource()))
        + geo::kHeaderWidth;
    const double mid = rect.y() + rect.height() / 2;
    QVarLengthArray<QPointF, 1024> points;
    points.append(QPointF(half(x), half(mid)));
    for (const auto& sample : samples) {
        const double px = half(x);
        // Values are scaled by 21 pixels around the box's middle, positive values going up: a max
        // of 0.5 lies 10.5 pixels above it. Each column goes up to its max and down to its min, so
        // the zig-zag looks filled.
        points.append(QPointF(px, half(mid - double(sample->maxValue()) * 21)));
        points.append(QPointF(px, half(mid - double(sample->minValue()) * 21)));
        x += 1;
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(muted ? kWaveMuted : kWave, 1));
    painter.drawPolyline(points.constData(), int(points.size()));
    painter.restore();
}

void QVTimelineView::scheduleWaveformRedraw()
{
    // Points arrive one by one; a batch of them is drawn at once.
    if (m_waveformRedrawPending)
        return;
    // The flag holds further requests until the timer fires.
    m_waveformRedrawPending = true;
    // The timer is tied to this view, so it does not fire after the view is destroyed; the whole
    // view is invalidated after 30 ms.
    QTimer::singleShot(30, this, [this] {
        m_waveformRedrawPending = false;
        invalidateContent();
    });
}

void QVTimelineView::drawSlideTransition(
    QPainter& painter, QVSlideTransition& transition, const QRectF& rect, const QRectF& dirty)
{
    // Widened by a pixel each side because the edge lines at half-pixel x may lie just outside
    // rect.
    if (!meets(rect.adjusted(-1, 0, 1, 0), dirty))
        return;
    painter.setPen(QPen(kTransitionLine, 1));
    const double top = half(rect.y()), bottom = half(rect.y() + rect.height());
    painter.drawLine(QLineF(half(rect.x()), top, half(rect.x()), bottom));
    painter.drawLine(QLineF(half(rect.x() + rect.width()), top, half(rect.x() + rect.width()), bottom));
    const QRectF face = geo::boundsOfSlideTransitionImageWithRect(rect);
    if (meets(face, dirty)) {
        const QRectF target = integral(face);
        // Made on the spot and cached; see transitionFaceFor.
        const QImage image = transitionFaceFor(transition, target.size().toSize());
        if (!image.isNull())
            painter.drawImage(target, image);
    }
}

void QVTimelineView::drawEffectBox(
    QPainter& painter, const QString& caption, const QRectF& rect, bool selected)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? kEffectSelected : kEffect);
    painter.drawRoundedRect(rect, 4, 4);
    const QRectF captionRect = geo::boundsOfCaptionWithEffectRect(rect);
    // The caption is skipped when its rectangle has no area, and otherwise cut with an ellipsis to
    // its width.
    if (captionRect.width() > 0 && captionRect.height() > 0) {
        painter.setFont(m_effectFont);
        painter.setPen(selected ? QColor(Qt::black) : grey(0.9));
        const QString text
            = QFontMetricsF(m_effectFont).elidedText(caption, Qt::ElideRight, captionRect.width());
        painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignTop, text);
    }
    painter.restore();
}

QRectF QVTimelineView::cursorStrip()
{
    const auto ds = dataSource();
    const double x = unitsToPixel(ds ? ds->timelineViewTimestampOfCursor(this) : 0) + geo::kHeaderWidth;
    const QRectF visible = boundsOfVisibleDocument();
    // A strip 15 pixels wide covering the cursor's head and line, in document coordinates over the
    // visible height. Example: x 100.3 gives 93 to 108.
    return { std::floor(x) - 7, visible.y(), 15, visible.height() };
}

void QVTimelineView::drawCursor(QPainter& painter, const QRectF& dirty)
{
    const auto ds = dataSource();
    if (!ds)
        return;
    const double x = unitsToPixel(ds->timelineViewTimestampOfCursor(this)) + geo::kHeaderWidth;
    // Nothing is drawn when the cursor lies more than 6 pixels outside the dirty rectangle.
    if (x + 6 < dirty.left() || x - 6 > dirty.right())
        return;
    // The head sits on the ruler at the top of the view, from 3 to 15.5 pixels down.
    const double y = boundsOfTimeticks().y();
    const double left = half(x - 5), right = half(x + 5), xc = half(x);
    const QPolygonF head({ QPointF(left, half(y + 3)), QPointF(right, half(y + 3)),
        QPointF(right, half(y + 10.5)), QPointF(xc, half(y + 15.5)), QPointF(left, half(y + 10.5)) });
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kCursor);
    painter.drawPolygon(head);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kCursor, 1));
    // The line runs to the lower of the document's bottom and the dirty rectangle's bottom.
    painter.drawLine(QLineF(xc, half(y + 15.5), xc, half(std::min(bounds().bottom(), dirty.bottom()))));
    painter.restore();
}

QImage QVTimelineView::thumbnailFor(const std::shared_ptr<QVSlide>& slide, const QSize& size)
{
    if (size.isEmpty())
        return {};
    const QString resource = slide->resourceID();
    // The key is the resource, or the kind of slide when there is none, with the size, so slides
    // sharing a resource share one thumbnail.
    const QString kind = !resource.isEmpty() ? resource
        : slide->isTextSlide()               ? QStringLiteral(":text")
                                             : QStringLiteral(":annotation");
    const double ratio = viewport()->devicePixelRatioF();
    const QString key = QStringLiteral("%1@%2x%3").arg(kind).arg(size.width()).arg(size.height());
    auto found = m_thumbnails.find(key);
    if (found != m_thumbnails.end())
        return found->image;
    // A pending entry with a null image goes in before the worker starts, so later paints find it
    // and start no second job; null is returned until the result is in.
    m_thumbnails.insert(key, Thumbnail { {}, true });
    // Decoding a picture or a movie frame may take long: a worker makes it, drawing goes on.
    QPointer<QVTimelineView> self(this);
    const QSize pixels = size * ratio;
    // The slide is captured by shared pointer, so it stays alive while the worker uses it.
    mv::DispatchQueue::global(mv::QueuePriority::Low).async([self, slide, key, pixels, ratio] {
        const QImage face = slide->nsimageOfThumbnail();
        QImage scaled;
        if (!face.isNull()) {
            // The part of the picture QVBaseFunction::sizeCutToBounds picks for the target is cut
            // out and then scaled to exactly the target pixels.
            const QRectF part
                = QVBaseFunction::sizeCutToBounds(QSizeF(face.size()), QRectF(QPointF(), QSizeF(pixels)));
            scaled = face.copy(part.toAlignedRect())
                         .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            scaled.setDevicePixelRatio(ratio);
        }
        // The result is stored on the main thread, even a null one, so a slide with no picture is
        // not tried again; only a real image triggers a repaint.
        mv::DispatchQueue::main().async([self, key, scaled] {
            if (!self)
                return;
            self->m_thumbnails.insert(key, Thumbnail { scaled, false });
            if (!scaled.isNull())
                self->invalidateContent();
        });
    });
    return {};
}

QImage QVTimelineView::transitionFaceFor(QVSlideTransition& transition, const QSize& size)
{
    if (size.isEmpty())
        return {};
    // Keyed by the transition's name and size, null results included.
    const QString key
        = QStringLiteral("%1@%2x%3").arg(transition.transitionName()).arg(size.width()).arg(size.height());
    const auto found = m_transitionFaces.constFind(key);
    if (found != m_transitionFaces.cend())
        return *found;
    // Unlike thumbnails this runs on the calling thread and returns the finished image.
    const QImage face = transition.nsimageOfFace();
    QImage scaled;
    if (!face.isNull()) {
        const double ratio = viewport()->devicePixelRatioF();
        const QSize pixels = size * ratio;
        const QRectF part
            = QVBaseFunction::sizeCutToBounds(QSizeF(face.size()), QRectF(QPointF(), QSizeF(pixels)));
        scaled
            = face.copy(part.toAlignedRect()).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
    }
    m_transitionFaces.insert(key, scaled);
    return scaled;
}

// --- Drops ---------------------------------------------------------------------------------------

bool QVTimelineView::acceptsDrag(const QMimeData* data) const
{
    // A disabled view or missing data refuses every drag.
    if (!m_enabled || !data)
        return false;
    return std::any_of(m_draggedTypes.cbegin(), m_draggedTypes.cend(),
        [data](const QString& type) { return data->hasFormat(type); });
}

void QVTimelineView::dragEnterEvent(QDragEnterEvent* event)
{
    // Enter and move decide the same way.
    dragMoveEvent(event);
}

void QVTimelineView::dragMoveEvent(QDragMoveEvent* event)
{
    if (acceptsDrag(event->mimeData())) {
        // Only a copy is ever offered.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void QVTimelineView::dropEvent(QDropEvent* event)
{
    const auto ds = dataSource();
    if (!ds || !acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // The drop point is moved into document coordinates before time and track are taken from it.
    const QPointF p = documentPoint(event->position());
    const bool taken = ds->timelineViewDropDataAtTimestampOfTrackIndex(
        this, event->mimeData(), timestampAtPoint(p), pointAtTrack(p));
    // The view reloads only when the data source took the data, and the event's accepted state
    // reports that result.
    if (taken)
        reloadData();
    event->setDropAction(Qt::CopyAction);
    event->setAccepted(taken);
}

// --- Keys, lists and attach points -------------------------------------------------------------------

QList<std::shared_ptr<QVSlide>> QVTimelineView::slidesWithIdentifiers(const QStringList& identifiers)
{
    QList<std::shared_ptr<QVSlide>> slides;
    const auto ds = dataSource();
    if (!ds)
        return slides;
    // Unknown identifiers are skipped; the result follows the order of the identifiers.
    for (const QString& identifier : identifiers)
        if (auto slide = ds->timelineViewSlideWithIdentifier(this, identifier))
            slides.append(std::move(slide));
    return slides;
}

QStringList QVTimelineView::compositeArray(const QStringList& first, const QStringList& second)
{
    // Order-keeping union: items of second not already present are appended. Example: [a, b, a]
    // and [b, c] give [a, b, a, c]; duplicates within first stay.
    QStringList result = first;
    for (const QString& item : second)
        if (!result.contains(item))
            result.append(item);
    return result;
}

std::vector<int64_t> QVTimelineView::attachTimestampsAtSlide(const QVSlide& slide, QVRange range,
    const QList<std::shared_ptr<QVSlideMotion>>& exceptMotions,
    const QList<std::shared_ptr<QVAudioFade>>& exceptFades)
{
    std::vector<int64_t> points;
    // Only points inside range are kept.
    const auto add = [&](int64_t t) {
        if (QVLocationInRange(t, range))
            points.push_back(t);
    };
    for (const auto& motion : slide.motions()) {
        // contains compares shared pointers, so an item is left out only when it is the same
        // object.
        if (exceptMotions.contains(motion))
            continue;
        add(motion->timestamp());
        add(motion->timestamp() + motion->duration());
    }
    for (const auto& fade : slide.audioFades()) {
        if (exceptFades.contains(fade))
            continue;
        add(fade->timestamp());
        add(fade->timestamp() + fade->duration());
    }
    return points;
}

std::vector<int64_t> QVTimelineView::attachTimestampsAtTrackIndex(
    uint64_t track, QVRange range, const QList<std::shared_ptr<QVSlide>>& exceptSlides)
{
    std::vector<int64_t> points;
    const auto ds = dataSource();
    if (!ds)
        return points;
    const uint64_t count = ds->timelineViewNumberOfSlidesAtTrackIndex(this, track);
    // Points come in slide index order, each slide's edges before its effects; geo::attach takes
    // the first match in list order, so this order decides ties. Duplicates are kept.
    for (uint64_t j = 0; j < count; ++j) {
        const auto slide = ds->timelineViewSlideAtIndexTrackAtIndex(this, j, track);
        if (!slide || exceptSlides.contains(slide))
            continue;
        for (const int64_t t : { slide->timestamp(), slide->timestamp() + slide->duration() })
            if (QVLocationInRange(t, range))
                points.push_back(t);
        // Called without exception lists.
        const auto inner = attachTimestampsAtSlide(*slide, range);
        points.insert(points.end(), inner.begin(), inner.end());
    }
    return points;
}

std::vector<int64_t> QVTimelineView::attachTimestampsInRange(QVRange range)
{
    std::vector<int64_t> points;
    const auto ds = dataSource();
    const uint64_t rows = ds ? ds->timelineViewNumberOfTracks(this) : 0;
    // Every track's points, in track order.
    for (uint64_t i = 0; i < rows; ++i) {
        const auto row = attachTimestampsAtTrackIndex(i, range);
        points.insert(points.end(), row.begin(), row.end());
    }
    return points;
}

std::optional<int64_t> QVTimelineView::attachTimestampOfCursorWithRange(QVRange range)
{
    const auto ds = dataSource();
    if (!ds)
        return std::nullopt;
    const int64_t cursor = ds->timelineViewTimestampOfCursor(this);
    // The cursor is a point only while it lies in range.
    if (!QVLocationInRange(cursor, range))
        return std::nullopt;
    return cursor;
}

std::vector<int64_t> QVTimelineView::attachTimestampsAtSlideDragMotions(const QVSlide& slide,
    const QList<std::shared_ptr<QVSlideMotion>>& motions, const QList<std::shared_ptr<QVAudioFade>>& fades)
{
    // Limited to the visible times; the dragged motions and fades are left out so an edge never
    // snaps to itself.
    const QVRange range = rangeOfVisibleDocument();
    auto points = attachTimestampsAtSlide(slide, range, motions, fades);
    // The slide's own edges follow the other effects' points, and the cursor comes last, so within
    // 6 pixels an effect edge wins over a slide edge and both over the cursor.
    for (const int64_t t : { slide.timestamp(), slide.timestamp() + slide.duration() })
        if (QVLocationInRange(t, range))
            points.push_back(t);
    if (const auto cursor = attachTimestampOfCursorWithRange(range))
        points.push_back(*cursor);
    return points;
}

int64_t QVTimelineView::timestampAttachToTimestamps(
    int64_t timestamp, const std::vector<int64_t>& points, bool* attached)
{
    // Returns the snapped time and sets attached through geo::attach; with no point near, the time
    // comes back as given.
    return geo::attach(timestamp, points.data(), qsizetype(points.size()), unitsPerPixel(), attached);
}
