// Transition filters: each blends an input image into a target image as its time goes from 0
// (the input) to 1 (the target). Every pixel is computed from its own centre and the input pixels
// its region of interest brings, so any tiling renders the same picture. Edges are spread over
// one pixel (coverage ramps) and warps sample bilinearly.

#include "platform/imaging/ImageNodesPrivate.h"
#include "platform/imaging/TransitionFiltersPrivate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mv {

namespace {

constexpr double kPi = 3.14159265358979323846;

float clamp01(float v)
{
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}

double clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

bool isEmptyRect(const QRectF& r)
{
    return !(r.width() > 0 && r.height() > 0);
}

QRectF unite(const QRectF& a, const QRectF& b)
{
    if (isEmptyRect(a))
        return b;
    if (isEmptyRect(b))
        return a;
    if (isInfiniteRect(a) || isInfiniteRect(b))
        return infiniteRect();
    return a.united(b);
}

QRect intersect(const QRect& a, const QRect& b)
{
    const int x0 = std::max(a.x(), b.x()), y0 = std::max(a.y(), b.y());
    const int x1 = std::min(a.x() + a.width(), b.x() + b.width());
    const int y1 = std::min(a.y() + a.height(), b.y() + b.height());
    if (x1 <= x0 || y1 <= y0)
        return {};
    return { x0, y0, x1 - x0, y1 - y0 };
}

QRect uniteRects(const QRect& a, const QRect& b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return a.united(b);
}

// How much of the pixel centred at (x, y) lies inside a rectangle, as a product of the two
// one-pixel ramps, with the rectangle's edges worked out once. An empty rectangle covers nothing;
// an infinite one everything.
struct CoverBox {
    int kind; // 0 empty, 1 everything, 2 the rectangle
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    explicit CoverBox(const QRectF& r)
        : kind(isInfiniteRect(r) ? 1 : (isEmptyRect(r) ? 0 : 2))
    {
        if (kind == 2)
            x0 = r.x(), x1 = r.x() + r.width(), y0 = r.y(), y1 = r.y() + r.height();
    }
    float at(double x, double y) const
    {
        if (kind != 2)
            return float(kind);
        const double cx = std::min(x + 0.5, x1) - std::max(x - 0.5, x0);
        const double cy = std::min(y + 0.5, y1) - std::max(y - 0.5, y0);
        return float(clamp01(cx) * clamp01(cy));
    }
};

// The vector forms below keep the scalar order of operations, so both give the same bits.
inline void mix(float* o, const float* a, const float* b, float k)
{
#if defined(__SSE2__)
    const __m128 va = _mm_loadu_ps(a);
    _mm_storeu_ps(o, _mm_add_ps(va, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(b), va), _mm_set1_ps(k))));
#else
    for (int c = 0; c < 4; ++c)
        o[c] = a[c] + (b[c] - a[c]) * k;
#endif
}

inline void copyPixels(float* o, const float* s, int n)
{
    std::memcpy(o, s, size_t(n) * 4 * sizeof(float));
}

// o = colour (opaque, premultiplied) laid over o at opacity k.
void overColour(float* o, const LinearColor& colour, float k)
{
    const float col[4] = { colour.r, colour.g, colour.b, colour.a };
    for (int c = 0; c < 4; ++c)
        o[c] = col[c] * k + o[c] * (1.f - k * colour.a);
}

// o = f over o.
inline void over(float* o, const float* f)
{
#if defined(__SSE2__)
    const __m128 vf = _mm_loadu_ps(f);
    const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.f), _mm_shuffle_ps(vf, vf, _MM_SHUFFLE(3, 3, 3, 3)));
    _mm_storeu_ps(o, _mm_add_ps(vf, _mm_mul_ps(_mm_loadu_ps(o), keep)));
#else
    const float keep = 1.f - f[3];
    for (int c = 0; c < 4; ++c)
        o[c] = f[c] + o[c] * keep;
#endif
}

inline void keepPremultiplied(float* o)
{
#if defined(__SSE2__)
    // Alpha into [0, 1], colour into [0, alpha]; the alpha lane comes out as the clamped alpha.
    const __m128 v = _mm_loadu_ps(o);
    const __m128 zero = _mm_setzero_ps();
    const __m128 a
        = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), zero), _mm_set1_ps(1.f));
    _mm_storeu_ps(o, _mm_min_ps(_mm_max_ps(v, zero), a));
#else
    o[3] = clamp01(o[3]);
    for (int c = 0; c < 3; ++c)
        o[c] = std::clamp(o[c], 0.f, o[3]);
#endif
}

// o's colour times k and its alpha times ka.
inline void scale(float* o, float k, float ka)
{
#if defined(__SSE2__)
    _mm_storeu_ps(o, _mm_mul_ps(_mm_loadu_ps(o), _mm_setr_ps(k, k, k, ka)));
#else
    for (int c = 0; c < 3; ++c)
        o[c] *= k;
    o[3] *= ka;
#endif
}

const float kZero[4] = { 0, 0, 0, 0 };

// A pixel of a tile, or transparent black for a missing input or a pixel outside it.
const float* pixel(const Tile& t, int x, int y)
{
    if (!t.data || x < t.rect.x() || y < t.rect.y() || x >= t.rect.x() + t.rect.width()
        || y >= t.rect.y() + t.rect.height())
        return kZero;
    return t.at(x, y);
}

// floor without a library call (the baseline x86-64 target has no rounding instruction).
inline double fastFloor(double v)
{
    const double t = double(int64_t(v));
    return t > v ? t - 1 : t;
}

// One premultiplied RGBA pixel held in a register, for layering without trips through memory.
// The operations keep the scalar forms' order of operations, so both give the same bits.
struct P4 {
#if defined(__SSE2__)
    __m128 v;
    static P4 load(const float* p)
    {
        return { _mm_loadu_ps(p) };
    }
    static P4 zero()
    {
        return { _mm_setzero_ps() };
    }
    void store(float* p) const
    {
        _mm_storeu_ps(p, v);
    }
    float alpha() const
    {
        return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    // Colour times k, alpha times ka.
    P4 scaled(float k, float ka) const
    {
        return { _mm_mul_ps(v, _mm_setr_ps(k, k, k, ka)) };
    }
    // f over this.
    P4 under(const P4& f) const
    {
        const __m128 keep = _mm_sub_ps(_mm_set1_ps(1.f), _mm_shuffle_ps(f.v, f.v, _MM_SHUFFLE(3, 3, 3, 3)));
        return { _mm_add_ps(f.v, _mm_mul_ps(v, keep)) };
    }
    // Colour moved towards alpha by k (the alpha stays).
    P4 lightened(float k) const
    {
        const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
        return { _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(a, v), _mm_set1_ps(k))) };
    }
    // Alpha into [0, 1], colour into [0, alpha].
    P4 valid() const
    {
        const __m128 zero = _mm_setzero_ps();
        const __m128 a
            = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)), zero), _mm_set1_ps(1.f));
        return { _mm_min_ps(_mm_max_ps(v, zero), a) };
    }
    // Colour plus gain times alpha.
    P4 lit(float gain) const
    {
        const __m128 a = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
        return { _mm_add_ps(v, _mm_mul_ps(a, _mm_setr_ps(gain, gain, gain, 0.f))) };
    }
    // The colour at opacity k over this: colour·k + this·keep.
    P4 overColour(const P4& colour, float k, float keep) const
    {
        return { _mm_add_ps(_mm_mul_ps(colour.v, _mm_set1_ps(k)), _mm_mul_ps(v, _mm_set1_ps(keep))) };
    }
    // a + (b - a)·k.
    static P4 mix(const P4& a, const P4& b, float k)
    {
        return { _mm_add_ps(a.v, _mm_mul_ps(_mm_sub_ps(b.v, a.v), _mm_set1_ps(k))) };
    }
    // Bilinear between four pixels: p00 + (p10 - p00)·ax along, then across by ay.
    static P4 lerp2(const float* p0, const float* p1, float ax, float ay)
    {
        const __m128 wx = _mm_set1_ps(ax), wy = _mm_set1_ps(ay);
        const __m128 a0 = _mm_loadu_ps(p0), b0 = _mm_loadu_ps(p1);
        const __m128 lo = _mm_add_ps(a0, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(p0 + 4), a0), wx));
        const __m128 hi = _mm_add_ps(b0, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(p1 + 4), b0), wx));
        return { _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), wy)) };
    }
#else
    float v[4];
    static P4 load(const float* p)
    {
        return { { p[0], p[1], p[2], p[3] } };
    }
    static P4 zero()
    {
        return { { 0, 0, 0, 0 } };
    }
    void store(float* p) const
    {
        std::copy(v, v + 4, p);
    }
    float alpha() const
    {
        return v[3];
    }
    P4 scaled(float k, float ka) const
    {
        return { { v[0] * k, v[1] * k, v[2] * k, v[3] * ka } };
    }
    P4 under(const P4& f) const
    {
        const float keep = 1.f - f.v[3];
        P4 o;
        for (int c = 0; c < 4; ++c)
            o.v[c] = f.v[c] + v[c] * keep;
        return o;
    }
    P4 lightened(float k) const
    {
        P4 o = *this;
        for (int c = 0; c < 3; ++c)
            o.v[c] += (v[3] - v[c]) * k;
        return o;
    }
    P4 valid() const
    {
        P4 o;
        o.v[3] = clamp01(v[3]);
        for (int c = 0; c < 3; ++c)
            o.v[c] = std::clamp(v[c], 0.f, o.v[3]);
        return o;
    }
    P4 lit(float gain) const
    {
        P4 o = *this;
        for (int c = 0; c < 3; ++c)
            o.v[c] += gain * v[3];
        return o;
    }
    P4 overColour(const P4& colour, float k, float keep) const
    {
        P4 o;
        for (int c = 0; c < 4; ++c)
            o.v[c] = colour.v[c] * k + v[c] * keep;
        return o;
    }
    static P4 mix(const P4& a, const P4& b, float k)
    {
        P4 o;
        for (int c = 0; c < 4; ++c)
            o.v[c] = a.v[c] + (b.v[c] - a.v[c]) * k;
        return o;
    }
    static P4 lerp2(const float* p0, const float* p1, float ax, float ay)
    {
        P4 o;
        for (int c = 0; c < 4; ++c) {
            const float lo = p0[c] + (p0[c + 4] - p0[c]) * ax;
            const float hi = p1[c] + (p1[c + 4] - p1[c]) * ax;
            o.v[c] = lo + (hi - lo) * ay;
        }
        return o;
    }
