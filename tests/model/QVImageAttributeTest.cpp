/*
 * Tests QVImageAttribute without archiving. It covers creation from a source size and the link
 * between the frame and srcRect (the part of the source in use) through crop margins. It also
 * covers limits taken from the source and the slide's resolution, adapting to a new container,
 * copies, access by key name and change announcements for dependent keys. ImageAttributeTestSlide
 * provides slides with a start, a duration, an identifier and an optional resolution and picture.
 * Announcements records each observed change as an old and new value pair, so tests can count
 * announcements per key.
 */
#include "model/QVImageAttribute.h"

#include "ImageAttributeTestSlide.h"

#include <QHash>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using TestSlide = ImageAttributeTestSlide;

// Exact comparison: QRectF's own operator== is fuzzy.
void expectRect(const QRectF& actual, double x, double y, double w, double h)
{
    EXPECT_DOUBLE_EQ(actual.x(), x);
    EXPECT_DOUBLE_EQ(actual.y(), y);
    EXPECT_DOUBLE_EQ(actual.width(), w);
    EXPECT_DOUBLE_EQ(actual.height(), h);
}

// One check covers all four components, so a failure prints the whole rectangle.
void expectFinite(const QRectF& r)
{
    EXPECT_TRUE(
        std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()))
        << r.x() << "," << r.y() << "," << r.width() << "," << r.height();
}

std::shared_ptr<QVImageAttribute> attribute400x300()
{
    return QVImageAttribute::initWithSize(QSizeF(400, 300), nullptr);
}

TEST(QVImageAttribute, TheZeroSizeMakesNoAttribute)
{
    // A 0x0 source size and plain init give no attribute, but a single zero side is accepted.
    EXPECT_EQ(QVImageAttribute::initWithSize(QSizeF(0, 0), nullptr), nullptr);
    EXPECT_EQ(QVImageAttribute::init(), nullptr);
    EXPECT_NE(QVImageAttribute::initWithSize(QSizeF(0, 300), nullptr), nullptr);
}

TEST(QVImageAttribute, NewAttributeShowsTheWholeSourceWithDefaults)
{
    auto slide = TestSlide::make(0, 7000000);
    auto a = QVImageAttribute::initWithSize(QSizeF(400, 300), slide);
    ASSERT_TRUE(a);
    // A new attribute's frame and srcRect both equal the whole source at the origin. The shadow
    // defaults to offset (4,-4), blur 8 and opaque black.
    expectRect(a->frame(), 0, 0, 400, 300);
    expectRect(a->srcRect(), 0, 0, 400, 300);
    EXPECT_EQ(a->oriSize(), QSizeF(400, 300));
    EXPECT_FALSE(a->shadowValidate());
    EXPECT_EQ(a->shadowOffsetX(), 4);
    EXPECT_EQ(a->shadowOffsetY(), -4);
    EXPECT_EQ(a->blurRadius(), 8);
    EXPECT_EQ(a->shadowColor(), QColor(0, 0, 0, 255));
    EXPECT_FALSE(a->useColorControls());
    EXPECT_EQ(a->brightness(), 0);
    EXPECT_EQ(a->contrast(), 1);
    EXPECT_EQ(a->saturation(), 1);
    EXPECT_EQ(a->opacity(), 1);
    EXPECT_EQ(a->rotateDegree(), 0);
    EXPECT_EQ(a->container(), slide);
    EXPECT_FALSE(a->isCroped());
    EXPECT_EQ(a->descriptionOfSize(), "400x300");
}

TEST(QVImageAttribute, SizeSettersStoreNegativesAsZeroButPositionsAsGiven)
{
    auto a = attribute400x300();
    // Negative sizes are stored as 0, while positions keep their sign.
    a->setWidth(-5);
    a->setHeight(-1);
    a->setX(-5);
    a->setY(-7);
    expectRect(a->frame(), -5, -7, 0, 0);
    a->setWidth(120);
    EXPECT_EQ(a->width(), 120);
    EXPECT_EQ(a->x(), -5);
}

