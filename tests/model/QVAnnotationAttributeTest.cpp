/*
 * Tests the annotation shapes: each kind's type, name and abilities, default geometry, frames and
 * bitmaps, which changes drop the cached renderings, arrow heads, archive round trips and how
 * malformed archives are refused. alphaAt maps project coordinates to a pixel of a shape's bitmap,
 * using the frame's origin and flipping rows because the bitmaps are y-up. readRaw builds archives
 * by hand through RawObject, which writes whatever keys its callback chooses under any class name,
 * so tests can give the unarchiver sparse or wrongly typed data. The fixture registers the archive
 * classes before each test.
 */
#include "model/QVAnnotationAttribute.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ArchivedColor.h"
#include "platform/imaging/ImageContext.h"
#include "tests/support/GuiApplicationEnvironment.h"

#include <functional>
#include <gtest/gtest.h>
#include <plist/plist.h>

namespace {

// Alpha of the y-up pixel at project coordinates (x, y) of a shape rendered over its frame.
int alphaAt(const QVAnnotationAttribute& shape, const QImage& image, double x, double y)
{
    // Offsets from the frame's origin; e.g. for a frame at x = -16, project x = 2 is column 18.
    const QRectF frame = shape.frame();
    const int px = int(x - frame.x());
    const int py = int(y - frame.y());
    // Points outside the bitmap read as transparent, so tests can probe anywhere.
    if (px < 0 || py < 0 || px >= image.width() || py >= image.height())
        return 0;
    return qAlpha(image.pixel(px, image.height() - 1 - py));
}

// True only if every pixel has zero alpha.
bool isBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// An archivable object whose class name and keys are chosen by the test, so any record can be
// written.
class RawObject : public mv::Coding {
public:
    QString name;
    std::function<void(mv::KeyedArchiver&)> write;
    QString archiveClassName() const override { return name; }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override { write(coder); }
};

// Archives a RawObject and reads it back as an annotation; the unarchiver decides from the name
// and keys whether a shape or null comes back.
std::shared_ptr<QVAnnotationAttribute> readRaw(
    const QString& name, std::function<void(mv::KeyedArchiver&)> write)
{
    auto raw = std::make_shared<RawObject>();
    raw->name = name;
    raw->write = std::move(write);
    return mv::KeyedUnarchiver::unarchivedObjectOfClass<QVAnnotationAttribute>(
        mv::KeyedArchiver::archivedData(raw));
}

// Archives the shape and unarchives it as a QVAnnotationAttribute.
std::shared_ptr<QVAnnotationAttribute> roundTrip(const std::shared_ptr<QVAnnotationAttribute>& shape)
{
    return mv::KeyedUnarchiver::unarchivedObjectOfClass<QVAnnotationAttribute>(
        mv::KeyedArchiver::archivedData(shape));
}

class QVAnnotationAttributeTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QVAnnotationAttribute::registerArchiveClasses()); }
};

} // namespace

