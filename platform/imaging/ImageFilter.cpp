/*
 * Keeps a registry from filter name to default inputs and a builder. filterWithName copies one
 * entry into a new ImageFilter. Callers then change its inputs with setValue or setImage, and
 * outputImage runs the builder against the filter itself. Builders read inputs only through the
 * typed getters, which fall back on wrong or missing values, and return image nodes rather than
 * pixels. Colour filters are folded into a premultiplied MatrixImage where the maths allows it,
 * and into a ColorMatrixImage otherwise. A mutex guards every registry read and write.
 */
#include "platform/imaging/ImageFilter.h"

#include "platform/imaging/ImageNodesPrivate.h"
#include "platform/imaging/TransitionFiltersPrivate.h"

#include <QHash>
#include <QMutex>
#include <QTransform>
#include <cmath>

namespace mv {

// Counts are compared too, so a two-value point never equals a four-value vector whose last two
// values are zero.
bool FilterVector::operator==(const FilterVector& o) const
{
    return m_count == o.m_count && m_v[0] == o.m_v[0] && m_v[1] == o.m_v[1] && m_v[2] == o.m_v[2]
        && m_v[3] == o.m_v[3];
}

namespace {

// One registry entry: the inputs a new filter starts with, and the function that turns them into
// an image.
struct Kind {
    QVariantMap defaults;
    ImageFilter::Builder builder;
};

QVariant vec(double x, double y, double z, double w)
{
    return QVariant::fromValue(FilterVector(x, y, z, w));
}

// Rec. 709 luma weights.
constexpr float kLuma[3] = { 0.2125f, 0.7154f, 0.0721f };

// The matrix is 4×4 row-major: columns 0–2 mix colour, and column 3 is the row's offset. With the
// defaults (s=1, b=0, k=1), the diagonal is 1 and every offset is 0, which gives the identity.
ImageRef colorControls(const ImageFilter& f)
{
    const ImageRef in = f.imageValue(kCIInputImageKey);
    const float s = float(f.doubleValue(kCIInputSaturationKey, 1.0));
    const float b = float(f.doubleValue(kCIInputBrightnessKey, 0.0));
    const float k = float(f.doubleValue(kCIInputContrastKey, 1.0));
    // On straight colour: saturation (mix with luma), then brightness (offset), then contrast
    // about mid-grey. Each is linear in premultiplied terms, with the offsets scaled by alpha.
    MatrixImage::Matrix m {};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m[r * 4 + c] = k * ((r == c ? s : 0.f) + (1.f - s) * kLuma[c]);
        // Worked example: with k=1.5 and b=0.1, the offset is 0.15 + 0.5·(−0.5) = −0.1 on each
        // colour row.
        m[r * 4 + 3] = k * b + 0.5f * (1.f - k);
    }
    // Row 3 is zero apart from this entry, so alpha passes through unchanged and never picks up
    // colour.
    m[15] = 1.f;
    return MatrixImage::make(in, m);
}

ImageRef colorMatrix(const ImageFilter& f)
{
    const ImageRef in = f.imageValue(kCIInputImageKey);
    if (!in)
        return nullptr;
    const FilterVector rows[4]
        = { f.vectorValue(QStringLiteral("inputRVector")), f.vectorValue(QStringLiteral("inputGVector")),
              f.vectorValue(QStringLiteral("inputBVector")), f.vectorValue(QStringLiteral("inputAVector")) };
    const FilterVector bias = f.vectorValue(QStringLiteral("inputBiasVector"));
    // Output alpha then equals a·alpha_in. Premultiplied colour out is a·alpha·(R·c/alpha + bias)
    // = a·R·c + a·bias·alpha, so every entry is scaled by a.
    const bool alphaOnlyScales = rows[3].x() == 0 && rows[3].y() == 0 && rows[3].z() == 0 && bias.w() == 0;
    const bool colourIgnoresAlpha = rows[0].w() == 0 && rows[1].w() == 0 && rows[2].w() == 0;
    if (alphaOnlyScales && colourIgnoresAlpha) {
        // Linear in premultiplied terms: fuses with its neighbours and lets resampling pass.
        const float a = float(rows[3].w());
        MatrixImage::Matrix m {};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r * 4 + c] = a * float(rows[r].value(c));
            m[r * 4 + 3] = a * float(bias.value(r));
        }
        m[15] = a;
        return MatrixImage::make(in, m);
    }
    // The general case is a 4×5 row-major matrix on straight colour, with column 4 holding each
    // row's bias.
    std::array<float, 20> m {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m[r * 5 + c] = float(rows[r].value(c));
        m[r * 5 + 4] = float(bias.value(r));
    }
    return std::make_shared<ColorMatrixImage>(in, m);
}

