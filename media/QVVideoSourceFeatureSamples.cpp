// Waveform samples of a source: one manager, for the zoom asked last.

#include "media/QVFeatureSampleMgr.h"
#include "media/QVVideoSource.h"
#include "platform/foundation/Log.h"

// One manager serves the source, built for the units-per-pixel of the latest call; a different
// zoom cancels the old manager's work and replaces it, so samples computed at the previous zoom
// are lost.
QList<std::shared_ptr<QVFeatureSample>> QVVideoSource::featureSamplesWithTimestamp(
    uint64_t timestamp, uint64_t duration, uint64_t unitsPerPixel, FeatureProgressHandler progressHandler)
{
    if (!_featureSampleMgr || _featureSampleMgr->unitsPerPixel() != unitsPerPixel) {
        if (_featureSampleMgr)
            _featureSampleMgr->cancelCalcFeatureSamples();
        _featureSampleMgr = QVFeatureSampleMgr::initWithVideoSource(shared_from_this(), unitsPerPixel);
    }
    if (!_featureSampleMgr)
        return {};
    return _featureSampleMgr->featureSampleAtTimestamp(timestamp, duration, progressHandler);
}

uint64_t QVVideoSource::timestampWithIndexOfFeatureSample(uint64_t index) const
{
    if (!_featureSampleMgr) {
        mv::logWarning(QStringLiteral("No feature sample exist."));
        return 0;
    }
    // With 100 units per pixel, index 7 maps to timestamp 700.
    return index * _featureSampleMgr->unitsPerPixel();
}
