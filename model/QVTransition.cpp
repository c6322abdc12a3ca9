/*
 * Maps stored effect names to the transition classes that draw them, and gives the base transition
 * its defaults and drawing helpers. transitionWithName() looks a name up in the kEffects table and
 * builds that class. For a null or unknown name it falls back to a plain QVTransition, whose name
 * is "None". Subclasses follow one helper path: frameAtTimestamp() asks the weakly held data
 * source for both images and their alphas, blendedFrameAtTimestamp() applies those alphas, and
 * filteredImageAtTimestamp() passes the pair through a named image filter at the transition's
 * progress. The shading image is read once per process and shared by every transition.
 */
#include "model/QVTransition.h"

#include "model/QVTransitionAccordionFold.h"
#include "model/QVTransitionBarsSwipe.h"
#include "model/QVTransitionBase.h"
#include "model/QVTransitionCopyMachine.h"
#include "model/QVTransitionDisintegrateWithMask.h"
#include "model/QVTransitionDissolve.h"
#include "model/QVTransitionFade.h"
#include "model/QVTransitionFlash.h"
#include "model/QVTransitionMod.h"
#include "model/QVTransitionMoveIn.h"
#include "model/QVTransitionPageCurl.h"
#include "model/QVTransitionPageCurlWithShadow.h"
#include "model/QVTransitionPush.h"
#include "model/QVTransitionReveal.h"
#include "model/QVTransitionRipple.h"
#include "model/QVTransitionSwipe.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ImageContext.h"
#include "platform/imaging/ImageFilter.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTransform>
#include <cmath>

using mv::ImageRef;

namespace {

using Maker = std::shared_ptr<QVTransition> (*)();

// One instantiation per effect class, so the table can hold plain function pointers.
template <class T> std::shared_ptr<QVTransition> make()
{
    return std::make_shared<T>();
}

struct Entry {
    const char* name;
    Maker maker;
};

// Menu order. Documents store an effect by this exact name, so neither the order nor the
// spelling may change.
constexpr Entry kEffects[] = {
    { "Fade", &make<QVTransitionFade> },
    { "Push(Left)", &make<QVTransitionPush> },
    { "Push(Right)", &make<QVTransitionPushRight> },
    { "Push(Top)", &make<QVTransitionPushTop> },
    { "Push(Bottom)", &make<QVTransitionPushBottom> },
    { "Move In(Left)", &make<QVTransitionMoveIn> },
    { "Move In(Right)", &make<QVTransitionMoveInRight> },
    { "Move In(Top)", &make<QVTransitionMoveInTop> },
    { "Move In(Bottom)", &make<QVTransitionMoveInBottom> },
    { "Reveal(Left)", &make<QVTransitionReveal> },
    { "Reveal(Right)", &make<QVTransitionRevealRight> },
    { "Reveal(Top)", &make<QVTransitionRevealTop> },
    { "Reveal(Bottom)", &make<QVTransitionRevealBottom> },
    { "Accordion Fold", &make<QVTransitionAccordionFold> },
    { "Bars Swipe(Left)", &make<QVTransitionBarsSwipe> },
    { "Bars Swipe(Right)", &make<QVTransitionBarsSwipeRight> },
    { "Bars Swipe(Top)", &make<QVTransitionBarsSwipeTop> },
    { "Bars Swipe(Bottom)", &make<QVTransitionBarsSwipeBottom> },
    { "Copy Machine(Left)", &make<QVTransitionCopyMachine> },
    { "Copy Machine(Right)", &make<QVTransitionCopyMachineRight> },
    { "Copy Machine(Top)", &make<QVTransitionCopyMachineTop> },
    { "Copy Machine(Bottom)", &make<QVTransitionCopyMachineBottom> },
    { "Mod", &make<QVTransitionMod> },
    { "Flash", &make<QVTransitionFlash> },
    { "Dissolve", &make<QVTransitionDissolve> },
    { "Page Curl(Left)", &make<QVTransitionPageCurl> },
    { "Page Curl(Right)", &make<QVTransitionPageCurlRight> },
    { "Page Curl(Top)", &make<QVTransitionPageCurlTop> },
    { "Page Curl(Bottom)", &make<QVTransitionPageCurlBottom> },
    { "Page Curl With Shadow(Left)", &make<QVTransitionPageCurlWithShadow> },
    { "Page Curl With Shadow(Right)", &make<QVTransitionPageCurlWithShadowRight> },
    { "Page Curl With Shadow(Top)", &make<QVTransitionPageCurlWithShadowTop> },
    { "Page Curl With Shadow(Bottom)", &make<QVTransitionPageCurlWithShadowBottom> },
    { "Ripple", &make<QVTransitionRipple> },
    { "Swipe(Left)", &make<QVTransitionSwipe> },
    { "Swipe(Right)", &make<QVTransitionSwipeRight> },
    { "Swipe(Top)", &make<QVTransitionSwipeTop> },
    { "Swipe(Bottom)", &make<QVTransitionSwipeBottom> },
    { "Disintegrate With Mask", &make<QVTransitionDisintegrateWithMask> },
};

// Application images live in the resource tree under /images, named without a file type.
QString namedImagePath(const QString& name)
{
    // A .png is preferred over a .tiff of the same name; if neither exists, the path is empty, and
    // face() turns that into a null image.
    for (const char* type : { ".png", ".tiff" }) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(type);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// Null, with the reader's error logged, when the image cannot be read; shadingImage() keeps that
// result, a null included, for the rest of the process.
ImageRef readShadingResource()
{
    // The program that draws the menu faces at build time serves the shading image it has just
    // drawn through the "images" search path; everyone else reads the compiled-in resource.
    const QString path = QDir::searchPaths(QStringLiteral("images")).isEmpty()
        ? QStringLiteral(":/images/shadingImage.tiff")
        : QStringLiteral("images:shadingImage.tiff");
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        mv::logWarning(QStringLiteral("Failed to read the shading image: ") + reader.errorString());
        return nullptr;
    }
    return mv::Image::withQImage(image);
}

} // namespace

