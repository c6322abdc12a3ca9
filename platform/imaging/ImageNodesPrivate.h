#pragma once
// The engine's built-in nodes. Filters build these; other folders use the filters.

#include "platform/imaging/Image.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace mv {

bool isIdentity(const QTransform& t);
bool isAxisAligned(const QTransform& t); // scale and translation only
bool isWholePixelTranslation(const QTransform& t, int* dx, int* dy);
// Uniform scale with rotation and translation (distances scale by *scale).
bool isSimilarity(const QTransform& t, double* scale);
// Scale-and-translate resampling (pan and zoom) works one axis at a time, with AVX2 where the
// processor has it; tests turn either off to compare the results with the general path.
void setSeparableResampling(bool on, bool wideVectors = true);
// Pixels known to be fully opaque (possibly fewer than are): where a foreground covers this, what
// lies beneath it is never rendered. Empty when nothing is known.
QRect opaqueRect(const Image& image);

// Pixels of a QImage (BGRA or RGBA, 32 bits) placed with its lower-left corner at an integer origin.
class BitmapImage final : public Image {
public:
    enum class Layout { Opaque, Straight, Premultiplied };
    BitmapImage(const QImage& image, int originX, int originY, bool transient = false);

    void render(const Tile& out) const override;
    void renderAlpha(const Tile& out) const override;
    ImageRef applyTransform(const QTransform& transform) const override;
    const BitmapImage* bitmapWindow(QRect* window) const override;

    QRect pixelRect() const { return { m_x, m_y, m_width, m_height }; }
    bool isOpaque() const { return m_layout == Layout::Opaque; }
    // Scanline of y-up row y (inside pixelRect) and the byte offset of x inside it.
    const uchar* scanline(int y) const { return m_bits + qsizetype(m_y + m_height - 1 - y) * m_bpl; }
    Layout layout() const { return m_layout; }
    bool isRgbaOrder() const { return m_rgba; }
    // One pixel in the engine's terms; (x, y) inside pixelRect.
    void decode(int x, int y, float* rgba) const;
    // An opaque bitmap reduced 2^k times (k >= 1), averaged in linear light, at origin (0, 0);
    // made on first use and kept with the bitmap so that strong reductions read little memory.
    const BitmapImage* reduced(int k) const;

private:
    QImage m_image;
    const uchar* m_bits;
    qsizetype m_bpl;
    int m_x, m_y, m_width, m_height;
    bool m_transient;
    mutable std::mutex m_reducedLock;
    mutable std::vector<std::shared_ptr<const BitmapImage>> m_reduced;
    Layout m_layout;
    bool m_rgba;
};

class ConstantImage final : public Image {
public:
    explicit ConstantImage(const LinearColor& color);
    void render(const Tile& out) const override;
    void renderAlpha(const Tile& out) const override;
    ImageRef applyTransform(const QTransform& transform) const override;
    LinearColor color() const { return m_color; }

private:
    LinearColor m_color;
};

class CropImage final : public Image {
public:
    static ImageRef make(const ImageRef& input, const QRectF& rect);
    void render(const Tile& out) const override;
    void renderAlpha(const Tile& out) const override;
    ImageRef applyTransform(const QTransform& transform) const override;
    const BitmapImage* bitmapWindow(QRect* window) const override;
    QRect opaqueRect() const;
    const ImageRef& input() const { return m_input; }
    QRect window() const { return m_window; }

    CropImage(const ImageRef& input, const QRectF& rect);

private:
    ImageRef m_input;
    QRectF m_rect;
    QRect m_window;
};

// out = M · in on premultiplied RGBA (row-major 4 × 4), clamped to a valid premultiplied pixel.
// Colour matrices that keep alpha proportional, the alpha multiply and the colour controls are all
// of this form, so chains of them fuse into one node and resampling moves beneath them exactly.
class MatrixImage final : public Image {
public:
    using Matrix = std::array<float, 16>;
    static ImageRef make(const ImageRef& input, const Matrix& m);
    void render(const Tile& out) const override;
    void renderAlpha(const Tile& out) const override;
    ImageRef applyTransform(const QTransform& transform) const override;
    QRect opaqueRect() const;
    // Rendered, then laid over a plain colour (premultiplied RGBA) in the same pass where it can.
    void renderFinished(const Tile& out, const float* under) const;