TEST_F(QVAnnotationAttributeTest, KindsAnswerTheirTypeNamesAndAbilities)
{
    // One kind together with its expected type, name and the three ability flags.
    struct Case {
        std::shared_ptr<QVAnnotationAttribute> shape;
        QVAnnotationType type;
        const char* name;
        bool lineWidth, doubleArrow, roundRadius;
    };
    const Case cases[] = {
        { std::make_shared<QVArrowAnnotationAttribute>(), QVAnnotationTypeArrow, "Arrow", true, true, false },
        { std::make_shared<QVLineAnnotationAttribute>(), QVAnnotationTypeLine, "Line", true, false, false },
        { std::make_shared<QVMaskAnnotationAttribute>(), QVAnnotationTypeMask, "Mask", false, false, true },
        { std::make_shared<QVRectAnnotationAttribute>(), QVAnnotationTypeRectangle, "Rectangle", true, false,
            true },
        { std::make_shared<QVEllipseAnnotationAttribute>(), QVAnnotationTypeEllipse, "Ellipse", true, false,
            false },
        { std::make_shared<QVAnnotationAttribute>(), QVAnnotationTypeUnknown, "Unknown", true, false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.shape->type(), c.type) << c.name;
        EXPECT_EQ(QVAnnotationAttribute::nameFromAnnotationType(c.type), c.name);
        EXPECT_EQ(c.shape->canAdjustLineWidth(), c.lineWidth) << c.name;
        EXPECT_EQ(c.shape->canUseDoubleArrow(), c.doubleArrow) << c.name;
        EXPECT_EQ(c.shape->canAdjustRoundRadius(), c.roundRadius) << c.name;
        EXPECT_EQ(c.shape->title(), "Annotations");
        // Unknown is left out of the round trip here; its name lookup is checked on its own below.
        if (c.type != QVAnnotationTypeUnknown) {
            EXPECT_EQ(QVAnnotationAttribute::nameToAnnotationType(c.name), c.type);
        }
    }
    // Type numbers outside the known range give a null name, not "Unknown".
    EXPECT_TRUE(QVAnnotationAttribute::nameFromAnnotationType(6).isNull());
    EXPECT_TRUE(QVAnnotationAttribute::nameFromAnnotationType(-1).isNull());
    // Lookup is case-sensitive: "arrow" does not match "Arrow".
    EXPECT_EQ(QVAnnotationAttribute::nameToAnnotationType("arrow"), QVAnnotationTypeUnknown);
    EXPECT_EQ(QVAnnotationAttribute::nameToAnnotationType("Unknown"), QVAnnotationTypeUnknown);
    EXPECT_EQ(QVAnnotationAttribute::nameToAnnotationType(""), QVAnnotationTypeUnknown);
}

TEST_F(QVAnnotationAttributeTest, DefaultsAndInitialGeometryOfEachKind)
{
    QVAnnotationAttribute base;
    EXPECT_EQ(base.color(), QColor(Qt::blue));
    EXPECT_DOUBLE_EQ(base.lineWidth(), 8);
    EXPECT_DOUBLE_EQ(base.roundRadius(), 8);
    EXPECT_FALSE(base.useDoubleArrow());
    EXPECT_FALSE(base.bezierPath());

    QVLineAnnotationAttribute line;
    EXPECT_EQ(line.startPoint(), QPointF(0, 0));
    EXPECT_EQ(line.endPoint(), QPointF(100, 100));
    // A mask starts with empty bounds, radius 0 and no path, unlike the base's radius of 8.
    QVMaskAnnotationAttribute mask;
    EXPECT_EQ(mask.bounds(), QRectF());
    EXPECT_DOUBLE_EQ(mask.roundRadius(), 0);
    EXPECT_FALSE(mask.bezierPath());
    QVRectAnnotationAttribute rect;
    EXPECT_DOUBLE_EQ(rect.roundRadius(), 0);
}