// Matching is exact and case-sensitive against the table; a null or unknown name still yields the
// base transition rather than null.
std::shared_ptr<QVTransition> QVTransition::transitionWithName(const QString& name)
{
    if (!name.isNull()) {
        for (const Entry& entry : kEffects) {
            if (name == QLatin1String(entry.name))
                return entry.maker ? entry.maker() : std::make_shared<QVTransition>();
        }
    }
    return std::make_shared<QVTransition>();
}

// Names come out in table order, which is the menu order.
QStringList QVTransition::supportTransitions()
{
    QStringList names;
    names.reserve(std::size(kEffects));
    for (const Entry& entry : kEffects)
        names.append(QLatin1String(entry.name));
    return names;
}

ImageRef QVTransition::shadingImage()
{
    // A function-local static is initialised once, even with concurrent first callers; a failed
    // read is not retried.
    static const ImageRef image = readShadingResource();
    return image;
}

ImageRef QVTransition::maskImage()
{
    static const ImageRef image = readShadingResource();
    return image;
}

// Linear interpolation with the fraction clamped to [0, 1]. Worked: 10 to 20 at 0.25 gives 12.5;
// at 1.5 it gives 20, and at -1 it gives 10.
double QVTransition::fromValue(double a, double b, double percent)
{
    if (percent <= 0)
        return a;
    if (percent >= 1)
        return b;
    return a + (b - a) * percent;
}

QString QVTransition::name() const
{
    return QStringLiteral("None");
}

// Looks up the application image named after name(), so each subclass's face comes from its own
// name.
QImage QVTransition::face() const
{
    const QString path = namedImagePath(name());
    return path.isEmpty() ? QImage() : QImage(path);
}

