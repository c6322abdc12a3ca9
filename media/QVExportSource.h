#pragma once
// What an export reads of the project: its settings, its composed picture at a time and its mix
// for a range of sample frames. Called from the muxer's thread; nothing here may change the model.

#include "model/QVRange.h"
#include "platform/imaging/Image.h"

#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>

class QVSampleData;
class QVSampleDescription;

class QVExportSource {
public:
    virtual ~QVExportSource() = default;
    virtual QSizeF resolution() const = 0; // pixels
    virtual double frameRate() const = 0; // frames per second
    virtual int32_t videoCodecID() const = 0;
    virtual int32_t audioCodecID() const = 0;
    virtual int64_t length() const = 0; // microseconds
    virtual int64_t unitsPerFrame() const = 0; // microseconds
    virtual QString title() const = 0;
    // The composed picture at the time (y-up, project pixels); nil where nothing shows.
    virtual mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const = 0;
    // The mix for the range of sample frames; nil once the range starts at or after the end.
    virtual std::shared_ptr<QVSampleData> sampleDataWithDescription(
        const QVSampleDescription& description, QVRange range) const = 0;
};