TEST_F(QVAnnotationAttributeTest, FramesGrowThePathByTwiceTheLineWidth)
{
    struct Case {
        const char* name;
        std::shared_ptr<QVAnnotationAttribute> shape;
        QRectF frame;
        QSize bitmap; // empty for none
    };
    // Each side grows by twice the line width, 16 at the default of 8; e.g. the default line
    // (0,0)-(100,100) gives (-16, -16, 132, 132), and the mask 30.5 wide gives 62.5, whose bitmap
    // is truncated to 62. A shape with no extent gets (0, 0, 0.5, 0.5) and no bitmap.
    const Case cases[] = {
        { "line", std::make_shared<QVLineAnnotationAttribute>(), QRectF(-16, -16, 132, 132),
            QSize(132, 132) },
        { "line on a point", QVAnnotationAttribute::lineAnnotationWithStartPoint({ 5, 5 }, { 5, 5 }),
            QRectF(0, 0, 0.5, 0.5), QSize() },
        { "arrow on a point", QVAnnotationAttribute::arrowAnnotationWithStartPoint({ 5, 5 }, { 5, 5 }),
            QRectF(0, 0, 0.5, 0.5), QSize() },
        { "mask", QVAnnotationAttribute::maskAnnotationWithRect({ 10, 20, 30.5, 40 }, 4),
            QRectF(-6, 4, 62.5, 72), QSize(62, 72) },
        { "ellipse", QVAnnotationAttribute::ellipseAnnotationWithRect({ 0, 0, 50, 20 }),
            QRectF(-16, -16, 82, 52), QSize(82, 52) },
        { "empty rectangle", QVAnnotationAttribute::rectAnnotationWithRect({ 0, 0, 0, 20 }, 2),
            QRectF(0, 0, 0.5, 0.5), QSize() },
        { "base", std::make_shared<QVAnnotationAttribute>(), QRectF(0, 0, 0.5, 0.5), QSize() },
    };
    for (const Case& c : cases) {
        const QRectF frame = c.shape->frame();
        EXPECT_NEAR(frame.x(), c.frame.x(), 1e-6) << c.name;
        EXPECT_NEAR(frame.y(), c.frame.y(), 1e-6) << c.name;
        EXPECT_NEAR(frame.width(), c.frame.width(), 1e-6) << c.name;
        EXPECT_NEAR(frame.height(), c.frame.height(), 1e-6) << c.name;
        const QImage image = c.shape->bitmap();
        // An empty expected size means no bitmap is expected.
        EXPECT_EQ(image.isNull(), c.bitmap.isEmpty()) << c.name;
        if (!image.isNull()) {
            EXPECT_EQ(image.size(), c.bitmap) << c.name;
        }
    }
}

TEST_F(QVAnnotationAttributeTest, CacheDropRules)
{
    struct Case {
        const char* name;
        std::function<void(QVAnnotationAttribute&)> change;
        bool drops;
    };
    // A change to round radius within 1e-6, or the same double-arrow flag, keeps the cache; line
    // width and points drop it even when set to their current value.
    const Case cases[] = {
        { "radius within 1e-6", [](QVAnnotationAttribute& a) { a.setRoundRadius(8.0000005); }, false },
        { "radius", [](QVAnnotationAttribute& a) { a.setRoundRadius(9); }, true },
        { "same double-arrow flag", [](QVAnnotationAttribute& a) { a.setUseDoubleArrow(false); }, false },
        { "double-arrow flag", [](QVAnnotationAttribute& a) { a.setUseDoubleArrow(true); }, true },
        { "same line width", [](QVAnnotationAttribute& a) { a.setLineWidth(8); }, true },
        { "same start point", [](QVAnnotationAttribute& a) { a.setStartPoint(a.startPoint()); }, true },
        { "end point",
            [](QVAnnotationAttribute& a) {
                a.setEndPoint({ 50, 60 });
            },
            true },
        { "bounds",
            [](QVAnnotationAttribute& a) {
                a.setBounds({ 0, 0, 1, 1 });
            },
            true },
        { "colour", [](QVAnnotationAttribute& a) { a.setColor(Qt::red); }, true },
        { "opacity", [](QVAnnotationAttribute& a) { a.setOpacity(0.5); }, true },
        { "copy from another",
            [](QVAnnotationAttribute& a) {
                a.copyFromOther(QVArrowAnnotationAttribute().copyWithZone().get());
            },
            true },
    };
    for (const Case& c : cases) {
        QVArrowAnnotationAttribute arrow;
        const QImage first = arrow.bitmap();
        ASSERT_FALSE(first.isNull());
        const mv::ImageRef image = arrow.image();
        // Repeated calls return the cached bitmap and engine image as long as nothing has changed.
        EXPECT_EQ(arrow.bitmap().cacheKey(), first.cacheKey()) << c.name;
        EXPECT_EQ(arrow.image(), image) << c.name;
        c.change(arrow);
        EXPECT_EQ(arrow.bitmap().cacheKey() != first.cacheKey(), c.drops) << c.name;
        EXPECT_EQ(arrow.image() != image, c.drops) << c.name;
    }
    QVArrowAnnotationAttribute arrow;
    // A radius within 1e-6 of the current one is not stored, so the getter still reads 8.
    arrow.setRoundRadius(8.0000005);
    EXPECT_DOUBLE_EQ(arrow.roundRadius(), 8);
}

