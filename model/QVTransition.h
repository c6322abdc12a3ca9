#pragma once
// The base of every transition effect: turns the pictures of two overlapping slides into one
// picture for each time of their overlap. Made by display name (transitionWithName), given the
// overlap's length and a data source by the slide transition that owns it. The base effect is
// named "None" and draws nothing. Effects keep nothing between frames and are used on the
// composing thread without locks; one effect serves one slide transition.

#include "model/QVTransitionDataSource.h"
#include "platform/imaging/Image.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace mv {
class ImageContext;
class ImageFilter;
}

// Side from which a directional effect works; the menu lists Left, Right, Top, Bottom.
using QVTransitionDirection = int32_t;
inline constexpr QVTransitionDirection QVTransitionDirectionLeft = 0;
inline constexpr QVTransitionDirection QVTransitionDirectionTop = 1;
inline constexpr QVTransitionDirection QVTransitionDirectionRight = 2;
inline constexpr QVTransitionDirection QVTransitionDirectionBottom = 3;

class QVTransition {
public:
    QVTransition() = default;
    virtual ~QVTransition() = default;
    QVTransition(const QVTransition&) = delete;
    QVTransition& operator=(const QVTransition&) = delete;

    // A new effect whose name is exactly `name` (one of supportTransitions); any other name, or
    // a name whose effect is not built into this program, gives the base effect. Duration 0, no
    // data source.
    static std::shared_ptr<QVTransition> transitionWithName(const QString& name);
    // The display names in menu order. The order and spelling are stored in project documents
    // (an effect is saved by its name) and the index is the menu item's tag.
    static QStringList supportTransitions();
    // The "shadingImage" resource, read once for the process; null when it is missing or unreadable.
    static mv::ImageRef shadingImage();
    // A second image of the same resource, held apart from the shading image.
    static mv::ImageRef maskImage();
    // a for p <= 0, b for p >= 1, linear between.
    static double fromValue(double a, double b, double percent);

    virtual QString name() const;
    // The application image named exactly like the effect; null when there is none.
    QImage face() const;
    // The picture at t microseconds from the start of the overlap; null for no picture.
    virtual mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const;
    // Draws the picture at t into the context with its extent as source and destination; draws
    // nothing without a picture. Stands in for drawing into the current graphics context.
    void drawFrameAtTimestamp(int64_t timestamp, mv::ImageContext& context) const;

    // Microseconds. May be set while another thread composes.
    int64_t duration() const { return m_duration.load(std::memory_order_relaxed); }
    void setDuration(int64_t duration) { m_duration.store(duration, std::memory_order_relaxed); }
    // Not owned: the data source owns the effect, so the effect keeps only a weak link.
    std::shared_ptr<QVTransitionDataSource> dataSource() const;
    void setDataSource(const std::weak_ptr<QVTransitionDataSource>& dataSource);

protected:
    // The four values of a frame, asked always all four and in this order: input picture,
    // output picture, input alpha, output alpha. Without a data source: no pictures, alphas 0.
    struct Frame {
        mv::ImageRef input;
        mv::ImageRef output;
        double inputAlpha = 0;
        double outputAlpha = 0;
    };
    Frame frameAtTimestamp(int64_t timestamp) const;
    // The frame with the output picture blended with its alpha and, when blendInput, the input
    // picture with its own. Effects answer null without an output picture and the (blended)
    // output alone without an input picture; they compose only when both are present.
    Frame blendedFrameAtTimestamp(int64_t timestamp, bool blendInput = true) const;
    // t / duration. A duration of 0 or less answers 1 (the later slide's picture) instead of a
    // division by zero.
    double progressAtTimestamp(int64_t timestamp) const;
    // The common shape of the effects drawn by a transition filter: the filter made by name and
    // reset, the two blended pictures as its image and target, the effect's own inputs set by
    // `inputs` (given the extent of the blended input picture), then the time t / duration as a
    // single-precision number; the filter's output. Null when the filter is unknown.
    using FilterInputs
        = std::function<void(mv::ImageFilter& filter, const Frame& frame, const QRectF& extent)>;
    mv::ImageRef filteredImageAtTimestamp(
        int64_t timestamp, const QString& filterName, const FilterInputs& inputs) const;
    // The picture moved by (dx, dy) through "CIAffineTransform"; unmoved for a non-finite offset.
    static mv::ImageRef translateImage(const mv::ImageRef& image, double dx, double dy);

private:
    std::atomic<int64_t> m_duration { 0 };
    mutable std::mutex m_dataSourceLock;
    std::weak_ptr<QVTransitionDataSource> m_dataSource;
};
