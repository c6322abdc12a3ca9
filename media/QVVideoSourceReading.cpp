// Pictures at a source time and sound for a range, served from the cache files.

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNResampleContext2.h"
#include "media/QVCacheFilePrivate.h"
#include "media/QVMutableSampleBuffer.h"
#include "media/QVSampleContext.h"
#include "media/QVVideoSource.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>

namespace {
// Counted in source frames when extentRangeForMinRead widens a first read, and in output frames as
// followingFill's read-ahead past a request's end.
constexpr int64_t kReadAroundFrames = 48000; // frames read on either side of a request
}

// --- Pictures ------------------------------------------------------------------------------------

QVVideoBlockInfoPtr QVVideoSource::videoBlockInfoWithTimestamp(uint64_t request) const
{
    // Held across both lookups, because videoBlockInfoCovering reads the record list and its
    // sorted indexes without locking.
    std::lock_guard lock(_blocksMutex);
    // Picture times are rounded to the microsecond and requests truncated: a request up to a
    // microsecond before a picture's start is meant for that picture, not the one before. Past
    // the last picture's end the request itself decides.
    if (request < UINT64_MAX)
        if (auto next = videoBlockInfoCovering(request + 1))
            return next;
    // Example: pictures start at 0 and 1000. A request of 999 tries 1000 first and gets the second
    // picture.
    return videoBlockInfoCovering(request);
}

// Holds _blocksMutex.
QVVideoBlockInfoPtr QVVideoSource::videoBlockInfoCovering(uint64_t t) const
{
    // Finds the picture containing t. Across a gap it finds the nearer neighbour. Before the first
    // picture it finds that picture, and past the last picture's end it finds null.
    const size_t n = size_t(_videoBlockInfos.size());
    if (n == 0)
        return nullptr;
    if (!_videoLookupSorted || _videoStarts.size() != n) {
        // Records out of order (never written so, but archives are outside data): the plain walk.
        for (const auto& info : _videoBlockInfos) {
            const uint64_t start = uint64_t(info->timestamp());
            if (start <= t && t < start + uint64_t(info->duration()))
                return info;
        }
        // No record contains t at this point, so a record starting at or before t also ends at or
        // before it, and gapAfter cannot wrap. Equal gaps go to the later picture.
        for (size_t i = 0; i < n; ++i) {
            const auto& info = _videoBlockInfos.at(qsizetype(i));
            if (uint64_t(info->timestamp()) <= t)
                continue;
            if (i == 0)
                return info;
            const auto& before = _videoBlockInfos.at(qsizetype(i - 1));
            const uint64_t gapAfter = t - (uint64_t(before->timestamp()) + uint64_t(before->duration()));
            const uint64_t gapBefore = uint64_t(info->timestamp()) - t;
            return gapAfter < gapBefore ? before : info;
        }
        return nullptr;
    }
    // Starts rise; the running maximum of the ends rises too. The first record whose end passes t
    // contains t when it starts at or before t; earlier records all end at or before t.
    const size_t later
        = size_t(std::upper_bound(_videoStarts.begin(), _videoStarts.end(), t) - _videoStarts.begin());
    // upper_bound over the running maximum end gives the first record whose own end exceeds t,
    // since every earlier maximum is at most t.
    const size_t covering
        = size_t(std::upper_bound(_videoMaxEnds.begin(), _videoMaxEnds.end(), t) - _videoMaxEnds.begin());
    if (covering < later)
        return _videoBlockInfos.at(qsizetype(covering));
    if (later == n)
        return nullptr;
    if (later == 0)
        return _videoBlockInfos.first();
    // Example: starts 0, 1000 and 2000, each lasting 900. For t=920, later=1 and covering=1, with
    // a gap of 20 after record 0 and 80 before record 1, so record 0 wins. For t=950 both gaps are
    // 50, and record 1 wins.
    const auto& before = _videoBlockInfos.at(qsizetype(later - 1));
    const uint64_t gapAfter = t - (uint64_t(before->timestamp()) + uint64_t(before->duration()));
    const uint64_t gapBefore = _videoStarts[later] - t;
    return gapAfter < gapBefore ? before : _videoBlockInfos.at(qsizetype(later));
}

