/*
 * Builds sample buffers only from a description with a nonzero frame size and bytes that hold
 * whole frames. The factories check both before constructing, and the protected checks are shared
 * with a subclass. Slices are located in frames relative to the buffer's own range, converted to
 * bytes with overflow checks, bounds-checked against the held bytes and returned as copies.
 */
#include "media/QVSampleBuffer.h"

#include "media/QVSampleArithmeticPrivate.h"
#include "platform/foundation/Log.h"

// The factories refuse a description without a frame size, so the fallback of 1 only keeps the
// member defined.
QVSampleBuffer::QVSampleBuffer(
    std::shared_ptr<const QVSampleDescription> description, QByteArray data, QVRange range)
    : _description(std::move(description))
    , _range(range)
    , _cacheBuffer(std::move(data))
    , _frameBytes(qvsample::frameBytes(*_description).value_or(1))
{
}

bool QVSampleBuffer::acceptsDescription(const QVSampleDescription* description)
{
    // Every offset divides or multiplies by the frame size, so a description without one is refused.
    if (!description || !qvsample::frameBytes(*description)) {
        mv::logError(QStringLiteral("Error sample data with sample description."));
        return false;
    }
    return true;
}

bool QVSampleBuffer::acceptsData(const QVSampleDescription& description, const QByteArray& data)
{
    // Valid only after acceptsDescription has passed, since the optional is dereferenced
    // unchecked. With 4-byte frames, 10 bytes are refused and 12 bytes make 3 frames.
    if (data.size() % *qvsample::frameBytes(description) != 0) {
        mv::logError(QStringLiteral("Error sample data with sample description."));
        return false;
    }
    return true;
}

std::shared_ptr<QVSampleBuffer> QVSampleBuffer::initWithSampleDescription(
    const std::shared_ptr<const QVSampleDescription>& description)
{
    if (!acceptsDescription(description.get()))
        return nullptr;
    return std::shared_ptr<QVSampleBuffer>(new QVSampleBuffer(description, {}, { 0, 0 }));
}

std::shared_ptr<QVSampleBuffer> QVSampleBuffer::initWithSampleDescriptionDataWithRange(
    const std::shared_ptr<const QVSampleDescription>& description, const QByteArray& data, QVRange range)
{
    if (!acceptsDescription(description.get()) || !acceptsData(*description, data))
        return nullptr;
    // QByteArray shares on copy; the first write detaches, so the caller's bytes are never touched.
    return std::shared_ptr<QVSampleBuffer>(new QVSampleBuffer(description, data, range));
}

QVSampleDataPtr QVSampleBuffer::sampleDataWithRange(QVRange range) const
{
    // The no-range marker is refused without a log line.
    if (range.location == NSNotFound)
        return nullptr;
    // A start before the buffer, a negative count or any product that wraps is out of range.
    const auto frames = qvsample::checkedSub(range.location, _range.location);
    // Offsets count from the buffer's own start: with a range of {100, 50} and 4-byte frames, a
    // request for {110, 5} gives offset 40 and count 20.
    const auto offset = frames && *frames >= 0 ? qvsample::checkedMul(*frames, _frameBytes) : std::nullopt;
    const auto count = range.length >= 0 ? qvsample::checkedMul(range.length, _frameBytes) : std::nullopt;
    if (!offset || !count || !qvsample::byteSpanEnd(_cacheBuffer, *offset, *count)) {
        mv::logError(QStringLiteral("Error data range."));
        return nullptr;
    }
    // The length is recomputed from the copied bytes, so it is the requested length in frames.
    return std::make_shared<QVSampleData>(_cacheBuffer.mid(qsizetype(*offset), qsizetype(*count)),
        QVRange { range.location, *count / _frameBytes });
}
