/*
 * Pins down the free functions that map timeline units to pixels and back. They cover zoom
 * clamping and the slider value, row hit-testing below the 18 px ruler, content size, the boxes of
 * items and their parts, edge grips, snapping, and the three drag kinds. Worked values assume a 24
 * px header before the track body, 58 px rows and a 6 px snap window.
 */
#include "views/QVTimelineGeometry.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

namespace geo = QVTimelineGeometry;

// Units are cut toward zero to a multiple of 100 before dividing by the zoom. So 149 becomes 100
// and gives 0.1 px at 1000, −150 becomes −100 and gives −0.1, and 99 becomes 0.
TEST(QVTimelineGeometryTest, TimeToPixelsCutsToHundredsTowardZero)
{
    struct Case {
        int64_t units;
        int64_t zoom;
        double pixels;
    };
    for (const Case& c : std::vector<Case> { { 149, 1000, 0.1 }, { -150, 1000, -0.1 }, { 50000, 50000, 1.0 },
             { 99, 1000, 0.0 }, { 7000000, 50000, 140.0 } })
        EXPECT_DOUBLE_EQ(geo::unitsToPixel(c.units, c.zoom), c.pixels) << c.units << " at " << c.zoom;

    struct Back {
        double pixels;
        int64_t zoom;
        int64_t units;
    };
    // The reverse multiplies and then cuts toward zero to hundreds. So 10.75 × 1000 = 10750
    // becomes 10700, and −0.0999 × 1000 = −99.9 becomes 0.
    for (const Back& c : std::vector<Back> {
             { 10.7, 50000, 535000 }, { 10.75, 1000, 10700 }, { -0.5, 1000, -500 }, { -0.0999, 1000, 0 } })
        EXPECT_EQ(geo::unitsFromPixel(c.pixels, c.zoom), c.units) << c.pixels << " at " << c.zoom;
    // A product far beyond the int64 range saturates at 9×10^18 units instead of wrapping.
    EXPECT_EQ(geo::unitsFromPixel(1e300, 1000000), 9000000000000000000);
}

TEST(QVTimelineGeometryTest, ZoomIsClampedAndMapsToAndFromItsValue)
{
    // Zoom is held between 1000 and 1000000 units per pixel, and 50000 is the default.
    EXPECT_EQ(geo::clampUnitsPerPixel(10), 1000);
    EXPECT_EQ(geo::clampUnitsPerPixel(5000000), 1000000);
    EXPECT_EQ(geo::normalUnitsPerPixel(), 50000);
    struct Case {
        double value;
        int64_t units;
    };
    // The slider is linear in two halves. 0.5 to 1 runs from 50000 down to 1000, so 0.75 gives
    // 25500. 0 to 0.5 runs from 1000000 down to 50000, so 0.25 gives 525000. The result is
    // truncated, so the float error in 0.55 leaves 45099 rather than 45100. Values outside 0..1
    // clamp to the ends.
    for (const Case& c : std::vector<Case> { { 0.75, 25500 }, { 0.25, 525000 }, { 0.55, 45099 },
             { 1.2, 1000 }, { -1, 1000000 }, { 0.5, 50000 }, { 1.0, 1000 }, { 0.0, 1000000 } })
        EXPECT_EQ(geo::unitsPerPixelForZoomValue(c.value), c.units) << c.value;
    // zoomValue inverts the same two halves exactly at these points.
    EXPECT_DOUBLE_EQ(geo::zoomValue(25500), 0.75);
    EXPECT_DOUBLE_EQ(geo::zoomValue(50000), 0.5);
    EXPECT_DOUBLE_EQ(geo::zoomValue(1000000), 0.0);
    EXPECT_DOUBLE_EQ(geo::zoomValue(1000), 1.0);
}

TEST(QVTimelineGeometryTest, RowsStartBelowTheRulerAndNothingIsARowAboveIt)
{
    // Rows start strictly below y = 18 and are 58 px tall. So 18.5 is row 0, 76 = 18 + 58 starts
    // row 1, and anything at or above the ruler is kNoTrack.
    EXPECT_EQ(geo::trackAtY(18), geo::kNoTrack);
    EXPECT_EQ(geo::trackAtY(-5), geo::kNoTrack);
    EXPECT_EQ(geo::trackAtY(18.5), 0u);
    EXPECT_EQ(geo::trackAtY(75.9), 0u);
    EXPECT_EQ(geo::trackAtY(76), 1u);
    EXPECT_EQ(geo::trackAtY(18 + 58 * 40 + 1), 40u);
    EXPECT_DOUBLE_EQ(geo::heightOfContents(3), 3 * 58 + 18);
    // The length in pixels passes through single precision before the extra width is added.
    EXPECT_DOUBLE_EQ(geo::widthOfContents(100 * 1000000, 50000), 2000 + 300);
    // 123456789012345 / 1000 is rounded through float, so the expected value repeats that
    // rounding. A negative length adds nothing to the 300 px extra.
    EXPECT_DOUBLE_EQ(geo::widthOfContents(123456789012345, 1000), double(float(123456789012)) + 300);
    EXPECT_DOUBLE_EQ(geo::widthOfContents(-5, 1000), 300);
}

