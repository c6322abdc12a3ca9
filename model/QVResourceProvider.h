#pragma once
// The resource library as slides see it: sources answered by identifier. The process-wide library
// (QVResourceMgr) implements it; tests install a double. A slide refers to its media by
// identifier only and asks here every time, so a removed resource is noticed at once.

#include "media/QVSampleContext.h"
#include "model/QVRange.h"
#include "platform/imaging/Image.h"

#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QVFeatureSample;
class QVMutableSampleBuffer;

// What a slide reads of one library source (an image source or an audio/video source).
class QVSlideResource {
public:
    virtual ~QVSlideResource() = default;
    virtual QString name() const = 0;
    // The thumbnail: an audio/video source's face, an image source's thumbnail.
    virtual QImage thumbnailImage() const = 0;
    // Picture size in pixels; 0 without a picture.
    virtual uint64_t width() const = 0;
    virtual uint64_t height() const = 0;
    // Audio/video sources only: length in microseconds and which streams exist.
    virtual int64_t duration() const { return 0; }
    virtual bool audioValidate() const { return false; }
    virtual bool videoValidate() const { return false; }
    // The uncropped picture at a source time (an image source ignores the time); null without one.
    // Called on the composing thread.
    virtual mv::ImageRef imageAtSourceTimestamp(int64_t timestamp) const = 0;
    // Audio/video sources only: writes the source's sound, converted to the buffer's description,
    // for the range of source frames, continuing from the context's position; sets the context's
    // end-of-source flag at the end. One caller per context.
    virtual void fillSamplesRange(
        QVRange range, const std::shared_ptr<QVMutableSampleBuffer>& buffer, QVSampleContext& context) const
    {
        (void)range;
        (void)buffer;
        context.setEndOfSource(true);
    }
    // Audio/video sources only, main thread: the waveform points known now for a stretch of
    // source time at a zoom (microseconds per point); the rest arrive through the handler on the
    // main queue. The source time of a point index at the zoom asked last.
    using FeatureProgressHandler = std::function<void(bool finished, uint64_t index)>;
    virtual QList<std::shared_ptr<QVFeatureSample>> featureSamplesWithTimestamp(uint64_t timestamp,
        uint64_t duration, uint64_t unitsPerPixel, const FeatureProgressHandler& progressHandler) const
    {
        (void)timestamp;
        (void)duration;
        (void)unitsPerPixel;
        (void)progressHandler;
        return {};
    }
    virtual uint64_t timestampWithIndexOfFeatureSample(uint64_t index) const
    {
        (void)index;
        return 0;
    }
};

class QVResourceProvider {
public:
    virtual ~QVResourceProvider() = default;
    // The audio/video source with the identifier, or null.
    virtual std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString& identifier) const = 0;
    // The image source with the identifier, or null.
    virtual std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& identifier) const = 0;

    // The shared library; null until one is installed (then no resource is found). Thread-safe.
    static std::shared_ptr<QVResourceProvider> shareResourceMgr();
    static void setShareResourceMgr(std::shared_ptr<QVResourceProvider> library);
};
