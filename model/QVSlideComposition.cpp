// The rest of a slide's picture: colour controls in force at a time, drawing, and the direct
// manipulation of the frame and rotation on the preview picture.

#include "model/QVBaseFunction.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVSlidePositionContext.h"
#include "model/QVTransitionBase.h"
#include "platform/imaging/ImageFilter.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Neutral values that leave a picture unchanged, used wherever colour controls are off or not in
// force.
constexpr double kDefaultBrightness = 0;
constexpr double kDefaultContrast = 1;
constexpr double kDefaultSaturation = 1;

// Below this progress a drag edits the attribute in force before the motion: solving the
// motion's end for a tiny progress would throw it to enormous values.
constexpr double kMinEditableProgress = 0.05;

// Linear blend: percent 0 gives start, 1 gives end.
double valueInsert(double start, double end, double percent)
{
    return start + (end - start) * percent;
}

// The end value that makes the blend at the progress equal the wanted value.
double endValueWithStart(double start, double insert, double percent)
{
    // Near-zero progress would divide by almost zero, so the wanted value itself is taken as the
    // end. Example: start 10, wanted 20, percent 0.5 gives end 30, and blending 10 to 30 at 0.5
    // gives 20.
    if (std::fabs(percent) < QVBaseFunction::expression())
        return insert;
    return (insert - start) / percent + start;
}

// The image attribute before a time, the motion spanning that time (null when none) and its
// progress, which stays 0 without a motion.
struct InForce {
    std::shared_ptr<QVImageAttribute> before;
    std::shared_ptr<QVSlideMotion> motion;
    double progress = 0;
};

// The values in force at t inside [start, end] (or [start, end) when `endIncluded` is false).
bool inForce(const QVSlide& slide, int64_t t, bool endIncluded, InForce& out)
{
    if (!slide.videoIsExist())
        return false;
    const int64_t start = slide.timestamp();
    // A negative duration counts as 0, and the end saturates at INT64_MAX instead of overflowing.
    const int64_t length = std::max<int64_t>(0, slide.duration());
    const int64_t end = length > INT64_MAX - start ? INT64_MAX : start + length;
    if (t < start || (endIncluded ? t > end : t >= end))
        return false;
    out.before = slide.imageAttributeBeforeTimestamp(t);
    // With no attribute before t nothing is in force, and callers fall back to their defaults.
    if (!out.before)
        return false;
    out.motion = slide.motionAtTimestamp(t);
    if (out.motion)
        out.progress = out.motion->percentWithTimestamp(t);
    return true;
}

// Blends the before value into the motion's value at the progress; a side with colour controls off
// contributes the fallback. Example brightness: before 0.2 (on), motion off, progress 0.5 gives a
// blend of 0.2 to 0, i.e. 0.1.
double colorValue(const QVSlide& slide, int64_t t, double (QVImageAttribute::*get)() const, double fallback)
{
    InForce f;
    if (!inForce(slide, t, true, f))
        return fallback;
    const bool beforeOn = f.before->useColorControls();
    const double a = beforeOn ? (f.before.get()->*get)() : fallback;
    if (!f.motion)
        return a;
    const bool motionOn = f.motion->useColorControls();
    // With both sides off, the fallback is returned exactly rather than blended.
    if (!beforeOn && !motionOn)
        return fallback;
    const double b = motionOn ? (f.motion.get()->*get)() : fallback;
    return valueInsert(a, b, f.progress);
}
} // namespace

double QVSlide::brightnessOfSourceAtTimestamp(int64_t t) const
{
    return colorValue(*this, t, &QVImageAttribute::brightness, kDefaultBrightness);
}

double QVSlide::contrastOfSourceAtTimestamp(int64_t t) const
{
    return colorValue(*this, t, &QVImageAttribute::contrast, kDefaultContrast);
}

double QVSlide::saturationOfSourceAtTimestamp(int64_t t) const
{
    return colorValue(*this, t, &QVImageAttribute::saturation, kDefaultSaturation);
}

bool QVSlide::colorControlsValidateWithTimestamp(int64_t t) const
{
    InForce f;
    if (!inForce(*this, t, true, f))
        return false;
    // Colour controls count when either the attribute before or the spanning motion turns them on.
    return f.before->useColorControls() || (f.motion && f.motion->useColorControls());
}

mv::ImageRef QVSlide::colorControlImage(const mv::ImageRef& image, int64_t t) const
{
    InForce f;
    // The input image is returned untouched when it is null, nothing is in force at t, the filter
    // is missing, or the filter yields no output.
    if (!image || !inForce(*this, t, true, f))
        return image;
    auto filter = mv::ImageFilter::filterWithName(QStringLiteral("CIColorControls"));
    if (!filter)
        return image;
    filter->setImage(image);
    filter->setValue(brightnessOfSourceAtTimestamp(t), mv::kCIInputBrightnessKey);
    filter->setValue(contrastOfSourceAtTimestamp(t), mv::kCIInputContrastKey);
    filter->setValue(saturationOfSourceAtTimestamp(t), mv::kCIInputSaturationKey);
    const auto out = filter->outputImage();
    return out ? out : image;
}

