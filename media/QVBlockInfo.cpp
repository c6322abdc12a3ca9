/*
 * Block records that place one piece of cached data in a cache file by byte offset and length. The
 * sound kind adds the first sample index and a sample count, and the picture kind adds a timestamp
 * and a duration. Each kind writes its fields by key through mv::KeyedArchiver, base keys first,
 * and rebuilds from mv::KeyedUnarchiver through decodeBaseKeys, which refuses negative offsets and
 * lengths and records the failure on the coder. registerArchiveClasses ties all three kinds to
 * their archive names and class chains.
 */
#include "media/QVBlockInfo.h"

#include "model/QVRange.h"

// A default record has offset NSNotFound and length 0, placing no data.
QVBlockInfo::QVBlockInfo()
    : _offsetOfCacheBuffer(NSNotFound)
    , _lengthOfCacheBuffer(0)
{
}

QVBlockInfo::QVBlockInfo(int64_t offset, int64_t length)
    : _offsetOfCacheBuffer(offset)
    , _lengthOfCacheBuffer(length)
{
}

std::shared_ptr<QVBlockInfo> QVBlockInfo::initWithOffset(int64_t offset, int64_t length)
{
    return std::make_shared<QVBlockInfo>(offset, length);
}

void QVBlockInfo::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    // Encoding and decoding use the same key strings, so a key must be changed on both sides
    // together.
    coder.encodeInt64(_lengthOfCacheBuffer, QStringLiteral("_lengthOfCacheBuffer"));
    coder.encodeInt64(_offsetOfCacheBuffer, QStringLiteral("_offsetOfCacheBuffer"));
    coder.encodeBool(_isCompressed, QStringLiteral("_isCompressed"));
}

bool QVBlockInfo::decodeBaseKeys(mv::KeyedUnarchiver& coder)
{
    _lengthOfCacheBuffer = coder.decodeInt64(QStringLiteral("_lengthOfCacheBuffer"));
    _offsetOfCacheBuffer = coder.decodeInt64(QStringLiteral("_offsetOfCacheBuffer"));
    _isCompressed = coder.decodeBool(QStringLiteral("_isCompressed"));
    // A record pointing before the file's start or of negative size cannot be read safely.
    if (_lengthOfCacheBuffer < 0 || _offsetOfCacheBuffer < 0) {
        coder.failWithError(QStringLiteral("block record with a negative offset or length"));
        return false;
    }
    // An error the coder recorded on an earlier key also fails the record.
    return !coder.failed();
}

std::shared_ptr<QVBlockInfo> QVBlockInfo::initWithCoder(mv::KeyedUnarchiver& coder)
{
    auto info = std::make_shared<QVBlockInfo>();
    // A record that fails to decode gives nullptr rather than a half-filled object.
    return info->decodeBaseKeys(coder) ? info : nullptr;
}

bool QVBlockInfo::registerArchiveClasses()
{
    // Each kind registers under its archive name with its class chain, most specific first. All
    // three registrations run even when one fails, and the result is true only if all three
    // succeed.
    const bool base = mv::registerArchiveClass<QVBlockInfo>(
        { QStringLiteral("QVBlockInfo"), QStringLiteral("NSObject") });
    const bool audio = mv::registerArchiveClass<QVAudioBlockInfo>(
        { QStringLiteral("QVAudioBlockInfo"), QStringLiteral("QVBlockInfo"), QStringLiteral("NSObject") });
    const bool video = mv::registerArchiveClass<QVVideoBlockInfo>(
        { QStringLiteral("QVVideoBlockInfo"), QStringLiteral("QVBlockInfo"), QStringLiteral("NSObject") });
    return base && audio && video;
}

// --- QVAudioBlockInfo -------------------------------------------------------------------------

QVAudioBlockInfo::QVAudioBlockInfo()
    : QVBlockInfo()
    , _indexOfStartSample(uint64_t(NSNotFound))
    , _numberOfSamples(0)
{
}

QVAudioBlockInfo::QVAudioBlockInfo(
    uint64_t indexOfStart, uint64_t numberOfSamples, int64_t offset, int64_t length)
    : QVBlockInfo(offset, length)
    , _indexOfStartSample(indexOfStart)
    , _numberOfSamples(numberOfSamples)
{
}

