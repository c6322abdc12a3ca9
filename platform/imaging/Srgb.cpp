/*
 * Computes the sRGB transfer curve both ways and samples it into lookup tables that are built once
 * per process.
 */
#include "platform/imaging/SrgbPrivate.h"

#include <cmath>

namespace mv::srgb {

double toLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double fromLinear(double v)
{
    // Linear values outside [0, 1] clamp to the ends, so the result always stays within [0, 1].
    if (v <= 0.0)
        return 0.0;
    if (v >= 1.0)
        return 1.0;
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

const Tables& tables()
{
    // A function-local static pointer: it is filled on the first call, initialised once by the
    // language's rule, and never freed.
    static const Tables* t = [] {
        auto* t = new Tables;
        for (int i = 0; i < 256; ++i)
            t->toLinear8[i] = float(toLinear(i / 255.0));
        for (int i = 0; i <= 4096; ++i)
            t->toLinearF[i] = float(toLinear(i / 4096.0));
        for (int i = 0; i <= Tables::kEncodeSize; ++i) {
            const double e = fromLinear(double(i) / Tables::kEncodeSize) * 255.0;
            t->encode8[i] = uint8_t(std::lround(e));
            t->encodeF[i] = float(e);
        }
        return t;
    }();
    return *t;
}

} // namespace mv::srgb
