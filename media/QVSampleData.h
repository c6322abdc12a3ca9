#pragma once
// An immutable block of interleaved PCM bytes and the range of sample frames it covers.
// Shared freely between threads.

#include "model/QVRange.h"

#include <QByteArray>
#include <memory>

class QVSampleDescription;

class QVSampleData {
public:
    // The empty block with the no-range marker {NSNotFound, 0}.
    QVSampleData();
    // Keeps both as given; users rely on bytes = range length × bytes per frame.
    QVSampleData(QByteArray data, QVRange range);

    // range length × bytesPerSample bytes of silence (0x7F for unsigned 8-bit, zero otherwise).
    // Nil (with a log line) for a negative length or a size that cannot be held.
    static std::shared_ptr<QVSampleData> silentSampleDataWithDescription(
        const QVSampleDescription& description, QVRange range);

    // The part of this block inside the range, as a copy; nil when they do not overlap or the
    // bytes do not reach that far.
    std::shared_ptr<QVSampleData> subSampleDataWithRange(
        QVRange range, const QVSampleDescription& description) const;

    const QByteArray& data() const { return _data; }
    QVRange range() const { return _range; }

private:
    QByteArray _data;
    QVRange _range;
};

using QVSampleDataPtr = std::shared_ptr<QVSampleData>;
