// The picture of a track and of the whole project at one instant. Only readers that change
// nothing are used here, so the composing thread may run while the main thread edits.

#include "model/QVBaseFunction.h"
#include "model/QVProject.h"
#include "model/QVSlide.h"
#include "model/QVSlideTransition.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "model/QVTrack.h"
#include "model/QVTransitionBase.h"
#include "platform/imaging/ImageContext.h"

#include <algorithm>
#include <cmath>

namespace {
// True only for t in the half-open span that starts at the transition's start and lasts its
// duration. A null transition, or a duration of zero or less, never matches. With start 100 and
// duration 30, t 100 and t 129 match and t 130 does not.
bool spanContains(const std::shared_ptr<QVSlideTransition>& transition, int64_t t)
{
    if (!transition)
        return false;
    const int64_t start = transition->timestamps();
    const int64_t length = transition->duration();
    return start <= t && length > 0 && qvtime::subtract(t, start) < length;
}
} // namespace

// --- Track -----------------------------------------------------------------------------------

mv::ImageRef QVTrack::compositeImageAtTimestamp(int64_t t) const
{
    const auto slide = slideWithTimestamp(t);
    if (!slide)
        return nullptr;
    // The in-transition is tried first, so where both spans cover t the incoming one supplies the
    // whole picture. The slide's own opacity is then not applied on top of it.
    if (const auto in = slide->currentInTransition(); spanContains(in, t))
        return in->compositeImageAtTimestamp(t);
    if (const auto out = slide->currentOutTransition(); spanContains(out, t))
        return out->compositeImageAtTimestamp(t);
    const auto picture = slide->compositeImageAtTimestamp(t);
    if (!picture)
        return nullptr;
    const double opacity = slide->opacityOfSourceAtTimestamp(t);
    // Blending happens only when the opacity differs from 1 by more than
    // QVBaseFunction::expression(). An opacity of 0.5 goes through blendImage; a value of 1
    // returns the slide's picture unchanged.
    if (std::fabs(opacity - 1) > QVBaseFunction::expression())
        return QVTransitionBase::blendImage(picture, opacity);
    return picture;
}

void QVTrack::drawFrameAtTimestamp(int64_t t, mv::ImageContext& context) const
{
    if (const auto image = compositeImageAtTimestamp(t))
        context.drawImage(image, image->extent(), image->extent());
}

QRectF QVTrack::positionOfSourceAtTimestamp(int64_t t, const QSizeF&) const
{
    // Here and in the readers below, a current transition overrides the slide. With neither, the
    // neutral value is answered: an empty rectangle, no shadow, opacity 1 or rotation 0.
    if (const auto transition = currentSlideTransitionWithTimestamp(t))
        return transition->positionOfSourceAtTimestamp(t);
    if (const auto slide = slideWithTimestamp(t))
        return slide->positionOfSourceAtTimestamp(t);
    return {};
}

std::optional<mv::Shadow> QVTrack::shadowOfSourceAtTimestamp(int64_t t) const
{
    if (const auto transition = currentSlideTransitionWithTimestamp(t))
        return transition->shadowOfSourceAtTimestamp(t);
    if (const auto slide = slideWithTimestamp(t))
        return slide->shadowOfSourceAtTimestamp(t);
    return std::nullopt;
}

double QVTrack::opacityOfSourceAtTimestamp(int64_t t) const
{
    if (const auto transition = currentSlideTransitionWithTimestamp(t))
        return transition->opacityOfSourceAtTimestamp(t);
    if (const auto slide = slideWithTimestamp(t))
        return slide->opacityOfSourceAtTimestamp(t);
    return 1.0;
}

int64_t QVTrack::rotateDegreeAtTimestamp(int64_t t) const
{
    if (const auto transition = currentSlideTransitionWithTimestamp(t))
        return transition->rotateDegressAtTimestamp(t);
    if (const auto slide = slideWithTimestamp(t)) {
        const double degrees = slide->rotateDegressOfSourceAtTimestamp(t);
        // The value is truncated toward zero and clamped inside the int64 range before conversion.
        // So 45.9 gives 45, -45.9 gives -45, and NaN or infinity gives 0.
        return std::isfinite(degrees) ? int64_t(std::clamp(std::trunc(degrees), -9.0e18, 9.0e18)) : 0;
    }
    return 0;
}

// --- Project ---------------------------------------------------------------------------------

mv::ImageRef QVProject::backgroundImage() const
{
    const QColor color = backgroundColor();
    if (!color.isValid())
        return nullptr;
    const QSizeF size = resolution();
    // The cache is checked against what it was made for, so a setter on the main thread and the
    // composing thread never see an image of the old size or colour.
    std::lock_guard lock(m_backgroundLock);
    // A hit needs both the size and the colour the image was made for. Otherwise the image is
    // rebuilt and cached while the lock is still held.
    if (m_backgroudImgCache.image && m_backgroudImgCache.size == size && m_backgroudImgCache.color == color)
        return m_backgroudImgCache.image;
    auto image = QVTransitionBase::colorImage(color, QRectF(QPointF(0, 0), size));
    m_backgroudImgCache = { size, color, image };
    return image;
}

mv::ImageRef QVProject::compositeImageAtTimestamp(int64_t t) const
{
    // Past the end only the background is answered, and the composition lock is not taken. With a
    // length of 300, t 300 still composites the tracks.
    if (length() < t)
        return backgroundImage();
    std::lock_guard lock(compositionLock());
    mv::ImageRef frame = backgroundImage();
    const auto tracks = currentTracks();
    // The loop runs from the last track to the first, laying each picture over the frame built so
    // far, so index 0 ends on top. With no background the first picture becomes the frame; with
    // nothing at all, null is answered.
    for (auto it = tracks.crbegin(); it != tracks.crend(); ++it) {
        const auto picture = (*it)->compositeImageAtTimestamp(t);
        if (!picture)
            continue;
        frame = frame ? QVTransitionBase::sourceOverImage(picture, frame) : picture;
    }
    return frame;
}

bool QVProject::drawFrameAtTimestamp(int64_t t, mv::ImageContext& context) const
{
    if (const auto frame = compositeImageAtTimestamp(t))
        context.drawImage(frame, frame->extent(), frame->extent());
    // At t equal to the length the tracks are drawn, yet false is answered.
    return t < length();
}