// The base class draws nothing; a null image makes drawFrameAtTimestamp() draw nothing too.
ImageRef QVTransition::compositeImageAtTimestamp(int64_t) const
{
    return nullptr;
}

void QVTransition::drawFrameAtTimestamp(int64_t timestamp, mv::ImageContext& context) const
{
    const ImageRef image = compositeImageAtTimestamp(timestamp);
    // The image is drawn at its own extent, unscaled.
    if (image)
        context.drawImage(image, image->extent(), image->extent());
}

std::shared_ptr<QVTransitionDataSource> QVTransition::dataSource() const
{
    // The source is held weakly, so promoting it gives null once its owner has released it; the
    // lock keeps setDataSource() from racing a reader.
    std::lock_guard lock(m_dataSourceLock);
    return m_dataSource.lock();
}

void QVTransition::setDataSource(const std::weak_ptr<QVTransitionDataSource>& dataSource)
{
    std::lock_guard lock(m_dataSourceLock);
    m_dataSource = dataSource;
}

QVTransition::Frame QVTransition::frameAtTimestamp(int64_t timestamp) const
{
    Frame frame;
    // Without a source, the frame keeps its default-initialised images and alphas.
    if (const auto source = dataSource()) {
        frame.input = source->inputImageAtTimestamp(timestamp);
        frame.output = source->outputImageAtTimestamp(timestamp);
        frame.inputAlpha = source->alphaOfInputImageAtTimestamp(timestamp);
        frame.outputAlpha = source->alphaOfOutputImageAtTimestamp(timestamp);
    }
    return frame;
}

QVTransition::Frame QVTransition::blendedFrameAtTimestamp(int64_t timestamp, bool blendInput) const
{
    Frame frame = frameAtTimestamp(timestamp);
    if (blendInput)
        frame.input = QVTransitionBase::blendImage(frame.input, frame.inputAlpha);
    frame.output = QVTransitionBase::blendImage(frame.output, frame.outputAlpha);
    return frame;
}

double QVTransition::progressAtTimestamp(int64_t timestamp) const
{
    // Progress is the timestamp over the duration. Worked: 250 into a 1000-long transition is
    // 0.25; a zero or negative duration counts as finished, 1.
    const int64_t d = duration();
    return d > 0 ? double(timestamp) / double(d) : 1.0;
}

ImageRef QVTransition::filteredImageAtTimestamp(
    int64_t timestamp, const QString& filterName, const FilterInputs& inputs) const
{
    const Frame frame = blendedFrameAtTimestamp(timestamp);
    // With either image missing there is nothing to filter, and the output image, possibly null,
    // is shown as it is.
    if (!frame.output || !frame.input)
        return frame.output;
    const QRectF extent = frame.input->extent();
    const auto filter = mv::ImageFilter::filterWithName(filterName);
    // An unknown filter name gives null, not the unfiltered output.
    if (!filter)
        return nullptr;
    filter->setDefaults();
    filter->setImage(frame.input, mv::kCIInputImageKey);
    filter->setImage(frame.output, mv::kCIInputTargetImageKey);
    // Caller inputs are set after the defaults and images, so they may replace either; the time is
    // set last, so it always reflects progress.
    if (inputs)
        inputs(*filter, frame, extent);
    filter->setValue(float(progressAtTimestamp(timestamp)), mv::kCIInputTimeKey);
    return filter->outputImage();
}

ImageRef QVTransition::translateImage(const ImageRef& image, double dx, double dy)
{
    // A null image or a non-finite offset returns the image unchanged, without building a
    // transform.
    if (!image || !std::isfinite(dx) || !std::isfinite(dy))
        return image;
    auto affine = mv::ImageFilter::filterWithName(QStringLiteral("CIAffineTransform"));
    affine->setValue(QVariant::fromValue(image), mv::kCIInputImageKey);
    affine->setValue(QVariant::fromValue(QTransform::fromTranslate(dx, dy)), mv::kCIInputTransformKey);
    return affine->outputImage();
}
