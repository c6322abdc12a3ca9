#pragma once
// The timeline's coordinate system as pure functions: time to document pixels at a zoom
// (microseconds per pixel), track rows to pixels, the boxes of every item and the hit tests on
// them. Document coordinates: origin at the top-left of the whole timeline, y grows downwards.

#include "model/QVRange.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <cstdint>

namespace QVTimelineGeometry {

inline constexpr double kRulerHeight = 18;
inline constexpr double kTrackHeight = 58;
inline constexpr double kHeaderWidth = 24;
inline constexpr double kBoxHeight = 50;
inline constexpr double kExtraWidth = 300;
inline constexpr double kGripWidth = 4;
// Pixels of a pointer from an attach point within which a dragged edge snaps to it.
inline constexpr double kSnapPixels = 6;

// Zoom limits, microseconds per pixel.
int64_t minUnitsPerPixel();
int64_t maxUnitsPerPixel();
int64_t normalUnitsPerPixel();
int64_t clampUnitsPerPixel(int64_t unitsPerPixel);
// 0 … 1 (0.5 normal, 1 most detailed) and back.
double zoomValue(int64_t unitsPerPixel);
int64_t unitsPerPixelForZoomValue(double value);

// Units cut toward zero to a multiple of 100, over the zoom.
double unitsToPixel(int64_t units, int64_t unitsPerPixel);
// Pixels times the zoom, cut toward zero to a multiple of 100 units.
int64_t unitsFromPixel(double pixels, int64_t unitsPerPixel);
// The time under a document x, not cut to 100 units; 0 left of the track body.
int64_t timestampAtX(double x, int64_t unitsPerPixel);
// The times a rectangle shows, one pixel beyond it on each side.
QVRange timestampRangeWithRect(const QRectF& rect, int64_t unitsPerPixel);

double widthOfContents(int64_t length, int64_t unitsPerPixel);
double heightOfContents(uint64_t numberOfTracks);

// Row index under a document y; nullopt-like INT64_MAX on or above the ruler's bottom.
inline constexpr uint64_t kNoTrack = uint64_t(INT64_MAX);
uint64_t trackAtY(double y);
double trackY(uint64_t index);

// An item from start for duration in a row rectangle: the slide or transition box.
QRectF boundsOfItem(int64_t start, int64_t duration, const QRectF& trackRect, int64_t unitsPerPixel);
// A motion (inset 10) or fade (inset 20) box under a slide box.
QRectF boundsOfEffect(
    int64_t start, int64_t duration, const QRectF& slideRect, double topInset, int64_t unitsPerPixel);
QRectF boundsOfSlideTransitionImageWithRect(const QRectF& transitionRect);
QRectF boundsOfSlideVideoImageWithSlideRect(const QRectF& slideRect, double offsetX);
QRectF boundsOfSlideTitleWithSize(const QSizeF& textSize, const QRectF& slideRect, double offsetX);
QRectF boundsOfCaptionWithEffectRect(const QRectF& effectRect);
QSizeF sizeOfMuteIcon();
QSizeF sizeOfMoveIcon();
QRectF boundsOfMuteWithTrackHeader(const QRectF& header);
QRectF boundsOfUpWithTrackHeader(const QRectF& header);
QRectF boundsOfDownWithTrackHeader(const QRectF& header);

// minX <= x < maxX and minY <= y < maxY.
bool pointInRect(const QPointF& point, const QRectF& rect);
// 1 left grip (tested first), 2 right grip, 0 body.
int dragTypeWithPoint(const QPointF& point, const QRectF& box);
// 2 mute, 0 up, 1 down, 3 none.
int pointAtTrackHeader(const QPointF& point, const QRectF& header);

// Snapping: the first point in list order strictly within 6 pixels of t.
int64_t attach(int64_t t, const int64_t* points, qsizetype count, int64_t unitsPerPixel, bool* attached);
// New start of a body drag by delta (positive when the pointer moved left): the start snaps, or
// else the end does.
int64_t dragMove(int64_t delta, int64_t start, int64_t duration, const int64_t* points, qsizetype count,
    int64_t unitsPerPixel);
// New duration of a left-edge drag (the end stays).
int64_t dragStart(int64_t delta, int64_t start, int64_t duration, const int64_t* points, qsizetype count,
    int64_t unitsPerPixel);
// New duration of a right-edge drag.
int64_t dragEnd(int64_t delta, int64_t start, int64_t duration, const int64_t* points, qsizetype count,
    int64_t unitsPerPixel);

} // namespace QVTimelineGeometry
