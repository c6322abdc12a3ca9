// The library as slides see it: each lookup answers a thin view of the source it found, so slides
// draw photos and movie pictures straight from the library's sources.

#include "media/QVResourceMgr.h"
#include "media/QVSlideSource.h"
#include "media/QVVideoSource.h"
#include "model/QVResourceProvider.h"

#include <cmath>

namespace {

// Converts the source's floating size: non-finite, zero or negative values give 0, and others are
// truncated, so 1919.7 gives 1919.
uint64_t pixels(double value)
{
    return std::isfinite(value) && value > 0 ? uint64_t(value) : 0;
}

class PhotoResource : public QVSlideResource {
public:
    explicit PhotoResource(std::shared_ptr<QVSlideSource> source)
        : m_source(std::move(source))
    {
    }
    QString name() const override { return m_source->name(); }
    QImage thumbnailImage() const override { return m_source->thumbnailImage(); }
    uint64_t width() const override { return pixels(m_source->width()); }
    uint64_t height() const override { return pixels(m_source->height()); }
    // A photo is the same at every time, so the timestamp is ignored.
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return m_source->ciimageSource(); }

private:
    std::shared_ptr<QVSlideSource> m_source;
};

// View of a movie or sound source that forwards every query, including samples and feature
// samples, to that source.
class MediaResource : public QVSlideResource {
public:
    explicit MediaResource(std::shared_ptr<QVVideoSource> source)
        : m_source(std::move(source))
    {
    }
    QString name() const override { return m_source->name(); }
    QImage thumbnailImage() const override { return m_source->nsimageOfFace(); }
    uint64_t width() const override { return m_source->width(); }
    uint64_t height() const override { return m_source->height(); }
    int64_t duration() const override { return m_source->duration(); }
    bool audioValidate() const override { return m_source->audioValidate(); }
    bool videoValidate() const override { return m_source->videoValidate(); }
    mv::ImageRef imageAtSourceTimestamp(int64_t timestamp) const override
    {
        return m_source->ciimageOfSourceAtTimestamp(timestamp);
    }
    void fillSamplesRange(QVRange range, const std::shared_ptr<QVMutableSampleBuffer>& buffer,
        QVSampleContext& context) const override
    {
        m_source->fillSamplesRange(range, buffer, context);
    }
    QList<std::shared_ptr<QVFeatureSample>> featureSamplesWithTimestamp(uint64_t timestamp,
        uint64_t duration, uint64_t unitsPerPixel, const FeatureProgressHandler& progressHandler) const override
    {
        return m_source->featureSamplesWithTimestamp(timestamp, duration, unitsPerPixel, progressHandler);
    }
    uint64_t timestampWithIndexOfFeatureSample(uint64_t index) const override
    {
        return m_source->timestampWithIndexOfFeatureSample(index);
    }

private:
    std::shared_ptr<QVVideoSource> m_source;
};

class LibraryProvider : public QVResourceProvider {
public:
    // Weak, so a provider kept by slides does not keep the library alive. Once the library is
    // gone, every lookup answers null.
    explicit LibraryProvider(std::weak_ptr<const QVResourceMgr> library)
        : m_library(std::move(library))
    {
    }
    // Each lookup wraps the source it finds in a new view; an unknown identifier gives null.
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString& identifier) const override
    {
        const auto library = m_library.lock();
        const auto source = library ? library->videoSourceWithIdentifier(identifier) : nullptr;
        return source ? std::make_shared<MediaResource>(source) : nullptr;
    }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& identifier) const override
    {
        const auto library = m_library.lock();
        const auto source = library ? library->slideSourceWithIdentifier(identifier) : nullptr;
        return source ? std::make_shared<PhotoResource>(source) : nullptr;
    }

private:
    std::weak_ptr<const QVResourceMgr> m_library;
};

} // namespace

// weak_from_this is empty when the library is not owned by a shared_ptr, and the provider then
// finds nothing.
std::shared_ptr<QVResourceProvider> QVResourceMgr::resourceProvider() const
{
    return std::make_shared<LibraryProvider>(weak_from_this());
}
