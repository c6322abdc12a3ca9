#pragma once
// Decoded PCM of one source in one description, handing out copied slices. Takes no locks: one
// thread at a time, as its owner arranges.

#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "model/QVRange.h"

#include <QByteArray>
#include <memory>

class QVSampleBuffer {
public:
    virtual ~QVSampleBuffer() = default;

    // An empty buffer: no bytes, range {0, 0}. Nil for a null description or one whose frames
    // have no bytes.
    static std::shared_ptr<QVSampleBuffer> initWithSampleDescription(
        const std::shared_ptr<const QVSampleDescription>& description);
    // A private copy of the bytes (empty for none) and the range as given. Nil (with a log line)
    // when the bytes are not a whole number of frames.
    static std::shared_ptr<QVSampleBuffer> initWithSampleDescriptionDataWithRange(
        const std::shared_ptr<const QVSampleDescription>& description, const QByteArray& data, QVRange range);

    // A copy of the frames of the range; nil for the no-range marker (silently) or a range that
    // does not lie within the bytes held (logged).
    QVSampleDataPtr sampleDataWithRange(QVRange range) const;

    const std::shared_ptr<const QVSampleDescription>& sampleDescription() const { return _description; }
    QVRange rangeOfData() const { return _range; }
    // Frames held: the length of rangeOfData.
    int64_t numberOfSamples() const { return _range.length; }
    const QByteArray& cacheBuffer() const { return _cacheBuffer; }

protected:
    QVSampleBuffer(std::shared_ptr<const QVSampleDescription> description, QByteArray data, QVRange range);
    // Checks shared by the factories of this class and its subclass.
    static bool acceptsDescription(const QVSampleDescription* description);
    static bool acceptsData(const QVSampleDescription& description, const QByteArray& data);

    void setRange(QVRange range) { _range = range; }
    // Bytes of one frame; never 0 for a buffer that was made.
    int64_t frameBytes() const { return _frameBytes; }
    QByteArray& mutableCacheBuffer() { return _cacheBuffer; }

private:
    std::shared_ptr<const QVSampleDescription> _description;
    QVRange _range;
    QByteArray _cacheBuffer;
    int64_t _frameBytes;
};

using QVSampleBufferPtr = std::shared_ptr<QVSampleBuffer>;
