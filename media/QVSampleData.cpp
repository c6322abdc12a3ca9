/*
 * Builds sample blocks in two ways: a block of silence sized from a frame range, and a copied
 * slice of an existing block clipped to a requested range. Both turn frames into bytes by
 * multiplying by the description's frame size with an overflow check. Every failure is logged and
 * returns null instead of a short or wrapped buffer.
 */
#include "media/QVSampleData.h"

#include "media/QVSampleArithmeticPrivate.h"
#include "media/QVSampleDescription.h"
#include "platform/foundation/Log.h"

#include <new>

QVSampleData::QVSampleData()
    : _range { NSNotFound, 0 }
{
}

QVSampleData::QVSampleData(QByteArray data, QVRange range)
    : _data(std::move(data))
    , _range(range)
{
}

std::shared_ptr<QVSampleData> QVSampleData::silentSampleDataWithDescription(
    const QVSampleDescription& description, QVRange range)
{
    const auto frame = qvsample::frameBytes(description);
    if (!frame) {
        mv::logError(QStringLiteral("Error sample data with sample description."));
        return nullptr;
    }
    // A negative length never reaches the multiply. With 4 frames of 4 bytes each the block holds
    // 16 bytes.
    const auto bytes = range.length >= 0 ? qvsample::checkedMul(range.length, *frame) : std::nullopt;
    if (!bytes) {
        mv::logError(QStringLiteral("Error data range."));
        return nullptr;
    }
    // Unsigned 8-bit silence sits at 127 here, as the fades' midpoint does.
    const char level = description.format() == 0 ? char(0x7F) : char(0);
    try {
        return std::make_shared<QVSampleData>(QByteArray(qsizetype(*bytes), level), range);
    } catch (const std::bad_alloc&) {
        mv::logError(QStringLiteral("Error data range."));
        return nullptr;
    }
}

std::shared_ptr<QVSampleData> QVSampleData::subSampleDataWithRange(
    QVRange range, const QVSampleDescription& description) const
{
    const QVRange overlap = qvsample::safeIntersection(range, _range);
    // Ranges that do not overlap return null quietly, before the description is even checked.
    if (overlap.length == 0)
        return nullptr;
    const auto frame = qvsample::frameBytes(description);
    if (!frame) {
        mv::logError(QStringLiteral("Error sample data with sample description."));
        return nullptr;
    }
    // The overlap lies inside both ranges, so these cannot wrap; the byte count may still fall
    // short of what the range promises.
    const auto offset = qvsample::checkedMul(overlap.location - _range.location, *frame);
    const auto count = qvsample::checkedMul(overlap.length, *frame);
    // The slice must also end inside the stored bytes, so a block whose data is shorter than its
    // range promises gives null, not a truncated copy.
    if (!offset || !count || !qvsample::byteSpanEnd(_data, *offset, *count)) {
        mv::logError(QStringLiteral("Error data range."));
        return nullptr;
    }
    return std::make_shared<QVSampleData>(_data.mid(qsizetype(*offset), qsizetype(*count)), overlap);
}
