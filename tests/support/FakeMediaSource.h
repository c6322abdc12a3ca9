#pragma once
// A library source double for drawing: a plain-coloured thumbnail (made slowly when a gate is
// set), stream facts as given, and waveform points answered at once, one per pixel of the asked
// stretch, at the level the owner picks per point index.

#include "media/QVFeatureSample.h"
#include "model/QVResourceProvider.h"

#include <QColor>
#include <QImage>
#include <atomic>
#include <functional>

namespace mv::test {

class FakeMediaSource : public QVSlideResource {
public:
    QString name() const override { return m_name; }
    QImage thumbnailImage() const override
    {
        if (m_thumbnailGate)
            m_thumbnailGate();
        QImage image(64, 36, QImage::Format_ARGB32);
        image.fill(m_thumbnailColor);
        return image;
    }
    uint64_t width() const override { return m_video ? 640 : 0; }
    uint64_t height() const override { return m_video ? 360 : 0; }
    int64_t duration() const override { return m_duration; }
    bool audioValidate() const override { return m_audio; }
    bool videoValidate() const override { return m_video; }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return nullptr; }
    QList<std::shared_ptr<QVFeatureSample>> featureSamplesWithTimestamp(uint64_t timestamp, uint64_t duration,
        uint64_t unitsPerPixel, const FeatureProgressHandler&) const override
    {
        m_unitsPerPixel = unitsPerPixel;
        QList<std::shared_ptr<QVFeatureSample>> points;
        for (uint64_t i = timestamp / unitsPerPixel; i <= (timestamp + duration) / unitsPerPixel; ++i) {
            const float level = m_level ? m_level(i) : 0.9f;
            points.append(std::make_shared<QVFeatureSample>(level, -level, i));
        }
        return points;
    }
    uint64_t timestampWithIndexOfFeatureSample(uint64_t index) const override
    {
        return index * m_unitsPerPixel;
    }

    QString m_name;
    int64_t m_duration = 0;
    bool m_audio = false;
    bool m_video = true;
    QColor m_thumbnailColor = QColor(30, 60, 200);
    std::function<void()> m_thumbnailGate;
    std::function<float(uint64_t)> m_level;
    mutable std::atomic<uint64_t> m_unitsPerPixel { 1 };
};

} // namespace mv::test
