// Renders one 1920 × 1080 frame of each transition filter at time 0.5 between two photo-sized
// bitmaps, with the inputs the slide effects give them, on 2 threads. Reports milliseconds per
// frame (aim: at most 25 ms each, so a transition adds at most that to a frame).

#include "platform/imaging/ImageContext.h"
#include "platform/imaging/ImageFilter.h"

#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cmath>

using namespace mv;

namespace {

// The full-HD frame used both as the extent given to filters and as the rendered area.
const QRectF kFrame(0, 0, 1920, 1080);

// A deterministic test photo: gradients plus 0–31 of noise from the seeded generator, with the
// seed shifting red; at x = 960 red starts at 960 × 255 / 1920 = 127 before noise and seed, all
// masked to 0–255.
QImage photo(quint32 seed)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng.generate() & 31);
            line[x] = qRgb(
                (x * 255 / 1920 + n + int(seed)) & 255, (y * 255 / 1080 + n) & 255, (x + y) / 12 & 255);
        }
    }
    return image;
}

// A 256 × 256 shaded disc: grey is 255 × √(1 − r²), near 255 at the centre and falling to 0 at the
// rim; pixels outside the unit circle are fully transparent.
QImage sphere()
{
    QImage image(256, 256, QImage::Format_ARGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double u = (x + 0.5) / 128 - 1, v = (y + 0.5) / 128 - 1, rr = u * u + v * v;
            const int g = rr < 1 ? int(255 * std::sqrt(1 - rr)) : 0;
            image.setPixel(x, y, qRgba(g, g, g, rr < 1 ? 255 : 0));
        }
    return image;
}

// Two photos from different seeds, the disc as shading, and a mask made by scaling the disc to the
// frame.
struct Scene {
    ImageRef in = Image::withQImage(photo(1));
    ImageRef target = Image::withQImage(photo(90));
    ImageRef shading = Image::withQImage(sphere());
    ImageRef mask;
    Scene()
    {
        auto lanczos = ImageFilter::filterWithName("CILanczosScaleTransform");
        lanczos->setImage(shading);
        // A scale of 1080 / 256 = 4.22 brings the height to 1080, and an aspect ratio of 1920 /
        // 1080 ≈ 1.78 stretches the width to 1920.
        lanczos->setValue(1080.0f / 256.0f, kCIInputScaleKey);
        lanczos->setValue((1920.0f / 256.0f) / (1080.0f / 256.0f), kCIInputAspectRatioKey);
        mask = lanczos->outputImage();
    }
};

// A function-local static: built once, on the first call.
const Scene& scene()
{
    static const Scene s;
    return s;
}

QVariant vec(const QRectF& r)
{
    return QVariant::fromValue(FilterVector(r));
}

ImageRef frame(const QString& name)
{
    const Scene& s = scene();
    auto f = ImageFilter::filterWithName(name);
    f->setImage(s.in, kCIInputImageKey);
    f->setImage(s.target, kCIInputTargetImageKey);
    // The centre of the 1920 × 1080 frame.
    const QVariant centre = QVariant::fromValue(FilterVector(960, 540));
    // Only filters listed here get extra inputs; the dissolve gets just the two images and the
    // time.
    if (name == "CISwipeTransition") {
        f->setValue(vec(kFrame), kCIInputExtentKey);
        f->setValue(0.5, "inputOpacity");
    } else if (name == "CIBarsSwipeTransition") {
        f->setValue(40.0f, kCIInputWidthKey);
        f->setValue(20.0f, "inputBarOffset");
        f->setValue(0.0f, kCIInputAngleKey);
    } else if (name == "CICopyMachineTransition") {
        f->setValue(vec(kFrame), kCIInputExtentKey);
    } else if (name == "CIModTransition") {
        f->setValue(centre, kCIInputCenterKey);
    } else if (name == "CIFlashTransition") {
        f->setValue(centre, kCIInputCenterKey);
        f->setValue(vec(kFrame), kCIInputExtentKey);
    } else if (name == "CIRippleTransition") {
        f->setImage(s.shading, "inputShadingImage");
        f->setValue(centre, kCIInputCenterKey);
        f->setValue(vec(kFrame), kCIInputExtentKey);
    } else if (name == "CIPageCurlTransition") {
        f->setImage(s.in, "inputBacksideImage");
        f->setImage(s.shading, "inputShadingImage");
        f->setValue(double(3.1415925f) * -0.25, kCIInputAngleKey);
        f->setValue(vec(kFrame), kCIInputExtentKey);
    } else if (name == "CIPageCurlWithShadowTransition") {
        f->setImage(s.in, "inputBacksideImage");
        f->setValue(double(3.1415925f) * -0.25, kCIInputAngleKey);
        f->setValue(0.6, "inputShadowSize");
        f->setValue(0.8, "inputShadowAmount");
        f->setValue(vec(kFrame), "inputShadowExtent");
        f->setValue(vec(kFrame), kCIInputExtentKey);
    } else if (name == "CIAccordionFoldTransition") {
        f->setValue(20.0f, "inputNumberOfFolds");
        f->setValue(0.4f, "inputFoldShadowAmount");
    } else if (name == "CIDisintegrateWithMaskTransition") {
        f->setImage(s.mask, kCIInputMaskImageKey);
        f->setValue(QVariant::fromValue(FilterVector(10, -10)), "inputShadowOffset");
    }
    // Every filter is taken halfway through its transition.
    f->setValue(0.5f, kCIInputTimeKey);
    return f->outputImage();
}

// Eleven names, indexed 0 to 10 as the DenseRange below runs.
const char* const kFilters[]
    = { "CIDissolveTransition", "CISwipeTransition", "CIBarsSwipeTransition", "CICopyMachineTransition",
          "CIModTransition", "CIFlashTransition", "CIRippleTransition", "CIPageCurlTransition",
          "CIPageCurlWithShadowTransition", "CIAccordionFoldTransition", "CIDisintegrateWithMaskTransition" };

void FullFrame(benchmark::State& state)
{
    const QString name = QString::fromLatin1(kFilters[state.range(0)]);
    state.SetLabel(kFilters[state.range(0)]);
    // Building the scene before the loop keeps the photo generation out of the first iteration.
    scene(); // the photos are made once, outside the timing
    const ImageContext context(2);
    QImage out(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The filter is made again in each iteration, so setting it up counts in every time.
        const ImageRef image = frame(name);
        // Keeps the rendered result from being optimised away.
        benchmark::DoNotOptimize(
            context.render(image, kFrame, 1.0, out.bits(), out.bytesPerLine(), out.size()));
    }
}

} // namespace

// CPU time is that of the whole process (both render threads): on a busy machine, half of it
// estimates the wall time on two otherwise idle cores.
BENCHMARK(FullFrame)
    ->DenseRange(0, 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_MAIN();