TEST_F(QVAnnotationAttributeTest, ArrowHeadsSitAtTheEndAndAtBothEndsWithTheFlag)
{
    // Along +x from (0, 0) to (200, 0), width 4: arms reach 8 off the shaft, ending about 13.9
    // back from each tip.
    for (const bool twoHeads : { false, true }) {
        const auto arrow = QVAnnotationAttribute::arrowAnnotationWithStartPoint({ 0, 0 }, { 200, 0 });
        arrow->setLineWidth(4);
        arrow->setUseDoubleArrow(twoHeads);
        const QImage image = arrow->bitmap();
        ASSERT_FALSE(image.isNull());
        // With width 4, y = 7 lies clear of the shaft.
        EXPECT_GT(alphaAt(*arrow, image, 100, 0), 200); // the shaft
        EXPECT_EQ(alphaAt(*arrow, image, 100, 7), 0);
        EXPECT_GT(alphaAt(*arrow, image, 193, 4), 100); // the head's arms, right
        EXPECT_GT(alphaAt(*arrow, image, 193, -4), 100);
        // The start carries arms only when the double-arrow flag is set.
        EXPECT_EQ(alphaAt(*arrow, image, 7, 4) > 100, twoHeads) << twoHeads;
        EXPECT_EQ(alphaAt(*arrow, image, 7, -4) > 100, twoHeads) << twoHeads;
    }
    // Pointing up: the arms are below the tip, not above the start.
    const auto up = QVAnnotationAttribute::arrowAnnotationWithStartPoint({ 0, 0 }, { 0, 200 });
    up->setLineWidth(4);
    const QImage image = up->bitmap();
    EXPECT_GT(alphaAt(*up, image, 4, 193), 100);
    EXPECT_GT(alphaAt(*up, image, -4, 193), 100);
    // Nothing sits near the start of a single-headed arrow.
    EXPECT_EQ(alphaAt(*up, image, 4, 7), 0);
    // The flag means nothing to other kinds.
    const auto line = QVAnnotationAttribute::lineAnnotationWithStartPoint({ 0, 0 }, { 200, 0 });
    line->setUseDoubleArrow(true);
    // A plain line's path stays at two elements, the move and the line, even with the flag set.
    EXPECT_EQ(line->bezierPath()->path.elementCount(), 2);
}

