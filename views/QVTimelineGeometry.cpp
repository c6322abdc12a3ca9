/*
 * Pure geometry for the timeline, with no state. It converts time units to pixels and back at a
 * scale given in units per pixel, and maps that scale to a 0…1 zoom value with 0.5 at the normal
 * scale. It maps y to tracks, lays out item, effect and header-icon rectangles, and snaps drag
 * results to nearby points. Horizontal positions are offset by kHeaderWidth, and vertical ones by
 * kRulerHeight plus whole kTrackHeight rows.
 */
#include "views/QVTimelineGeometry.h"

#include "model/QVBaseFunction.h"

#include <algorithm>
#include <cmath>

namespace QVTimelineGeometry {

namespace {
int64_t cutTo100(int64_t units)
{
    // Integer division truncates, so 250 becomes 200 and -250 becomes -200.
    return units / 100 * 100; // toward zero
}
double gripOffset()
{
    return kGripWidth / 2;
}
} // namespace

// The allowed scales run from a millisecond per pixel (min) to a second per pixel (max), with
// normal at a twentieth of a second.
int64_t minUnitsPerPixel()
{
    return QVBaseFunction::unitsPerSecond() / 1000;
}

int64_t maxUnitsPerPixel()
{
    return QVBaseFunction::unitsPerSecond();
}

int64_t normalUnitsPerPixel()
{
    return QVBaseFunction::unitsPerSecond() / 20;
}

int64_t clampUnitsPerPixel(int64_t unitsPerPixel)
{
    return std::min(std::max(unitsPerPixel, minUnitsPerPixel()), maxUnitsPerPixel());
}

// Piecewise linear in two halves. u equal to max gives 0, normal gives 0.5 and min gives 1, so
// zooming out lowers the value. Scales outside the range fall outside 0…1.
double zoomValue(int64_t unitsPerPixel)
{
    const double u = double(unitsPerPixel);
    const double n = double(normalUnitsPerPixel());
    const double lo = double(minUnitsPerPixel());
    const double hi = double(maxUnitsPerPixel());
    if (u > n)
        return 0.5 - (u - n) / (hi - n) * 0.5;
    return 0.5 + (n - u) / (n - lo) * 0.5;
}

// Inverse of zoomValue, with NaN read as 0.5 and other values clamped. v = 1 gives n − (n − lo) =
// lo, and v = 0 gives hi.
int64_t unitsPerPixelForZoomValue(double value)
{
    const double v = std::isnan(value) ? 0.5 : std::clamp(value, 0.0, 1.0);
    const double n = double(normalUnitsPerPixel());
    const double lo = double(minUnitsPerPixel());
    const double hi = double(maxUnitsPerPixel());
    const double u = v > 0.5 ? n + (n - lo) * ((v - 0.5) * -2) : n + (hi - n) * ((0.5 - v) * 2);
    return clampUnitsPerPixel(int64_t(u));
}

// Units are cut to a multiple of 100 before dividing, so positions match what unitsFromPixel can
// produce.
double unitsToPixel(int64_t units, int64_t unitsPerPixel)
{
    return double(cutTo100(units)) / double(unitsPerPixel);
}

int64_t unitsFromPixel(double pixels, int64_t unitsPerPixel)
{
    const double units = double(unitsPerPixel) * pixels;
    // A NaN or infinite product (infinite pixels, for example) yields 0.
    if (!std::isfinite(units))
        return 0;
    // Far beyond any project; keeps the conversion defined for absurd points.
    const double bounded = std::clamp(units, -9.0e18, 9.0e18);
    return cutTo100(int64_t(bounded));
}

int64_t timestampAtX(double x, int64_t unitsPerPixel)
{
    // The negated comparison also sends NaN, like any x at or left of the header, to 0.
    if (!(x > kHeaderWidth))
        return 0;
    return int64_t(std::min(double(unitsPerPixel) * (x - kHeaderWidth), 9.0e18));
}

QVRange timestampRangeWithRect(const QRectF& rect, int64_t unitsPerPixel)
{
    // The rectangle is widened by one pixel on each side, so items touching its edges fall inside
    // the range.
    return QVMakeRange(unitsFromPixel(rect.x() - kHeaderWidth - 1, unitsPerPixel),
        unitsFromPixel(rect.width() + 2, unitsPerPixel));
}

double widthOfContents(int64_t length, int64_t unitsPerPixel)
{
    // A negative length counts as 0 and a scale below 1 as 1, so the division is always defined.
    // The integer division drops any fractional pixel.
    const uint64_t pixels
        = uint64_t(std::max<int64_t>(length, 0)) / uint64_t(std::max<int64_t>(unitsPerPixel, 1));
    return double(float(pixels)) + kExtraWidth;
}

double heightOfContents(uint64_t numberOfTracks)
{
    return kTrackHeight * double(numberOfTracks) + kRulerHeight;
}

uint64_t trackAtY(double y)
{
    // The ruler and NaN give kNoTrack. For example, y = kRulerHeight + 2.5 × kTrackHeight gives
    // track 2.
    if (!(y > kRulerHeight))
        return kNoTrack;
    return uint64_t((y - kRulerHeight) / kTrackHeight);
}

double trackY(uint64_t index)
{
    return kRulerHeight + kTrackHeight * double(index);
}

QRectF boundsOfItem(int64_t start, int64_t duration, const QRectF& trackRect, int64_t unitsPerPixel)
{
    // The box is kBoxHeight high and centred vertically in the track rectangle.
    return { kHeaderWidth + unitsToPixel(start, unitsPerPixel),
        trackRect.y() + (trackRect.height() - kBoxHeight) / 2, unitsToPixel(duration, unitsPerPixel),
        kBoxHeight };
}

QRectF boundsOfEffect(
    int64_t start, int64_t duration, const QRectF& slideRect, double topInset, int64_t unitsPerPixel)
{
    return { kHeaderWidth + unitsToPixel(start, unitsPerPixel), slideRect.y() + topInset,
        unitsToPixel(duration, unitsPerPixel), slideRect.height() - topInset };
}

QRectF boundsOfSlideTransitionImageWithRect(const QRectF& transitionRect)
{
    // After a 4-pixel inset, the largest 4:3 rectangle is centred in r. Example: r of 100×30 is
    // wider than 4:3 (300 > 120), so w = 40, centred 30 in from the left. An empty r gives a null
    // rectangle.
    const QRectF r = transitionRect.adjusted(4, 4, -4, -4);
    if (!(r.width() > 0) || !(r.height() > 0))
        return {};
    if (3 * r.width() > 4 * r.height()) {
        const double w = 4.0 / 3.0 * r.height();
        return { r.x() + (r.width() - w) / 2, r.y(), w, r.height() };
    }
    const double h = 0.75 * r.width();
    return { r.x(), r.y() + (r.height() - h) / 2, r.width(), h };
}

QRectF boundsOfSlideVideoImageWithSlideRect(const QRectF& slideRect, double offsetX)
{
    // A 16:9 thumbnail as tall as the slide less 8, inset 4 and shifted by offsetX.
    const double h = slideRect.height() - 8;
    return { slideRect.x() + 4 + offsetX, slideRect.y() + 4, 16 * h / 9, h };
}

QRectF boundsOfSlideTitleWithSize(const QSizeF& textSize, const QRectF& slideRect, double offsetX)
{
    const QRectF thumbnail = boundsOfSlideVideoImageWithSlideRect(slideRect, offsetX);
    // The title starts 8 to the right of the thumbnail and is centred vertically in the slide.
    return { thumbnail.right() + 8, slideRect.y() + (slideRect.height() - textSize.height()) / 2,
        textSize.width(), textSize.height() };
}

QRectF boundsOfCaptionWithEffectRect(const QRectF& effectRect)
{
    // A 20-high strip at the top of the effect, inset by 2 to give 16.
    return QRectF(effectRect.x(), effectRect.y(), effectRect.width(), 20).adjusted(2, 2, -2, -2);
}

QSizeF sizeOfMuteIcon()
{
    return { 13, 13 };
}

QSizeF sizeOfMoveIcon()
{
    return { 13, 7.5 };
}

namespace {
QRectF centred(const QRectF& area, const QSizeF& size)
{
    const double dx = (area.width() - size.width()) / 2;
    const double dy = (area.height() - size.height()) / 2;
    return area.adjusted(dx, dy, -dx, -dy);
}
} // namespace

QRectF boundsOfMuteWithTrackHeader(const QRectF& header)
{
    // The mute icon is centred in a square as wide as the header at its bottom. Up and down are
    // centred in the two half-width strips at its top.
    return centred(
        { header.x(), header.y() + header.height() - header.width(), header.width(), header.width() },
        sizeOfMuteIcon());
}

QRectF boundsOfUpWithTrackHeader(const QRectF& header)
{
    return centred({ header.x(), header.y(), header.width(), header.width() / 2 }, sizeOfMoveIcon());
}

QRectF boundsOfDownWithTrackHeader(const QRectF& header)
{
    return centred({ header.x(), header.y() + header.width() / 2, header.width(), header.width() / 2 },
        sizeOfMoveIcon());
}

bool pointInRect(const QPointF& p, const QRectF& r)
{
    // Half-open on the right and bottom, so two adjoining rectangles never both claim a boundary
    // point.
    return p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() >= r.top()
        && p.y() < r.top() + r.height();
}

int dragTypeWithPoint(const QPointF& point, const QRectF& box)
{
    // Grips kGripWidth wide are centred on the left edge (1) and the right edge (2), and 0 means
    // neither. The left grip is tested first, so it wins where a narrow box's grips overlap.
    if (pointInRect(point, { box.x() - gripOffset(), box.y(), kGripWidth, box.height() }))
        return 1;
    if (pointInRect(point, { box.x() + box.width() - gripOffset(), box.y(), kGripWidth, box.height() }))
        return 2;
    return 0;
}

int pointAtTrackHeader(const QPointF& point, const QRectF& header)
{
    // Mute is tested first, then up (0) and down (1). Anything else in or outside the header gives
    // 3.
    if (pointInRect(point, boundsOfMuteWithTrackHeader(header)))
        return 2;
    if (pointInRect(point, boundsOfUpWithTrackHeader(header)))
        return 0;
    if (pointInRect(point, boundsOfDownWithTrackHeader(header)))
        return 1;
    return 3;
}

int64_t attach(int64_t t, const int64_t* points, qsizetype count, int64_t unitsPerPixel, bool* attached)
{
    // The first point strictly within kSnapPixels pixels is taken, not the nearest one. Otherwise
    // t comes back unchanged.
    const double window = kSnapPixels * double(unitsPerPixel);
    for (qsizetype i = 0; i < count; ++i) {
        if (std::fabs(double(points[i]) - double(t)) < window) {
            if (attached)
                *attached = true;
            return points[i];
        }
    }
    if (attached)
        *attached = false;
    return t;
}

int64_t dragMove(int64_t delta, int64_t start, int64_t duration, const int64_t* points, qsizetype count,
    int64_t unitsPerPixel)
{
    bool snapped = false;
    // The new start is start − delta, so a positive delta moves the box left. A snapped start
    // wins; otherwise the end is snapped and the duration kept.
    const int64_t s = attach(start - delta, points, count, unitsPerPixel, &snapped);
    if (snapped)
        return s;
    const int64_t end = attach(s + duration, points, count, unitsPerPixel, &snapped);
    return snapped ? end - duration : s;
}

int64_t dragStart(int64_t delta, int64_t start, int64_t duration, const int64_t* points, qsizetype count,
    int64_t unitsPerPixel)
{
    bool snapped = false;
    const int64_t s = attach(start - delta, points, count, unitsPerPixel, &snapped);
    // Returns a duration. Unsnapped, start 1000, duration 500 and delta 100 give 600. Snapped, the
    // duration runs from the snapped start to the unchanged end.
    return snapped ? start + duration - s : duration + delta;
}

int64_t dragEnd(int64_t delta, int64_t start, int64_t duration, const int64_t* points, qsizetype count,
    int64_t unitsPerPixel)
{
    // Returns a duration: the end moves to start + duration − delta, is snapped, and start is
    // subtracted. Unsnapped, 1000, 500 and 100 give 400.
    return attach(start + duration - delta, points, count, unitsPerPixel, nullptr) - start;
}

} // namespace QVTimelineGeometry
