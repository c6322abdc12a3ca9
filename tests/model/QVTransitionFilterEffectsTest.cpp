/*
 * Checks the filter-backed transition effects by swapping each named image filter for a recorder
 * that logs the inputs it receives and draws nothing, then comparing those inputs with expected
 * types and values. effectCases lists 25 effects with the extra inputs each should set. The
 * recorder's changed() leaves out inputs still at their registered defaults, so any unexpected
 * input shows up. Later tests use the real filters to check end frames, partial opacity and
 * missing pictures, and test how the disintegrate effect scales its mask. A recorder must outlive
 * every call it records, because its callback captures this.
 */
#include "TransitionTestPictures.h"
#include "model/QVTransitionDisintegrateWithMask.h"
#include "platform/imaging/ImageFilter.h"

#include <QMetaType>
#include <gtest/gtest.h>
#include <map>

namespace {

// Stands in for a filter kind while alive: records the inputs of every output asked for and
// draws nothing; puts the real filter back afterwards.
class FilterRecorder {
public:
    // Saves a copy of the registered filter and its default values, then registers a callback
    // under the same name that appends the inputs of each requested output and returns null.
    explicit FilterRecorder(const QString& name)
        : m_name(name)
    {
        const auto real = mv::ImageFilter::filterWithName(name);
        EXPECT_TRUE(real) << qPrintable(name);
        // An unknown name records the failure and leaves m_real empty, so the destructor restores
        // nothing.
        if (!real)
            return;
        // Held in a shared_ptr, so the restoring callback can own it after the recorder is gone.
        m_real = std::make_shared<mv::ImageFilter>(*real);
        m_defaults = real->values();
        // Captures this, so the recorder must stay alive while effects ask this filter for output.
        mv::ImageFilter::registerFilter(name, m_defaults, [this](const mv::ImageFilter& f) -> mv::ImageRef {
            m_calls.push_back(f.values());
            return nullptr;
        });
    }
    ~FilterRecorder()
    {
        if (!m_real)
            return;
        // Re-registers the name with behaviour that draws again: each call copies the saved
        // filter, applies the requested inputs onto it and returns its output.
        mv::ImageFilter::registerFilter(
            m_name, m_defaults, [real = m_real](const mv::ImageFilter& f) -> mv::ImageRef {
                mv::ImageFilter copy = *real;
                const QVariantMap values = f.values();
                for (auto it = values.begin(); it != values.end(); ++it)
                    copy.setValue(it.value(), it.key());
                return copy.outputImage();
            });
    }
    // One map of input values per output requested, in call order.
    const std::vector<QVariantMap>& calls() const { return m_calls; }
    // The inputs of the last call that differ from the defaults.
    QVariantMap changed() const
    {
        QVariantMap out;
        if (m_calls.empty())
            return out;
        const QVariantMap& last = m_calls.back();
        for (auto it = last.begin(); it != last.end(); ++it) {
            // A key counts as changed when it is missing from the defaults, has another value, or
            // has the same value under another type. QVariant comparison alone could treat a float
            // 20 and a double 20 as equal.
            if (!m_defaults.contains(it.key()) || m_defaults.value(it.key()) != it.value()
                || m_defaults.value(it.key()).metaType() != it.value().metaType())
                out.insert(it.key(), it.value());
        }
        return out;
    }

private:
    QString m_name;
    // Empty when the filter name was not found at construction.
    std::shared_ptr<mv::ImageFilter> m_real;
    QVariantMap m_defaults;
    std::vector<QVariantMap> m_calls;
};

// How matches compares a recorded value: as a float or double of exact type and value, as a filter
// vector, or as the very input or shading image.
enum class Kind { Float, Double, Vector, Input, Shading };

struct Expected {
    Kind kind;
    // a and b hold the value or the vector's x and y; c and d hold width and height, NaN for a
    // two-component vector.
    double a = 0, b = 0, c = 0, d = 0;
};

Expected f32(double v)
{
    return { Kind::Float, v };
}
Expected f64(double v)
{
    return { Kind::Double, v };
}
Expected vector(double x, double y)
{
    return { Kind::Vector, x, y, NAN, NAN };
}
Expected vector(double x, double y, double w, double h)
{
    return { Kind::Vector, x, y, w, h };
}

::testing::AssertionResult matches(const QVariant& v, const Expected& e, const mv::ImageRef& input)
{
    switch (e.kind) {
    case Kind::Float:
        // Type is checked as well as value, so a double where a float is expected fails even when
        // the numbers agree.
        if (v.metaType() != QMetaType::fromType<float>() || v.value<float>() != float(e.a))
            return ::testing::AssertionFailure()
                << "not the float " << e.a << " but " << qPrintable(v.toString()) << " of type "
                << v.metaType().name();
        return ::testing::AssertionSuccess();
    case Kind::Double:
        if (v.metaType() != QMetaType::fromType<double>() || v.value<double>() != e.a)
            return ::testing::AssertionFailure()
                << "not the double " << e.a << " but " << qPrintable(v.toString()) << " of type "
                << v.metaType().name();
        return ::testing::AssertionSuccess();
    case Kind::Vector: {
        const mv::FilterVector want
            = std::isnan(e.c) ? mv::FilterVector(e.a, e.b) : mv::FilterVector(e.a, e.b, e.c, e.d);
        if (v.metaType() != QMetaType::fromType<mv::FilterVector>() || !(v.value<mv::FilterVector>() == want))
            return ::testing::AssertionFailure()
                << "not the vector (" << e.a << ", " << e.b << ", " << e.c << ", " << e.d << ")";
        return ::testing::AssertionSuccess();
    }
    case Kind::Input:
        // Compared as image references against the test's own input picture.
        return v.value<mv::ImageRef>() == input ? ::testing::AssertionSuccess()
                                                : ::testing::AssertionFailure() << "not the input picture";
    case Kind::Shading:
        // The shading image must be the one QVTransition::shadingImage answers.
        return v.value<mv::ImageRef>() == QVTransition::shadingImage()
            ? ::testing::AssertionSuccess()
            : ::testing::AssertionFailure() << "not the shading image";
    }
    // Reached only for a value outside the enum.
    return ::testing::AssertionFailure();
}

// Extent of the earlier picture; the expected extent and centre below derive from it.
const QRectF kPicture(100, 50, 800, 600);
// Pi rounded to float, then widened; the angles below are multiples of this value.
constexpr double kPI = double(3.1415925f);

struct EffectCase {
    QString name;
    const char* filter;
    std::map<QString, Expected> inputs;
};

std::vector<EffectCase> effectCases()
{
    const Expected extent = vector(100, 50, 800, 600);
    // The middle of kPicture: 100 + 800 / 2 and 50 + 600 / 2.
    const Expected centre = vector(500, 350);
    std::vector<EffectCase> cases {
        { "Accordion Fold", "CIAccordionFoldTransition",
            { { "inputNumberOfFolds", f32(20) }, { "inputFoldShadowAmount", f32(0.4) } } },
        { "Mod", "CIModTransition", { { "inputCenter", centre } } },
        { "Flash", "CIFlashTransition", { { "inputCenter", centre }, { "inputExtent", extent } } },
        { "Dissolve", "CIDissolveTransition", {} },
        { "Ripple", "CIRippleTransition",
            { { "inputShadingImage", { Kind::Shading } }, { "inputCenter", centre },
                { "inputExtent", extent } } },
    };
    // For each side, a is the angle for swipe-style effects and b the angle for page curls.
    const struct {
        const char* side;
        double a, b;
    } sides[] = { { "Left", 0, kPI * -0.25 }, { "Right", kPI, kPI * 0.75 }, { "Top", kPI * 1.5, kPI * -0.75 },
        { "Bottom", kPI * 0.5, kPI * 0.25 } };
    // Five directional families per side. Page Curl, Page Curl With Shadow and Swipe expect double
    // inputs, while Bars Swipe and Copy Machine expect floats.
    for (const auto& s : sides) {
        const auto named = [&](const char* family) { return QString("%1(%2)").arg(family, s.side); };
        cases.push_back({ named("Bars Swipe"), "CIBarsSwipeTransition",
            { { "inputAngle", f32(s.a) }, { "inputWidth", f32(40) }, { "inputBarOffset", f32(20) } } });
        cases.push_back({ named("Copy Machine"), "CICopyMachineTransition",
            { { "inputAngle", f32(s.a) }, { "inputExtent", extent } } });
        cases.push_back({ named("Page Curl"), "CIPageCurlTransition",
            { { "inputBacksideImage", { Kind::Input } }, { "inputShadingImage", { Kind::Shading } },
                { "inputAngle", f64(s.b) }, { "inputExtent", extent } } });
        cases.push_back({ named("Page Curl With Shadow"), "CIPageCurlWithShadowTransition",
            { { "inputBacksideImage", { Kind::Input } }, { "inputAngle", f64(s.b) },
                { "inputShadowSize", f64(0.6) }, { "inputShadowAmount", f64(0.8) },
                { "inputShadowExtent", extent }, { "inputExtent", extent } } });
        cases.push_back({ named("Swipe"), "CISwipeTransition",
            { { "inputExtent", extent }, { "inputAngle", f64(s.a) }, { "inputOpacity", f64(0.5) } } });
    }
    // Five undirected effects plus five families for each of four sides makes 25.
    return cases;
}

std::shared_ptr<TestPictures> pictures()
{
    auto p = std::make_shared<TestPictures>();
    p->input = colourPicture(kInputColor, kPicture);
    // The later picture has its own colour and extent, at the origin and larger than kPicture.
    p->output = colourPicture(kOutputColor, QRectF(0, 0, 1000, 700));
    return p;
}

} // namespace

