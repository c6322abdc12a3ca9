// The per-frame hand-off of an export, stage by stage, on one 1920 × 1080 picture: float tiles to
// 8-bit BGRA (the output encoding of every render), and BGRA to the encoder's YUV 4:2:0 on one
// thread and in strips. Reports milliseconds per frame.

#include "TNCodec3/TNPictureConvertPrivate.h"
#include "platform/imaging/ImageContextPrivate.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080, kTile = 128;

// One 128 × 128 tile of opaque colours, encoded into every tile position of a frame.
void EncodeRowsOpaque(benchmark::State& state)
{
    QRandomGenerator rng(3);
    std::vector<float> tile(size_t(kTile) * kTile * 4);
    for (size_t i = 0; i < tile.size(); ++i)
        tile[i] = i % 4 == 3 ? 1.f : float(rng.generateDouble());
    std::vector<uchar> frame(size_t(kW) * kH * 4 + 16);
    auto* out = reinterpret_cast<uchar*>((reinterpret_cast<uintptr_t>(frame.data()) + 15) & ~uintptr_t(15));
    for (auto _ : state) {
        for (int ty = 0; ty < kH; ty += kTile)
            for (int tx = 0; tx < kW; tx += kTile)
                for (int y = 0; y < kTile && ty + y < kH; ++y)
                    mv::detail::encodeRow(&tile[size_t(y) * kTile * 4], out + (size_t(ty + y) * kW + tx) * 4,
                        std::min(kTile, kW - tx), state.range(0) != 0);
        benchmark::DoNotOptimize(out);
    }
    state.counters["ns/px"] = benchmark::Counter(
        double(state.iterations()) * kW * kH, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(EncodeRowsOpaque)->ArgName("stream")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ConvertToYUV420(benchmark::State& state)
{
    QRandomGenerator rng(4);
    std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
    for (auto& b : bgra)
        b = uint8_t(rng.bounded(256));
    std::vector<uint8_t> y(size_t(kW) * kH), cb(size_t(kW) * kH / 4), cr(cb.size());
    const tn::YUV420Planes planes { y.data(), cb.data(), cr.data(), kW, kW / 2, kW / 2 };
    for (auto _ : state) {
        tn::convertBGRAToYUV420(bgra.data(), kW * 4, kW, kH, planes, int(state.range(0)));
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(ConvertToYUV420)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