TEST(QVImageAttribute, CroppingMovesOnlyTheCroppedEdgeAtTheSameScale)
{
    auto a = attribute400x300();
    // The frame is twice the source, so each source pixel spans 2 frame units on both axes.
    a->setFrame(QRectF(0, 0, 800, 600));

    // Cropping 100 source pixels from the left moves the frame's left edge 200 to the right, while
    // its right edge stays at 800.
    a->setCropLeft(100);
    expectRect(a->srcRect(), 100, 0, 300, 300);
    expectRect(a->frame(), 200, 0, 600, 600);
    a->setCropRight(50);
    expectRect(a->srcRect(), 100, 0, 250, 300);
    expectRect(a->frame(), 200, 0, 500, 600);
    // The bottom margin moves the y of both rectangles (60 source, 120 frame), so y belongs to the
    // bottom edge. The top margin then shrinks only the heights.
    a->setCropBottom(60);
    expectRect(a->srcRect(), 100, 60, 250, 240);
    expectRect(a->frame(), 200, 120, 500, 480);
    a->setCropTop(40);
    expectRect(a->srcRect(), 100, 60, 250, 200);
    expectRect(a->frame(), 200, 120, 500, 400);

    EXPECT_EQ(a->cropLeft(), 100);
    EXPECT_EQ(a->cropRight(), 50);
    EXPECT_EQ(a->cropBottom(), 60);
    EXPECT_EQ(a->cropTop(), 40);
    EXPECT_TRUE(a->isCroped());

    // Uncropping restores the frame exactly.
    a->setCropLeft(0);
    a->setCropRight(0);
    a->setCropBottom(0);
    a->setCropTop(0);
    expectRect(a->srcRect(), 0, 0, 400, 300);
    expectRect(a->frame(), 0, 0, 800, 600);
    EXPECT_FALSE(a->isCroped());
}

TEST(QVImageAttribute, CropMarginsAreClampedToKeepHalfASourcePixel)
{
    struct Case {
        const char* edge;
        double value, stored;
    };
    // Each margin is kept between 0 and the source extent minus half a pixel: 400 - 0.5 = 399.5
    // and 300 - 0.5 = 299.5. Negative values and NaN store 0.
    const Case cases[] = {
        { "cropLeft", 1000, 399.5 },
        { "cropLeft", -3, 0 },
        { "cropLeft", std::nan(""), 0 },
        { "cropRight", 1000, 399.5 },
        { "cropRight", -1, 0 },
        { "cropTop", 300, 299.5 },
        { "cropTop", -2, 0 },
        { "cropBottom", 1e9, 299.5 },
        { "cropBottom", -2, 0 },
    };
    for (const Case& c : cases) {
        auto a = attribute400x300();
        // Out-of-range values are accepted by name and clamped, and for every case the frame and
        // srcRect must stay finite.
        ASSERT_TRUE(a->setValueForKey(c.edge, c.value));
        EXPECT_DOUBLE_EQ(a->valueForKey(c.edge).toDouble(), c.stored) << c.edge << " " << c.value;
        expectFinite(a->frame());
        expectFinite(a->srcRect());
    }
}

TEST(QVImageAttribute, CropLimitsFollowTheOppositeMargin)
{
    auto a = attribute400x300();
    // On a fresh attribute the top and bottom limits are 300, while left and right keep the half
    // pixel. Each limit shrinks by the opposite margin: right becomes 399.5 - 100 = 299.5 and top
    // becomes 300 - 50 = 250.
    EXPECT_EQ(a->maxCropTop(), 300);
    EXPECT_EQ(a->maxCropBottom(), 300);
    EXPECT_EQ(a->maxCropLeft(), 399.5);
    EXPECT_EQ(a->maxCropRight(), 399.5);
    a->setCropLeft(100);
    a->setCropBottom(50);
    EXPECT_EQ(a->maxCropRight(), 299.5);
    EXPECT_EQ(a->maxCropTop(), 250);
    a->setCropRight(100);
    a->setCropTop(30);
    EXPECT_EQ(a->maxCropLeft(), 299.5);
    EXPECT_EQ(a->maxCropBottom(), 270);
}

TEST(QVImageAttribute, CroppingAnEmptySourceExtentLeavesTheFrameAlone)
{
    auto a = attribute400x300();
    // The margins are read from srcRect: left 10 and right 400 - 10 = 390. Setting left to 5 gives
    // x 5 and width 400 - 5 - 390 = 5, and the bottom follows the same arithmetic.
    a->setSrcRect(QRectF(10, 10, 0, 0));
    a->setCropLeft(5);
    a->setCropBottom(5);
    expectRect(a->srcRect(), 5, 5, 5, 5);
    expectRect(a->frame(), 0, 0, 400, 300); // the scale of an empty extent is 0
}

