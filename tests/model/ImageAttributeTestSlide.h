/*
 * Implements QVImageAttributeContainer with plain public fields that tests set directly. Its
 * motions sit in a vector in the order addMotion appended them. The neighbour lookups find a
 * motion by pointer identity and return the entry before or after it; they return null at either
 * end and for a motion that is not in the list. Create the slide with make, because addMotion
 * passes shared_from_this to every new motion.
 */
#pragma once
// A stand-in for the slide that owns image attributes and motions: start, length, canvas and a
// motion list in time order.

#include "model/QVImageAttribute.h"
#include "model/QVSlideMotion.h"

#include <algorithm>
#include <vector>

// Local to each test file that includes it.
namespace {

class ImageAttributeTestSlide : public QVImageAttributeContainer,
                                public std::enable_shared_from_this<ImageAttributeTestSlide> {
public:
    // Leaves resolution empty and picture null until the test sets them.
    static std::shared_ptr<ImageAttributeTestSlide> make(
        int64_t timestamp, int64_t duration, QString identifier = "SLIDE")
    {
        auto slide = std::make_shared<ImageAttributeTestSlide>();
        slide->start = timestamp;
        slide->length = duration;
        slide->name = identifier;
        return slide;
    }

    QString identifier() const override { return name; }
    int64_t timestamp() const override { return start; }
    int64_t duration() const override { return length; }
    std::shared_ptr<QVImageAttribute> imageAttributes() const override { return picture; }
    QSizeF projectResolution() const override { return resolution; }
    std::shared_ptr<QVSlideMotion> motionBeforeMotion(const QVSlideMotion* motion) const override
    {
        const auto it = find(motion);
        // Null for the first motion and for one that is not in the list.
        return it == motions.end() || it == motions.begin() ? nullptr : *(it - 1);
    }
    std::shared_ptr<QVSlideMotion> motionAfterMotion(const QVSlideMotion* motion) const override
    {
        const auto it = find(motion);
        return it == motions.end() || it + 1 == motions.end() ? nullptr : *(it + 1);
    }

    // A motion of this slide from start to start + duration (absolute microseconds), appended.
    std::shared_ptr<QVSlideMotion> addMotion(int64_t motionStart, int64_t motionDuration)
    {
        // shared_from_this needs an owning shared_ptr, which make provides; on a slide that no
        // shared_ptr owns, this call throws.
        auto motion = QVSlideMotion::initWithTimestamp(
            motionStart, motionDuration, QSizeF(400, 300), shared_from_this());
        // Motions are appended without sorting, so callers must add them in time order.
        motions.push_back(motion);
        return motion;
    }

    int64_t start = 0;
    int64_t length = 0;
    QString name;
    QSizeF resolution;
    std::shared_ptr<QVImageAttribute> picture;
    std::vector<std::shared_ptr<QVSlideMotion>> motions;

private:
    // Compares raw pointers, so only the very same motion object matches.
    std::vector<std::shared_ptr<QVSlideMotion>>::const_iterator find(const QVSlideMotion* motion) const
    {
        return std::find_if(
            motions.begin(), motions.end(), [motion](const auto& m) { return m.get() == motion; });
    }
};

} // namespace
