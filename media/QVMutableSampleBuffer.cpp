/*
 * A growable sample buffer: its bytes are whole interleaved frames, and its range gives the first
 * frame's source position and the frame count. Appends extend the count, while replacements
 * overwrite frames inside the held span and append any overhang. Every frame count and byte offset
 * is checked for overflow before any byte changes. A rejected input is logged and changes nothing.
 */
#include "media/QVMutableSampleBuffer.h"

#include "media/QVSampleArithmeticPrivate.h"
#include "platform/foundation/Log.h"

#include <algorithm>

std::shared_ptr<QVMutableSampleBuffer> QVMutableSampleBuffer::initWithSampleDescription(
    const std::shared_ptr<const QVSampleDescription>& description)
{
    if (!acceptsDescription(description.get()))
        return nullptr;
    // Starts with no bytes at location 0, length 0.
    return std::shared_ptr<QVMutableSampleBuffer>(new QVMutableSampleBuffer(description, {}, { 0, 0 }));
}

std::shared_ptr<QVMutableSampleBuffer> QVMutableSampleBuffer::initWithSampleDescriptionDataWithRange(
    const std::shared_ptr<const QVSampleDescription>& description, const QByteArray& data, QVRange range)
{
    if (!acceptsDescription(description.get()) || !acceptsData(*description, data))
        return nullptr;
    return std::shared_ptr<QVMutableSampleBuffer>(new QVMutableSampleBuffer(description, data, range));
}

void QVMutableSampleBuffer::appendData(const QByteArray& data)
{
    const QVRange range = rangeOfData();
    // Only whole frames are accepted: with 4-byte frames, 10 bytes are refused, while 12 bytes add
    // 3 frames.
    const auto length = data.size() % frameBytes() == 0
        ? qvsample::checkedAdd(range.length, data.size() / frameBytes())
        : std::nullopt;
    if (!length) {
        mv::logError(QStringLiteral("Error data with sample description, can't append."));
        return;
    }
    mutableCacheBuffer().append(data);
    setRange({ range.location, *length });
}

void QVMutableSampleBuffer::replaceData(const QByteArray& data, QVRange range)
{
    const int64_t q = range.location;
    const int64_t n = range.length;
    // The data must hold exactly n frames; a negative n is refused.
    const auto expected = n >= 0 ? qvsample::checkedMul(n, frameBytes()) : std::nullopt;
    if (!expected || *expected != data.size()) {
        mv::logError(QStringLiteral("Error data with sample description, can't replace"));
        return;
    }
    const QVRange held = rangeOfData();
    const int64_t L = held.location;
    const int64_t N = held.length;
    if (N == 0) {
        // No frames held: whatever bytes were given with the range belong to none, so D replaces them.
        mutableCacheBuffer() = data;
        setRange({ q, n });
        return;
    }
    const auto end = N > 0 ? qvsample::checkedAdd(L, N) : std::nullopt;
    // The write must begin inside the held span or exactly at its end; writing at the end is a
    // plain append.
    if (!end || q < L || q > *end) {
        mv::logError(QStringLiteral("Out of range"));
        return;
    }
    const int64_t E = *end;
    // Frames that overwrite held ones, then the overhang behind the end. q and n are bounded by the
    // checks above and the byte count, so only the overwrite's byte span needs checking.
    const int64_t k = std::min(n, E - q);
    const auto offset = qvsample::checkedMul(q - L, frameBytes());
    const auto length = qvsample::checkedAdd(N, n - k);
    if (!offset || !length || !qvsample::byteSpanEnd(cacheBuffer(), *offset, k * frameBytes())) {
        mv::logError(QStringLiteral("Out of range"));
        return;
    }
    QByteArray& bytes = mutableCacheBuffer();
    if (k > 0)
        std::copy_n(data.constData(), k * frameBytes(), bytes.data() + *offset);
    if (n > k)
        bytes.append(data.constData() + k * frameBytes(), (n - k) * frameBytes());
    setRange({ L, *length });
}

bool QVMutableSampleBuffer::validateRange(QVRange range) const
{
    // True only when the range is well formed and lies wholly inside the held range, that is,
    // intersecting it with the held range changes nothing.
    return qvsample::isWellFormed(range) && range == qvsample::safeIntersection(range, rangeOfData());
}