// Uses a half-open span, so a drag exactly at the slide's end is ignored. The motion is edited
// only from a tenth of a second into it and at progress of at least kMinEditableProgress. Each
// rectangle part is solved so that the blended frame at t equals the dragged one. Example: start x
// 0, drag to x 50 at progress 0.25 gives a motion end x of 200.
void QVSlide::setPositionOfSource(
    const QRectF& frame, int64_t t, std::shared_ptr<QVSlidePositionContext>* context)
{
    InForce f;
    if (!inForce(*this, t, false, f))
        return;
    std::shared_ptr<QVSlidePositionContext> record;
    const bool editMotion = f.motion && t - f.motion->timestamp() >= QVBaseFunction::unitsPerSecond() / 10
        && f.progress >= kMinEditableProgress;
    if (editMotion) {
        const QRectF start = f.before->frame();
        const double p = f.progress;
        const QRectF solved(endValueWithStart(start.x(), frame.x(), p),
            endValueWithStart(start.y(), frame.y(), p), endValueWithStart(start.width(), frame.width(), p),
            endValueWithStart(start.height(), frame.height(), p));
        // The record holds old and new frame and rotation for undo; the rotation is recorded
        // unchanged on both sides.
        record = QVSlidePositionContext::initWithTarget(f.motion);
        record->setRotateOld(f.motion->rotateDegree());
        record->setRotateNew(f.motion->rotateDegree());
        record->setPosOld(f.motion->frame());
        record->setPosNew(solved);
        f.motion->setFrame(solved);
    } else {
        record = QVSlidePositionContext::initWithTarget(f.before);
        record->setRotateOld(f.before->rotateDegree());
        record->setRotateNew(f.before->rotateDegree());
        record->setPosOld(f.before->frame());
        record->setPosNew(frame);
        f.before->setFrame(frame);
    }
    if (context)
        *context = record;
}

// Unlike setPositionOfSource, only the progress threshold decides whether the motion's end
// rotation is solved; the tenth-of-a-second rule does not apply.
void QVSlide::setRotateDegressOfSource(
    double degrees, int64_t t, std::shared_ptr<QVSlidePositionContext>* context)
{
    InForce f;
    if (!inForce(*this, t, false, f))
        return;
    std::shared_ptr<QVSlidePositionContext> record;
    if (f.motion && f.progress >= kMinEditableProgress) {
        const double solved = endValueWithStart(f.before->rotateDegree(), degrees, f.progress);
        record = QVSlidePositionContext::initWithTarget(f.motion);
        record->setRotateOld(f.motion->rotateDegree());
        record->setRotateNew(solved);
        record->setPosOld(f.motion->frame());
        record->setPosNew(f.motion->frame());
        f.motion->setRotateDegree(solved);
    } else {
        record = QVSlidePositionContext::initWithTarget(f.before);
        record->setRotateOld(f.before->rotateDegree());
        record->setRotateNew(degrees);
        record->setPosOld(f.before->frame());
        record->setPosNew(f.before->frame());
        f.before->setRotateDegree(degrees);
    }
    if (context)
        *context = record;
}

// The target is whichever object the edit changed, motion or attribute; both its frame and
// rotation are written, one of them to the value it already had.
void QVSlide::redoPositionWithContext(const std::shared_ptr<QVSlidePositionContext>& context)
{
    if (!context || !context->target())
        return;
    context->target()->setFrame(context->posNew());
    context->target()->setRotateDegree(context->rotateNew());
}

// Mirror of redoPositionWithContext using the old values.
void QVSlide::undoPositionWithContext(const std::shared_ptr<QVSlidePositionContext>& context)
{
    if (!context || !context->target())
        return;
    context->target()->setFrame(context->posOld());
    context->target()->setRotateDegree(context->rotateOld());
}

QImage QVSlide::cropImage(const QImage& image) const
{
    const auto attributes = imageAttributes();
    // Returns the input unchanged when nothing is cropped, the image is null, or the crop rounds
    // to an empty size.
    if (!attributes || !attributes->isCroped() || image.isNull())
        return image;
    const QRectF crop = attributes->srcRect();
    const QSize size(int(std::lround(crop.width())), int(std::lround(crop.height())));
    if (size.width() <= 0 || size.height() <= 0)
        return image;
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    // Source mode copies pixels, transparency included, instead of blending them over the cleared
    // canvas.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The crop rectangle is y up from the picture's lower edge; the bitmap's rows run down.
    const QRectF from(crop.x(), image.height() - crop.y() - crop.height(), crop.width(), crop.height());
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), image, from);
    painter.end();
    return out;
}

// A shadow plate: the shadow colour generated, cropped to size and blurred by the radius. Null
// when there is no shadow, its colour is invalid, or any of the three filters is missing.
mv::ImageRef QVSlide::createImage(const QSizeF& size, const std::optional<mv::Shadow>& shadow)
{
    if (!shadow || !shadow->shadowColor.isValid())
        return nullptr;
    auto generator = mv::ImageFilter::filterWithName(QStringLiteral("CIConstantColorGenerator"));
    auto crop = mv::ImageFilter::filterWithName(QStringLiteral("CICrop"));
    auto blur = mv::ImageFilter::filterWithName(QStringLiteral("CIGaussianBlur"));
    if (!generator || !crop || !blur)
        return nullptr;
    generator->setValue(QVariant::fromValue(shadow->shadowColor), mv::kCIInputColorKey);
    crop->setImage(generator->outputImage());
    crop->setValue(QVariant::fromValue(mv::FilterVector(QRectF(0, 0, size.width(), size.height()))),
        QStringLiteral("inputRectangle"));
    blur->setImage(crop->outputImage());
    blur->setValue(double(float(shadow->shadowBlurRadius)), mv::kCIInputRadiusKey);
    return blur->outputImage();
}