QImage QVVideoSource::cgimageOfSourceAtTimestamp(int64_t timestamp) const
{
    if (timestamp > duration())
        return {};
    const QVVideoBlockInfoPtr info = videoBlockInfoWithTimestamp(uint64_t(timestamp));
    if (!info)
        return {};
    // The picture is the stored bytes at the record's offset and length in the video cache,
    // decoded with qvDecodeJpeg on every call; no decoded picture is kept.
    const std::optional<QByteArray> bytes
        = readCacheVideoDataAtOffset(info->offsetOfCacheBuffer(), uint64_t(info->lengthOfCacheBuffer()));
    if (!bytes) {
        mv::logError(QStringLiteral("Failed to read video cache buffer."));
        return {};
    }
    return qvDecodeJpeg(*bytes);
}

mv::ImageRef QVVideoSource::ciimageOfSourceAtTimestamp(int64_t timestamp) const
{
    const QImage image = cgimageOfSourceAtTimestamp(timestamp);
    return image.isNull() ? nullptr : mv::Image::withQImage(image);
}

// --- Raw sound -----------------------------------------------------------------------------------

QVSampleBufferPtr QVVideoSource::sampleBufferWithRange(QVRange range)
{
    QVSampleBufferPtr result;
    // Runs synchronously on the audio live-stream queue, so result is set before it is returned.
    liveStreamQueueForAudio().sync([&] {
        const QList<QVAudioBlockInfoPtr> blocks = audioBlocksWithRange(range);
        if (blocks.isEmpty())
            return;
        const auto frames = extractBlocksToAudioFrame(blocks);
        QByteArray bytes;
        int64_t count = 0;
        for (const auto& frame : frames) {
            bytes.append(frame->dataOfPackedSamples());
            count += frame->numberOfSamples();
        }
        const auto description = QVSampleDescription::initWithSampleRate(
            uint64_t(_sampleRate), _numberOfChannel, TNAudioFrame2::packedSampleFormat(_sampleFormat));
        if (!description)
            return;
        // The buffer starts at the first block's start sample, which may lie before
        // range.location. Its length is the count of samples actually decoded, not range.length.
        result = QVSampleBuffer::initWithSampleDescriptionDataWithRange(
            description, bytes, QVMakeRange(int64_t(blocks.first()->indexOfStartSample()), count));
    });
    return result;
}

// --- Frame index conversions ---------------------------------------------------------------------

int64_t QVVideoSource::sourceIndexToOutIndex(int64_t index, const QVSampleDescription& description) const
{
    // Scales to the output rate, then truncates: from 44100 to 48000, index 44100 becomes 48000
    // and index 1 stays 1. Equal rates, or a source rate of zero or less, leave the index
    // unchanged.
    if (uint64_t(_sampleRate) == description.samplerate() || _sampleRate <= 0)
        return index;
    return int64_t(std::trunc(double(uint64_t(index) * description.samplerate()) / double(_sampleRate)));
}

int64_t QVVideoSource::sourceIndexFromOutIndex(int64_t index, const QVSampleDescription& description) const
{
    // The inverse scaling, guarded against a zero output rate: output index 48000 at 48000 maps to
    // 44100 at 44100.
    if (uint64_t(_sampleRate) == description.samplerate() || description.samplerate() == 0)
        return index;
    return int64_t(
        std::trunc(double(uint64_t(index) * uint64_t(_sampleRate)) / double(description.samplerate())));
}

QVRange QVVideoSource::sourceRangeFromeOutRange(QVRange range, const QVSampleDescription& description) const
{
    // An unset or empty range maps to an unset one, which firstFill treats as nothing to read.
    if (range.location == NSNotFound || range.length == 0)
        return { NSNotFound, 0 };
    if (uint64_t(_sampleRate) != description.samplerate() && description.samplerate() != 0) {
        // Location and length are scaled separately and each truncated: output (48000, 4800) at
        // 48000 becomes source (44100, 4410) at 44100.
        const double x = double(_sampleRate) / double(description.samplerate());
        return { int64_t(std::trunc(double(range.location) * x)),
            int64_t(std::trunc(double(range.length) * x)) };
    }
    return range;
}

