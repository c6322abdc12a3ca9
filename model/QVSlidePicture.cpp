// The slide's picture values at a timeline time: the values of the image attribute or of the last
// finished motion, blended toward the running motion by its paced progress. They only read, so
// the composing thread calls them while the main thread edits.

#include "model/QVAnnotationAttribute.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVTextAttribute.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "model/QVTransitionBase.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageContext.h"
#include "platform/imaging/ImageFilter.h"

namespace {
// These defaults stand in for any side whose color controls are off when brightness, contrast and
// saturation are blended.
constexpr double kDefaultBrightness = 0;
constexpr double kDefaultContrast = 1;
constexpr double kDefaultSaturation = 1;

double blend(double start, double end, double percent)
{
    // A linear blend. For example, a start of 10, an end of 30 and a percent of 0.25 give 15.
    return start + (end - start) * percent;
}

QRectF blendRect(const QRectF& a, const QRectF& b, double p)
{
    return { blend(a.x(), b.x(), p), blend(a.y(), b.y(), p), blend(a.width(), b.width(), p),
        blend(a.height(), b.height(), p) };
}

QColor blendColor(const QColor& a, const QColor& b, double p)
{
    // Each RGBA channel is blended on its own as floating-point values.
    return QColor::fromRgbF(float(blend(a.redF(), b.redF(), p)), float(blend(a.greenF(), b.greenF(), p)),
        float(blend(a.blueF(), b.blueF(), p)), float(blend(a.alphaF(), b.alphaF(), p)));
}

bool isEmptyRect(const QRectF& rect)
{
    // This is written with negation so that a NaN width or height also counts as empty.
    return !(rect.width() > 0) || !(rect.height() > 0);
}
} // namespace

namespace {
// The values in force at t: the attribute before, the running motion and its progress.
struct InForce {
    std::shared_ptr<QVImageAttribute> before;
    std::shared_ptr<QVSlideMotion> motion;
    // This stays 0 when no motion runs at t.
    double progress = 0;
};
} // namespace

std::shared_ptr<QVImageAttribute> QVSlide::imageAttributeBeforeTimestamp(int64_t t) const
{
    // The last motion finished before t wins over the slide's own image attribute.
    if (auto motion = motionBeforeTimestamp(t))
        return motion;
    return imageAttributes();
}

static bool inForceAt(const QVSlide& slide, int64_t t, InForce& out)
{
    // Nothing is in force for a slide without video, or for a t outside its span. Both ends of the
    // span are included.
    if (!slide.videoIsExist())
        return false;
    // The sum is taken in the wide type, so a large start plus duration can't overflow.
    const qvtime::Wide end = qvtime::Wide(slide.timestamp()) + slide.duration();
    if (t < slide.timestamp() || t > end)
        return false;
    out.before = slide.imageAttributeBeforeTimestamp(t);
    if (!out.before)
        return false;
    out.motion = slide.motionAtTimestamp(t);
    // Progress is the motion's paced value, so the blends follow the motion's pacing curve.
    if (out.motion)
        out.progress = out.motion->percentWithTimestamp(t);
    return true;
}

QRectF QVSlide::positionOfSourceAtTimestamp(int64_t t) const
{
    InForce f;
    // An empty rectangle means there is no picture at t.
    if (!inForceAt(*this, t, f))
        return {};
    if (!f.motion)
        return f.before->frame();
    // The blend alone: frames are canvas coordinates whose pixel centres already sit at the half,
    // where the engine samples. Half a pixel more on each side would set a moving picture right of
    // and above its rectangles, step it at the motion's ends and move a frame set on the preview.
    return blendRect(f.before->frame(), f.motion->frame(), f.progress);
}

QRectF QVSlide::boundsOfSourceAtTimestamp(int64_t t) const
{
    InForce f;
    if (!inForceAt(*this, t, f))
        return {};
    if (!f.motion)
        return f.before->srcRect();
    return blendRect(f.before->srcRect(), f.motion->srcRect(), f.progress);
}

double QVSlide::opacityOfSourceAtTimestamp(int64_t t) const
{
    InForce f;
    // When nothing is in force, the opacity is 1 and the rotation below is 0.
    if (!inForceAt(*this, t, f))
        return 1;
    if (!f.motion)
        return f.before->opacity();
    return blend(f.before->opacity(), f.motion->opacity(), f.progress);
}

double QVSlide::rotateDegressOfSourceAtTimestamp(int64_t t) const
{
    InForce f;
    if (!inForceAt(*this, t, f))
        return 0;
    if (!f.motion)
        return f.before->rotateDegree();
    return blend(f.before->rotateDegree(), f.motion->rotateDegree(), f.progress);
}

