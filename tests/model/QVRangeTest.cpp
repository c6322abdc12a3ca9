/*
 * Tests the QVRange value helpers: building, intersecting, joining, membership and boxing into
 * QVariant. Each test passes literal {location, length} pairs and compares whole ranges with
 * EXPECT_EQ, so QVRange has to be equality-comparable.
 */
#include "model/QVRange.h"

#include <QVariantList>
#include <gtest/gtest.h>

TEST(QVRange, MakeRangeClampsOnlyTheLength)
{
    // Only a negative length is clamped to zero. A negative location is kept as given, as the next
    // line shows.
    EXPECT_EQ(QVMakeRange(5, -3), (QVRange { 5, 0 }));
    EXPECT_EQ(QVMakeRange(-5, 3), (QVRange { -5, 3 }));
}

TEST(QVRange, IntersectionAndIntersectTestDifferOnTouchingRanges)
{
    struct Case {
        QVRange a, b, intersection;
        bool intersect;
    };
    // Touching ranges such as 0..10 and 10..15 have an empty {0,0} intersection but still count as
    // intersecting, while an empty range never intersects. In the last row, -10..-5 and -7..3
    // overlap on -7..-5, which has length 2.
    const Case cases[] = {
        { { 0, 10 }, { 10, 5 }, { 0, 0 }, true },
        { { 0, 10 }, { 5, 10 }, { 5, 5 }, true },
        { { 0, 0 }, { 0, 10 }, { 0, 0 }, false },
        { { 0, 10 }, { 2, 3 }, { 2, 3 }, true },
        { { 0, 10 }, { 11, 3 }, { 0, 0 }, false },
        { { -10, 5 }, { -7, 10 }, { -7, 2 }, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVIntersectionRange(c.a, c.b), c.intersection) << c.a.location << "," << c.b.location;
        // Swapping the operands must give the same result.
        EXPECT_EQ(QVIntersectionRange(c.b, c.a), c.intersection);
        EXPECT_EQ(QVRangesIntersect(c.a, c.b), c.intersect);
    }
}

TEST(QVRange, UnionCoversGapsAndIgnoresEmptySides)
{
    // An empty side is ignored instead of stretching the union toward its location. A gap between
    // two non-empty ranges is covered, so 0..10 and 20..25 join to {0,25}.
    EXPECT_EQ(QVUnionRange({ 0, 0 }, { 5, 5 }), (QVRange { 5, 5 }));
    EXPECT_EQ(QVUnionRange({ 0, 10 }, { 20, 5 }), (QVRange { 0, 25 }));
    EXPECT_EQ(QVUnionRange({ 3, 4 }, { 7, 0 }), (QVRange { 3, 4 }));
}

TEST(QVRange, LocationInRangeExcludesTheEnd)
{
    EXPECT_TRUE(QVLocationInRange(0, { 0, 10 }));
    // The end is exclusive. QVMaxRange gives location plus length, so 7 + 3 = 10.
    EXPECT_FALSE(QVLocationInRange(10, { 0, 10 }));
    EXPECT_FALSE(QVLocationInRange(0, { 0, 0 }));
    EXPECT_EQ(QVMaxRange({ 7, 3 }), 10);
}

TEST(QVRange, BoxedRangeSurvivesListsIncludingNegativeLength)
{
    const QVRange odd { -4, -9 }; // made directly, not through QVMakeRange
    // Boxing must keep a negative length and the NSNotFound location exactly. A QVariant holding
    // anything else unboxes to {0,0}.
    const QVariantList list { valueWithQVRange(odd), valueWithQVRange({ NSNotFound, 0 }) };
    EXPECT_EQ(qvrangeValue(list[0]), odd);
    EXPECT_EQ(qvrangeValue(list[1]), (QVRange { NSNotFound, 0 }));
    EXPECT_EQ(qvrangeValue(QVariant(QStringLiteral("not a range"))), (QVRange { 0, 0 }));
}