#endif
};

// Bilinear sample of a four-channel tile (pixel centres at +0.5), zero outside; the common case
// of four neighbours inside the tile reads them directly.
[[gnu::always_inline]] inline P4 bilinear(const Tile& t, double x, double y)
{
    const double u = x - 0.5, v = y - 0.5;
    const QRect& r = t.rect;
    // Far or undefined points lie outside every tile (and would overflow the conversion).
    if (!t.data || !(std::fabs(u) < 1e9) || !(std::fabs(v) < 1e9))
        return P4::zero();
    const double fu = fastFloor(u), fv = fastFloor(v);
    const int i = int(fu), j = int(fv);
    if (i < r.x() || j < r.y() || i + 1 >= r.x() + r.width() || j + 1 >= r.y() + r.height()) {
        float out[4];
        sampleBilinear(t, x, y, out);
        return P4::load(out);
    }
    const float* p0 = t.at(i, j);
    return P4::lerp2(p0, p0 + t.stride, float(u - fu), float(v - fv));
}

[[gnu::always_inline]] inline void bilinear(const Tile& t, double x, double y, float* out)
{
    bilinear(t, x, y).store(out);
}

// sin(πu) and cos(πu) for u in [0, 1] (within 1e-9) without a library call: series in
// w = π(u - 1/2), which stays within ±π/2.
inline void sinCosPi(double u, double* s, double* c)
{
    const double w = kPi * (u - 0.5), w2 = w * w;
    *s = 1
        + w2
            * (-1 / 2.
                + w2
                    * (1 / 24.
                        + w2
                            * (-1 / 720.
                                + w2
                                    * (1 / 40320.
                                        + w2
                                            * (-1 / 3628800. + w2 * (1 / 479001600. - w2 / 87178291200.))))));
    *c = -w
        * (1
            + w2
                * (-1 / 6.
                    + w2
                        * (1 / 120.
                            + w2
                                * (-1 / 5040.
                                    + w2 * (1 / 362880. + w2 * (-1 / 39916800. + w2 / 6227020800.))))));
}

float luminance(const float* p)
{
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

double inputTime(const ImageFilter& f)
{
    return clamp01(f.doubleValue(kCIInputTimeKey, 0.0));
}

LinearColor colourInput(const ImageFilter& f, const QString& key, const QColor& fallback)
{
    const QColor c = f.colorValue(key);
    LinearColor l = linearColor(c.isValid() ? c : fallback);
    return l;
}

// Where the edge of a sweep stands: pixel centres project onto the direction of the angle, and
// the projections of the extent's corners bound the sweep.
struct Sweep {
    double dx = 1, dy = 0, lo = 0, span = 0;

    Sweep(const QRectF& extent, double angle)
    {
        dx = std::cos(angle);
        dy = std::sin(angle);
        if (!std::isfinite(dx) || !std::isfinite(dy))
            dx = 1, dy = 0;
        if (isEmptyRect(extent) || isInfiniteRect(extent)) {
            lo = 0;
            span = 0;
            return;
        }
        double hi = -1e300;
        lo = 1e300;
        for (const QPointF& p :
            { extent.topLeft(), extent.topRight(), extent.bottomLeft(), extent.bottomRight() }) {
            const double q = p.x() * dx + p.y() * dy;
            lo = std::min(lo, q);
            hi = std::max(hi, q);
        }
        span = hi - lo;
    }
    double project(double x, double y) const { return x * dx + y * dy; }
};

// The nodes share their first two inputs (the input image and the target) and an extent that
// holds both.
class TransitionImage : public KernelImage {
protected:
    TransitionImage(std::vector<ImageRef> inputs, const QRectF& extra = {})
        : KernelImage(unite(unite(inputs[0]->extent(), inputs[1]->extent()), extra), inputs)
    {
    }

    // out = a + (b - a)·k, both inputs covering the tile.
    static void mixAll(const Tile& out, const Tile& a, const Tile& b, float k)
    {
        const QRect& r = out.rect;
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            float* o = out.row(y);
            const float* pa = a.at(r.x(), y);
            const float* pb = b.at(r.x(), y);
            for (int x = 0; x < r.width(); ++x, o += 4, pa += 4, pb += 4)
                mix(o, pa, pb, k);
        }
    }

    template <class F> static void eachPixel(const Tile& out, F f)
    {
        const QRect& r = out.rect;
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            float* o = out.row(y);
            for (int x = r.x(); x < r.x() + r.width(); ++x, o += 4)
                f(x, y, o);
        }
    }
};

// --- Dissolve -------------------------------------------------------------------------------

class DissolveImage final : public TransitionImage {
public:
    DissolveImage(const ImageRef& in, const ImageRef& target, double t)
        : TransitionImage({ in, target })
        , m_t(float(t))
    {
    }

protected:
    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        mixAll(out, in[0], in[1], m_t);
    }

private:
    float m_t;
};

// --- Swipe and copy machine ------------------------------------------------------------------
// A band `width` wide travels across the extent in the angle's direction; behind it the target
// shows. Swipe: the band is the colour at the opacity, laid over the input ahead of the edge.
// Copy machine: the edge runs through the middle of the band, whose light (the colour, peaking in
// the middle) lies over both pictures.

class SwipeImage final : public TransitionImage {
public:
    SwipeImage(const ImageRef& in, const ImageRef& target, const QRectF& extent, double angle, double width,
        const LinearColor& colour, double opacity, double t, bool copyMachine)
        : TransitionImage({ in, target })
        , m_sweep(extent, angle)
        , m_extent(extent)
        , m_width(std::max(0.0, width))
        , m_colour(colour)
        , m_opacity(float(opacity))
        , m_t(t)
        , m_copy(copyMachine)
    {
        m_lead = m_sweep.lo - m_width + m_t * (m_sweep.span + m_width);
    }

protected:
    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        const CoverBox extent(m_extent);
        const double edge = m_copy ? m_lead + m_width * 0.5 : m_lead;
        const QRect& r = out.rect;
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            float* o = out.row(y);
            const float* a = in[0].at(r.x(), y);
            const float* b = in[1].at(r.x(), y);
            const double py = y + 0.5, rowQ = py * m_sweep.dy;
            for (int x = r.x(); x < r.x() + r.width(); ++x, o += 4, a += 4, b += 4) {
                const double px = x + 0.5;
                const double q = px * m_sweep.dx + rowQ;
                const float k = float(clamp01(edge - q + 0.5));
                mix(o, a, b, k);
                float band;
                if (m_copy) {
                    const double u = m_width > 0 ? (q - m_lead) / m_width : -1;
                    const double s = u > 0 && u < 1 ? std::sin(kPi * u) : 0.0;
                    band = float(std::clamp(double(m_opacity) * s * s, 0.0, 1.0));
                } else {
                    // Ahead of the edge and inside the band.
                    band = m_opacity * float(clamp01(q - m_lead + 0.5) * clamp01(m_lead + m_width - q + 0.5));
                }
                if (band > 0.f) {
                    overColour(o, m_colour, band * extent.at(px, py));
                    keepPremultiplied(o);
                }
            }
        }
    }

private:
    Sweep m_sweep;
    QRectF m_extent;
    double m_width;
    LinearColor m_colour;
    float m_opacity;
    double m_t;
    bool m_copy;
    double m_lead; // where the band begins on the direction's axis
};

// --- Bars swipe ------------------------------------------------------------------------------
// Bars `width` wide across the direction wipe to the target; every other bar lags behind its
// neighbours. The lag is the bar offset counted in half bar widths of the whole sweep (an offset
// of half the width delays the odd bars by a quarter of the sweep).

class BarsSwipeImage final : public TransitionImage {
public:
    BarsSwipeImage(
        const ImageRef& in, const ImageRef& target, double angle, double width, double offset, double t)
        : TransitionImage({ in, target })
        , m_width(std::max(1.0, width))
        , m_t(t)
    {
        const QRectF e = unite(in->extent(), target->extent());
        m_sweep = Sweep(e, angle);
        m_lag = m_sweep.span * std::clamp(offset / (2 * m_width), 0.0, 1.0);
        m_inverseWidth = 1 / m_width;
    }

protected:
    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        // Where the edge stands for even and odd bars.
        const double base = m_sweep.lo - 1 + m_t * (m_sweep.span + m_lag + 2);
        const double edges[2] = { base - 0.0, base - m_lag };
        const auto wipe
            = [&](double q, double bar) { return float(clamp01(edges[int64_t(bar) & 1] - q + 0.5)); };
        const QRect& r = out.rect;
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            float* o = out.row(y);
            const float* a = in[0].at(r.x(), y);
            const float* b = in[1].at(r.x(), y);
            const double py = y + 0.5, rowQ = py * m_sweep.dy, rowV = py * m_sweep.dx;
            for (int x = r.x(); x < r.x() + r.width(); ++x, o += 4, a += 4, b += 4) {
                const double px = x + 0.5;
                const double q = px * m_sweep.dx + rowQ;
                // Across: position in bar widths.
                const double v = (rowV - px * m_sweep.dy) * m_inverseWidth;
                const double bar = fastFloor(v);
                const double inside = (v - bar) * m_width; // pixels from the bar's lower side
                float k = wipe(q, bar);
                if (inside < 0.5)
                    k += (wipe(q, bar - 1) - k) * float(0.5 - inside);
                else if (m_width - inside < 0.5)
                    k += (wipe(q, bar + 1) - k) * float(0.5 - (m_width - inside));
                mix(o, a, b, k);
            }
        }
    }

