/*
 * Checks the transition catalogue and the behaviour every effect shares. It covers the 39 menu
 * names and their order, which names build which effect classes and directions, the fallback
 * "None" effect and the shared manager's default. It also covers clamped interpolation and how an
 * effect questions its data source and answers when a picture, the source or a usable duration is
 * missing. The rest tests drawing into a bitmap, the face and shading resources, and composing
 * from several threads while the effect is reconfigured. Effects come from transitionWithName,
 * mostly through effectWith, which sets a duration and wires in a TestPictures source.
 */
#include "TransitionTestPictures.h"
#include "model/QVTransitionFade.h"
#include "model/QVTransitionMgr.h"
#include "model/QVTransitionMoveIn.h"
#include "model/QVTransitionPush.h"
#include "model/QVTransitionReveal.h"

#include <QSet>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Project documents store the effect by these names; the menu tags are these indices.
const char* const kMenu[] = { "Fade", "Push(Left)", "Push(Right)", "Push(Top)", "Push(Bottom)",
    "Move In(Left)", "Move In(Right)", "Move In(Top)", "Move In(Bottom)", "Reveal(Left)", "Reveal(Right)",
    "Reveal(Top)", "Reveal(Bottom)", "Accordion Fold", "Bars Swipe(Left)", "Bars Swipe(Right)",
    "Bars Swipe(Top)", "Bars Swipe(Bottom)", "Copy Machine(Left)", "Copy Machine(Right)", "Copy Machine(Top)",
    "Copy Machine(Bottom)", "Mod", "Flash", "Dissolve", "Page Curl(Left)", "Page Curl(Right)",
    "Page Curl(Top)", "Page Curl(Bottom)", "Page Curl With Shadow(Left)", "Page Curl With Shadow(Right)",
    "Page Curl With Shadow(Top)", "Page Curl With Shadow(Bottom)", "Ripple", "Swipe(Left)", "Swipe(Right)",
    "Swipe(Top)", "Swipe(Bottom)", "Disintegrate With Mask" };

// The effects computed here from moves and fades, with their direction (-1: none).
const std::pair<const char*, int> kGeometric[]
    = { { "Fade", -1 }, { "Push(Left)", 0 }, { "Push(Right)", 2 }, { "Push(Top)", 1 }, { "Push(Bottom)", 3 },
          { "Move In(Left)", 0 }, { "Move In(Right)", 2 }, { "Move In(Top)", 1 }, { "Move In(Bottom)", 3 },
          { "Reveal(Left)", 0 }, { "Reveal(Right)", 2 }, { "Reveal(Top)", 1 }, { "Reveal(Bottom)", 3 } };

// Only the three moving families have a direction; anything else, Fade included, gives -1. In
// kGeometric the directions are Left 0, Top 1, Right 2 and Bottom 3.
int directionOf(const QVTransition& effect)
{
    if (auto* push = dynamic_cast<const QVTransitionPush*>(&effect))
        return push->direction();
    if (auto* moveIn = dynamic_cast<const QVTransitionMoveIn*>(&effect))
        return moveIn->direction();
    if (auto* reveal = dynamic_cast<const QVTransitionReveal*>(&effect))
        return reveal->direction();
    return -1;
}

} // namespace

// Comparing UTF-8 bytes catches any change of case or spacing. The indexOf checks pin one position
// in several families, such as Mod at 22 and the last name at 38.
TEST(QVTransitionNames, SupportTransitionsAreTheThirtyNineNamesByteForByteInMenuOrder)
{
    const QStringList names = QVTransition::supportTransitions();
    ASSERT_EQ(names.size(), 39);
    for (int i = 0; i < 39; ++i)
        EXPECT_EQ(names[i].toUtf8(), QByteArray(kMenu[i])) << "index " << i;
    EXPECT_EQ(names.indexOf("Push(Bottom)"), 4);
    EXPECT_EQ(names.indexOf("Accordion Fold"), 13);
    EXPECT_EQ(names.indexOf("Mod"), 22);
    EXPECT_EQ(names.indexOf("Dissolve"), 24);
    EXPECT_EQ(names.indexOf("Ripple"), 33);
    EXPECT_EQ(names.indexOf("Disintegrate With Mask"), 38);
}