TEST(QVImageAttribute, LimitsOfStretchAndOffsetComeFromTheSourceAndTheCanvas)
{
    auto slide = TestSlide::make(0, 7000000);
    slide->resolution = QSizeF(1920, 1080);
    auto a = QVImageAttribute::initWithSize(QSizeF(400, 300), slide);
    // The stretch limits are 5 times the source (2000 = 5 x 400, 1500 = 5 x 300). Offsets reach
    // 1200 (3 x 400) and 900 (3 x 300) beyond either edge of the 1920x1080 canvas.
    EXPECT_EQ(a->maxStretchWidth(), 2000);
    EXPECT_EQ(a->maxStretchHeight(), 1500);
    EXPECT_EQ(a->minOffsetX(), -1200);
    EXPECT_EQ(a->minOffsetY(), -900);
    EXPECT_EQ(a->maxOffsetX(), 1920 + 1200);
    EXPECT_EQ(a->maxOffsetY(), 1080 + 900);
    // Without a slide there is no canvas.
    EXPECT_EQ(attribute400x300()->maxOffsetX(), 1200);
}

TEST(QVImageAttribute, IsCropedComparesExactly)
{
    auto a = attribute400x300();
    // A difference of 1e-10 already counts as cropped.
    a->setSrcRect(QRectF(0, 0, 400, 300.0000000001));
    EXPECT_TRUE(a->isCroped());
}

TEST(QVImageAttribute, DescriptionOfSizeTruncatesTheSourceSize)
{
    // Sizes are cut to int: 400.9 becomes 400 and 299.99 becomes 299, 1e300 saturates at
    // 2147483647, and NaN becomes 0.
    auto a = QVImageAttribute::initWithSize(QSizeF(400.9, 299.99), nullptr);
    EXPECT_EQ(a->descriptionOfSize(), "400x299");
    auto huge = QVImageAttribute::initWithSize(QSizeF(1e300, std::nan("")), nullptr);
    EXPECT_EQ(huge->descriptionOfSize(), "2147483647x0");
}

TEST(QVImageAttribute, ShadowExistsOnlyWhenSwitchedOn)
{
    auto a = attribute400x300();
    // No shadow exists until shadowValidate is on. After that it is built from the current colour
    // and blur and the default offset (4,-4).
    EXPECT_FALSE(a->shadow());
    a->setShadowValidate(true);
    a->setShadowColor(QColor(255, 0, 0, 128));
    a->setBlurRadius(3);
    const auto shadow = a->shadow();
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->shadowBlurRadius, 3);
    EXPECT_EQ(shadow->shadowColor, QColor(255, 0, 0, 128));
    EXPECT_EQ(shadow->shadowOffset, QSizeF(4, -4));
}

TEST(QVImageAttribute, UpdateOrisizeScalesTheFrameAndKeepsTheMargins)
{
    auto a = attribute400x300();
    a->setFrame(QRectF(10, 20, 800, 600));
    a->setCropLeft(40);
    a->setCropTop(30);
    const QRectF before = a->frame();

    // The width ratio 200/400 halves the frame width, and the height ratio 1 leaves the height
    // alone. Margins stay in source pixels, so srcRect is x 40, width 200 - 40 = 160 and height
    // 300 - 30 = 270.
    a->updateOrisize(QSizeF(200, 300));
    EXPECT_EQ(a->oriSize(), QSizeF(200, 300));
    EXPECT_DOUBLE_EQ(a->width(), before.width() / 2);
    EXPECT_DOUBLE_EQ(a->height(), before.height());
    EXPECT_EQ(a->x(), before.x());
    EXPECT_EQ(a->cropLeft(), 40);
    EXPECT_EQ(a->cropTop(), 30);
    EXPECT_EQ(a->cropRight(), 0);
    expectRect(a->srcRect(), 40, 0, 160, 270);
    EXPECT_EQ(a->descriptionOfSize(), "200x300");

    // A zero size is ignored.
    a->updateOrisize(QSizeF(0, 0));
    EXPECT_EQ(a->oriSize(), QSizeF(200, 300));
}