private:
    Sweep m_sweep { QRectF(), 0 };
    double m_width;
    double m_t;
    double m_lag = 0;
    double m_inverseWidth = 1;
};

// --- Mod ------------------------------------------------------------------------------------
// The target shows through holes that grow from a tilted grid of rounded cells around the centre;
// each cell has its own head start, and rows shear with the distance from the centre (less the
// more compressed).

class ModImage final : public TransitionImage {
public:
    ModImage(const ImageRef& in, const ImageRef& target, const QPointF& centre, double angle, double radius,
        double compression, double t)
        : TransitionImage({ in, target })
        , m_centre(centre)
        , m_cos(std::cos(angle))
        , m_sin(std::sin(angle))
        , m_radius(std::max(2.0, radius))
        , m_compression(std::max(1.0, compression))
    {
        // Holes grow by about one pixel per this much of the threshold.
        m_ramp = std::clamp(2.5 / m_radius, 0.002, 0.2);
        m_threshold = t * (1 + m_ramp);
        m_rampScale = 1 / m_ramp;
        m_uScale = 1 / m_radius;
        m_vScale = 1 / (m_radius * 0.6);
        m_rScale = 1 / m_compression;
    }

protected:
    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        const QRect& r = out.rect;
        const double cx = m_centre.x(), cy = m_centre.y();
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            float* o = out.row(y);
            const float* a = in[0].at(r.x(), y);
            const float* b = in[1].at(r.x(), y);
            const double py = y + 0.5 - cy;
            const double rowU = py * m_sin, rowV = py * m_cos, py2 = py * py;
            // Neighbouring pixels mostly share a cell: its threshold is worked out once.
            int64_t lastU = 0, lastV = 0;
            bool known = false;
            double room = 0, full = 0;
            for (int x = r.x(); x < r.x() + r.width(); ++x, o += 4, a += 4, b += 4) {
                const double px = x + 0.5 - cx;
                const double u0 = px * m_cos + rowU, v0 = -px * m_sin + rowV;
                const double rr = std::sqrt(px * px + py2);
                const double u = u0 * m_uScale + rr * m_rScale;
                const double v = v0 * m_vScale;
                const double cu = fastFloor(u), cv = fastFloor(v);
                const int64_t iu = int64_t(cu), iv = int64_t(cv);
                if (!known || iu != lastU || iv != lastV) {
                    // The hole's edge lies where 0.75 d + 0.25 h crosses the threshold: compare
                    // squares and take the root only on the one-pixel ramp.
                    room = (m_threshold - 0.25 * hash(cu, cv)) * (1 / 0.75);
                    full = room - m_ramp * (1 / 0.75);
                    lastU = iu, lastV = iv, known = true;
                }
                if (room <= 0) {
                    copyPixels(o, a, 1);
                    continue;
                }
                const double fu = 2 * (u - cu) - 1, fv = 2 * (v - cv) - 1;
                const double dd = std::min(1.0, (fu * fu + fv * fv) * 0.5); // squared distance
                if (dd >= room * room)
                    copyPixels(o, a, 1);
                else if (full > 0 && dd <= full * full)
                    copyPixels(o, b, 1);
                else
                    mix(o, a, b, float(clamp01((room - std::sqrt(dd)) * 0.75 * m_rampScale)));
            }
        }
    }

private:
    static double hash(double a, double b)
    {
        uint32_t h = uint32_t(int64_t(a) * 73856093) ^ uint32_t(int64_t(b) * 19349663);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return double(h & 0xffff) / 65535.0;
    }

    QPointF m_centre;
    double m_cos, m_sin, m_radius, m_compression, m_ramp, m_threshold;
    double m_rampScale = 1, m_uScale = 1, m_vScale = 1, m_rScale = 1;
};

// --- Flash ----------------------------------------------------------------------------------
// A flash of the colour grows from the centre with rays until it fills the extent (at the fade
// threshold of the time), the target takes the input's place beneath it, and the flash fades.

class FlashImage final : public TransitionImage {
public:
    FlashImage(const ImageRef& in, const ImageRef& target, const QPointF& centre, const QRectF& extent,
        const LinearColor& colour, double striationRadius, double strength, double contrast, double threshold,
        double t)
        : TransitionImage({ in, target })
        , m_centre(centre)
        , m_extent(extent)
        , m_colour(colour)
        , m_strength(std::clamp(strength, 0.0, 3.0))
        , m_contrast(std::clamp(contrast, 0.1, 10.0))
        , m_t(t)
    {
        m_threshold = std::clamp(threshold, 0.05, 0.95);
        const double diag = isEmptyRect(extent) || isInfiniteRect(extent)
            ? 1.0
            : std::hypot(extent.width(), extent.height());
        m_diag = std::max(1.0, diag);
        m_rayScale = std::clamp(striationRadius / 2.58, 0.0, 4.0);
        m_rayGain = 0.35 * m_strength * m_rayScale;
        m_rayPower = float(3 * m_contrast);
        m_rising = t < m_threshold;
        if (m_rising) {
            const double s = t / m_threshold;
            m_reach = s * 1.6 * m_diag;
            m_level = std::sqrt(s);
        } else {
            m_reach = 1e300;
            m_level = 1 - (t - m_threshold) / (1 - m_threshold);
        }
    }

protected:
    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        const Tile& base = m_rising ? in[0] : in[1];
        const CoverBox box(m_extent);
        const double band = 0.5 * m_diag;
        // Within this distance of the centre the flash is surely full (a pixel to spare).
        const double full = m_rising ? m_reach - band - 1 : 0;
        const double fullSquared = full > 0 ? full * full : -1;
        const float ca = m_colour.a;
        const float rgba[4] = { m_colour.r, m_colour.g, m_colour.b, m_colour.a };
        const P4 colour = P4::load(rgba);
        const QRect& rc = out.rect;
        for (int y = rc.y(); y < rc.y() + rc.height(); ++y) {
            float* o = out.row(y);
            const float* b = base.at(rc.x(), y);
            const double py = y + 0.5, dy = py - m_centre.y(), dy2 = dy * dy;
            for (int x = rc.x(); x < rc.x() + rc.width(); ++x, o += 4, b += 4) {
                const double px = x + 0.5;
                const float cover = box.at(px, py);
                if (cover <= 0.f) {
                    copyPixels(o, b, 1);
                    continue;
                }
                double a = m_level;
                if (m_rising) {
                    const double dx = px - m_centre.x();
                    const double d2 = dx * dx + dy2;
                    if (!(d2 < fullSquared))
                        a = flashAt(dx, dy, std::sqrt(d2), band);
                }
                const float k = float(a) * cover;
                const P4 p = P4::load(b);
                (k > 0.f ? p.overColour(colour, k, 1.f - k * ca) : p).store(o);
            }
        }
    }

private:
    // The flash's opacity (before fading) at distance r from the centre.
    double flashAt(double dx, double dy, double r, double band) const
    {
        double a = m_level;
        // The rays only matter where the flash's front passes; elsewhere it is 0 or full.
        const double lo = m_reach - r, hi = m_reach * (1 + m_rayGain) - r;
        if (lo >= band)
            return a; // inside the flash
        if (hi <= 0)
            return 0;
        // cos 16θ from the unit direction raised to the 16th power (four squarings).
        double cr = r > 0 ? dx / r : 1, ci = r > 0 ? dy / r : 0;
        for (int i = 0; i < 4; ++i) {
            const double nr = cr * cr - ci * ci;
            ci = 2 * cr * ci;
            cr = nr;
        }
        const float rays = std::pow(float(0.5 + 0.5 * cr), m_rayPower);
        a *= clamp01((lo + m_reach * m_rayGain * rays) / band);
        return a;
    }

    QPointF m_centre;
    QRectF m_extent;
    LinearColor m_colour;
    double m_strength, m_contrast, m_t;
    double m_threshold, m_diag, m_rayScale, m_reach, m_level, m_rayGain;
    float m_rayPower;
    bool m_rising;
};

// --- Shading lookup ---------------------------------------------------------------------------
// The shading image read by relative position (0 to 1 across its extent). Its pixels are
// rendered once, on first use, and kept with the node.