TEST(QVTimelineGeometryTest, TheTimeLeftOfTheTrackBodyIsZeroNotAHugeTime)
{
    // x = 24 is where the track body begins, so any x at or before it gives time 0. Half a pixel
    // past it is 0.5 × 50000 = 25000.
    EXPECT_EQ(geo::timestampAtX(10, 50000), 0);
    EXPECT_EQ(geo::timestampAtX(24, 50000), 0);
    EXPECT_EQ(geo::timestampAtX(24.5, 50000), 25000);
    // Not cut to hundreds, unlike the pixel conversion.
    EXPECT_EQ(geo::timestampAtX(24 + 0.125, 50000), 6250);
}

TEST(QVTimelineGeometryTest, RangeOfARectangleReachesAPixelBeyondEachSide)
{
    // The rectangle spans x 124..324, which is 100..300 px into the body. Widened by a pixel each
    // side, it becomes 99..301, so the location is 99 × 50000 and the length is 202 × 50000.
    const QVRange r = geo::timestampRangeWithRect(QRectF(124, 0, 200, 50), 50000);
    EXPECT_EQ(r, (QVRange { 99 * 50000, 202 * 50000 }));
    // A negative width yields an empty range, not a negative length.
    EXPECT_EQ(geo::timestampRangeWithRect(QRectF(0, 0, -10, 5), 50000).length, 0);
}

TEST(QVTimelineGeometryTest, BoxesOfItemsAndTheirParts)
{
    const QRectF row(0, 18 + 58, 1000, 58);
    // Start 1 s = 20 px after the 24 px header gives x = 44, and a 2 s duration gives 40 px. The
    // box sits 4 px inside the 58 px row: y 80, height 50.
    EXPECT_EQ(geo::boundsOfItem(1000000, 2000000, row, 50000), QRectF(44, 80, 40, 50));
    const QRectF slide(44, 80, 40, 50);
    // The effect's own time places it at x 44 with width 20. The fourth argument lowers the top by
    // that many pixels and keeps the bottom at 130.
    EXPECT_EQ(geo::boundsOfEffect(1000000, 1000000, slide, 10, 50000), QRectF(44, 90, 20, 40));
    EXPECT_EQ(geo::boundsOfEffect(1000000, 1000000, slide, 20, 50000), QRectF(44, 100, 20, 30));
    // The caption sits 2 px inside the left, top and right of the effect box and is 16 px tall.
    EXPECT_EQ(geo::boundsOfCaptionWithEffectRect(QRectF(10, 10, 100, 40)), QRectF(12, 12, 96, 16));
    // The image is inset 4 px and kept at 4:3. For 100×50 it is 42 px tall, so 56 wide, centred at
    // x 22. For 40 wide, the width limits it to 32 × 24, centred vertically in the 42 px space. An
    // 8 px box leaves no width and gives a null rectangle.
    EXPECT_EQ(geo::boundsOfSlideTransitionImageWithRect(QRectF(0, 0, 100, 50)), QRectF(22, 4, 56, 42));
    EXPECT_EQ(geo::boundsOfSlideTransitionImageWithRect(QRectF(0, 0, 40, 50)),
        QRectF(4, 4 + (42 - 24) / 2.0, 32, 24));
    EXPECT_TRUE(geo::boundsOfSlideTransitionImageWithRect(QRectF(0, 0, 8, 50)).isNull());
    // The thumbnail starts 16 px in and 4 px down, is 42 px tall and is 16:9 wide. The title
    // follows 8 px after it and is centred vertically: 80 + (50 − 14) / 2 = 98.
    const QRectF thumb = geo::boundsOfSlideVideoImageWithSlideRect(QRectF(100, 80, 300, 50), 12);
    EXPECT_EQ(thumb, QRectF(116, 84, 16 * 42 / 9.0, 42));
    EXPECT_EQ(geo::boundsOfSlideTitleWithSize(QSizeF(30, 14), QRectF(100, 80, 300, 50), 12),
        QRectF(thumb.right() + 8, 98, 30, 14));
}