TEST(QVImageAttribute, UpdateOrisizeFromAZeroSideKeepsTheFrameExtent)
{
    auto a = QVImageAttribute::initWithSize(QSizeF(0, 300), nullptr);
    a->setFrame(QRectF(5, 5, 640, 480));
    // The old zero width gives no ratio, so the width stays 640, while the height scales by
    // 600/300 = 2 to 960.
    a->updateOrisize(QSizeF(400, 600));
    expectFinite(a->frame());
    expectFinite(a->srcRect());
    expectRect(a->frame(), 5, 5, 640, 960);
    expectRect(a->srcRect(), 0, 0, 400, 600);

    // A non-finite size changes nothing.
    a->updateOrisize(QSizeF(std::nan(""), 10));
    a->updateOrisize(QSizeF(INFINITY, 10));
    EXPECT_EQ(a->oriSize(), QSizeF(400, 600));
    expectFinite(a->frame());
}

TEST(QVImageAttribute, SetContainerAdaptsToANewSlideOnly)
{
    auto held = TestSlide::make(0, 7000000, "A");
    auto a = QVImageAttribute::initWithSize(QSizeF(400, 300), held);
    a->setFrame(QRectF(0, 0, 800, 600));

    // The same identifier: nothing, not even a size update.
    auto sameId = TestSlide::make(0, 7000000, "A");
    sameId->picture = QVImageAttribute::initWithSize(QSizeF(200, 150), sameId);
    // The identifier matches the held slide, so the call is ignored entirely.
    a->setContainer(sameId);
    EXPECT_EQ(a->container(), held);
    EXPECT_EQ(a->oriSize(), QSizeF(400, 300));

    auto other = TestSlide::make(0, 7000000, "B");
    other->picture = QVImageAttribute::initWithSize(QSizeF(200, 150), other);
    // A new identifier replaces the container and takes the picture's 200x150 as the source size,
    // halving the 800x600 frame to 400x300.
    a->setContainer(other);
    EXPECT_EQ(a->container(), other);
    EXPECT_EQ(a->oriSize(), QSizeF(200, 150));
    expectRect(a->frame(), 0, 0, 400, 300);

    // A slide without a picture gives no size to adapt to.
    auto bare = TestSlide::make(0, 7000000, "C");
    a->setContainer(bare);
    EXPECT_EQ(a->container(), bare);
    EXPECT_EQ(a->oriSize(), QSizeF(200, 150));
}

TEST(QVImageAttribute, MissingIdentifiersNeverMatch)
{
    auto first = TestSlide::make(0, 1, QString());
    auto second = TestSlide::make(0, 1, QString());
    auto a = QVImageAttribute::initWithSize(QSizeF(400, 300), first);
    // Empty identifiers count as different, so the second slide replaces the first, and null is
    // accepted too.
    a->setContainer(second);
    EXPECT_EQ(a->container(), second);
    a->setContainer(nullptr);
    EXPECT_EQ(a->container(), nullptr);
}

TEST(QVImageAttribute, CopyEqualsTheOriginalFieldForField)
{
    auto slide = TestSlide::make(0, 7000000);
    auto a = QVImageAttribute::initWithSize(QSizeF(400, 300), slide);
    a->setFrame(QRectF(1, 2, 3, 4));
    a->setCropLeft(10);
    a->setShadowValidate(true);
    a->setShadowColor(QColor(1, 2, 3, 4));
    a->setShadowOffsetX(7);
    a->setShadowOffsetY(8);
    a->setBlurRadius(9);
    a->setUseColorControls(true);
    a->setBrightness(0.25);
    a->setContrast(1.5);
    a->setSaturation(0.75);
    a->setOpacity(0.3);
    a->setRotateDegree(45);

    // The copy is a new object with the same container and source size. Each listed key must read
    // the same through valueForKey.
    const auto copy = a->copyWithZone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->container(), slide);
    EXPECT_EQ(copy->oriSize(), a->oriSize());
    for (const char* key :
        { "frame", "srcRect", "shadowValidate", "shadowColor", "shadowOffsetX", "shadowOffsetY", "blurRadius",
            "useColorControls", "brightness", "contrast", "saturation", "opacity", "rotateDegree" })
        EXPECT_EQ(copy->valueForKey(key), a->valueForKey(key)) << key;
    // The frame is checked again exactly, because equality between QRectF values is fuzzy.
    expectRect(copy->frame(), a->frame().x(), a->frame().y(), a->frame().width(), a->frame().height());

    // A nil colour copies as nil.
    a->setShadowColor(QColor());
    EXPECT_FALSE(a->copyWithZone()->shadowColor().isValid());
}

