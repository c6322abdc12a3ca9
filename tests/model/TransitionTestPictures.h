#pragma once
// A test double of the slide transition's data source: fixed pictures and opacities, with a
// record of every question asked; and pixel probes for the effects' pictures.

#include "model/QVTransition.h"
#include "model/QVTransitionBase.h"
#include "platform/imaging/ImageContext.h"

#include <QColor>
#include <QRectF>
#include <QStringList>
#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

// Local to each test file that includes it.
namespace {

class TestPictures : public QVTransitionDataSource {
public:
    mv::ImageRef inputImageAtTimestamp(int64_t t) const override { return note("input", t), input; }
    mv::ImageRef outputImageAtTimestamp(int64_t t) const override { return note("output", t), output; }
    double alphaOfInputImageAtTimestamp(int64_t t) const override
    {
        return note("inputAlpha", t), inputAlpha;
    }
    double alphaOfOutputImageAtTimestamp(int64_t t) const override
    {
        return note("outputAlpha", t), outputAlpha;
    }

    mv::ImageRef input;
    mv::ImageRef output;
    double inputAlpha = 1;
    double outputAlpha = 1;
    mutable QStringList calls;
    mutable std::vector<int64_t> times;

private:
    mutable std::mutex m_lock;
    // Effects may ask from several threads at once.
    void note(const char* what, int64_t t) const
    {
        std::lock_guard lock(m_lock);
        calls << QString::fromLatin1(what);
        times.push_back(t);
    }
};

// The earlier slide's picture is red, the later one's blue.
const QColor kInputColor(255, 0, 0);
const QColor kOutputColor(0, 0, 255);

inline mv::ImageRef colourPicture(const QColor& colour, const QRectF& rect)
{
    return QVTransitionBase::colorImage(colour, rect);
}

// An effect made by name, wired to the pictures, with the given duration.
inline std::shared_ptr<QVTransition> effectWith(
    const QString& name, const std::shared_ptr<TestPictures>& pictures, int64_t duration = 1000000)
{
    auto effect = QVTransition::transitionWithName(name);
    effect->setDuration(duration);
    effect->setDataSource(pictures);
    return effect;
}

// The premultiplied pixel whose lower-left corner is (x, y), y up.
inline QColor pixelAt(const mv::ImageRef& image, int x, int y)
{
    static const mv::ImageContext context(1);
    const QImage pixel = context.render(image, QRectF(x, y, 1, 1));
    if (pixel.isNull())
        return QColor(0, 0, 0, 0);
    const QRgb rgb = pixel.pixel(0, 0);
    return QColor(qRed(rgb), qGreen(rgb), qBlue(rgb), qAlpha(rgb));
}

inline ::testing::AssertionResult isColour(const QColor& actual, const QColor& expected, int tolerance = 1)
{
    if (std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "pixel (" << actual.red() << ", " << actual.green() << ", " << actual.blue() << ", "
        << actual.alpha() << "), expected (" << expected.red() << ", " << expected.green() << ", "
        << expected.blue() << ", " << expected.alpha() << ")";
}

// A picture of one colour (straight sRGB) at an opacity, laid at a rectangle.
struct Placed {
    QRectF rect;
    QColor colour;
    double alpha = 1;
};

// What the engine should show where the given layers (top first) cover a pixel: source-over in
// linear light, encoded back to 8-bit premultiplied sRGB.
inline QColor expectedPixel(std::initializer_list<const Placed*> layers)
{
    const auto toLinear
        = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const auto fromLinear
        = [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    double c[3] = { 0, 0, 0 }, a = 0;
    for (const Placed* layer : layers) {
        const double under = 1 - a;
        const double straight[3] = { layer->colour.redF(), layer->colour.greenF(), layer->colour.blueF() };
        for (int i = 0; i < 3; ++i)
            c[i] += toLinear(straight[i]) * layer->alpha * under;
        a += layer->alpha * under;
    }
    if (a <= 0)
        return QColor(0, 0, 0, 0);
    const auto channel = [&](double v) { return int(std::lround(255 * fromLinear(v / a) * a)); };
    return QColor(channel(c[0]), channel(c[1]), channel(c[2]), int(std::lround(255 * a)));
}

// The picture is `top` laid over `bottom`: its extent is their union; the pixels just inside
// each corner of either rectangle, and those just outside, show what the two layers make there.
// Edges may fall on half pixels, so probes keep a pixel clear of them.
inline void expectLayout(const mv::ImageRef& image, const Placed& top, const Placed& bottom)
{
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), top.rect.united(bottom.rect));
    const auto covers = [](const QRectF& r, int x, int y) {
        return x + 1 > r.left() && x < r.right() && y + 1 > r.top() && y < r.bottom();
    };
    const auto expectAt = [&](int x, int y) {
        const bool onTop = covers(top.rect, x, y), onBottom = covers(bottom.rect, x, y);
        const QColor expected = onTop && onBottom ? expectedPixel({ &top, &bottom })
            : onTop                               ? expectedPixel({ &top })
            : onBottom                            ? expectedPixel({ &bottom })
                                                  : QColor(0, 0, 0, 0);
        EXPECT_TRUE(isColour(pixelAt(image, x, y), expected, 2)) << "at " << x << ", " << y;
    };
    for (const Placed* placed : { &top, &bottom }) {
        const QRectF& r = placed->rect;
        const int x0 = int(std::ceil(r.left())) + 1, x1 = int(std::floor(r.right())) - 2;
        const int y0 = int(std::ceil(r.top())) + 1, y1 = int(std::floor(r.bottom())) - 2;
        const int ox0 = int(std::floor(r.left())) - 2, ox1 = int(std::ceil(r.right())) + 1;
        const int oy0 = int(std::floor(r.top())) - 2, oy1 = int(std::ceil(r.bottom())) + 1;
        for (const auto& [x, y] : { std::pair { x0, y0 }, { x1, y0 }, { x0, y1 }, { x1, y1 }, { ox0, oy0 },
                 { ox1, oy0 }, { ox0, oy1 }, { ox1, oy1 }, { x0, oy0 }, { ox0, y0 } })
            expectAt(x, y);
    }
}

} // namespace