// A freshly made effect has zero duration and no data source until effectWith sets them.
TEST(QVTransitionNames, EveryGeometricNameMakesItsOwnEffectWithItsDirection)
{
    for (const auto& [name, direction] : kGeometric) {
        const auto effect = QVTransition::transitionWithName(name);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->name(), QString(name));
        EXPECT_EQ(directionOf(*effect), direction) << name;
        EXPECT_EQ(effect->duration(), 0);
        EXPECT_FALSE(effect->dataSource());
    }
    EXPECT_TRUE(dynamic_cast<QVTransitionFade*>(QVTransition::transitionWithName("Fade").get()));
    EXPECT_TRUE(
        dynamic_cast<QVTransitionPushBottom*>(QVTransition::transitionWithName("Push(Bottom)").get()));
    EXPECT_TRUE(dynamic_cast<QVTransitionRevealTop*>(QVTransition::transitionWithName("Reveal(Top)").get()));
}

TEST(QVTransitionNames, EveryMenuNameMakesAnEffectOfThatName)
{
    for (const QString& name : QVTransition::supportTransitions()) {
        const auto effect = QVTransition::transitionWithName(name);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->name(), name);
    }
}

// Names match exactly: lower-case "fade", "Push(left)", the empty and null strings and "None" all
// give the effect named "None", which composes nothing at the start, middle or end.
TEST(QVTransitionNames, OtherNamesMakeTheBaseEffectWhichDrawsNothing)
{
    auto pictures = std::make_shared<TestPictures>();
    pictures->input = colourPicture(kInputColor, QRectF(0, 0, 40, 30));
    pictures->output = colourPicture(kOutputColor, QRectF(0, 0, 40, 30));
    for (const QString& name :
        { QString("fade"), QString(""), QString(), QString("None"), QString("Push(left)") }) {
        const auto effect = effectWith(name, pictures);
        EXPECT_EQ(effect->name(), "None") << qPrintable(name);
        for (int64_t t : { int64_t(0), int64_t(500000), int64_t(1000000) })
            EXPECT_FALSE(effect->compositeImageAtTimestamp(t));
    }
}

// Two calls must return the same manager object.
TEST(QVTransitionMgr, TheSharedManagerNamesFadeAsTheDefault)
{
    QVTransitionMgr* manager = QVTransitionMgr::shareTransitionMgr();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager, QVTransitionMgr::shareTransitionMgr());
    EXPECT_EQ(manager->defaultTransitionID(), "Fade");
}