TEST_F(QVAnnotationAttributeTest, RenderingsAreYUpAntialiasedAndFillOnlyMasks)
{
    // A line from bottom-left to top-right of its frame.
    const auto line = QVAnnotationAttribute::lineAnnotationWithStartPoint({ 0, 0 }, { 100, 50 });
    line->setColor(Qt::red);
    const QImage lineImage = line->bitmap();
    EXPECT_GT(alphaAt(*line, lineImage, 2, 1), 200);
    EXPECT_EQ(alphaAt(*line, lineImage, 2, 48), 0);
    // The frame's corner lies outside the stroke and stays transparent.
    EXPECT_EQ(alphaAt(*line, lineImage, line->frame().x(), line->frame().y()), 0); // transparent corner
    // Reads the colour with the same row flip as alphaAt.
    const QColor red = QColor::fromRgba(
        lineImage.pixel(int(2 - line->frame().x()), lineImage.height() - 1 - int(1 - line->frame().y())));
    EXPECT_EQ(red.red(), 255);
    EXPECT_EQ(red.blue(), 0);
    // The engine image has the same y-up content: it is placed at the frame, so project (2, 1)
    // is image (18, 17).
    const mv::ImageRef image = line->image();
    ASSERT_TRUE(image);
    // The frame of line (0,0)-(100,50) at width 8 is (-16, -16, 132, 82), and the engine image
    // starts at its own origin.
    EXPECT_EQ(image->extent(), QRectF(0, 0, 132, 82));
    const mv::ImageContext context(1);
    EXPECT_GT(qAlpha(context.render(image, QRectF(18, 17, 1, 1)).pixel(0, 0)), 200);
    // Image (18, 64) is project (2, 48), away from the line.
    EXPECT_EQ(qAlpha(context.render(image, QRectF(18, 64, 1, 1)).pixel(0, 0)), 0);
    bool partial = false; // antialiased edges
    for (int x = 0; x < lineImage.width() && !partial; ++x)
        for (int y = 0; y < lineImage.height(); ++y)
            if (qAlpha(lineImage.pixel(x, y)) > 0 && qAlpha(lineImage.pixel(x, y)) < 255)
                partial = true;
    EXPECT_TRUE(partial);

    const auto mask = QVAnnotationAttribute::maskAnnotationWithRect({ 0, 0, 100, 60 }, 8);
    mask->setOpacity(0.5);
    const QImage maskImage = mask->bitmap();
    // Opacity 0.5 gives the filled interior an alpha of about 128.
    EXPECT_NEAR(alphaAt(*mask, maskImage, 50, 30), 128, 1);
    // The corner radius of 8 leaves (0.5, 0.5) outside the fill.
    EXPECT_EQ(alphaAt(*mask, maskImage, 0.5, 0.5), 0); // the rounded corner

    const auto outline = QVAnnotationAttribute::rectAnnotationWithRect({ 0, 0, 100, 60 }, 0);
    const QImage outlineImage = outline->bitmap();
    // Rectangles and ellipses are stroked only, so their centres stay empty.
    EXPECT_EQ(alphaAt(*outline, outlineImage, 50, 30), 0);
    EXPECT_GT(alphaAt(*outline, outlineImage, 50, 1), 200);
    const auto ellipse = QVAnnotationAttribute::ellipseAnnotationWithRect({ 0, 0, 100, 60 });
    const QImage ellipseImage = ellipse->bitmap();
    EXPECT_EQ(alphaAt(*ellipse, ellipseImage, 50, 30), 0);
    EXPECT_GT(alphaAt(*ellipse, ellipseImage, 50, 1), 200);
    // Point (2, 2) lies outside the ellipse's curve near its bounding corner.
    EXPECT_EQ(alphaAt(*ellipse, ellipseImage, 2, 2), 0);
}

TEST_F(QVAnnotationAttributeTest, HugeOrNonFiniteShapesGiveNoRendering)
{
    // A very large line width, very large or infinite bounds, and a NaN width.
    const std::function<void(QVAnnotationAttribute&)> cases[] = {
        [](QVAnnotationAttribute& a) { a.setLineWidth(1e9); },
        [](QVAnnotationAttribute& a) {
            a.setBounds({ 0, 0, 1e7, 10 });
        },
        [](QVAnnotationAttribute& a) {
            a.setBounds({ 0, 0, 20000, 20000 });
        },
        [](QVAnnotationAttribute& a) {
            a.setBounds({ 0, 0, std::numeric_limits<double>::infinity(), 10 });
        },
        [](QVAnnotationAttribute& a) { a.setLineWidth(std::numeric_limits<double>::quiet_NaN()); },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case starts from a 100×100 rectangle that does render, so a null result comes from
        // the change alone.
        QVRectAnnotationAttribute rect({ 0, 0, 100, 100 }, 4);
        ASSERT_FALSE(rect.bitmap().isNull());
        cases[i](rect);
        EXPECT_TRUE(rect.bitmap().isNull()) << i;
        EXPECT_EQ(rect.image(), nullptr) << i;
    }
}