std::shared_ptr<QVAudioBlockInfo> QVAudioBlockInfo::initWithIndexOfStart(
    uint64_t indexOfStart, uint64_t numberOfSamples, int64_t offset, int64_t length)
{
    return std::make_shared<QVAudioBlockInfo>(indexOfStart, numberOfSamples, offset, length);
}

std::shared_ptr<QVAudioBlockInfo> QVAudioBlockInfo::initWithOffset(int64_t offset, int64_t length)
{
    // A sound record made from an offset alone has no start sample (NSNotFound) and no samples.
    return std::make_shared<QVAudioBlockInfo>(uint64_t(NSNotFound), 0, offset, length);
}

void QVAudioBlockInfo::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    QVBlockInfo::encodeWithCoder(coder);
    // The unsigned fields are stored as signed qint64, so a value above INT64_MAX would come back
    // negative and be refused on decode.
    coder.encodeInteger(qint64(_indexOfStartSample), QStringLiteral("_indexOfStartSample"));
    coder.encodeInteger(qint64(_numberOfSamples), QStringLiteral("_numberOfSamples"));
}

std::shared_ptr<QVAudioBlockInfo> QVAudioBlockInfo::initWithCoder(mv::KeyedUnarchiver& coder)
{
    auto info = std::make_shared<QVAudioBlockInfo>();
    if (!info->decodeBaseKeys(coder))
        return nullptr;
    const qint64 start = coder.decodeInteger(QStringLiteral("_indexOfStartSample"));
    const qint64 count = coder.decodeInteger(QStringLiteral("_numberOfSamples"));
    // Besides earlier coder errors, a negative start or count fails the record, and the failure is
    // recorded on the coder.
    if (coder.failed() || start < 0 || count < 0) {
        coder.failWithError(QStringLiteral("sound block record with a negative start or count"));
        return nullptr;
    }
    // The values are converted back to unsigned and stored only after both checks pass.
    info->_indexOfStartSample = uint64_t(start);
    info->_numberOfSamples = uint64_t(count);
    return info;
}

// --- QVVideoBlockInfo -------------------------------------------------------------------------

QVVideoBlockInfo::QVVideoBlockInfo(int64_t timestamp, int64_t duration, int64_t offset, int64_t length)
    : QVBlockInfo(offset, length)
    , _timestamp(timestamp)
    , _duration(duration)
{
}

std::shared_ptr<QVVideoBlockInfo> QVVideoBlockInfo::initWithTimestamp(
    int64_t timestamp, int64_t duration, int64_t offset, int64_t length)
{
    return std::make_shared<QVVideoBlockInfo>(timestamp, duration, offset, length);
}

std::shared_ptr<QVVideoBlockInfo> QVVideoBlockInfo::initWithOffset(int64_t offset, int64_t length)
{
    // A picture record made from an offset alone has timestamp NSNotFound and duration 0.
    return std::make_shared<QVVideoBlockInfo>(NSNotFound, 0, offset, length);
}

void QVVideoBlockInfo::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    QVBlockInfo::encodeWithCoder(coder);
    coder.encodeInt64(_timestamp, QStringLiteral("_timestamp"));
    coder.encodeInt64(_duration, QStringLiteral("_duration"));
}

std::shared_ptr<QVVideoBlockInfo> QVVideoBlockInfo::initWithCoder(mv::KeyedUnarchiver& coder)
{
    // The NSNotFound placeholders are either overwritten by the decoded values below or dropped
    // with the record.
    auto info = std::make_shared<QVVideoBlockInfo>(NSNotFound, 0, NSNotFound, 0);
    if (!info->decodeBaseKeys(coder))
        return nullptr;
    // Unlike the sound kind's fields, the timestamp and duration are not range-checked; any
    // decoded value is kept.
    info->_timestamp = coder.decodeInt64(QStringLiteral("_timestamp"));
    info->_duration = coder.decodeInt64(QStringLiteral("_duration"));
    return coder.failed() ? nullptr : info;
}