TEST(QVTransitionFilterEffects, EveryEffectSetsExactlyItsOwnInputsBesidesThePicturesAndTheTime)
{
    const auto cases = effectCases();
    ASSERT_EQ(cases.size(), 25u); // with Disintegrate With Mask (tested on its own) the 26
    for (const EffectCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto p = pictures();
        // The recorder replaces this case's filter only while the case runs.
        FilterRecorder recorder(c.filter);
        const auto effect = effectWith(c.name, p, 2000000);
        ASSERT_EQ(effect->name(), c.name);
        // The recorder draws nothing, so the composite is null; 500000 of 2000000 gives inputTime
        // 0.25.
        EXPECT_FALSE(effect->compositeImageAtTimestamp(500000));
        // Exactly one filter output is requested for the frame.
        ASSERT_EQ(recorder.calls().size(), 1u);
        // Each listed input has its value (some equal their defaults); no other input moved from
        // its default.
        const QVariantMap all = recorder.calls().back();
        QVariantMap changed = recorder.changed();
        EXPECT_EQ(all.value("inputImage").value<mv::ImageRef>(), p->input);
        EXPECT_EQ(all.value("inputTargetImage").value<mv::ImageRef>(), p->output);
        EXPECT_TRUE(matches(all.value("inputTime"), f32(0.25), nullptr));
        for (const auto& [key, expected] : c.inputs) {
            EXPECT_TRUE(matches(all.value(key), expected, p->input)) << qPrintable(key);
            // Each expected key is removed from changed, leaving only inputs no case listed.
            changed.remove(key);
        }
        // The pictures and the time are checked separately above.
        for (const char* key : { "inputImage", "inputTargetImage", "inputTime" })
            changed.remove(key);
        EXPECT_TRUE(changed.isEmpty()) << "more inputs: " << qPrintable(changed.keys().join(", "));
    }
}

