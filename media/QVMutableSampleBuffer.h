#pragma once
// A sample buffer that grows by appending and can have a frame range overwritten: a slide's
// decode cache, filled by the audio fill. One thread at a time.

#include "media/QVSampleBuffer.h"

class QVMutableSampleBuffer : public QVSampleBuffer {
public:
    static std::shared_ptr<QVMutableSampleBuffer> initWithSampleDescription(
        const std::shared_ptr<const QVSampleDescription>& description);
    static std::shared_ptr<QVMutableSampleBuffer> initWithSampleDescriptionDataWithRange(
        const std::shared_ptr<const QVSampleDescription>& description, const QByteArray& data, QVRange range);

    // Appends whole frames; bytes that are not a whole number of frames are refused (logged).
    void appendData(const QByteArray& data);
    // Writes the frames of the range: overwrites what the buffer holds, appends the rest behind
    // its end. Refused (logged) when the bytes are not the range's frames or the range starts
    // outside [start, end] of a non-empty buffer. An empty buffer takes the range as its own.
    void replaceData(const QByteArray& data, QVRange range);
    // True when the range lies wholly inside the buffer; of empty ranges only {0, 0}.
    bool validateRange(QVRange range) const;
    // The frames held now, so a caller can continue filling behind their end.
    QVRange lastDataRange() const { return rangeOfData(); }

private:
    using QVSampleBuffer::QVSampleBuffer;
};

using QVMutableSampleBufferPtr = std::shared_ptr<QVMutableSampleBuffer>;