class ShadingLookup {
public:
    explicit ShadingLookup(ImageRef image)
        : m_image(std::move(image))
    {
        if (m_image && (isInfiniteRect(m_image->extent()) || isEmptyRect(m_image->extent())))
            m_image = nullptr;
        if (m_image) {
            const QRect r = pixelBounds(m_image->extent());
            if (qint64(r.width()) * r.height() > 4096 * 4096)
                m_image = nullptr;
        }
    }
    bool isValid() const { return bool(m_image); }
    // Premultiplied RGBA at (u, v), v up.
    void sample(double u, double v, float* rgba) const
    {
        prepare();
        const QRectF& e = m_extent;
        const double x = std::clamp(e.x() + u * e.width(), e.x() + 0.5, e.x() + e.width() - 0.5);
        const double y = std::clamp(e.y() + v * e.height(), e.y() + 0.5, e.y() + e.height() - 0.5);
        bilinear(m_tile, x, y, rgba);
    }
    // The shading's brightness at (u, v).
    float light(double u, double v) const
    {
        float s[4];
        sample(u, v, s);
        return s[3] > 0 ? luminance(s) / s[3] : 0.f;
    }

private:
    void prepare() const
    {
        if (m_ready.load(std::memory_order_acquire))
            return;
        std::call_once(m_once, [this] {
            const QRect r = pixelBounds(m_image->extent());
            m_pixels.assign(size_t(r.width()) * size_t(r.height()) * 4, 0.f);
            m_tile = { r, m_pixels.data(), qsizetype(r.width()) * 4, 4 };
            m_extent = m_image->extent();
            renderImage(m_image, m_tile);
            m_ready.store(true, std::memory_order_release);
        });
    }

    ImageRef m_image;
    mutable std::once_flag m_once;
    mutable std::atomic<bool> m_ready { false };
    mutable std::vector<float> m_pixels;
    mutable Tile m_tile;
    mutable QRectF m_extent;
};

// --- Ripple ---------------------------------------------------------------------------------
// A ring `width` wide spreads from the centre: outside it the input, inside it the target, and in
// the ring a wave that displaces the pictures radially by up to half the scale and crossfades
// them, lit by the shading image along its slope.

class RippleImage final : public TransitionImage {
public:
    RippleImage(const ImageRef& in, const ImageRef& target, const ImageRef& shading, const QPointF& centre,
        const QRectF& extent, double width, double scale, double t)
        : TransitionImage({ in, target })
        , m_shading(shading)
        , m_centre(centre)
        , m_width(std::max(1.0, width))
        , m_scale(std::clamp(scale, -1000.0, 1000.0))
    {
        // The ring must pass every corner of the pictures and the extent by the end.
        double far = 0;
        for (const QRectF& r : { extent, in->extent(), target->extent() }) {
            if (isEmptyRect(r) || isInfiniteRect(r))
                continue;
            for (const QPointF& p : { r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight() })
                far = std::max(far, std::hypot(p.x() - centre.x(), p.y() - centre.y()));
        }
        m_radius = t * (far + m_width + 1);
        m_reach = int(std::ceil(std::fabs(m_scale) * 0.5)) + 2;
        m_bounds[0] = boundsOf(in->extent());
        m_bounds[1] = boundsOf(target->extent());
    }

protected:
    QRect regionOfInterest(int index, const QRect& r) const override
    {
        // Only pixels in the ring are displaced: a rectangle wholly inside or outside it reads
        // its own pixels.
        const double cx = std::clamp(m_centre.x(), double(r.x()), double(r.x() + r.width()));
        const double cy = std::clamp(m_centre.y(), double(r.y()), double(r.y() + r.height()));
        const double near = std::sqrt(
            (cx - m_centre.x()) * (cx - m_centre.x()) + (cy - m_centre.y()) * (cy - m_centre.y()));
        const double fx
            = std::max(std::fabs(r.x() - m_centre.x()), std::fabs(r.x() + r.width() - m_centre.x()));
        const double fy
            = std::max(std::fabs(r.y() - m_centre.y()), std::fabs(r.y() + r.height() - m_centre.y()));
        const double far = std::sqrt(fx * fx + fy * fy);
        if (far < m_radius - m_width - 1 || near > m_radius + 1)
            return r;
        // The shift runs along the radius: across it a pixel moves by at most the scale times
        // the part of the radius's direction along that axis (lowest where the ring passes
        // the rectangle crosswise). Clamping onto the picture may move a sample further for a
        // pixel off the picture, which keeps the whole reach.
        const double nearest = std::max(near, m_radius - m_width - 1);
        const double shift = std::fabs(m_scale) * 0.5;
        const Bounds& e = m_bounds[index == 0 ? 0 : 1];
        const auto reach = [&](double far, double lo, double hi, double e0, double e1) {
            if (!(nearest > 0) || (e.on && (lo < e0 || hi > e1)))
                return m_reach;
            return std::min(m_reach, int(std::ceil(shift * std::min(1.0, far / nearest))) + 2);
        };
        const int rx = reach(fx, r.x() + 0.5, r.x() + r.width() - 0.5, e.x0, e.x1);
        const int ry = reach(fy, r.y() + 0.5, r.y() + r.height() - 0.5, e.y0, e.y1);
        return r.adjusted(-rx, -ry, rx, ry);
    }

    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        // Pixels surely outside the ring (by their squared distance, with a pixel to spare) copy
        // their picture, whole runs of a row at a time; the rest take the exact test.
        const double outside = (m_radius + 1) * (m_radius + 1);
        const double inner = m_radius - m_width - 1;
        const double inside = inner > 0 ? inner * inner : -1;
        const QRect& rc = out.rect;
        const int x0 = rc.x(), x1 = rc.x() + rc.width();
        const double cx = m_centre.x();
        // A column bound as an integer within [lo, hi] (far and undefined values included).
        const auto column = [](double v, int lo, int hi) { return !(v > lo) ? lo : (v >= hi ? hi : int(v)); };
        for (int y = rc.y(); y < rc.y() + rc.height(); ++y) {
            float* o = out.row(y);
            const float* a = in[0].at(x0, y);
            const float* b = in[1].at(x0, y);
            const double py = y + 0.5, dy = py - m_centre.y(), dy2 = dy * dy;
            if (!(dy2 <= outside)) {
                copyPixels(o, a, x1 - x0);
                continue;
            }
            const auto ring = [&](int from, int to) {
                // In short runs and in three passes (the wave's geometry, the two pictures, the
                // light), so the work of neighbouring pixels overlaps.
                Wave waves[kRun];
                for (int start = from; start < to; start += kRun) {
                    const int end = std::min(to, start + kRun);
                    int n = 0;
                    for (int x = start; x < end; ++x) {
                        const size_t i = size_t(x - x0) * 4;
                        const double px = x + 0.5, dx = px - cx;
                        const double d2 = dx * dx + dy2;
                        if (d2 > outside)
                            copyPixels(o + i, a + i, 1);
                        else if (d2 < inside)
                            copyPixels(o + i, b + i, 1);
                        else if (const int side = wave(px, py, dx, dy, std::sqrt(d2), &waves[n]); side < 0)
                            copyPixels(o + i, a + i, 1);
                        else if (side > 0)
                            copyPixels(o + i, b + i, 1);
                        else
                            waves[n++].i = i;
                    }
                    for (int k = 0; k < n; ++k) {
                        const Wave& w = waves[k];
                        const P4 sa = bilinear(in[0], w.ax, w.ay), sb = bilinear(in[1], w.bx, w.by);
                        P4::mix(sa, sb, w.k).store(o + w.i);
                    }
                    if (m_shading.isValid()) {
                        for (int k = 0; k < n; ++k) {
                            const Wave& w = waves[k];
                            const float light = m_shading.light(w.lu, w.lv) - 0.5f;
                            const float gain = 0.3f * light * w.s1;
                            P4::load(o + w.i).lit(gain).valid().store(o + w.i);
                        }
                    }
                }
            };
            // Columns left of lo and from hi on lie outside; from ilo to ihi inside.
            const double reach = std::sqrt(outside - dy2) + 1;
            const int lo = column(std::ceil(cx - reach - 0.5), x0, x1);
            const int hi = column(std::floor(cx + reach - 0.5) + 1, lo, x1);
            int ilo = hi, ihi = hi;
            if (dy2 < inside) {
                const double core = std::sqrt(inside - dy2) - 1;
                if (core > 0) {
                    ilo = column(std::floor(cx - core - 0.5) + 1, lo, hi);
                    ihi = column(std::ceil(cx + core - 0.5), ilo, hi);
                }
            }
            copyPixels(o, a, lo - x0);
            ring(lo, ilo);
            copyPixels(o + size_t(ilo - x0) * 4, b + size_t(ilo - x0) * 4, ihi - ilo);
            ring(ihi, hi);
            copyPixels(o + size_t(hi - x0) * 4, a + size_t(hi - x0) * 4, x1 - hi);
        }
    }

private:
    static constexpr int kRun = 32;

    // A pixel in the ring: where it samples each picture, how far it has crossed to the target,
    // where it reads the shading and how strongly.
    struct Wave {
        size_t i;
        double ax, ay, bx, by;
        float k, s1;
        double lu, lv;
    };

    // The wave at a pixel at distance r from the centre: -1 ahead of the ring (the input shows),
    // 1 behind it (the target shows), 0 in it with *w filled.
    int wave(double px, double py, double dx, double dy, double r, Wave* w) const
    {
        const double u = (m_radius - r) / m_width; // 0 at the ring's front, 1 at its back
        if (u <= 0)
            return -1;
        if (u >= 1)
            return 1;
        const double ux = r > 0 ? dx / r : 0, uy = r > 0 ? dy / r : 0;
        // sin and cos of 2πu from those of πu.
        double s1, c1;
        sinCosPi(u, &s1, &c1);
        const double shift = 0.5 * m_scale * (2 * s1 * c1);
        const double sx = px - ux * shift, sy = py - uy * shift;
        // Displaced samples stay on their picture: the wave bends the picture's edge, not
        // a hole into it.
        inside(m_bounds[0], px, py, sx, sy, &w->ax, &w->ay);
        inside(m_bounds[1], px, py, sx, sy, &w->bx, &w->by);
        w->k = float(u * u * (3 - 2 * u));
        const double slope = (c1 * c1 - s1 * s1) * s1;
        w->lu = 0.5 + 0.3 * slope * ux;
        w->lv = 0.5 + 0.3 * slope * uy;
        w->s1 = float(s1);
        return 0;
    }

    // Where samples of a picture may fall: its pixel centres (no bound for an infinite or empty
    // picture).
    struct Bounds {
        bool on = false;
        double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    };
    static Bounds boundsOf(const QRectF& e)
    {
        if (isInfiniteRect(e) || isEmptyRect(e))
            return {};
        return { true, e.x() + 0.5, std::max(e.x() + 0.5, e.x() + e.width() - 0.5), e.y() + 0.5,
            std::max(e.y() + 0.5, e.y() + e.height() - 0.5) };
    }

    // A sample point kept on a picture and within the reach of the pixel (px, py) as well, so
    // that it lies in the region of interest.
    void inside(const Bounds& e, double px, double py, double x, double y, double* sx, double* sy) const
    {
        if (e.on) {
            x = std::clamp(x, e.x0, e.x1);
            y = std::clamp(y, e.y0, e.y1);
            const double reach = m_reach - 1.5;
            x = std::clamp(x, px - reach, px + reach);
            y = std::clamp(y, py - reach, py + reach);
        }
        *sx = x, *sy = y;
    }

    Bounds m_bounds[2];
    ShadingLookup m_shading;
    QPointF m_centre;
    double m_width, m_scale, m_radius;
    int m_reach;
};