TEST(QVTransitionFilterEffects, DirectionalAnglesHaveTheirExactValuesAndPrecision)
{
    const struct {
        const char* name;
        const char* filter;
        double angle;
        bool single;
    } cases[] = {
        { "Swipe(Top)", "CISwipeTransition", 4.712388753890991, false },
        { "Bars Swipe(Top)", "CIBarsSwipeTransition", 4.71238899230957, true },
        { "Page Curl(Right)", "CIPageCurlTransition", 2.3561943769454956, false },
        { "Page Curl(Left)", "CIPageCurlTransition", -0.7853981256484985, false },
        { "Copy Machine(Right)", "CICopyMachineTransition", 3.1415925025939941, true },
    };
    // Each case gets its own recorder, restored before the next case starts.
    for (const auto& c : cases) {
        FilterRecorder recorder(c.filter);
        effectWith(c.name, pictures())->compositeImageAtTimestamp(0);
        ASSERT_EQ(recorder.calls().size(), 1u) << c.name;
        const QVariant angle = recorder.calls().back().value("inputAngle");
        EXPECT_EQ(angle.metaType(), c.single ? QMetaType::fromType<float>() : QMetaType::fromType<double>())
            << c.name;
        EXPECT_EQ(angle.toDouble(), c.angle) << c.name;
    }
}