// The static is built once, on first use, and always inside registryLock by the callers shown.
// Transition kinds are inserted last, so a transition that reuses a built-in name replaces that
// built-in.
QHash<QString, Kind>& registry()
{
    static QHash<QString, Kind> kinds = [] {
        QHash<QString, Kind> k;
        const QVariant none;
        k.insert(QStringLiteral("CICrop"),
            { { { kCIInputImageKey, none },
                  { QStringLiteral("inputRectangle"), QVariant::fromValue(FilterVector(infiniteRect())) } },
                [](const ImageFilter& f) -> ImageRef {
                    const ImageRef in = f.imageValue(kCIInputImageKey);
                    return in ? in->cropped(f.vectorValue(QStringLiteral("inputRectangle")).rect()) : nullptr;
                } });
        k.insert(QStringLiteral("CIColorMatrix"),
            { { { kCIInputImageKey, none }, { QStringLiteral("inputRVector"), vec(1, 0, 0, 0) },
                  { QStringLiteral("inputGVector"), vec(0, 1, 0, 0) },
                  { QStringLiteral("inputBVector"), vec(0, 0, 1, 0) },
                  { QStringLiteral("inputAVector"), vec(0, 0, 0, 1) },
                  { QStringLiteral("inputBiasVector"), vec(0, 0, 0, 0) } },
                colorMatrix });
        k.insert(QStringLiteral("CIAffineTransform"),
            { { { kCIInputImageKey, none }, { kCIInputTransformKey, QVariant::fromValue(QTransform()) } },
                [](const ImageFilter& f) -> ImageRef {
                    const ImageRef in = f.imageValue(kCIInputImageKey);
                    return in ? in->transformed(f.transformValue(kCIInputTransformKey)) : nullptr;
                } });
        // A value that is not a QColor reads as an invalid colour, and the builder then answers
        // null.
        k.insert(QStringLiteral("CIConstantColorGenerator"),
            { { { kCIInputColorKey, QVariant::fromValue(QColor(0, 0, 0, 255)) } },
                [](const ImageFilter& f) -> ImageRef {
                    const QColor c = f.colorValue(kCIInputColorKey);
                    return c.isValid() ? Image::withColor(c) : nullptr;
                } });
        k.insert(QStringLiteral("CISourceOverCompositing"),
            { { { kCIInputImageKey, none }, { kCIInputBackgroundImageKey, none } },
                [](const ImageFilter& f) -> ImageRef {
                    const ImageRef in = f.imageValue(kCIInputImageKey);
                    if (!in)
                        return nullptr;
                    return CompositeImage::make(
                        CompositeImage::Mode::SourceOver, in, f.imageValue(kCIInputBackgroundImageKey));
                } });
        k.insert(QStringLiteral("CISourceInCompositing"),
            { { { kCIInputImageKey, none }, { kCIInputBackgroundImageKey, none } },
                [](const ImageFilter& f) -> ImageRef {
                    // Unlike source-over, this builder hands both inputs, null or not, straight to
                    // CompositeImage::make.
                    return CompositeImage::make(CompositeImage::Mode::SourceIn,
                        f.imageValue(kCIInputImageKey), f.imageValue(kCIInputBackgroundImageKey));
                } });
        k.insert(QStringLiteral("CIGaussianBlur"),
            { { { kCIInputImageKey, none }, { kCIInputRadiusKey, 10.0 } },
                [](const ImageFilter& f) -> ImageRef {
                    // The radius is taken as the Gaussian's sigma.
                    return BlurImage::make(
                        f.imageValue(kCIInputImageKey), f.doubleValue(kCIInputRadiusKey, 10.0));
                } });
        k.insert(QStringLiteral("CIColorControls"),
            { { { kCIInputImageKey, none }, { kCIInputSaturationKey, 1.0 }, { kCIInputBrightnessKey, 0.0 },
                  { kCIInputContrastKey, 1.0 } },
                colorControls });
        k.insert(QStringLiteral("CILanczosScaleTransform"),
            { { { kCIInputImageKey, none }, { kCIInputScaleKey, 1.0 }, { kCIInputAspectRatioKey, 1.0 } },
                [](const ImageFilter& f) -> ImageRef {
                    const double s = f.doubleValue(kCIInputScaleKey, 1.0);
                    const double ar = f.doubleValue(kCIInputAspectRatioKey, 1.0);
                    // The horizontal factor is scale × aspect and the vertical factor is scale.
                    // For example, scale 0.5 with aspect 2 gives 1.0 across and 0.5 down.
                    return LanczosImage::make(f.imageValue(kCIInputImageKey), s * ar, s, 0, 0);
                } });
        // The kinds are moved out of the list that transitionFilterKinds returns, leaving their
        // defaults and builders in a moved-from state there.
        for (FilterKind& kind : transitionFilterKinds())
            k.insert(kind.name, { std::move(kind.defaults), std::move(kind.builder) });
        return k;
    }();
    return kinds;
}