// --- Page curl --------------------------------------------------------------------------------
// The input page rolls up over a cylinder of the radius whose axis lies across the angle's
// direction and runs against it: the corner the angle points at lifts first. Seen from above, a
// point at distance x past the fold line shows (top first) the back of the page that has gone
// round the cylinder, the front on the cylinder's lower half, and the target. The back shows the
// backside image, lightened like paper seen through and shaded by the shading image; the shadow
// variant darkens the target just beyond the roll.

class PageCurlImage final : public TransitionImage {
public:
    struct Shadow {
        bool on = false;
        double size = 0, amount = 0;
        QRectF extent;
    };

    PageCurlImage(const ImageRef& in, const ImageRef& target, const ImageRef& backside,
        const ImageRef& shading, const QRectF& extent, double angle, double radius, const Shadow& shadow,
        double t)
        : TransitionImage({ in, target, backside ? backside : in })
        , m_shading(shading)
        , m_shadow(shadow)
        , m_radius(std::clamp(radius, 1.0, 1e5))
    {
        m_page = isEmptyRect(extent) || isInfiniteRect(extent) ? in->extent() : extent;
        if (isInfiniteRect(m_page))
            m_page = QRectF();
        m_sweep = Sweep(m_page, angle);
        m_shadowWidth = m_shadow.on ? std::max(0.0, m_shadow.size) * m_radius : 0.0;
        const double travel = m_sweep.span + m_radius * (m_shadow.on ? 0.5 * kPi + 1 : 1) + m_shadowWidth + 2;
        m_fold = m_sweep.lo + m_sweep.span - t * travel;
        m_pageBounds = pixelBounds(m_page).adjusted(-1, -1, 1, 1);
        m_pageEmpty = isEmptyRect(m_page);
        m_pageX0 = m_page.x(), m_pageX1 = m_page.x() + m_page.width();
        m_pageY0 = m_page.y(), m_pageY1 = m_page.y() + m_page.height();
    }

protected:
    QRect regionOfInterest(int index, const QRect& r) const override
    {
        if (index == 1)
            return r;
        // Source points lie at p + m · d for the shifts m the layers use over this rectangle.
        double xLo = 1e300, xHi = -1e300;
        for (const QPointF& c : { QPointF(r.x(), r.y()), QPointF(r.x() + r.width(), r.y()),
                 QPointF(r.x(), r.y() + r.height()), QPointF(r.x() + r.width(), r.y() + r.height()) }) {
            const double x = m_sweep.project(c.x(), c.y()) - m_fold;
            xLo = std::min(xLo, x);
            xHi = std::max(xHi, x);
        }
        const double rad = m_radius;
        // The rectangle moved along the direction by every shift between m0 and m1.
        const auto swept = [&](double m0, double m1) {
            const QRect a = r.translated(int(std::floor(m0 * m_sweep.dx)), int(std::floor(m0 * m_sweep.dy)));
            const QRect b = r.translated(int(std::floor(m1 * m_sweep.dx)), int(std::floor(m1 * m_sweep.dy)));
            return uniteRects(a, b);
        };
        const double c0 = std::max(xLo, 0.0), c1 = std::min(xHi, rad);
        QRect roi;
        if (index == 0) {
            // Nothing of the front beyond the roll.
            if (xLo >= rad + 1)
                return QRect(r.x(), r.y(), 1, 1);
            // The flat front in place; on the cylinder's lower half the shift r·asin(x/r) − x grows with x.
            roi = r;
            if (c1 > c0) {
                const auto shift = [&](double x) { return rad * std::asin(std::min(1.0, x / rad)) - x; };
                roi = uniteRects(roi, swept(shift(c0), shift(c1)));
            }
        } else {
            if (xLo >= rad + 1)
                return QRect(r.x(), r.y(), 1, 1);
            if (xLo < 0) {
                // Below the fold the back is the page mirrored about the line x = πr/2: an affine
                // map, so the mirrored corners bound it.
                double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
                for (const QPointF& c : { QPointF(r.x(), r.y()), QPointF(r.x() + r.width(), r.y()),
                         QPointF(r.x(), r.y() + r.height()),
                         QPointF(r.x() + r.width(), r.y() + r.height()) }) {
                    const double m = kPi * rad - 2 * (m_sweep.project(c.x(), c.y()) - m_fold);
                    const double mx = c.x() + m * m_sweep.dx, my = c.y() + m * m_sweep.dy;
                    x0 = std::min(x0, mx), x1 = std::max(x1, mx);
                    y0 = std::min(y0, my), y1 = std::max(y1, my);
                }
                const int ix = int(std::floor(std::max(x0, -1e9))), iy = int(std::floor(std::max(y0, -1e9)));
                roi = QRect(
                    ix, iy, int(std::ceil(std::min(x1, 1e9))) - ix, int(std::ceil(std::min(y1, 1e9))) - iy);
            }
            if (c1 > c0) {
                // On the cylinder's upper half the shift r(π − asin(x/r)) − x falls as x grows.
                const auto shift
                    = [&](double x) { return rad * (kPi - std::asin(std::min(1.0, x / rad))) - x; };
                roi = uniteRects(roi, swept(shift(c1), shift(c0)));
            }
        }
        roi = roi.adjusted(-2, -2, 2, 2);
        const QRect clipped = intersect(roi, m_pageBounds);
        return clipped.isEmpty() ? QRect(r.x(), r.y(), 1, 1) : clipped;
    }

    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        // Where the page lies flat its back shows no turn: one light for all of it.
        float flatLight = 1.f;
        if (m_shading.isValid())
            flatLight *= 0.55f + 0.6f * m_shading.light(0.5, 0.5);
        const QRectF& shadowRect = m_shadow.extent.isEmpty() ? m_page : m_shadow.extent;
        const CoverBox page(m_page), shadowBox(shadowRect);
        // Beyond this the target shows untouched.
        const double clear
            = m_shadow.on ? std::max(m_radius + 0.5, m_radius + m_shadowWidth + 1) : m_radius + 0.5;
        // In small blocks: the back is the page mirrored, so a row of the output reads down a
        // column of the input, and a block keeps what it reads in the cache.
        const QRect& rc = out.rect;
        const int xEnd = rc.x() + rc.width(), yEnd = rc.y() + rc.height();
        for (int by = rc.y(); by < yEnd; by += kBlock) {
            for (int bx = rc.x(); bx < xEnd; bx += kBlock) {
                const int bw = std::min(kBlock, xEnd - bx), bh = std::min(kBlock, yEnd - by);
                // A block wholly beyond the roll (and its shadow) shows the target: xf is least
                // at a corner, less a little for rounding.
                double least = 1e300;
                for (const int cx : { bx, bx + bw - 1 })
                    for (const int cy : { by, by + bh - 1 })
                        least = std::min(least, ((cx + 0.5) * m_sweep.dx + (cy + 0.5) * m_sweep.dy) - m_fold);
                const bool clearBlock = least >= clear + 1e-3;
                for (int y = by; y < by + bh; ++y) {
                    float* o = out.at(bx, y);
                    const float* t = in[1].at(bx, y);
                    copyPixels(o, t, bw);
                    if (clearBlock)
                        continue;
                    const double py = y + 0.5, rowQ = py * m_sweep.dy;
                    // The geometry first, the samples in a second pass, so that the work of
                    // neighbouring pixels overlaps.
                    Flat flat[kBlock];
                    Roll rolls[kBlock];
                    int n = 0, m = 0;
                    for (int x = bx; x < bx + bw; ++x) {
                        const double px = x + 0.5;
                        const double xf = (px * m_sweep.dx + rowQ) - m_fold;
                        if (!(xf < clear))
                            continue;
                        if (xf <= 0) {
                            const double m = (kPi * m_radius - xf) - xf;
                            Flat& f = flat[n++];
                            f.x = x;
                            f.sx = px + m * m_sweep.dx, f.sy = py + m * m_sweep.dy;
                            f.cov = pageCoverage(f.sx, f.sy);
                        } else {
                            Roll& w = rolls[m++];
                            w.x = x;
                            roll(px, py, xf, shadowBox, &w);
                        }
                    }
                    for (int k = 0; k < n; ++k)
                        flatPixel(in, flat[k], y, flatLight, page, o + (flat[k].x - bx) * 4);
                    for (int k = 0; k < m; ++k)
                        rollPixel(in, rolls[k], o + (rolls[k].x - bx) * 4);
                }
            }
        }
    }