std::optional<mv::Shadow> QVSlide::shadowOfSourceAtTimestamp(int64_t t) const
{
    InForce f;
    if (!inForceAt(*this, t, f))
        return std::nullopt;
    // With no motion, the attribute's own shadow is returned as it stands.
    if (!f.motion)
        return f.before->shadow();
    // A side with its shadow off counts as blur 0 and offset 0. The shadow then grows from or
    // shrinks to nothing as the motion runs.
    const bool beforeOn = f.before->shadowValidate();
    const bool motionOn = f.motion->shadowValidate();
    if (!beforeOn && !motionOn)
        return std::nullopt;
    const QColor beforeColor = beforeOn ? f.before->shadowColor() : QColor();
    const QColor motionColor = motionOn ? f.motion->shadowColor() : QColor();
    QColor color;
    // An invalid or disabled colour takes the other side's colour unblended. Both colours are
    // blended only when both are valid.
    if (!beforeColor.isValid())
        color = motionColor;
    else if (motionColor.isValid())
        color = blendColor(beforeColor, motionColor, f.progress);
    else
        color = beforeColor;
    mv::Shadow shadow;
    shadow.shadowBlurRadius
        = blend(beforeOn ? f.before->blurRadius() : 0, motionOn ? f.motion->blurRadius() : 0, f.progress);
    shadow.shadowColor = color;
    shadow.shadowOffset = QSizeF(
        blend(beforeOn ? f.before->shadowOffsetX() : 0, motionOn ? f.motion->shadowOffsetX() : 0, f.progress),
        blend(
            beforeOn ? f.before->shadowOffsetY() : 0, motionOn ? f.motion->shadowOffsetY() : 0, f.progress));
    return shadow;
}

mv::ImageRef QVSlide::imageOfSourceAtTimestamp(int64_t t) const
{
    // The time check is the same as in inForceAt, so there is no image where there are no values.
    if (!videoIsExist() || t < timestamp() || qvtime::Wide(t) > qvtime::Wide(timestamp()) + duration())
        return nullptr;
    if (!resourceID().isEmpty()) {
        bool movie = false;
        const auto source = resourceSource(&movie);
        if (!source)
            return nullptr;
        // Movies map t to their source time. Still resources always ask for source time 0.
        return source->imageAtSourceTimestamp(movie ? timestampToSourceTimestamp(t) : 0);
    }
    // A slide without a resource falls back to text, then to annotations. A slide with none of
    // these logs an error and gives null.
    if (const auto t2 = text())
        return t2->image();
    if (const auto shape = annotations())
        return shape->image();
    mv::logError(QStringLiteral("Error slide type."));
    return nullptr;
}

mv::ImageRef QVSlide::compositeImageAtTimestamp(int64_t t) const
{
    mv::ImageRef image = imageOfSourceAtTimestamp(t);
    if (!image)
        return nullptr;
    InForce f;
    // This is called again to get the before and motion values that the color-control step needs.
    if (!inForceAt(*this, t, f))
        return nullptr;
    const QRectF src = boundsOfSourceAtTimestamp(t);
    const QRectF dst = positionOfSourceAtTimestamp(t);
    if (isEmptyRect(src) || isEmptyRect(dst))
        return nullptr;
    // The steps run in this order: crop to the blended source rectangle, apply color controls,
    // transform to position and rotation, then add the shadow.
    image = QVTransitionBase::cropImage(image, src);

    const bool beforeControls = f.before->useColorControls();
    const bool motionControls = f.motion && f.motion->useColorControls();
    if (beforeControls || motionControls) {
        // A side without controls uses the default. For example, a brightness of 0.2 before a
        // motion without controls, at progress 0.5, gives 0.1.
        auto value = [&](double (QVImageAttribute::*get)() const, double fallback) {
            const double a = beforeControls ? (f.before.get()->*get)() : fallback;
            if (!f.motion)
                return a;
            const double b = motionControls ? (f.motion.get()->*get)() : fallback;
            return blend(a, b, f.progress);
        };
        // If the filter isn't found, or gives no output, the image goes on unfiltered.
        if (auto filter = mv::ImageFilter::filterWithName(QStringLiteral("CIColorControls"))) {
            filter->setImage(image);
            filter->setValue(
                value(&QVImageAttribute::brightness, kDefaultBrightness), mv::kCIInputBrightnessKey);
            filter->setValue(value(&QVImageAttribute::contrast, kDefaultContrast), mv::kCIInputContrastKey);
            filter->setValue(
                value(&QVImageAttribute::saturation, kDefaultSaturation), mv::kCIInputSaturationKey);
            if (auto out = filter->outputImage())
                image = out;
        }
    }
    image = QVTransitionBase::transformImage(image, src, dst, rotateDegressOfSourceAtTimestamp(t));
    if (const auto shadow = shadowOfSourceAtTimestamp(t)) {
        auto shadowImage = QVTransitionBase::shadowImage(image, shadow, dst);
        shadowImage = QVTransitionBase::transformImage(shadowImage, dst, dst, 0);
        // If the shadow fails, the image is returned without it.
        if (shadowImage)
            return QVTransitionBase::sourceOverImage(image, shadowImage);
    }
    return image;
}

void QVSlide::drawFrameAtTimestamp(int64_t t, double alpha, mv::ImageContext& context) const
{
    const auto image = compositeImageAtTimestamp(t);
    if (!image)
        return;
    // The paced opacity is multiplied by the caller's alpha. For example, 0.5 and 0.8 draw at 0.4.
    const auto blended = QVTransitionBase::blendImage(image, opacityOfSourceAtTimestamp(t) * alpha);
    if (blended)
        context.drawImage(blended, blended->extent(), blended->extent());
}