QVRange QVVideoSource::extentRangeForMinRead(QVRange range, const QVSampleDescription&) const
{
    const int64_t total = int64_t(numberOfSamples());
    // Widens by kReadAroundFrames on each side, clamped to the source. With 100000 frames, (60000,
    // 1000) gives start 12000 and length 97000, cut to 88000 at the end. A start past the end
    // gives an empty range there.
    const int64_t start = range.location >= kReadAroundFrames ? range.location - kReadAroundFrames : 0;
    if (start >= total)
        return { start, 0 };
    int64_t length = range.length + 2 * kReadAroundFrames;
    if (start + length > total)
        length = total - start;
    return { start, length };
}

// --- Fill ------------------------------------------------------------------------------------------

QList<std::shared_ptr<TNAudioFrame2>> QVVideoSource::resampleAudioFrames(
    const QList<std::shared_ptr<TNAudioFrame2>>& frames, TNResampleContext2* context) const
{
    if (!context) {
        mv::logWarning(QStringLiteral("Warning: resample context is NULL"));
        return frames;
    }
    QList<std::shared_ptr<TNAudioFrame2>> converted;
    converted.reserve(frames.size());
    for (const auto& frame : frames) {
        // Frames the converter answers with nothing for are left out of the result.
        if (auto out = context->resampleFrame(frame))
            converted.append(out);
    }
    return converted;
}

void QVVideoSource::writeFrames(
    QVMutableSampleBuffer& buffer, const QList<std::shared_ptr<TNAudioFrame2>>& frames, int64_t start) const
{
    // Frames are laid end to end from start, in output frames; empty frames are skipped and do not
    // advance the position.
    int64_t position = start;
    for (const auto& frame : frames) {
        const int count = frame->numberOfSamples();
        if (count <= 0)
            continue;
        buffer.replaceData(frame->dataOfPackedSamples(), QVMakeRange(position, count));
        position += count;
    }
}

void QVVideoSource::fillSamplesRange(
    QVRange range, const std::shared_ptr<QVMutableSampleBuffer>& buffer, QVSampleContext& context) const
{
    // Without a buffer, an output description, valid source sound or a positive rate, the fill
    // ends the source at once.
    if (!buffer || !buffer->sampleDescription() || !_audioValidate || _sampleRate <= 0) {
        context.setEndOfSource(true);
        return;
    }
    // The context carries state between calls: the last block written, the converter and the end
    // flag. No stored block means the first call, which seeks; later calls continue after the
    // stored block.
    if (const auto current = context.userObjectOfClassForKey<QVAudioBlockInfo>(kQVCurrentAudioBlockInfo))
        followingFill(range, *buffer, context, current);
    else
        firstFill(range, *buffer, context);
}

