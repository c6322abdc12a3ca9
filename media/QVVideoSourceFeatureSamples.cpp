// Waveform samples of a source: one manager, for the zoom asked last.

#include "media/QVVideoSource.h"
#include "platform/foundation/Log.h"

#if __has_include("media/QVFeatureSampleMgr.h")
#include "media/QVFeatureSampleMgr.h"
#define MV_HAVE_FEATURE_SAMPLES 1
#endif

QList<std::shared_ptr<QVFeatureSample>> QVVideoSource::featureSamplesWithTimestamp(
    uint64_t timestamp, uint64_t duration, uint64_t unitsPerPixel, FeatureProgressHandler progressHandler)
{
#ifdef MV_HAVE_FEATURE_SAMPLES
    if (!_featureSampleMgr || _featureSampleMgr->unitsPerPixel() != unitsPerPixel) {
        if (_featureSampleMgr)
            _featureSampleMgr->cancelCalcFeatureSamples();
        _featureSampleMgr = QVFeatureSampleMgr::initWithVideoSource(shared_from_this(), unitsPerPixel);
    }
    if (!_featureSampleMgr)
        return {};
    return _featureSampleMgr->featureSampleAtTimestamp(timestamp, duration, std::move(progressHandler));
#else
    mv::logWarning(QStringLiteral("Waveform samples are not available in this build."));
    return {};
#endif
}

uint64_t QVVideoSource::timestampWithIndexOfFeatureSample(uint64_t index) const
{
#ifdef MV_HAVE_FEATURE_SAMPLES
    if (_featureSampleMgr)
        return index * _featureSampleMgr->unitsPerPixel();
#endif
    mv::logWarning(QStringLiteral("No feature sample exist."));
    return 0;
}