// p below 0 gives a and p above 1 gives b. The last case, 0 + (-1920 - 0) * 0.6875 = -1320, is the
// Reveal(Left) offset halfway.
TEST(QVTransitionInterpolation, FromValueIsClampedToItsEnds)
{
    const struct {
        double a, b, p, expected;
    } cases[] = { { 10, 20, -0.5, 10 }, { 10, 20, 0, 10 }, { 10, 20, 0.25, 12.5 }, { 10, 20, 1, 20 },
        { 10, 20, 1.5, 20 }, { 0, -1920, 0.6875, -1320 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(QVTransition::fromValue(c.a, c.b, c.p), c.expected) << c.p;
}

TEST(QVTransitionCommonShape, WithoutTheEarlierPictureEveryEffectAnswersTheLaterOneAtItsOpacity)
{
    const QRectF frame(10, 20, 40, 30);
    auto pictures = std::make_shared<TestPictures>();
    pictures->output = colourPicture(kOutputColor, frame);
    pictures->outputAlpha = 0.5;
    for (const auto& [name, direction] : kGeometric) {
        if (QString(name) == "Fade")
            continue; // fades its later picture in: covered with the fade's own tests
        const auto effect = effectWith(name, pictures);
        for (int64_t t : { int64_t(0), int64_t(300000), int64_t(1000000) }) {
            const mv::ImageRef picture = effect->compositeImageAtTimestamp(t);
            ASSERT_TRUE(picture) << name;
            EXPECT_EQ(picture->extent(), frame) << name;
            EXPECT_NEAR(pixelAt(picture, 30, 35).alpha(), 128, 1) << name;
        }
    }
}

// With no later picture, every effect, Fade included, composes nothing at any of the three times.
TEST(QVTransitionCommonShape, WithoutTheLaterPictureEveryEffectAnswersNothing)
{
    auto pictures = std::make_shared<TestPictures>();
    pictures->input = colourPicture(kInputColor, QRectF(0, 0, 40, 30));
    for (const auto& [name, direction] : kGeometric) {
        const auto effect = effectWith(name, pictures);
        for (int64_t t : { int64_t(0), int64_t(500000), int64_t(1000000) })
            EXPECT_FALSE(effect->compositeImageAtTimestamp(t)) << name;
    }
}

// The source must see four questions in this order, all at the requested 250000, even though there
// is nothing to draw.
TEST(QVTransitionCommonShape, AnEffectAsksForBothPicturesAndBothOpacitiesInOrderAtTheTimeAsked)
{
    for (const char* name : { "Fade", "Push(Left)", "Move In(Top)", "Reveal(Right)" }) {
        auto pictures = std::make_shared<TestPictures>();
        pictures->input = colourPicture(kInputColor, QRectF(0, 0, 40, 30));
        pictures->output = nullptr; // the questions are asked even when there is nothing to draw
        effectWith(name, pictures)->compositeImageAtTimestamp(250000);
        EXPECT_EQ(pictures->calls, QStringList({ "input", "output", "inputAlpha", "outputAlpha" })) << name;
        EXPECT_EQ(pictures->times, std::vector<int64_t>(4, 250000)) << name;
    }
}

// The effect does not keep its source alive: once the test drops its only reference, dataSource()
// is empty and composing gives nothing.
TEST(QVTransitionCommonShape, AnEffectWhoseDataSourceIsGoneAnswersNothing)
{
    auto pictures = std::make_shared<TestPictures>();
    pictures->input = colourPicture(kInputColor, QRectF(0, 0, 40, 30));
    pictures->output = colourPicture(kOutputColor, QRectF(0, 0, 40, 30));
    const auto effect = effectWith("Push(Left)", pictures);
    ASSERT_TRUE(effect->compositeImageAtTimestamp(500000));
    pictures.reset();
    EXPECT_FALSE(effect->dataSource());
    EXPECT_FALSE(effect->compositeImageAtTimestamp(500000));
}

// With zero or negative duration at t = 0, probes near two corners and the centre of the 40 x 30
// frame must show the later picture alone.
TEST(QVTransitionCommonShape, AnEmptyOverlapAnswersTheLaterPictureInPlaceInsteadOfNaN)
{
    const QRectF frame(0, 0, 40, 30);
    auto pictures = std::make_shared<TestPictures>();
    pictures->input = colourPicture(kInputColor, frame);
    pictures->output = colourPicture(kOutputColor, frame);
    for (int64_t duration : { int64_t(0), int64_t(-5) }) {
        for (const auto& [name, direction] : kGeometric) {
            const auto effect = effectWith(name, pictures, duration);
            const mv::ImageRef picture = effect->compositeImageAtTimestamp(0);
            ASSERT_TRUE(picture) << name << " " << duration;
            for (const auto& [x, y] : { std::pair { 1, 1 }, { 20, 15 }, { 38, 28 } })
                EXPECT_TRUE(isColour(pixelAt(picture, x, y), kOutputColor)) << name << " " << duration;
        }
    }
}

TEST(QVTransitionDrawing, DrawFrameDrawsThePictureAtItsExtentAndNothingWithoutOne)
{
    // The bitmap is stored top row first while effects work y up, so row 35 is y 4 and row 25 is y
    // 14, above the 10-high pictures.
    QImage bitmap(60, 40, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    auto context = mv::ImageContext::withBitmap(&bitmap);
    auto pictures = std::make_shared<TestPictures>();
    pictures->input = colourPicture(kInputColor, QRectF(0, 0, 20, 10));
    pictures->output = colourPicture(kOutputColor, QRectF(0, 0, 20, 10));

    // The base effect for an unknown name leaves the bitmap untouched.
    QVTransition::transitionWithName("Nothing")->drawFrameAtTimestamp(0, *context);
    EXPECT_EQ(bitmap.pixel(5, 35), qRgba(0, 0, 0, 0));

    // At its end Push has the later picture in place and the earlier one pushed out to its right.
    effectWith("Push(Left)", pictures)->drawFrameAtTimestamp(1000000, *context);
    EXPECT_EQ(bitmap.pixel(5, 35), qRgb(0, 0, 255)); // first row is the top: y-up 4
    // x 25 lies in 20 to 40, where Push(Left) ends the earlier picture after moving it right by
    // its own width of 20.
    EXPECT_EQ(bitmap.pixel(25, 35), qRgb(255, 0, 0));
    // x 45 is past both pictures.
    EXPECT_EQ(bitmap.pixel(45, 35), qRgba(0, 0, 0, 0));
    EXPECT_EQ(bitmap.pixel(5, 25), qRgba(0, 0, 0, 0));
}

TEST(QVTransitionResources, EveryMenuNameHasAFaceAndTheBaseEffectHasNone)
{
    // Each key packs the pixel at (20, 20) into the upper 32 bits and the one at (140, 70) into
    // the lower, so any difference at either probe makes a new key.
    QSet<quint64> looks;
    for (const QString& name : QVTransition::supportTransitions()) {
        const QImage face = QVTransition::transitionWithName(name)->face();
        // A name whose effect reports a different name is skipped.
        if (QVTransition::transitionWithName(name)->name() != name)
            continue; // not built into this program: no effect object carries the name yet
        ASSERT_FALSE(face.isNull()) << qPrintable(name);
        EXPECT_EQ(face.size(), QSize(160, 90)) << qPrintable(name);
        looks.insert(quint64(face.pixel(20, 20)) << 32 | face.pixel(140, 70));
    }
    EXPECT_TRUE(QVTransition::transitionWithName("None")->face().isNull());
    // Faces are drawn by the effects, so the families do not all look alike.
    EXPECT_GE(looks.size(), 4);
}

TEST(QVTransitionResources, TheShadingAndMaskImagesAreOneSquareResourceHeldTwiceForTheProcess)
{
    const mv::ImageRef shading = QVTransition::shadingImage();
    const mv::ImageRef mask = QVTransition::maskImage();
    ASSERT_TRUE(shading);
    ASSERT_TRUE(mask);
    // Repeated calls must return the same image objects, compared by reference.
    EXPECT_EQ(shading, QVTransition::shadingImage());
    EXPECT_EQ(mask, QVTransition::maskImage());
    EXPECT_NE(shading, mask);
    EXPECT_EQ(shading->extent(), mask->extent());
    EXPECT_EQ(shading->extent().width(), shading->extent().height());
    EXPECT_GT(shading->extent().width(), 0);
    // Lit in the middle, clear in the corners.
    const int size = int(shading->extent().width());
    EXPECT_GT(pixelAt(shading, size / 2, size / 2).alpha(), 250);
    EXPECT_EQ(pixelAt(shading, 0, 0).alpha(), 0);
}

// Two readers compose at 400000 while the main thread sets the duration 2000 times and alternates
// between two sources holding the same pictures. The duration is always at least 1000000, so
// 400000 stays in range and any null answer counts as missing.
TEST(QVTransitionThreads, AnEffectComposesOnSeveralThreadsWhileItsDurationAndSourceAreSet)
{
    auto pictures = std::make_shared<TestPictures>();
    pictures->input = colourPicture(kInputColor, QRectF(0, 0, 40, 30));
    pictures->output = colourPicture(kOutputColor, QRectF(0, 0, 40, 30));
    auto other = std::make_shared<TestPictures>();
    other->input = pictures->input;
    other->output = pictures->output;
    const auto effect = effectWith("Move In(Right)", pictures);
    std::atomic<int> missing { 0 };
    std::atomic<bool> stop { false };
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] {
            while (!stop.load())
                if (!effect->compositeImageAtTimestamp(400000))
                    ++missing;
        });
    for (int i = 0; i < 2000; ++i) {
        effect->setDuration(1000000 + i);
        effect->setDataSource(i % 2 ? pictures : other);
    }
    // Readers are stopped and joined before missing is read, so every count is included.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(missing.load(), 0);
}