private:
    static constexpr int kBlock = 16;

    // A pixel where the page lies flat: where the back of the page that has gone round shows, and
    // how much of it.
    struct Flat {
        int x;
        double sx, sy;
        float cov;
    };

    // The flat front in place over the target in out, and above it the back (which hides
    // everything where it is whole and opaque).
    void flatPixel(const std::vector<Tile>& in, const Flat& f, int y, float flatLight, const CoverBox& page,
        float* out) const
    {
        P4 b = P4::zero();
        if (f.cov > 0.f) {
            b = back(in[2], f.sx, f.sy, flatLight).scaled(f.cov, f.cov);
            if (b.alpha() == 1.f) {
                b.store(out);
                return;
            }
        }
        const float cov = page.at(f.x + 0.5, y + 0.5);
        P4 o = P4::load(out).under(P4::load(pixel(in[0], f.x, y)).scaled(cov, cov));
        if (f.cov > 0.f)
            o = o.under(b);
        o.store(out);
    }

    // A pixel past the fold: the shadow's darkening of the target and, on the cylinder, where its
    // front and back show and how much of each.
    struct Roll {
        int x;
        float keep; // what the shadow leaves of the target's colour
        bool onCylinder;
        // Set on the cylinder only.
        double fx, fy, bx, by, ratio;
        float frontCov, shade, backCov;
    };

    // The geometry of a pixel past the fold (xf its distance from it).
    void roll(double px, double py, double xf, const CoverBox& shadowBox, Roll* w) const
    {
        const double r = m_radius;
        w->keep = 1.f;
        w->onCylinder = false;
        if (m_shadow.on && xf > 0 && xf < r + m_shadowWidth + 1) {
            // Darkest under the roll's outer edge, gone a shadow width beyond it.
            const double reach = xf < r ? 1.0 : 1.0 - (xf - r) / std::max(1.0, m_shadowWidth);
            const double m = 0.5 * kPi * r - xf;
            const double under = pageCoverage(px + m * m_sweep.dx, py + m * m_sweep.dy);
            const float k = float(m_shadow.amount * clamp01(reach) * under) * shadowBox.at(px, py);
            w->keep = 1.f - std::clamp(k, 0.f, 1.f);
        }
        if (xf >= r + 0.5)
            return;
        // On the cylinder: its lower half shows the front, its upper half the back.
        w->onCylinder = true;
        const float rim = float(clamp01(r - xf + 0.5));
        const double q = xf / r, ratio = std::min(1.0, q);
        const double turn = std::asin(ratio);
        // The cylinder compresses the page by its slope (the same for both halves short of the rim).
        const double frontStretch = 1.0 / std::max(0.125, std::sqrt(std::max(0.0, 1 - q * q)));
        const double stretch
            = q <= 1 ? frontStretch : 1.0 / std::max(0.125, std::sqrt(std::max(0.0, 1 - ratio * ratio)));
        const double mf = r * turn - xf;
        w->fx = px + mf * m_sweep.dx, w->fy = py + mf * m_sweep.dy;
        w->frontCov = rim * pageCoverage(w->fx, w->fy, frontStretch);
        w->shade = 1.f - 0.3f * float(q * q);
        const double mb = r * (kPi - turn) - xf;
        w->bx = px + mb * m_sweep.dx, w->by = py + mb * m_sweep.dy;
        w->backCov = rim * pageCoverage(w->bx, w->by, stretch);
        w->ratio = ratio;
    }

    // The layers of a pixel past the fold over the target in out.
    void rollPixel(const std::vector<Tile>& in, const Roll& w, float* out) const
    {
        P4 o = P4::load(out).scaled(w.keep, 1.f);
        if (w.onCylinder) {
            if (w.frontCov > 0.f)
                o = o.under(bilinear(in[0], w.fx, w.fy).scaled(w.shade, 1.f).scaled(w.frontCov, w.frontCov));
            if (w.backCov > 0.f) {
                float light = 1.f - 0.25f * float(w.ratio * w.ratio);
                if (m_shading.isValid())
                    light *= 0.55f + 0.6f * m_shading.light(0.5 + 0.45 * w.ratio, 0.5);
                o = o.under(back(in[2], w.bx, w.by, light).scaled(w.backCov, w.backCov));
            }
        }
        o.store(out);
    }

    // The backside at (sx, sy) as paper seen from behind: the picture lightened, then lit.
    static P4 back(const Tile& t, double sx, double sy, float light)
    {
        return bilinear(t, sx, sy).lightened(0.45f).scaled(light, 1.f).valid();
    }

    // How much of the page a source point covers, its edges spread over `stretch` source pixels
    // (the cylinder compresses the page as it turns away).
    float pageCoverage(double sx, double sy, double stretch) const
    {
        if (m_pageEmpty)
            return 0.f;
        const double inside
            = std::min(std::min(sx - m_pageX0, m_pageX1 - sx), std::min(sy - m_pageY0, m_pageY1 - sy));
        return float(clamp01(0.5 + inside / stretch));
    }
    // The same unstretched (the flat page).
    float pageCoverage(double sx, double sy) const
    {
        if (m_pageEmpty)
            return 0.f;
        const double inside
            = std::min(std::min(sx - m_pageX0, m_pageX1 - sx), std::min(sy - m_pageY0, m_pageY1 - sy));
        return float(clamp01(0.5 + inside));
    }

    ShadingLookup m_shading;
    Shadow m_shadow;
    double m_radius;
    QRectF m_page;
    bool m_pageEmpty = true;
    double m_pageX0 = 0, m_pageX1 = 0, m_pageY0 = 0, m_pageY1 = 0;
    Sweep m_sweep { QRectF(), 0 };
    double m_shadowWidth = 0;
    double m_fold = 0; // the fold line's position on the direction's axis
    QRect m_pageBounds;
};

// --- Accordion fold -------------------------------------------------------------------------------
// The input folds up like an accordion towards its top edge: its height shrinks to nothing, its
// panels (the number of folds) tilt alternately and the turned-away ones darken by the shadow
// amount. The lowest `bottomHeight` rows stay in place and fade. The target lies beneath.

class AccordionImage final : public TransitionImage {
public:
    AccordionImage(
        const ImageRef& in, const ImageRef& target, double bottom, double folds, double shadow, double t)
        : TransitionImage({ in, target })
        , m_t(t)
    {
        const QRectF e = in->extent();
        m_valid = !isEmptyRect(e) && !isInfiniteRect(e);
        m_bottom = m_valid ? e.y() : 0;
        m_top = m_valid ? e.y() + e.height() : 0;
        m_fixed = std::clamp(bottom, 0.0, m_top - m_bottom);
        m_panels = std::clamp(int(std::lround(folds)), 1, 500);
        m_shadow = std::clamp(shadow, 0.0, 1.0) * std::sqrt(std::max(0.0, 1 - (1 - t) * (1 - t)));
        m_squeeze = 1 - t;
        m_foldedHeight = (m_top - m_bottom - m_fixed) * m_squeeze;
        m_foldBase = m_top - m_foldedHeight;
    }

protected:
    QRect regionOfInterest(int index, const QRect& r) const override
    {
        if (index == 1 || !m_valid)
            return r;
        QRect roi;
        const double y0 = r.y(), y1 = r.y() + r.height();
        if (m_squeeze > 0 && y1 > m_foldBase) {
            const double s0 = source(std::max(y0, m_foldBase)), s1 = source(y1);
            const int a = int(std::floor(std::min(s0, s1))) - 1, b = int(std::ceil(std::max(s0, s1))) + 1;
            roi = QRect(r.x(), a, r.width(), b - a);
        }
        if (m_fixed > 0 && y0 < m_bottom + m_fixed)
            roi = uniteRects(roi, r);
        const QRect clipped
            = intersect(roi, pixelBounds(QRectF(r.x(), m_bottom, r.width(), m_top - m_bottom)));
        return clipped.isEmpty() ? QRect(r.x(), r.y(), 1, 1) : clipped;
    }

    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        if (!m_valid) {
            mixAll(out, in[0], in[1], float(m_t));
            return;
        }
        const double panel = (m_top - m_bottom - m_fixed) / m_panels;
        const QRect& r = out.rect;
        const int x0 = r.x(), x1 = r.x() + r.width();
        const Tile& src = in[0];
        // Whether the input holds row j, and the columns of it that it holds (zero elsewhere).
        const auto inputRow = [&](int j, int* from, int* to) {
            *from = std::max(x0, src.rect.x());
            *to = std::min(x1, src.rect.x() + src.rect.width());
            return src.data && j >= src.rect.y() && j < src.rect.y() + src.rect.height() && *from < *to;
        };
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            float* o = out.row(y);
            copyPixels(o, in[1].at(x0, y), x1 - x0);
            const double py = y + 0.5;
            // Every pixel of a row shows the same two input rows, shade and coverage.
            if (m_squeeze > 0 && py + 0.5 > m_foldBase && py - 0.5 < m_top) {
                const double lo = m_bottom + m_fixed;
                const double sy = std::clamp(source(py), lo + 0.5, m_top - 0.5);
                const double v = sy - 0.5;
                const int j = int(std::floor(v));
                const float w = float(v - j);
                // Shade averaged over two points of the pixel, so the panels' borders blend.
                double shade = 0;
                for (double d : { -0.25, 0.25 }) {
                    const double s = (m_top - source(py + d)) / panel;
                    shade += (int(std::floor(s)) & 1) ? m_shadow : 0.0;
                }
                const float dark = 1.f - float(shade * 0.5);
                const float cov = float(clamp01(py + 0.5 - m_foldBase) * clamp01(m_top - py + 0.5));
                int fa, ta, fb, tb;
                const bool ra = inputRow(j, &fa, &ta);
                const bool rb = inputRow(j + 1, &fb, &tb);
                float* p = o;
                for (int x = x0; x < x1; ++x, p += 4) {
                    const float* a = ra && x >= fa && x < ta ? src.at(x, j) : kZero;
                    const float* b = rb && x >= fb && x < tb ? src.at(x, j + 1) : kZero;
                    const P4 f = P4::mix(P4::load(a), P4::load(b), w).scaled(dark, 1.f).scaled(cov, cov);
                    P4::load(p).under(f).store(p);
                }
            }
            if (m_fixed > 0 && py - 0.5 < m_bottom + m_fixed) {
                const float cov = float(
                    clamp01(m_bottom + m_fixed - py + 0.5) * clamp01(py + 0.5 - m_bottom) * (1 - m_t));
                int from, to;
                const bool rs = inputRow(y, &from, &to);
                float* p = o;
                for (int x = x0; x < x1; ++x, p += 4) {
                    const float* s = rs && x >= from && x < to ? src.at(x, y) : kZero;
                    P4::load(p).under(P4::load(s).scaled(cov, cov)).store(p);
                }
            }
        }
    }