QMutex& registryLock()
{
    static QMutex m;
    return m;
}

} // namespace

ImageFilter::ImageFilter(const QString& name, const QVariantMap& defaults, Builder builder)
    : m_name(name)
    , m_defaults(defaults)
    , m_values(defaults)
    , m_builder(std::move(builder))
{
}

std::shared_ptr<ImageFilter> ImageFilter::filterWithName(const QString& name)
{
    QMutexLocker lock(&registryLock());
    const auto it = registry().constFind(name);
    if (it == registry().constEnd())
        return nullptr;
    // The constructor copies the defaults and the builder. A later registerFilter under the same
    // name therefore leaves filters made earlier as they were.
    return std::make_shared<ImageFilter>(name, it->defaults, it->builder);
}

bool ImageFilter::registerFilter(const QString& name, const QVariantMap& defaults, Builder builder)
{
    // An empty std::function would make every output null, so it is refused before the lock is
    // taken.
    if (name.isEmpty() || !builder)
        return false;
    QMutexLocker lock(&registryLock());
    registry().insert(name, { defaults, std::move(builder) });
    return true;
}

QStringList ImageFilter::filterNames()
{
    QMutexLocker lock(&registryLock());
    // QHash order is arbitrary, so the names are sorted to give callers a stable list.
    QStringList names = registry().keys();
    names.sort();
    return names;
}

QStringList ImageFilter::inputKeys() const
{
    return m_defaults.keys();
}

void ImageFilter::setDefaults()
{
    m_values = m_defaults;
}

void ImageFilter::setValue(const QVariant& value, const QString& key)
{
    // Removing a key makes the typed getters fall back. vectorValue then returns the registered
    // default, while the other getters return their fallback or a null value.
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

void ImageFilter::setImage(const ImageRef& image, const QString& key)
{
    setValue(image ? QVariant::fromValue(image) : QVariant(), key);
}

QVariant ImageFilter::value(const QString& key) const
{
    // The output is rebuilt by the builder on every read; nothing is cached between calls.
    if (key == kCIOutputImageKey) {
        const ImageRef out = outputImage();
        return out ? QVariant::fromValue(out) : QVariant();
    }
    return m_values.value(key);
}

ImageRef ImageFilter::outputImage() const
{
    return m_builder ? m_builder(*this) : nullptr;
}

ImageRef ImageFilter::imageValue(const QString& key) const
{
    const QVariant v = m_values.value(key);
    // If the stored value holds no ImageRef, the image input counts as missing.
    return v.canConvert<ImageRef>() ? v.value<ImageRef>() : nullptr;
}

double ImageFilter::doubleValue(const QString& key, double fallback) const
{
    const QVariant v = m_values.value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    // A non-numeric value, such as the string "abc", or an infinite or NaN value, yields the
    // fallback.
    return ok && std::isfinite(d) ? d : fallback;
}

FilterVector ImageFilter::vectorValue(const QString& key) const
{
    const QVariant v = m_values.value(key);
    // Only an exact FilterVector, QRectF or QPointF is accepted. A point gives count 2 with z and
    // w at 0, so its rect() has zero size. Anything else falls back to the key's default, or to a
    // zero vector with count 0 if there is none.
    if (v.canConvert<FilterVector>() && v.metaType() == QMetaType::fromType<FilterVector>())
        return v.value<FilterVector>();
    if (v.metaType() == QMetaType::fromType<QRectF>())
        return FilterVector(v.toRectF());
    if (v.metaType() == QMetaType::fromType<QPointF>())
        return FilterVector(v.toPointF());
    return m_defaults.value(key).value<FilterVector>();
}

QTransform ImageFilter::transformValue(const QString& key) const
{
    const QVariant v = m_values.value(key);
    // Any other type, including a missing value, reads as the identity transform.
    return v.metaType() == QMetaType::fromType<QTransform>() ? v.value<QTransform>() : QTransform();
}

QColor ImageFilter::colorValue(const QString& key) const
{
    const QVariant v = m_values.value(key);
    // The exact type is required, so colours stored as strings or other types read as an invalid
    // QColor.
    return v.metaType() == QMetaType::fromType<QColor>() ? v.value<QColor>() : QColor();
}

} // namespace mv
