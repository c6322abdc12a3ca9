// Composes a 1920 × 1080 frame of three layers over a colour background, each layer a 2000 × 1500
// photo cropped, colour-controlled, scaled, turned 7° and given a drop shadow (blur radius 10,
// opacity 0.8), the way a slide composes its picture. Reports milliseconds per frame at full size
// and at the 968 × 544 preview size, on 1, 2 and all threads.

#include "platform/imaging/ImageContext.h"
#include "platform/imaging/ImageFilter.h"

#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <thread>

using namespace mv;

namespace {

// The photo is deterministic (seed 11): horizontal and vertical ramps plus 0–31 of noise, wrapped
// by & 255. Every run and every benchmark therefore renders the same pixels.
QImage makePhoto()
{
    QImage photo(2000, 1500, QImage::Format_RGB32);
    QRandomGenerator rng(11);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int n = int(rng.generate() & 31);
            // Example: x=1000, y=750, n=0 gives (127, 127, 125).
            line[x] = qRgb((x * 255 / 2000 + n) & 255, (y * 255 / 1500 + n) & 255, (x + y) / 14 & 255);
        }
    }
    return photo;
}

// Creates the named filter, sets the inputs in list order and returns its output image.
ImageRef run(const QString& name, std::initializer_list<std::pair<QString, QVariant>> inputs)
{
    auto f = ImageFilter::filterWithName(name);
    for (const auto& [key, value] : inputs)
        f->setValue(value, key);
    return f->outputImage();
}

QVariant v(const ImageRef& i)
{
    return QVariant::fromValue(i);
}

ImageRef layer(const ImageRef& photo, const QRectF& src, const QRectF& dst)
{
    ImageRef img = run("CICrop",
        { { kCIInputImageKey, v(photo) }, { "inputRectangle", QVariant::fromValue(FilterVector(src)) } });
    img = run("CIColorControls",
        { { kCIInputImageKey, v(img) }, { kCIInputBrightnessKey, 0.05 }, { kCIInputContrastKey, 1.1 },
            { kCIInputSaturationKey, 1.2 } });
    // The source size is mapped to the destination size, not necessarily uniformly. Layer 0 gives
    // kx = 880/1800 ≈ 0.489 and ky = 620/1340 ≈ 0.463.
    const double kx = dst.width() / src.width(), ky = dst.height() / src.height();
    const QPointF c = dst.center();
    const double a = 7 * M_PI / 180;
    QTransform t(kx, 0, 0, ky, dst.x() - kx * src.x(), dst.y() - ky * src.y());
    // QTransform composes left to right, so the crop is placed into dst first and then turned 7°
    // about the centre of dst.
    t *= QTransform::fromTranslate(-c.x(), -c.y())
        * QTransform(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0)
        * QTransform::fromTranslate(c.x(), c.y());
    img = run("CIAffineTransform",
        { { kCIInputImageKey, v(img) }, { kCIInputTransformKey, QVariant::fromValue(t) } });
    // Alpha 204 of 255 is the 0.8 opacity. Source-in keeps the black only where the layer covers.
    ImageRef shadow = run("CISourceInCompositing",
        { { kCIInputImageKey,
              v(run("CIConstantColorGenerator", { { kCIInputColorKey, QColor(0, 0, 0, 204) } })) },
            { kCIInputBackgroundImageKey, v(img) } });
    shadow = run("CIAffineTransform",
        { { kCIInputImageKey, v(shadow) },
            { kCIInputTransformKey, QVariant::fromValue(QTransform::fromTranslate(8, -8)) } });
    shadow = run("CIGaussianBlur", { { kCIInputImageKey, v(shadow) }, { kCIInputRadiusKey, 10.0f } });
    // The layer is drawn over its own offset, blurred shadow.
    return run("CISourceOverCompositing",
        { { kCIInputImageKey, v(img) }, { kCIInputBackgroundImageKey, v(shadow) } });
}

ImageRef frame(const ImageRef& photo)
{
    // The constant colour has no bounds of its own, so it is cropped to the 1920 × 1080 frame.
    ImageRef out = run("CICrop",
        { { kCIInputImageKey,
              v(run("CIConstantColorGenerator", { { kCIInputColorKey, QColor(30, 40, 70) } })) },
            { "inputRectangle", QVariant::fromValue(FilterVector(0, 0, 1920, 1080)) } });
    const QRectF dst[3] = { { 60, 420, 880, 620 }, { 980, 380, 860, 640 }, { 480, 40, 960, 560 } };
    const QRectF src[3] = { { 100, 80, 1800, 1340 }, { 0, 0, 2000, 1500 }, { 300, 200, 1500, 1000 } };
    // Each layer goes over everything composed so far, so layer 2 ends up on top.
    for (int i = 0; i < 3; ++i)
        out = run("CISourceOverCompositing",
            { { kCIInputImageKey, v(layer(photo, src[i], dst[i])) },
                { kCIInputBackgroundImageKey, v(out) } });
    return out;
}

int threadsArg(int a)
{
    return a == 0 ? int(std::thread::hardware_concurrency()) : a;
}

void renderFrame(benchmark::State& state, int width, int height)
{
    // The photo is static, so it is built once and shared by every benchmark and argument.
    static const ImageRef photo = Image::withQImage(makePhoto());
    ImageContext context(threadsArg(int(state.range(0))));
    if (const char* tile = std::getenv("MV_BENCH_TILE"))
        context.setTileSize(std::atoi(tile));
    QImage target(width, height, QImage::Format_ARGB32_Premultiplied);
    // Example: a preview gives 968/1920 ≈ 0.504. The filter graph is rebuilt inside the loop, so
    // building it is timed along with rendering.
    const double scale = width / 1920.0;
    for (auto _ : state) {
        const ImageRef f = frame(photo);
        context.render(
            f, QRectF(0, 0, 1920, 1080), scale, target.bits(), target.bytesPerLine(), target.size());
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["threads"] = context.threadCount();
}

void FullSize(benchmark::State& state)
{
    renderFrame(state, 1920, 1080);
}

void Preview(benchmark::State& state)
{
    renderFrame(state, 968, 544);
}

} // namespace

// Arg(0) means one thread per hardware thread, through threadsArg.
BENCHMARK(FullSize)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Preview)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