private:
    // The input row shown at height y of the folded part.
    double source(double y) const { return m_top - (m_top - y) / m_squeeze; }

    double m_t;
    bool m_valid;
    double m_bottom, m_top, m_fixed, m_shadow, m_squeeze, m_foldedHeight, m_foldBase;
    int m_panels;
};

// --- Disintegrate with a mask -------------------------------------------------------------------
// The input breaks up in the order of the mask's brightness (dark first; where the mask is absent
// it counts as black), and what is left of it casts a soft shadow, moved by the offset, onto the
// target. Without a mask the two pictures dissolve.

// The mask's levels (its brightness spread towards perception) over the pixels a disintegration
// reads. The mask stays the same from frame to frame of a transition, and its pixels (a Lanczos
// enlargement) cost more to make than the transition itself: they are rendered once, band by band
// as tiles first need them, and kept for the frames that follow.
class MaskLevels {
public:
    MaskLevels(ImageRef mask, const QRect& region)
        : m_mask(std::move(mask))
        , m_region(region)
        , m_levels(size_t(region.width()) * size_t(region.height()))
        , m_bands(new std::once_flag[size_t((region.height() + kBand - 1) / kBand)])
    {
    }

    // The levels of the pixels of `region` for `mask`, shared with earlier frames that used the
    // same mask over the same region; null when the region is too large to keep.
    static std::shared_ptr<const MaskLevels> find(const ImageRef& mask, const QRect& region)
    {
        if (region.isEmpty() || qint64(region.width()) * region.height() > kMaxPixels)
            return nullptr;
        static std::mutex lock;
        static std::vector<std::shared_ptr<const MaskLevels>> kept; // most recent first
        std::lock_guard guard(lock);
        // Masks that nothing else holds any more will not come back.
        std::erase_if(kept, [](const auto& e) { return e->m_mask.use_count() == 1; });
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if ((*it)->m_mask == mask && (*it)->m_region == region) {
                std::rotate(kept.begin(), it, it + 1);
                return kept.front();
            }
        }
        kept.insert(kept.begin(), std::make_shared<const MaskLevels>(mask, region));
        if (kept.size() > kKept)
            kept.pop_back();
        return kept.front();
    }

    const QRect& region() const { return m_region; }

    // Rows y0 to y1 - 1 (any range) ready to read.
    void prepare(int y0, int y1) const
    {
        y0 = std::max(y0, m_region.y()) - m_region.y();
        y1 = std::min(y1, m_region.y() + m_region.height()) - m_region.y();
        for (int b = y0 / kBand; y0 < y1 && b <= (y1 - 1) / kBand; ++b)
            std::call_once(m_bands[size_t(b)], [this, b] { compute(b); });
    }

    // Row y from region().x() on, or null outside the region (where the levels are 0).
    const float* row(int y) const
    {
        if (y < m_region.y() || y >= m_region.y() + m_region.height())
            return nullptr;
        return m_levels.data() + size_t(y - m_region.y()) * size_t(m_region.width());
    }

private:
    static constexpr int kBand = 32;
    static constexpr qint64 kMaxPixels = 3840 * 2400;
    static constexpr size_t kKept = 2;

    void compute(int band) const
    {
        const int y0 = m_region.y() + band * kBand;
        const QRect rows(
            m_region.x(), y0, m_region.width(), std::min(kBand, m_region.y() + m_region.height() - y0));
        std::vector<float> pixels(size_t(rows.width()) * size_t(rows.height()) * 4);
        const Tile tile { rows, pixels.data(), qsizetype(rows.width()) * 4, 4 };
        renderImage(m_mask, tile);
        float* level = m_levels.data() + size_t(y0 - m_region.y()) * size_t(m_region.width());
        for (size_t i = 0; i < size_t(rows.width()) * size_t(rows.height()); ++i)
            level[i] = float(std::sqrt(std::max(0.f, luminance(&pixels[i * 4]))));
    }

    ImageRef m_mask;
    QRect m_region;
    mutable std::vector<float> m_levels;
    std::unique_ptr<std::once_flag[]> m_bands;
};

class DisintegrateImage final : public TransitionImage {
public:
    DisintegrateImage(const ImageRef& in, const ImageRef& target, const ImageRef& mask, double radius,
        double density, const QPointF& offset, double t)
        : TransitionImage({ in, target, mask })
        , m_t(t)
        , m_density(float(std::clamp(density, 0.0, 1.0)))
    {
        m_soft = std::clamp(radius * 0.01, kRamp, 0.5);
        m_threshold = t * (1 + kRamp + m_soft);
        m_dx = int(std::lround(std::clamp(offset.x(), -4096.0, 4096.0)));
        m_dy = int(std::lround(std::clamp(offset.y(), -4096.0, 4096.0)));
        if (mask && !isInfiniteRect(extent())) {
            // Every pixel reads the mask in its own place and where its shadow comes from.
            const QRect bounds = pixelBounds(extent());
            const QRect reads = uniteRects(bounds, bounds.translated(-m_dx, -m_dy));
            m_levels = MaskLevels::find(mask, intersect(reads, pixelBounds(mask->extent())));
        }
    }

protected:
    QRect regionOfInterest(int index, const QRect& r) const override
    {
        if (index != 2)
            return r;
        if (m_levels) // read from the kept levels instead
            return QRect(r.x(), r.y(), 1, 1);
        return uniteRects(r, r.translated(-m_dx, -m_dy));
    }

    void apply(const Tile& out, const std::vector<Tile>& in) const override
    {
        if (m_levels) {
            applyKept(out, in);
            return;
        }
        if (!in[2].data) {
            mixAll(out, in[0], in[1], float(m_t));
            return;
        }
        eachPixel(out, [&](int x, int y, float* o) {
            const float* s = in[0].at(x, y);
            float t[4];
            std::copy(in[1].at(x, y), in[1].at(x, y) + 4, t);
            const double gone = clamp01((m_threshold - level(in[2], x, y)) / kRamp);
            if (gone > 0) {
                const double left = 1 - clamp01((m_threshold - level(in[2], x - m_dx, y - m_dy)) / m_soft);
                const float dark = 1.f - m_density * float(left);
                for (int c = 0; c < 3; ++c)
                    t[c] *= dark;
            }
            mix(o, s, t, float(gone));
        });
    }

private:
    static constexpr double kRamp = 0.03;

    static double level(const Tile& mask, int x, int y)
    {
        const float* p = pixel(mask, x, y);
        // Spread towards perceptual brightness so mid-greys fall mid-way.
        return std::sqrt(std::max(0.f, luminance(p)));
    }

    // The same as the general path, with the levels from the kept mask.
    void applyKept(const Tile& out, const std::vector<Tile>& in) const
    {
        const QRect& r = out.rect;
        const MaskLevels& levels = *m_levels;
        levels.prepare(r.y(), r.y() + r.height());
        levels.prepare(r.y() - m_dy, r.y() + r.height() - m_dy);
        const int lx0 = levels.region().x(), lx1 = lx0 + levels.region().width();
        const float threshold = float(m_threshold), rampScale = float(1 / kRamp),
                    softScale = float(1 / m_soft);
        for (int y = r.y(); y < r.y() + r.height(); ++y) {
            float* o = out.row(y);
            const float* s = in[0].at(r.x(), y);
            const float* t = in[1].at(r.x(), y);
            const float* here = levels.row(y);
            const float* from = levels.row(y - m_dy);
            for (int x = r.x(); x < r.x() + r.width(); ++x, o += 4, s += 4, t += 4) {
                const float l = here && x >= lx0 && x < lx1 ? here[x - lx0] : 0.f;
                const float gone = clamp01((threshold - l) * rampScale);
                if (gone <= 0.f) {
                    copyPixels(o, s, 1);
                    continue;
                }
                const int sx = x - m_dx;
                const float ls = from && sx >= lx0 && sx < lx1 ? from[sx - lx0] : 0.f;
                const float left = 1.f - clamp01((threshold - ls) * softScale);
                const float dark = 1.f - m_density * left;
                const float shadowed[4] = { t[0] * dark, t[1] * dark, t[2] * dark, t[3] };
                mix(o, s, shadowed, gone);
            }
        }
    }

    double m_t;
    float m_density;
    double m_soft, m_threshold;
    int m_dx, m_dy;
    std::shared_ptr<const MaskLevels> m_levels;
};