TEST_F(QVAnnotationAttributeTest, CopiesKeepKindGeometryAndLook)
{
    const auto rect = QVAnnotationAttribute::rectAnnotationWithRect({ 1, 2, 30, 40 }, 5);
    rect->setColor(QColor::fromRgbF(0, 1, 0, 0.5f));
    rect->setLineWidth(3);
    // The copy keeps its concrete class together with geometry, radius, colour and width.
    const auto copy = rect->copyWithZone();
    ASSERT_TRUE(std::dynamic_pointer_cast<QVRectAnnotationAttribute>(copy));
    EXPECT_EQ(copy->bounds(), QRectF(1, 2, 30, 40));
    EXPECT_DOUBLE_EQ(copy->roundRadius(), 5);
    EXPECT_EQ(copy->color(), rect->color());
    EXPECT_DOUBLE_EQ(copy->lineWidth(), 3);
    // The base kind gives no copy.
    EXPECT_EQ(QVAnnotationAttribute().copyWithZone(), nullptr);

    const auto arrow = QVAnnotationAttribute::arrowAnnotationWithStartPoint({ 1, 1 }, { 9, 9 });
    arrow->setUseDoubleArrow(true);
    const auto arrowCopy = arrow->copyWithZone();
    EXPECT_EQ(arrowCopy->type(), QVAnnotationTypeArrow);
    EXPECT_TRUE(arrowCopy->useDoubleArrow());
    EXPECT_EQ(arrowCopy->endPoint(), QPointF(9, 9));

    // copyFromOther takes the look, not the geometry.
    QVEllipseAnnotationAttribute ellipse({ 0, 0, 10, 10 });
    // Colour, radius and line width come from the rectangle even though the target is an ellipse;
    // its bounds stay.
    ellipse.copyFromOther(rect.get());
    EXPECT_EQ(ellipse.bounds(), QRectF(0, 0, 10, 10));
    EXPECT_EQ(ellipse.color(), rect->color());
    EXPECT_DOUBLE_EQ(ellipse.roundRadius(), 5);
    // A null source changes nothing.
    ellipse.copyFromOther(nullptr);
    EXPECT_DOUBLE_EQ(ellipse.lineWidth(), 3);
}

TEST_F(QVAnnotationAttributeTest, ObserversOfBoundsHearOfPointsAndOfColourOfOpacity)
{
    QVArrowAnnotationAttribute arrow;
    QStringList heard;
    auto record
        = [&](mv::Observable&, const QString& key, const mv::KeyChange&, const QString&) { heard << key; };
    mv::ObserverToken bounds = arrow.observe("bounds", record);
    mv::ObserverToken color = arrow.observe("color", record);
    mv::ObserverToken width = arrow.observe("lineWidth", record);
    arrow.setStartPoint({ 3, 3 });
    arrow.setEndPoint({ 4, 4 });
    arrow.setOpacity(0.2);
    arrow.setLineWidth(2);
    arrow.setRoundRadius(1);
    // Start and end point notify "bounds", opacity notifies "color", and round radius notifies
    // none of the three keys watched here.
    EXPECT_EQ(heard, QStringList({ "bounds", "bounds", "color", "lineWidth" }));
    // Bindings: a nil number is ignored.
    EXPECT_TRUE(arrow.setValueForKey("lineWidth", QVariant()));
    EXPECT_DOUBLE_EQ(arrow.lineWidth(), 2);
    EXPECT_NEAR(arrow.valueForKey("opacity").toDouble(), 0.2, 1e-4);
}

TEST_F(QVAnnotationAttributeTest, EveryKindSurvivesAnArchiveWithFloatsNarrowed)
{
    const std::shared_ptr<QVAnnotationAttribute> shapes[] = {
        QVAnnotationAttribute::arrowAnnotationWithStartPoint({ 1.5, 2 }, { 300.25, -40 }),
        QVAnnotationAttribute::lineAnnotationWithStartPoint({ 0, 0 }, { 10, 10 }),
        QVAnnotationAttribute::maskAnnotationWithRect({ 1, 2, 3, 4 }, 2.1),
        QVAnnotationAttribute::rectAnnotationWithRect({ 5, 6, 70, 80 }, 0.3),
        QVAnnotationAttribute::ellipseAnnotationWithRect({ -5, -6, 7, 8 }),
    };
    // Points, bounds and a 64-bit colour survive exactly, while radius and line width come back
    // narrowed to float; e.g. 3.3 returns as double(3.3f).
    for (const auto& shape : shapes) {
        shape->setLineWidth(3.3);
        shape->setUseDoubleArrow(true);
        shape->setColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f));
        const auto back = roundTrip(shape);
        ASSERT_TRUE(back) << shape->archiveClassName().toStdString();
        EXPECT_EQ(back->archiveClassName(), shape->archiveClassName());
        EXPECT_EQ(back->type(), shape->type());
        EXPECT_EQ(back->startPoint(), shape->startPoint());
        EXPECT_EQ(back->endPoint(), shape->endPoint());
        EXPECT_EQ(back->bounds(), shape->bounds());
        EXPECT_DOUBLE_EQ(back->roundRadius(), double(float(shape->roundRadius())));
        EXPECT_DOUBLE_EQ(back->lineWidth(), double(3.3f));
        EXPECT_TRUE(back->useDoubleArrow());
        EXPECT_EQ(back->color().rgba64(), shape->color().rgba64());
    }
}