TEST(QVImageAttribute, CopyFromOtherKeepsOwnSourceSizeAndSlide)
{
    auto mine = TestSlide::make(0, 1, "MINE");
    auto a = QVImageAttribute::initWithSize(QSizeF(400, 300), mine);
    auto b = QVImageAttribute::initWithSize(QSizeF(100, 100), nullptr);
    b->setOpacity(0.5);
    // Only the editable values are taken from b; a's source size and container stay. Copying from
    // itself or from null changes nothing.
    a->copyAttributeFromOther(b.get());
    EXPECT_EQ(a->opacity(), 0.5);
    EXPECT_EQ(a->oriSize(), QSizeF(400, 300));
    EXPECT_EQ(a->container(), mine);
    a->copyAttributeFromOther(a.get());
    a->copyAttributeFromOther(nullptr);
    EXPECT_EQ(a->opacity(), 0.5);
}

TEST(QVImageAttribute, ValuesByKeyIgnoreNilAndRefuseWrongTypes)
{
    auto a = attribute400x300();
    a->setOpacity(0.4);
    // A nil value is ignored but still reported as accepted for numbers, flags and the frame. Only
    // shadowColor treats nil as a value, as the lines below show.
    EXPECT_TRUE(a->setValueForKey("opacity", QVariant()));
    EXPECT_EQ(a->opacity(), 0.4);
    EXPECT_TRUE(a->setValueForKey("shadowValidate", QVariant()));
    EXPECT_TRUE(a->setValueForKey("frame", QVariant()));
    expectRect(a->frame(), 0, 0, 400, 300);

    EXPECT_TRUE(a->setValueForKey("opacity", 0.8));
    EXPECT_EQ(a->valueForKey("opacity").toDouble(), 0.8);
    // A numeric string is converted. A non-numeric string, a wrong type, the read-only maxCropLeft
    // and an unknown key are refused, and opacity keeps 0.8.
    EXPECT_TRUE(a->setValueForKey("x", QString("12.5")));
    EXPECT_EQ(a->x(), 12.5);
    EXPECT_FALSE(a->setValueForKey("opacity", QString("abc")));
    EXPECT_FALSE(a->setValueForKey("frame", QVariant(QColor(Qt::red))));
    EXPECT_FALSE(a->setValueForKey("frame", 5));
    EXPECT_FALSE(a->setValueForKey("maxCropLeft", 1.0));
    EXPECT_FALSE(a->setValueForKey("noSuchKey", 1.0));
    EXPECT_EQ(a->opacity(), 0.8);

    EXPECT_TRUE(a->setValueForKey("shadowColor", QVariant()));
    EXPECT_FALSE(a->shadowColor().isValid());
    EXPECT_FALSE(a->valueForKey("shadowColor").isValid());
    // Derived keys can be read even though they cannot be set.
    EXPECT_EQ(a->valueForKey("maxCropLeft").toDouble(), 399.5);
    EXPECT_EQ(a->valueForKey("descriptionOfSize").toString(), "400x300");
    EXPECT_FALSE(a->valueForKey("noSuchKey").isValid());
}

TEST(QVImageAttribute, DependentKeysFollowTheFrameAndCropTable)
{
    using L = QStringList;
    struct Case {
        const char* key;
        QStringList affecting;
    };
    // Each row lists the keys whose change also changes the given key. Both sides are sorted, so
    // order does not matter. The frame depends on its members, the members on the frame and every
    // margin, the margins on srcRect, and each limit on srcRect and the opposite margin.
    const Case cases[] = {
        { "frame", L { "x", "y", "width", "height" } },
        { "x", L { "frame", "cropLeft", "cropBottom", "cropTop", "cropRight" } },
        { "height", L { "frame", "cropLeft", "cropBottom", "cropTop", "cropRight" } },
        { "cropTop", L { "srcRect" } },
        { "srcRect", L { "cropLeft", "cropRight", "cropTop", "cropBottom" } },
        { "maxCropLeft", L { "srcRect", "cropRight" } },
        { "maxCropRight", L { "srcRect", "cropLeft" } },
        { "maxCropTop", L { "srcRect", "cropBottom" } },
        { "maxCropBottom", L { "srcRect", "cropTop" } },
        { "descriptionOfSize", L {} },
        { "opacity", L {} },
    };
    for (const Case& c : cases) {
        QStringList got = attribute400x300()->keyPathsForValuesAffectingValueForKey(c.key);
        QStringList want = c.affecting;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << c.key;
    }
}

