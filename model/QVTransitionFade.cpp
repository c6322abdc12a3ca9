#include "model/QVTransitionFade.h"

#include "model/QVTransitionBase.h"
#include "platform/foundation/Log.h"

mv::ImageRef QVTransitionFade::compositeImageAtTimestamp(int64_t timestamp) const
{
    // An empty overlap has nothing to be past: it shows the later picture.
    if (duration() > 0 && timestamp > duration()) {
        mv::logError(QStringLiteral("Out of transition timestamp"));
        return nullptr;
    }
    const double r = progressAtTimestamp(timestamp);
    const Frame frame = frameAtTimestamp(timestamp);
    const mv::ImageRef input = QVTransitionBase::blendImage(frame.input, (1 - r) * frame.inputAlpha);
    const mv::ImageRef output = QVTransitionBase::blendImage(frame.output, r * frame.outputAlpha);
    // Only the later picture decides whether there is a picture at all.
    if (!output)
        return nullptr;
    return QVTransitionBase::sourceOverImage(output, input);
}