TEST(QVTransitionFilterEffects, TheFilterTimeRunsFromZeroAtTheStartToOneAtTheEnd)
{
    FilterRecorder recorder("CIDissolveTransition");
    const auto p = pictures();
    const auto effect = effectWith("Dissolve", p, 3000000);
    // The start, one third of the way through, and the end of a three-second effect.
    for (int64_t t : { int64_t(0), int64_t(1000000), int64_t(3000000) })
        effect->compositeImageAtTimestamp(t);
    ASSERT_EQ(recorder.calls().size(), 3u);
    const float expected[] = { 0.f, float(1.0 / 3.0), 1.f };
    for (int i = 0; i < 3; ++i) {
        const QVariant time = recorder.calls()[size_t(i)].value("inputTime");
        EXPECT_EQ(time.metaType(), QMetaType::fromType<float>());
        // Compared exactly as floats: 1000000 / 3000000 rounded to float, not the double one
        // third.
        EXPECT_EQ(time.value<float>(), expected[i]);
    }
}

TEST(QVTransitionFilterEffects, AHalfTransparentLaterSlideDissolvesIntoAHalfTransparentPicture)
{
    const QRectF frame(0, 0, 40, 30);
    auto p = std::make_shared<TestPictures>();
    p->input = colourPicture(kInputColor, frame);
    p->output = colourPicture(kOutputColor, frame);
    p->outputAlpha = 0.5;
    const auto effect = effectWith("Dissolve", p);
    // The later picture at half opacity, as the final frame should show it.
    const Placed later { frame, kOutputColor, 0.5 };
    EXPECT_TRUE(
        isColour(pixelAt(effect->compositeImageAtTimestamp(1000000), 20, 15), expectedPixel({ &later }), 2));
    const mv::ImageRef half = effect->compositeImageAtTimestamp(500000);
    EXPECT_NEAR(pixelAt(half, 20, 15).alpha(), 191, 2); // 1 − 0.5 + 0.5 × 0.5
}

TEST(QVTransitionFilterEffects, EveryFilterEffectDrawsBothEndsAndFollowsTheCommonShape)
{
    const QRectF frame(0, 0, 64, 36);
    // Runs every name from index 13 of the supported list against the real filters.
    for (const QString& name : QVTransition::supportTransitions().mid(13)) {
        SCOPED_TRACE(qPrintable(name));
        auto p = std::make_shared<TestPictures>();
        p->input = colourPicture(kInputColor, frame);
        p->output = colourPicture(kOutputColor, frame);
        const auto effect = effectWith(name, p);
        ASSERT_EQ(effect->name(), name);
        // At time 0 the middle pixel is the earlier picture's colour, and at the end it is the
        // later one's.
        EXPECT_TRUE(isColour(pixelAt(effect->compositeImageAtTimestamp(0), 32, 18), kInputColor, 2));
        EXPECT_TRUE(isColour(pixelAt(effect->compositeImageAtTimestamp(1000000), 32, 18), kOutputColor, 2));
        // The first four pictures asked for, in order: input, output, then both opacities.
        EXPECT_EQ(p->calls.mid(0, 4), QStringList({ "input", "output", "inputAlpha", "outputAlpha" }));
        // No earlier picture: the later one at its opacity; no later picture: nothing.
        p->input = nullptr;
        p->outputAlpha = 0.5;
        // With no earlier picture, the later one at opacity 0.5 gives coverage near 128.
        const mv::ImageRef alone = effect->compositeImageAtTimestamp(400000);
        ASSERT_TRUE(alone);
        EXPECT_NEAR(pixelAt(alone, 32, 18).alpha(), 128, 1);
        p->input = colourPicture(kInputColor, frame);
        p->output = nullptr;
        // With no later picture the effect yields nothing.
        EXPECT_FALSE(effect->compositeImageAtTimestamp(400000));
    }
}

TEST(QVTransitionDisintegrateWithMask, SetsTheShadowInputsAndTheScaledMask)
{
    const auto p = pictures();
    FilterRecorder recorder("CIDisintegrateWithMaskTransition");
    const auto effect = effectWith("Disintegrate With Mask", p);
    // A quarter of the default duration in; the timestamp only needs to trigger one call.
    effect->compositeImageAtTimestamp(250000);
    ASSERT_EQ(recorder.calls().size(), 1u);
    const QVariantMap all = recorder.calls().back();
    QVariantMap changed = recorder.changed();
    // These keys are checked one by one below; everything else must still be at its default.
    for (const char* key : { "inputImage", "inputTargetImage", "inputTime", "inputShadowRadius",
             "inputShadowDensity", "inputShadowOffset", "inputMaskImage" })
        changed.remove(key);
    EXPECT_TRUE(matches(all.value("inputShadowRadius"), f64(8), nullptr));
    // The density is a float 0.65 widened to double, so the exact double 0.65 would not match.
    EXPECT_TRUE(matches(all.value("inputShadowDensity"), f64(double(0.65f)), nullptr));
    EXPECT_TRUE(matches(all.value("inputShadowOffset"), vector(10, -10), nullptr));
    const mv::ImageRef mask = all.value("inputMaskImage").value<mv::ImageRef>();
    ASSERT_TRUE(mask);
    EXPECT_TRUE(changed.isEmpty()) << qPrintable(changed.keys().join(", "));
    // Over the picture: from its left edge across its width, from 0 up to its top.
    EXPECT_NEAR(mask->extent().x(), 100, 1e-3);
    EXPECT_NEAR(mask->extent().width(), 800, 1e-3);
    EXPECT_NEAR(mask->extent().y(), 0, 1e-3);
    EXPECT_NEAR(mask->extent().height(), 650, 1e-3);
    // The next frame reuses the same scaled mask.
    effect->compositeImageAtTimestamp(500000);
    // The same object on a later frame, so the scaled mask is kept rather than rebuilt.
    EXPECT_EQ(recorder.calls().back().value("inputMaskImage").value<mv::ImageRef>(), mask);
}