void QVVideoSource::firstFill(QVRange range, QVMutableSampleBuffer& buffer, QVSampleContext& context) const
{
    const QVSampleDescription& out = *buffer.sampleDescription();
    const QVRange source = sourceRangeFromeOutRange(range, out);
    if (source.location == NSNotFound)
        return;
    QList<QVAudioBlockInfoPtr> blocks = audioBlocksWithRange(extentRangeForMinRead(source, out));
    if (blocks.isEmpty()) {
        context.setEndOfSource(true);
        return;
    }
    int64_t position = sourceIndexToOutIndex(int64_t(blocks.first()->indexOfStartSample()), out);
    // When the first block starts after the requested location, the block before it is added so
    // the buffer covers the start. With no earlier block, writing begins at output index 0.
    if (position > range.location) {
        if (const auto before = beforeAudioBlockWithAudioBlock(blocks.first())) {
            blocks.prepend(before);
            position = sourceIndexToOutIndex(int64_t(before->indexOfStartSample()), out);
        } else {
            position = 0;
        }
    }
    QList<std::shared_ptr<TNAudioFrame2>> frames = extractBlocksToAudioFrame(blocks);

    // Interleaved bytes: a planar code and its packed twin hold the same bytes here.
    const int32_t sourceFormat = TNAudioFrame2::packedSampleFormat(_sampleFormat);
    const int outRate = int(out.samplerate());
    const int outChannels = int(out.numberOfChannel());
    // No converter is used when rate, packed format and channel count all match. An existing
    // converter is kept when assertSampleFormat accepts the same conversion; otherwise a new one
    // replaces it.
    if (out.samplerate() == uint64_t(_sampleRate) && out.format() == sourceFormat
        && out.numberOfChannel() == _numberOfChannel) {
        context.setResampleContext(nullptr);
    } else if (!context.resampleContext()
        || !context.resampleContext()->assertSampleFormat(
            _sampleFormat, out.format(), int(_numberOfChannel), outChannels, int(_sampleRate), outRate)) {
        context.setResampleContext(TNResampleContext2::initWithSampleFormat(
            _sampleFormat, out.format(), channelLayout(), out.channelLayout(), int(_sampleRate), outRate));
        if (!context.resampleContext()) {
            mv::logError(QStringLiteral("Can't convert the source's sound to the requested format."));
            context.setEndOfSource(true);
            return;
        }
    }
    const QVAudioBlockInfoPtr last = blocks.last();
    // Whether the last block read is the source's final one decides both the converter flush and
    // the end flag.
    const bool atEnd = isLastAudioBlock(last);
    if (TNResampleContext2* converter = context.resampleContext().get()) {
        frames = resampleAudioFrames(frames, converter);
        // What the converter holds back belongs to the source's last frames.
        if (atEnd)
            if (auto tail = converter->flush())
                frames.append(tail);
    }
    writeFrames(buffer, frames, position);
    context.setUserObject(last, kQVCurrentAudioBlockInfo);
    context.setEndOfSource(atEnd);
}

void QVVideoSource::followingFill(QVRange range, QVMutableSampleBuffer& buffer, QVSampleContext& context,
    const QVAudioBlockInfoPtr& current) const
{
    const QVSampleDescription& out = *buffer.sampleDescription();
    const int64_t written = QVMaxRange(buffer.lastDataRange());
    // Blocks are gathered until the data reaches kReadAroundFrames past the request's end.
    // Example: written 96000 and request (90000, 4800) give a target of 142800. One block of 44100
    // source samples, converted from 44100 to 48000, counts as 48000 and reaches 144000, so one
    // block is read.
    const int64_t target = range.location + range.length + kReadAroundFrames;
    QList<QVAudioBlockInfoPtr> gathered;
    int64_t gatheredFrames = 0;
    QVAudioBlockInfoPtr block = current;
    while (written + gatheredFrames < target) {
        const QVAudioBlockInfoPtr next = nextAudioBlockWithAudioBlock(block);
        if (!next)
            break;
        gathered.append(next);
        gatheredFrames += sourceIndexToOutIndex(int64_t(next->numberOfSamples()), out);
        block = next;
    }
    // The end flag is set when nothing was gathered, either because no block follows or because
    // the buffer already reaches the target.
    if (gathered.isEmpty()) {
        context.setEndOfSource(true);
        return;
    }
    QList<std::shared_ptr<TNAudioFrame2>> frames = extractBlocksToAudioFrame(gathered);
    const bool atEnd = isLastAudioBlock(block);
    // The converter set up by firstFill is reused as it is; its format is not checked again here.
    if (TNResampleContext2* converter = context.resampleContext().get()) {
        frames = resampleAudioFrames(frames, converter);
        if (atEnd)
            if (auto tail = converter->flush())
                frames.append(tail);
    }
    writeFrames(buffer, frames, written);
    context.setUserObject(block, kQVCurrentAudioBlockInfo);
    // Reaching the last block ends the source now, so a request at the very end is answered with
    // what there is instead of failing once first.
    if (atEnd)
        context.setEndOfSource(true);
}