TEST_F(QVAnnotationAttributeTest, AnArchiveWithoutAColourReadsBackWithoutOneAndDrawsNothing)
{
    const auto rect = QVAnnotationAttribute::rectAnnotationWithRect({ 0, 0, 40, 40 }, 2);
    rect->setColor(QColor());
    const QByteArray data = mv::KeyedArchiver::archivedData(rect);
    plist_t root = nullptr;
    // Parses the binary plist and walks $objects to find the shape's own record, the dictionary
    // that has _bounds.
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    ASSERT_NE(root, nullptr);
    plist_t objects = plist_dict_get_item(root, "$objects");
    int checked = 0;
    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
        plist_t item = plist_array_get_item(objects, i);
        if (plist_get_node_type(item) != PLIST_DICT || !plist_dict_get_item(item, "_bounds"))
            continue;
        // An invalid colour is left out of the archive altogether, while width and the flag keep
        // their plist types.
        EXPECT_EQ(plist_dict_get_item(item, "_color"), nullptr);
        EXPECT_EQ(plist_get_node_type(plist_dict_get_item(item, "_lineWidth")), PLIST_REAL);
        EXPECT_EQ(plist_get_node_type(plist_dict_get_item(item, "_useDoubleArrow")), PLIST_BOOLEAN);
        ++checked;
    }
    plist_free(root);
    EXPECT_EQ(checked, 1);
    const auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVAnnotationAttribute>(data);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->color().isValid());
    // With no colour the opacity reads 0, and the bitmap exists but is fully transparent.
    EXPECT_DOUBLE_EQ(back->opacity(), 0);
    const QImage image = back->bitmap();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(isBlank(image));
}

TEST_F(QVAnnotationAttributeTest, MissingKeysReadAsZeroAndWrongTypesFail)
{
    // Only bounds are written; every other key then reads as zero, false or invalid.
    const auto sparse = readRaw("QVRectAnnotationAttribute", [](mv::KeyedArchiver& c) {
        c.encodeRect({ 0, 0, 10, 10 }, "_bounds");
    });
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->type(), QVAnnotationTypeRectangle);
    EXPECT_DOUBLE_EQ(sparse->roundRadius(), 0);
    EXPECT_DOUBLE_EQ(sparse->lineWidth(), 0);
    EXPECT_FALSE(sparse->color().isValid());
    EXPECT_FALSE(sparse->useDoubleArrow());

    // Each record puts a value of the wrong type under a known key, and each must make unarchiving
    // return null.
    const std::function<void(mv::KeyedArchiver&)> faults[] = {
        [](mv::KeyedArchiver& c) { c.encodeObject(QStringLiteral("8"), "_lineWidth"); },
        [](mv::KeyedArchiver& c) { c.encodeObject(QStringLiteral("blue"), "_color"); },
        [](mv::KeyedArchiver& c) { c.encodeDouble(3, "_bounds"); },
        [](mv::KeyedArchiver& c) { c.encodeObject(QStringLiteral("{1, 2, 3}"), "_startPoint"); },
    };
    for (const auto& write : faults)
        EXPECT_EQ(readRaw("QVLineAnnotationAttribute", write), nullptr);
    // An unknown class name is not on the list.
    EXPECT_EQ(readRaw("QVStarAnnotationAttribute", [](mv::KeyedArchiver&) {}), nullptr);
}