TEST(QVTransitionDisintegrateWithMask, TheMaskScaleFollowsThePicturesWidthAndTopEdge)
{
    // A 960 by 540 mask, scaled to each picture below.
    const mv::ImageRef mask = colourPicture(QColor(128, 128, 128), QRectF(0, 0, 960, 540));
    const struct {
        QRectF picture;
        float scale, aspect;
        double left;
    } cases[] = {
        { QRectF(0, 0, 1920, 1080), 2.f, 1.f, 0 },
        { QRectF(0, 540, 1920, 1080), 3.f, 2.f / 3.f, 0 },
        // A portrait photo centred in a wide frame: the mask lies over the photo, not at the left.
        { QRectF(656, 0, 608, 1080), 2.f, float(608.0 / 960.0) / 2.f, 656 },
    };
    // Scale is the picture's top edge over the mask height, and aspect is the width ratio over
    // that scale: for the second case 1620 / 540 = 3 and (1920 / 960) / 3 = 2/3.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.x() << ", " << c.picture.y());
        // A fresh recorder per case, so only that case's Lanczos call is counted.
        FilterRecorder lanczos("CILanczosScaleTransform");
        QVTransitionDisintegrateWithMask::scaledMask(mask, c.picture);
        ASSERT_EQ(lanczos.calls().size(), 1u);
        const QVariantMap in = lanczos.calls().back();
        EXPECT_EQ(in.value("inputScale").metaType(), QMetaType::fromType<float>());
        EXPECT_FLOAT_EQ(in.value("inputScale").value<float>(), c.scale);
        EXPECT_EQ(in.value("inputAspectRatio").metaType(), QMetaType::fromType<float>());
        EXPECT_FLOAT_EQ(in.value("inputAspectRatio").value<float>(), c.aspect);
    }
    // The recorders are gone, so this loop runs the real Lanczos filter and checks the extents.
    for (const auto& c : cases) {
        const mv::ImageRef scaled = QVTransitionDisintegrateWithMask::scaledMask(mask, c.picture);
        ASSERT_TRUE(scaled);
        // The mask starts at the picture's left edge, 656 for the portrait case.
        EXPECT_NEAR(scaled->extent().x(), c.left, 1e-3);
        EXPECT_NEAR(scaled->extent().width(), c.picture.width(), 1e-2);
        // The scaled mask's top meets the picture's top edge.
        EXPECT_NEAR(
            scaled->extent().y() + scaled->extent().height(), c.picture.y() + c.picture.height(), 1e-2);
    }
}

TEST(QVTransitionDisintegrateWithMask, NoMaskOrAnEmptyPictureGivesNoMaskInsteadOfADivisionByZero)
{
    FilterRecorder lanczos("CILanczosScaleTransform");
    EXPECT_FALSE(QVTransitionDisintegrateWithMask::scaledMask(nullptr, QRectF(0, 0, 1920, 1080)));
    const mv::ImageRef mask = colourPicture(QColor(128, 128, 128), QRectF(0, 0, 960, 540));
    // An empty picture rectangle gives no mask.
    EXPECT_FALSE(QVTransitionDisintegrateWithMask::scaledMask(mask, QRectF(0, 0, 0, 0)));
    EXPECT_FALSE(
        QVTransitionDisintegrateWithMask::scaledMask(mv::Image::withColor(Qt::gray), QRectF(0, 0, 10, 10)));
    // None of the three reaches the Lanczos filter.
    EXPECT_TRUE(lanczos.calls().empty());
}
