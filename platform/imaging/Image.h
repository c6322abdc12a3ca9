#pragma once
// The lazy image engine: an image is an immutable recipe with an extent (possibly infinite) in
// y-up pixel coordinates. Building images does no pixel work; an ImageContext renders them.
//
// Pixels inside the engine are premultiplied RGBA, 32-bit float per channel, in linear light.
// Rendering is pulled tile by tile: a node fills the tile it is asked for and asks each input
// only for the region it needs (its region of interest).

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QTransform>
#include <memory>
#include <vector>

namespace mv {

class Image;
class BitmapImage;
using ImageRef = std::shared_ptr<const Image>;

// The extent of generated images (a constant colour): Core Image's infinite rectangle.
QRectF infiniteRect();
bool isInfiniteRect(const QRectF& rect);
// The whole pixels touching a rectangle (rounded out); a huge but finite rectangle for infinite.
QRect pixelBounds(const QRectF& rect);
// The pixels whose centres lie inside the rectangle (the pixels a crop keeps).
QRect pixelsInside(const QRectF& rect);
// Bounding box of a rectangle mapped by an affine transform; infinite stays infinite.
QRectF mapRect(const QTransform& transform, const QRectF& rect);

// A view of pixels of one rectangle: rows go upward (row 0 is rect.y(), the bottom row), each row
// holds rect.width() × channels floats, rows are `stride` floats apart. Four channels are
// premultiplied linear RGBA; one channel is alpha (coverage) alone.
struct Tile {
    QRect rect;
    float* data = nullptr;
    qsizetype stride = 0;
    int channels = 4;

    float* row(int y) const { return data + qsizetype(y - rect.y()) * stride; }
    float* at(int x, int y) const { return row(y) + qsizetype(x - rect.x()) * channels; }
    // The same memory restricted to a sub-rectangle (which must lie inside rect).
    Tile sub(const QRect& r) const { return { r, at(r.x(), r.y()), stride, channels }; }
    void clear() const;
    void clear(const QRect& r) const;
};

// Scratch pixels for one tile, taken from a per-thread arena and given back on destruction.
// Buffers must be released in the reverse order of their making (scoped use).
class TileBuffer {
public:
    TileBuffer(const QRect& rect, int channels = 4);
    ~TileBuffer();
    TileBuffer(const TileBuffer&) = delete;
    TileBuffer& operator=(const TileBuffer&) = delete;
    Tile& tile() { return m_tile; }
    operator Tile&() { return m_tile; }

private:
    Tile m_tile;
    size_t m_mark;
};

// Fills `out` with the pixels of `image`: zero outside the image's extent, the node's own work
// inside. Every node asks its inputs through this call.
void renderImage(const ImageRef& image, const Tile& out);
// Alpha only (one-channel tile).
void renderAlpha(const ImageRef& image, const Tile& out);

// A colour in the engine's own terms: premultiplied linear-light RGBA.
struct LinearColor {
    float r = 0, g = 0, b = 0, a = 0;
};
// sRGB components with straight alpha (QColor) to premultiplied linear light.
LinearColor linearColor(const QColor& color);

class Image : public std::enable_shared_from_this<Image> {
public:
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    QRectF extent() const { return m_extent; }
    bool isInfinite() const { return isInfiniteRect(m_extent); }
    ImageRef self() const { return shared_from_this(); }

    // --- Sources -------------------------------------------------------------------------------
    // A bitmap wrapped without copying its pixels (QImage shares them); other formats than
    // 32-bit BGRA and RGBA are converted once here. Extent (0, 0, width, height). Null for a null
    // image. A kept bitmap (a photo) makes reduced copies of itself on first strong shrinking and
    // keeps them; a transient one (a movie frame drawn once) is always sampled directly.
    static ImageRef withQImage(const QImage& image, bool transient = false);
    // A constant colour of infinite extent.
    static ImageRef withColor(const QColor& color);
    static ImageRef withLinearColor(const LinearColor& color);
    // The image turned upright for an EXIF orientation (1 to 8); its extent starts at (0, 0).
    // Other values answer the image itself.
    static ImageRef oriented(const ImageRef& image, int exifOrientation);

    // --- Recipes -------------------------------------------------------------------------------
    // The image mapped by an affine transform (bilinear). Identity answers this image; whole-pixel
    // translations and scale changes move through the recipe without resampling where exact.
    ImageRef transformed(const QTransform& transform) const;
    // The image cut to a rectangle; a rectangle that holds the extent answers this image.
    ImageRef cropped(const QRectF& rect) const;

    // --- Node protocol (for filter implementations) ----------------------------------------------
    // Fills out.rect, which lies inside pixelBounds(extent()). Called on render threads; must
    // not change the node.
    virtual void render(const Tile& out) const = 0;
    // Alpha only. The default renders RGBA and keeps the alpha.
    virtual void renderAlpha(const Tile& out) const;
    // The image mapped by an affine transform. The default wraps it in a bilinear transform node;
    // nodes override this where the transform can move to their inputs exactly.
    virtual ImageRef applyTransform(const QTransform& transform) const;
    // When the image is a constant colour restricted by another image's alpha, that colour and
    // image (blurring such an image needs only the alpha).
    virtual bool isTint(LinearColor* color, ImageRef* alphaSource) const;
    // When the image's pixels come straight from a bitmap window (a source, possibly cropped):
    // lets resampling nodes read the bitmap directly.
    virtual const BitmapImage* bitmapWindow(QRect* window) const;

protected:
    explicit Image(const QRectF& extent);

private:
    QRectF m_extent;
};

// A node computed from the pixels of its inputs. Subclasses say which region of each input they
// read for an output rectangle and compute the output from those input tiles. This is the base
// for filters added by name elsewhere. A transform applied above such a node (the render scale
// included) resamples its output unless the subclass overrides applyTransform to rebuild itself
// over transformed inputs, which pointwise kernels can do exactly.
class KernelImage : public Image {
public:
    const std::vector<ImageRef>& inputs() const { return m_inputs; }

    void render(const Tile& out) const override;

protected:
    KernelImage(const QRectF& extent, std::vector<ImageRef> inputs);
    // The pixels of input `index` needed for `outRect`; the default is outRect itself (pointwise).
    virtual QRect regionOfInterest(int index, const QRect& outRect) const;
    // Computes `out` from input tiles covering their regions of interest (zero outside each
    // input's extent). An input that is null gets an empty tile.
    virtual void apply(const Tile& out, const std::vector<Tile>& inputs) const = 0;

private:
    std::vector<ImageRef> m_inputs;
};

// Bilinear sample of a tile at a point in pixel coordinates (pixel centres at +0.5); zero outside.
void sampleBilinear(const Tile& tile, double x, double y, float* rgba);

} // namespace mv