// --- Registration -----------------------------------------------------------------------------

QVariant vec(double x, double y)
{
    return QVariant::fromValue(FilterVector(x, y));
}

QVariant vec(double x, double y, double z, double w)
{
    return QVariant::fromValue(FilterVector(x, y, z, w));
}

const QString kColorKey = kCIInputColorKey;
const QString kOpacityKey = QStringLiteral("inputOpacity");
const QString kShadingKey = QStringLiteral("inputShadingImage");
const QString kBacksideKey = QStringLiteral("inputBacksideImage");

} // namespace

std::vector<FilterKind> transitionFilterKinds()
{
    const QVariant none;
    std::vector<FilterKind> kinds;
    const QVariantMap images { { kCIInputImageKey, none }, { kCIInputTargetImageKey, none },
        { kCIInputTimeKey, 0.0 } };
    const auto with = [&](std::initializer_list<std::pair<const QString, QVariant>> more) {
        QVariantMap m = images;
        for (const auto& [k, v] : more)
            m.insert(k, v);
        return m;
    };
    // Every builder needs both pictures.
    const auto pictures = [](const ImageFilter& f, ImageRef* in, ImageRef* target) {
        *in = f.imageValue(kCIInputImageKey);
        *target = f.imageValue(kCIInputTargetImageKey);
        return *in && *target;
    };

    kinds.push_back({ QStringLiteral("CIDissolveTransition"), images, [=](const ImageFilter& f) -> ImageRef {
                         ImageRef in, target;
                         if (!pictures(f, &in, &target))
                             return nullptr;
                         return std::make_shared<DissolveImage>(in, target, inputTime(f));
                     } });
    kinds.push_back({ QStringLiteral("CISwipeTransition"),
        with({ { kCIInputExtentKey, vec(0, 0, 300, 300) }, { kColorKey, QColor(255, 255, 255) },
            { kCIInputAngleKey, 0.0 }, { kCIInputWidthKey, 300.0 }, { kOpacityKey, 0.0 } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            return std::make_shared<SwipeImage>(in, target, f.vectorValue(kCIInputExtentKey).rect(),
                f.doubleValue(kCIInputAngleKey), f.doubleValue(kCIInputWidthKey, 300),
                colourInput(f, kColorKey, Qt::white), std::clamp(f.doubleValue(kOpacityKey), 0.0, 1.0),
                inputTime(f), false);
        } });
    kinds.push_back({ QStringLiteral("CICopyMachineTransition"),
        with({ { kCIInputExtentKey, vec(0, 0, 300, 300) }, { kColorKey, QColor::fromRgbF(0.6f, 1.f, 1.f) },
            { kCIInputAngleKey, 0.0 }, { kCIInputWidthKey, 200.0 }, { kOpacityKey, 1.3 } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            return std::make_shared<SwipeImage>(in, target, f.vectorValue(kCIInputExtentKey).rect(),
                f.doubleValue(kCIInputAngleKey), f.doubleValue(kCIInputWidthKey, 200),
                colourInput(f, kColorKey, QColor::fromRgbF(0.6f, 1.f, 1.f)),
                std::clamp(f.doubleValue(kOpacityKey, 1.3), 0.0, 3.0), inputTime(f), true);
        } });
    kinds.push_back({ QStringLiteral("CIBarsSwipeTransition"),
        with({ { kCIInputAngleKey, 3.14159 }, { kCIInputWidthKey, 30.0 },
            { QStringLiteral("inputBarOffset"), 10.0 } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            return std::make_shared<BarsSwipeImage>(in, target, f.doubleValue(kCIInputAngleKey, 3.14159),
                f.doubleValue(kCIInputWidthKey, 30), f.doubleValue(QStringLiteral("inputBarOffset"), 10),
                inputTime(f));
        } });
    kinds.push_back({ QStringLiteral("CIModTransition"),
        with({ { kCIInputCenterKey, vec(150, 150) }, { kCIInputAngleKey, 2.0 }, { kCIInputRadiusKey, 150.0 },
            { QStringLiteral("inputCompression"), 300.0 } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            return std::make_shared<ModImage>(in, target, f.vectorValue(kCIInputCenterKey).point(),
                f.doubleValue(kCIInputAngleKey, 2), f.doubleValue(kCIInputRadiusKey, 150),
                f.doubleValue(QStringLiteral("inputCompression"), 300), inputTime(f));
        } });
    kinds.push_back({ QStringLiteral("CIFlashTransition"),
        with({ { kCIInputCenterKey, vec(150, 150) }, { kCIInputExtentKey, vec(0, 0, 300, 300) },
            { kColorKey, QColor::fromRgbF(1.f, 0.8f, 0.6f) },
            { QStringLiteral("inputMaxStriationRadius"), 2.58 },
            { QStringLiteral("inputStriationStrength"), 0.5 },
            { QStringLiteral("inputStriationContrast"), 1.375 },
            { QStringLiteral("inputFadeThreshold"), 0.85 } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            return std::make_shared<FlashImage>(in, target, f.vectorValue(kCIInputCenterKey).point(),
                f.vectorValue(kCIInputExtentKey).rect(),
                colourInput(f, kColorKey, QColor::fromRgbF(1.f, 0.8f, 0.6f)),
                f.doubleValue(QStringLiteral("inputMaxStriationRadius"), 2.58),
                f.doubleValue(QStringLiteral("inputStriationStrength"), 0.5),
                f.doubleValue(QStringLiteral("inputStriationContrast"), 1.375),
                f.doubleValue(QStringLiteral("inputFadeThreshold"), 0.85), inputTime(f));
        } });
    kinds.push_back({ QStringLiteral("CIRippleTransition"),
        with({ { kShadingKey, none }, { kCIInputCenterKey, vec(150, 150) },
            { kCIInputExtentKey, vec(0, 0, 300, 300) }, { kCIInputWidthKey, 100.0 },
            { kCIInputScaleKey, 50.0 } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            return std::make_shared<RippleImage>(in, target, f.imageValue(kShadingKey),
                f.vectorValue(kCIInputCenterKey).point(), f.vectorValue(kCIInputExtentKey).rect(),
                f.doubleValue(kCIInputWidthKey, 100), f.doubleValue(kCIInputScaleKey, 50), inputTime(f));
        } });
    kinds.push_back({ QStringLiteral("CIPageCurlTransition"),
        with({ { kBacksideKey, none }, { kShadingKey, none }, { kCIInputExtentKey, vec(0, 0, 300, 300) },
            { kCIInputAngleKey, 0.0 }, { kCIInputRadiusKey, 100.0 } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            return std::make_shared<PageCurlImage>(in, target, f.imageValue(kBacksideKey),
                f.imageValue(kShadingKey), f.vectorValue(kCIInputExtentKey).rect(),
                f.doubleValue(kCIInputAngleKey), f.doubleValue(kCIInputRadiusKey, 100),
                PageCurlImage::Shadow {}, inputTime(f));
        } });
    kinds.push_back({ QStringLiteral("CIPageCurlWithShadowTransition"),
        with({ { kBacksideKey, none }, { kCIInputExtentKey, vec(0, 0, 0, 0) }, { kCIInputAngleKey, 0.0 },
            { kCIInputRadiusKey, 100.0 }, { QStringLiteral("inputShadowSize"), 0.5 },
            { QStringLiteral("inputShadowAmount"), 0.7 },
            { QStringLiteral("inputShadowExtent"), vec(0, 0, 0, 0) } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            PageCurlImage::Shadow shadow;
            shadow.on = true;
            shadow.size = f.doubleValue(QStringLiteral("inputShadowSize"), 0.5);
            shadow.amount = std::clamp(f.doubleValue(QStringLiteral("inputShadowAmount"), 0.7), 0.0, 1.0);
            shadow.extent = f.vectorValue(QStringLiteral("inputShadowExtent")).rect();
            return std::make_shared<PageCurlImage>(in, target, f.imageValue(kBacksideKey), nullptr,
                f.vectorValue(kCIInputExtentKey).rect(), f.doubleValue(kCIInputAngleKey),
                f.doubleValue(kCIInputRadiusKey, 100), shadow, inputTime(f));
        } });
    kinds.push_back({ QStringLiteral("CIAccordionFoldTransition"),
        with({ { QStringLiteral("inputBottomHeight"), 0.0 }, { QStringLiteral("inputNumberOfFolds"), 3.0 },
            { QStringLiteral("inputFoldShadowAmount"), 0.1 } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            return std::make_shared<AccordionImage>(in, target,
                f.doubleValue(QStringLiteral("inputBottomHeight")),
                f.doubleValue(QStringLiteral("inputNumberOfFolds"), 3),
                f.doubleValue(QStringLiteral("inputFoldShadowAmount"), 0.1), inputTime(f));
        } });
    kinds.push_back({ QStringLiteral("CIDisintegrateWithMaskTransition"),
        with({ { kCIInputMaskImageKey, none }, { QStringLiteral("inputShadowRadius"), 8.0 },
            { QStringLiteral("inputShadowDensity"), 0.65 },
            { QStringLiteral("inputShadowOffset"), vec(0, -10) } }),
        [=](const ImageFilter& f) -> ImageRef {
            ImageRef in, target;
            if (!pictures(f, &in, &target))
                return nullptr;
            return std::make_shared<DisintegrateImage>(in, target, f.imageValue(kCIInputMaskImageKey),
                f.doubleValue(QStringLiteral("inputShadowRadius"), 8),
                f.doubleValue(QStringLiteral("inputShadowDensity"), 0.65),
                f.vectorValue(QStringLiteral("inputShadowOffset")).point(), inputTime(f));
        } });
    return kinds;
}

} // namespace mv