TEST(QVTimelineGeometryTest, HeaderIconsSitAtTheirCorners)
{
    // The icons are 13 px wide, centred in the 24 px header: (24 − 13) / 2 = 5.5. Hits report 0
    // for up, 1 for down, 2 for mute, and 3 for any other point, as the four probes show.
    const QRectF header(0, 0, 24, 58);
    EXPECT_EQ(geo::boundsOfUpWithTrackHeader(header), QRectF(5.5, 2.25, 13, 7.5));
    EXPECT_EQ(geo::boundsOfDownWithTrackHeader(header), QRectF(5.5, 14.25, 13, 7.5));
    EXPECT_EQ(geo::boundsOfMuteWithTrackHeader(header), QRectF(5.5, 39.5, 13, 13));
    EXPECT_EQ(geo::pointAtTrackHeader(QPointF(10, 45), header), 2);
    EXPECT_EQ(geo::pointAtTrackHeader(QPointF(10, 5), header), 0);
    EXPECT_EQ(geo::pointAtTrackHeader(QPointF(10, 16), header), 1);
    EXPECT_EQ(geo::pointAtTrackHeader(QPointF(10, 28), header), 3);
}

TEST(QVTimelineGeometryTest, GripsAreFourPixelsCentredOnEachEdgeTheLeftFirst)
{
    const QRectF box(100, 20, 50, 50);
    struct Case {
        double x;
        int grip;
    };
    // Each grip spans 2 px either side of its edge and is open on the far side. So 98..<102 is the
    // left grip (1), 148..<152 is the right grip (2), and the middle and 152 are 0.
    for (const Case& c : std::vector<Case> { { 98, 1 }, { 100, 1 }, { 101.9, 1 }, { 102, 0 }, { 147.9, 0 },
             { 148, 2 }, { 150, 2 }, { 152, 0 } })
        EXPECT_EQ(geo::dragTypeWithPoint(QPointF(c.x, 30), box), c.grip) << c.x;
    // A box narrower than a grip reports the left one wherever both overlap.
    EXPECT_EQ(geo::dragTypeWithPoint(QPointF(101, 30), QRectF(100, 20, 3, 50)), 1);
    // At 104 only the right grip of the 3 px box (101..<105) contains the point. At 101 both do,
    // and left wins.
    EXPECT_EQ(geo::dragTypeWithPoint(QPointF(104, 30), QRectF(100, 20, 3, 50)), 2);
    EXPECT_EQ(geo::dragTypeWithPoint(QPointF(101, 70), box), 0); // bottom edge excluded
}

TEST(QVTimelineGeometryTest, SnappingTakesTheFirstPointStrictlyInsideSixPixels)
{
    // With attached set true beforehand, each call is expected to overwrite it, and a null pointer
    // is accepted for it.
    const std::vector<int64_t> points { 1000000, 1200000 };
    bool attached = true;
    // 6 pixels at 50,000 per pixel: 300,000 units, strict.
    EXPECT_EQ(geo::attach(1299999, points.data(), 2, 50000, &attached), 1000000);
    EXPECT_TRUE(attached);
    // Exactly 300,000 away with only the first point considered: equality is outside the window,
    // so the time is returned unchanged and attached is false.
    EXPECT_EQ(geo::attach(1300000, points.data(), 1, 50000, &attached), 1300000);
    EXPECT_FALSE(attached);
    EXPECT_EQ(geo::attach(700000, points.data(), 2, 50000, &attached), 700000);
    EXPECT_FALSE(attached);
    // The earlier point wins even when the later one is nearer.
    EXPECT_EQ(geo::attach(1190000, points.data(), 2, 50000, nullptr), 1000000);
}

TEST(QVTimelineGeometryTest, DragsSnapTheirStartOrElseTheirEnd)
{
    // The first argument is subtracted from the position being dragged. The result is the new
    // start for a move and the new duration for an edge.
    const std::vector<int64_t> points { 10000000 };
    const int64_t zoom = 50000;
    // A body drag whose start misses but whose end lands within the window: the end sits on it.
    EXPECT_EQ(geo::dragMove(-2900000, 0, 7000000, points.data(), 1, zoom), 3000000);
    // Neither snaps: moves with the pointer.
    EXPECT_EQ(geo::dragMove(-2000000, 0, 7000000, points.data(), 1, zoom), 2000000);
    // Left edge: unsnapped, the duration grows by exactly the pointer's movement.
    EXPECT_EQ(geo::dragStart(1000000, 20000000, 5000000, points.data(), 1, zoom), 6000000);
    // Left edge snapping to 10 s keeps the end at 25 s.
    EXPECT_EQ(geo::dragStart(9800000, 20000000, 5000000, points.data(), 1, zoom), 15000000);
    // Right edge snaps its end.
    EXPECT_EQ(geo::dragEnd(-2800000, 0, 7000000, points.data(), 1, zoom), 10000000);
    // The unsnapped end 7 − 1 = 6 s is 4 s from the point, so the duration follows the pointer.
    EXPECT_EQ(geo::dragEnd(1000000, 0, 7000000, points.data(), 1, zoom), 6000000);
}

} // namespace