    MatrixImage(const ImageRef& input, const Matrix& m);

private:
    ImageRef m_input;
    Matrix m_m;
};

// Core Image's colour matrix in its general form (on unpremultiplied colour, with bias).
class ColorMatrixImage final : public Image {
public:
    ColorMatrixImage(const ImageRef& input, const std::array<float, 20>& m);
    void render(const Tile& out) const override;

private:
    ImageRef m_input;
    std::array<float, 20> m_m; // rows R, G, B, A: four coefficients and the bias
};

// Bilinear affine resampling.
class AffineImage final : public Image {
public:
    static ImageRef make(const ImageRef& input, const QTransform& t);
    void render(const Tile& out) const override;
    // Renders, then applies a premultiplied colour matrix (row-major 4 × 4, or null) and lays the
    // result over a plain colour (premultiplied RGBA, or null) in the same pass (a fused chain).
    void renderFinished(const Tile& out, const float* matrix, const float* under) const;
    void renderAlpha(const Tile& out) const override;
    ImageRef applyTransform(const QTransform& transform) const override;
    QRect opaqueRect() const;

    AffineImage(const ImageRef& input, const QTransform& t);

private:
    template <int C> void resample(const Tile& out, const float* matrix, const float* under) const;

    ImageRef m_input;
    QTransform m_t;
    QTransform m_inverse;
};

class CompositeImage final : public Image {
public:
    enum class Mode { SourceOver, SourceIn };
    static ImageRef make(Mode mode, const ImageRef& foreground, const ImageRef& background);
    void render(const Tile& out) const override;
    void renderAlpha(const Tile& out) const override;
    ImageRef applyTransform(const QTransform& transform) const override;
    bool isTint(LinearColor* color, ImageRef* alphaSource) const override;
    QRect opaqueRect() const { return m_opaque; }
    // The tile put through a colour matrix and laid over a plain colour (either may be null), as
    // AffineImage::renderFinished: where the foreground hides the background, the foreground
    // alone takes them (fused into its resampling when it is one).
    void renderFinished(const Tile& out, const float* matrix, const float* under) const;

    CompositeImage(Mode mode, const ImageRef& fg, const ImageRef& bg);

private:
    Mode m_mode;
    ImageRef m_fg, m_bg;
    QRect m_fgOpaque, m_opaque;
};

// Gaussian blur approximated by three box passes per axis: cost independent of the radius.
class BlurImage final : public Image {
public:
    static ImageRef make(const ImageRef& input, double sigma);
    void render(const Tile& out) const override;
    void renderAlpha(const Tile& out) const override;
    ImageRef applyTransform(const QTransform& transform) const override;

    BlurImage(const ImageRef& input, double sigma);
    // One of the three equal box passes: a radius of whole pixels plus a fractional weight on the
    // next pixel each side, chosen so that the three passes have exactly the Gaussian's variance.
    struct Box {
        int radius = 0;
        float edge = 0.f;
    };
    static Box box(double sigma);

private:
    ImageRef m_input;
    double m_sigma;
    Box m_box;
    int m_reach; // pixels one output pixel reads on each side
    ImageRef m_coarse; // wide blurs: the same blur computed at half size, enlarged
};

// Half the size, each pixel a (1, 3, 3, 1) / 8 tent of its 4 × 4 neighbours: keeps the centre of
// any detail in place (unlike picking pixel pairs), so blurs computed from it stay symmetric.
class ReduceImage final : public Image {
public:
    explicit ReduceImage(const ImageRef& input);
    void render(const Tile& out) const override;
    void renderAlpha(const Tile& out) const override;
    bool isTint(LinearColor* color, ImageRef* alphaSource) const override;

private:
    template <int C> void reduce(const Tile& out) const;
    ImageRef m_input;
    bool m_tint = false;
    LinearColor m_color;
    ImageRef m_tintSource;
};

// Lanczos (a = 3) resampling by an axis-aligned scale and translation: out = s · in + t.
class LanczosImage final : public Image {
public:
    static ImageRef make(const ImageRef& input, double sx, double sy, double tx, double ty);
    void render(const Tile& out) const override;
    ImageRef applyTransform(const QTransform& transform) const override;

    LanczosImage(const ImageRef& input, double sx, double sy, double tx, double ty);

private:
    ImageRef m_input;
    double m_sx, m_sy, m_tx, m_ty;
};

} // namespace mv