// Records the announcements of the given keys: key -> (old, new) of each change.
class Announcements {
public:
    Announcements(mv::Observable& object, const QStringList& keys)
    {
        // Each key gets its own observation asking for both the old and the new value. The tokens
        // are held in m_tokens for as long as the recorder exists.
        for (const QString& key : keys)
            m_tokens.push_back(object.observe(
                key,
                [this](mv::Observable&, const QString& k, const mv::KeyChange& change, const QString&) {
                    heard[k].push_back({ change.oldValue, change.newValue });
                },
                mv::ObserveOld | mv::ObserveNew));
    }
    QHash<QString, std::vector<std::pair<QVariant, QVariant>>> heard;

private:
    std::vector<mv::ObserverToken> m_tokens;
};

TEST(QVImageAttribute, CroppingAnnouncesTheFrameMembersAndTheLimits)
{
    auto a = attribute400x300();
    a->setFrame(QRectF(0, 0, 800, 600));
    // opacity is observed only to show that unrelated keys stay silent.
    Announcements log(*a, { "cropLeft", "srcRect", "x", "width", "frame", "maxCropRight", "opacity" });
    // One crop change announces each dependent key exactly once. x goes from 0 to 200 (100 pixels
    // at scale 2), and the right limit from 399.5 to 299.5.
    a->setCropLeft(100);
    for (const char* key : { "cropLeft", "srcRect", "x", "width", "frame", "maxCropRight" })
        EXPECT_EQ(log.heard[key].size(), 1u) << key;
    EXPECT_FALSE(log.heard.contains("opacity"));
    EXPECT_EQ(log.heard["x"][0].first.toDouble(), 0);
    EXPECT_EQ(log.heard["x"][0].second.toDouble(), 200);
    EXPECT_EQ(log.heard["maxCropRight"][0].first.toDouble(), 399.5);
    EXPECT_EQ(log.heard["maxCropRight"][0].second.toDouble(), 299.5);
}

TEST(QVImageAttribute, SettingXAnnouncesTheFrameAndTheOtherWay)
{
    auto a = attribute400x300();
    Announcements log(*a, { "frame", "width", "cropTop" });
    a->setX(5);
    EXPECT_EQ(log.heard["frame"].size(), 1u);
    a->setFrame(QRectF(0, 0, 10, 10));
    // width was announced once through setX changing the frame, and a second time here with the
    // new value 10.
    EXPECT_EQ(log.heard["width"].size(), 2u);
    EXPECT_EQ(log.heard["width"][1].second.toDouble(), 10);
    a->setSrcRect(QRectF(0, 0, 400, 200));
    ASSERT_EQ(log.heard["cropTop"].size(), 1u); // margins follow srcRect, not the frame
    // A srcRect 200 high leaves a top margin of 300 - 200 = 100.
    EXPECT_EQ(log.heard["cropTop"][0].second.toDouble(), 100);
}

TEST(QVImageAttribute, NewSourceSizeIsAnnouncedThroughDescriptionOfSize)
{
    auto held = TestSlide::make(0, 1, "A");
    auto a = QVImageAttribute::initWithSize(QSizeF(400, 300), held);
    Announcements log(*a, { "descriptionOfSize", "width" });
    // A new source size is announced as the new size text and through the scaled width.
    a->updateOrisize(QSizeF(200, 300));
    ASSERT_EQ(log.heard["descriptionOfSize"].size(), 1u);
    EXPECT_EQ(log.heard["descriptionOfSize"][0].second.toString(), "200x300");
    EXPECT_FALSE(log.heard["width"].empty());

    // The slide already held: nothing is announced.
    log.heard.clear();
    // A slide with the held identifier is ignored, so nothing at all is announced.
    a->setContainer(TestSlide::make(0, 1, "A"));
    EXPECT_TRUE(log.heard.isEmpty());
}

} // namespace
