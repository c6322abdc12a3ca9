#pragma once
// sRGB transfer tables: 8-bit sRGB in, linear float inside, 8-bit sRGB out.

#include <cstdint>

namespace mv::srgb {

struct Tables {
    float toLinear8[256]; // sRGB byte -> linear
    float toLinearF[4097]; // sRGB value in [0, 1] at 1/4096 steps -> linear
    static constexpr int kEncodeSize = 16384;
    uint8_t encode8[kEncodeSize + 1]; // linear in [0, 1] at 1/16384 steps -> sRGB byte
    float encodeF[kEncodeSize + 1]; // the same as a float in [0, 255]
};

const Tables& tables();

double toLinear(double v);
double fromLinear(double v);

// sRGB value in [0, 1] (straight colour) to linear, through the table with interpolation.
inline float toLinearInterpolated(const Tables& t, float v)
{
    if (v <= 0.f)
        return 0.f;
    if (v >= 1.f)
        return 1.f;
    const float f = v * 4096.f;
    const int i = int(f);
    const float w = f - float(i);
    return t.toLinearF[i] + (t.toLinearF[i + 1] - t.toLinearF[i]) * w;
}

} // namespace mv::srgb
