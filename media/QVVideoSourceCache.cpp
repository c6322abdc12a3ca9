// Writing and reading the decoded-media cache files of an audio/video source.

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNVideoFrame2.h"
#include "media/NSDataCompression.h"
#include "media/QVCacheFilePrivate.h"
#include "media/QVVideoSource.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"

#include <QFile>
#include <algorithm>
#include <zlib.h>

namespace {

// One complete zlib stream inflated to at most `limit` bytes; nil when it is damaged or would grow
// past the limit (a block never holds more than its record's frames and a little archive framing).
std::optional<QByteArray> inflateBlock(const QByteArray& bytes, int64_t limit)
{
    // Zero-initializing the stream leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocators.
    z_stream z {};
    // An empty block is not a valid zlib stream, so it answers nil without starting the inflater.
    if (bytes.isEmpty() || inflateInit(&z) != Z_OK)
        return std::nullopt;
    // The first buffer guesses four times the compressed size, at least 4096 bytes, and never more
    // than the limit: 2000 compressed bytes with a 73728-byte limit start at 8000 bytes.
    QByteArray out(
        qsizetype(std::min<int64_t>(limit, std::max<int64_t>(bytes.size() * 4, 4096))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    int ret = Z_OK;
    int64_t produced = 0;
    while (ret == Z_OK) {
        // The buffer only grows when inflate has filled it completely. It doubles up to the limit;
        // when it is already at the limit the loop stops with ret still Z_OK, which the check
        // after the loop turns into nil.
        if (produced == out.size()) {
            if (out.size() >= limit)
                break;
            out.resize(qsizetype(std::min<int64_t>(limit, int64_t(out.size()) * 2)));
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = uInt(out.size() - produced);
        ret = inflate(&z, Z_NO_FLUSH);
        // produced is recounted from avail_out after each call, so it always marks how far the
        // output is filled.
        produced = out.size() - z.avail_out;
        // Z_BUF_ERROR with no input left means the stream ended before its end marker, so no
        // further call can make progress.
        if (ret == Z_BUF_ERROR && z.avail_in == 0)
            break; // truncated
    }
    inflateEnd(&z);
    // Only a stream that reached its end marker and used every input byte counts; trailing bytes
    // after the stream also give nil.
    if (ret != Z_STREAM_END || z.avail_in != 0)
        return std::nullopt;
    out.truncate(qsizetype(produced));
    return out;
}

} // namespace

// --- Writing -------------------------------------------------------------------------------------

QVCacheFileWriter& QVVideoSource::fileHandleForAudioCache()
{
    // The writer is made lazily on the first append, with a 16 MiB write-behind buffer.
    if (!_cacheAudioFileHandle)
        _cacheAudioFileHandle
            = std::make_unique<QVCacheFileWriter>(_cacheAudioPathfile, kQVCacheWriteBehindBytes);
    return *_cacheAudioFileHandle;
}

QVCacheFileWriter& QVVideoSource::fileHandleForVideoCache()
{
    if (!_cacheVideoFileHandle)
        _cacheVideoFileHandle
            = std::make_unique<QVCacheFileWriter>(_cacheVideoPathfile, kQVCacheWriteBehindBytes);
    return *_cacheVideoFileHandle;
}

// exchange makes only the first failure log. The flag then stays set, so every later add returns
// early and the parse task sees the failure.
void QVVideoSource::noteWriteFailure(const QString& path, const QString& error)
{
    if (!_cacheWriteFailed.exchange(true))
        mv::logError(QStringLiteral("Failed to write media cache %1: %2").arg(path, error));
}

void QVVideoSource::writeBehind(bool audio, const QByteArray& block)
{
    QVCacheFileWriter& writer = audio ? fileHandleForAudioCache() : fileHandleForVideoCache();
    // The record for this block is already in the list when the append fails; the failure flag is
    // what marks the whole cache as unusable.
    if (!writer.append(block))
        noteWriteFailure(audio ? _cacheAudioPathfile : _cacheVideoPathfile, writer.errorString());
}

int64_t QVVideoSource::cacheAudioDataLength() const
{
    // This is 0 before the first write and after flushCacheFiles, which drops the writer.
    return _cacheAudioFileHandle ? _cacheAudioFileHandle->bufferedBytes() : 0;
}

int64_t QVVideoSource::cacheVideoDataLength() const
{
    return _cacheVideoFileHandle ? _cacheVideoFileHandle->bufferedBytes() : 0;
}

void QVVideoSource::addAudioBlockInfo(const QVAudioBlockInfoPtr& info)
{
    if (!info)
        return;
    std::lock_guard lock(_blocksMutex);
    _audioBlockInfos.append(info);
}

void QVVideoSource::addVideoBlockInfo(const QVVideoBlockInfoPtr& info)
{
    if (!info)
        return;
    std::lock_guard lock(_blocksMutex);
    // Besides the record, the picture lookup is extended: its start, and the largest end seen so
    // far.
    _videoBlockInfos.append(info);
    const uint64_t start = uint64_t(info->timestamp());
    const uint64_t end = start + uint64_t(info->duration());
    // One start earlier than its predecessor marks the lookup unsorted for good, until a rebuild.
    // For example, records [0,40), [40,80), [30,35) give starts 0, 40, 30 (unsorted) and max ends
    // 40, 80, 80.
    if (!_videoStarts.empty() && start < _videoStarts.back())
        _videoLookupSorted = false;
    _videoStarts.push_back(start);
    _videoMaxEnds.push_back(_videoMaxEnds.empty() ? end : std::max(_videoMaxEnds.back(), end));
}

// This recomputes both lookup vectors from the record list from scratch, with the same rules as
// addVideoBlockInfo, and starts again from a sorted flag.
void QVVideoSource::rebuildVideoLookup()
{
    std::lock_guard lock(_blocksMutex);
    _videoStarts.clear();
    _videoMaxEnds.clear();
    _videoLookupSorted = true;
    for (const auto& info : _videoBlockInfos) {
        const uint64_t start = uint64_t(info->timestamp());
        const uint64_t end = start + uint64_t(info->duration());
        if (!_videoStarts.empty() && start < _videoStarts.back())
            _videoLookupSorted = false;
        _videoStarts.push_back(start);
        _videoMaxEnds.push_back(_videoMaxEnds.empty() ? end : std::max(_videoMaxEnds.back(), end));
    }
}

QVAudioBlockInfoPtr QVVideoSource::lastAudioBlockInfo() const
{
    std::lock_guard lock(_blocksMutex);
    return _audioBlockInfos.isEmpty() ? nullptr : _audioBlockInfos.last();
}

QVVideoBlockInfoPtr QVVideoSource::lastVideoBlockInfo() const
{
    std::lock_guard lock(_blocksMutex);
    return _videoBlockInfos.isEmpty() ? nullptr : _videoBlockInfos.last();
}

QList<QVAudioBlockInfoPtr> QVVideoSource::audioBlockInfos() const
{
    std::lock_guard lock(_blocksMutex);
    return _audioBlockInfos;
}

QList<QVVideoBlockInfoPtr> QVVideoSource::videoBlockInfos() const
{
    std::lock_guard lock(_blocksMutex);
    return _videoBlockInfos;
}

uint64_t QVVideoSource::numberOfSamples() const
{
    std::lock_guard lock(_blocksMutex);
    if (_audioBlockInfos.isEmpty())
        return 0;
    const auto& last = _audioBlockInfos.last();
    // This relies on the records tiling the sound: a last record starting at 96000 with 1024
    // frames gives 97024.
    return last->indexOfStartSample() + last->numberOfSamples();
}

void QVVideoSource::addAudioFrameToCache(const std::shared_ptr<TNAudioFrame2>& frame)
{
    // Nothing is cached without a frame or path, or after any earlier write failure.
    if (!frame || _cacheAudioPathfile.isEmpty() || cacheWriteFailed())
        return;
    // A negative sample count from the frame is stored as 0.
    const uint64_t count = uint64_t(std::max(0, frame->numberOfSamples()));
    const QByteArray archive = mv::KeyedArchiver::archivedData(mv::CodingPtr(frame));
    // Level 1 deflate trades size for speed. An empty archive is treated like a failed
    // compression, and the frame is dropped without a record.
    const std::optional<QByteArray> block
        = archive.isEmpty() ? std::nullopt : zlibDeflateWithLevel(archive, 1);
    if (!block) {
        mv::logError(QStringLiteral("Can't archive audio frame for the media cache."));
        return;
    }
    auto info = std::make_shared<QVAudioBlockInfo>();
    {
        // The start frame and file offset follow the last record under the lock, so frames and
        // bytes stay contiguous. For example, a last record at start 0 with 1024 frames, offset 0
        // and length 3000 gives start 1024 and offset 3000.
        std::lock_guard lock(_blocksMutex);
        uint64_t start = 0;
        int64_t offset = 0;
        if (!_audioBlockInfos.isEmpty()) {
            const auto& last = _audioBlockInfos.last();
            start = last->indexOfStartSample() + last->numberOfSamples();
            offset = last->offsetOfCacheBuffer() + last->lengthOfCacheBuffer();
        }
        info = QVAudioBlockInfo::initWithIndexOfStart(start, count, offset, block->size());
        info->setIsCompressed(true);
        _audioBlockInfos.append(info);
    }
    // Bytes are appended in the same order as the records, so each record's offset is where its
    // block lands in the file.
    writeBehind(true, *block);
}

void QVVideoSource::addVideoFrameToCache(const QImage& image, int64_t timestamp, int64_t duration)
{
    if (_cacheVideoPathfile.isEmpty() || cacheWriteFailed())
        return;
    // A picture that fails to encode still gets a record, with a zero-length block, so the
    // timeline keeps its slot.
    const QByteArray jpeg = qvEncodeJpeg(image);
    if (jpeg.isEmpty())
        mv::logWarning(QStringLiteral("Can't save video frame to image data."));
    // The record stores stamp and length converted from TNTimebase units by QVBaseFunction, not
    // the raw capture values.
    const int64_t stamp = QVBaseFunction::convertFromTimebase(timestamp);
    const int64_t length = QVBaseFunction::convertFromTimebase(duration);
    const QVVideoBlockInfoPtr last = lastVideoBlockInfo();
    const int64_t offset = last ? last->offsetOfCacheBuffer() + last->lengthOfCacheBuffer() : 0;
    auto info = QVVideoBlockInfo::initWithTimestamp(stamp, length, offset, jpeg.size());
    info->setIsCompressed(false);
    addVideoBlockInfo(info);
    writeBehind(false, jpeg);
    // The duration follows the end of the latest picture appended.
    _duration = stamp + length;
}

void QVVideoSource::flushCacheFiles()
{
    // A stream is flushed only when it is valid and has a path. After the flush the writer is
    // dropped, which closes the file.
    const auto flushOne = [this](std::unique_ptr<QVCacheFileWriter>& writer, const QString& path, bool has) {
        if (!has)
            return;
        // A stream with no block still gets its (empty) file, so the source stays valid.
        QVCacheFileWriter& w = writer ? *writer : *(writer = std::make_unique<QVCacheFileWriter>(path));
        // Flushing can fail on its own, for example on a full disk, and that also sets the failure
        // flag.
        if (!w.flush())
            noteWriteFailure(path, w.errorString());
        writer.reset();
    };
    flushOne(_cacheAudioFileHandle, _cacheAudioPathfile, _audioValidate && !_cacheAudioPathfile.isEmpty());
    flushOne(_cacheVideoFileHandle, _cacheVideoPathfile, _videoValidate && !_cacheVideoPathfile.isEmpty());
}

// --- Parse task data source ----------------------------------------------------------------------

void QVVideoSource::sourceParseTaskDecodeAudioFrame(
    QVSourceParseTask&, const std::shared_ptr<TNAudioFrame2>& frame)
{
    if (!frame)
        return;
    // The channel layout kept is the one of the most recently decoded frame.
    _channelLayout = frame->channelLayout();
    addAudioFrameToCache(frame);
}

void QVVideoSource::sourceParseTaskDecodeVideoFrame(
    QVSourceParseTask&, const std::shared_ptr<TNVideoFrame2>& frame)
{
    if (!frame)
        return;
    const QImage image = frame->cgImage();
    addVideoFrameToCache(image, frame->timeStamp(), frame->duration());
    std::lock_guard lock(_faceMutex);
    // The first decoded picture becomes the face, only when no face is set yet and the face is not
    // left for lazy making.
    if (_imageOfFace.isNull() && _faceResolved)
        _imageOfFace = image;
}

void QVVideoSource::sourceParseTaskComplete(QVSourceParseTask&)
{
    // The flush comes before the failure check because the flush itself may be the write that
    // fails.
    flushCacheFiles();
    if (cacheWriteFailed()) {
        // Nothing of a half-written cache is kept.
        recycCacheBuffer();
        _duration = 0;
        return;
    }
    // A stream of which no frame decoded is no stream: a movie without pictures becomes a sound
    // (with the sound's face), and its empty cache file goes.
    if (_videoValidate && !lastVideoBlockInfo()) {
        mv::logWarning(
            QStringLiteral("No picture decoded from %1; kept as sound only").arg(_url.toLocalFile()));
        _videoValidate = false;
        // The file is removed before its path is cleared; after the clear, validate and readers
        // treat the stream as absent.
        if (!_cacheVideoPathfile.isEmpty())
            QFile::remove(_cacheVideoPathfile);
        _cacheVideoPathfile.clear();
        setFaceImage(soundFaceImage());
    }
    if (_audioValidate && !lastAudioBlockInfo()) {
        _audioValidate = false;
        if (!_cacheAudioPathfile.isEmpty())
            QFile::remove(_cacheAudioPathfile);
        _cacheAudioPathfile.clear();
    }
    // With pictures, the duration is the end of the last picture record. With sound only, it is
    // frames × 1,000,000 / rate: 96000 frames at 48000 Hz give 2,000,000 µs.
    if (const auto last = lastVideoBlockInfo(); _videoValidate && last)
        _duration = last->timestamp() + last->duration();
    else if (_audioValidate && lastAudioBlockInfo() && _sampleRate > 0)
        _duration = int64_t(numberOfSamples()) * 1000000 / _sampleRate;
    else
        _duration = 0;
}

// --- Reading -------------------------------------------------------------------------------------

std::optional<QByteArray> QVVideoSource::readCacheData(bool audio, int64_t offset, uint64_t length) const
{
    const QString& path = audio ? _cacheAudioPathfile : _cacheVideoPathfile;
    // A stream without a cache path reads as nil, without touching a queue.
    if (path.isEmpty())
        return std::nullopt;
    std::optional<QByteArray> result;
    mv::DispatchQueue& queue = audio ? cacheAudioFileHandleQueue() : cacheVideoFileHandleQueue();
    // Running on the file's own queue serializes the lazy creation of the reader and every read of
    // that file.
    queue.sync([&] {
        std::shared_ptr<QVCacheFileReader>& reader = audio ? _audioReader : _videoReader;
        if (!reader)
            reader = QVCacheFileReader::make(path);
        result = reader->read(offset, length);
    });
    return result;
}

std::optional<QByteArray> QVVideoSource::readCacheAudioDataAtOffset(int64_t offset, uint64_t length) const
{
    return readCacheData(true, offset, length);
}

std::optional<QByteArray> QVVideoSource::readCacheVideoDataAtOffset(int64_t offset, uint64_t length) const
{
    return readCacheData(false, offset, length);
}

int64_t QVVideoSource::cacheAudioFileLength() const
{
    if (_cacheAudioPathfile.isEmpty())
        return 0;
    std::optional<int64_t> length;
    // This shares the reader and queue with readCacheData, so the length query never races a read.
    cacheAudioFileHandleQueue().sync([&] {
        auto& reader = _audioReader;
        if (!reader)
            reader = QVCacheFileReader::make(_cacheAudioPathfile);
        length = reader->fileLength();
    });
    return length.value_or(0);
}

QList<std::shared_ptr<TNAudioFrame2>> QVVideoSource::extractBlocksToAudioFrame(
    const QList<QVAudioBlockInfoPtr>& blocks) const
{
    QList<std::shared_ptr<TNAudioFrame2>> frames;
    frames.reserve(blocks.size());
    for (const auto& info : blocks) {
        if (!info)
            continue;
        std::shared_ptr<TNAudioFrame2> frame;
        const std::optional<QByteArray> bytes
            = readCacheAudioDataAtOffset(info->offsetOfCacheBuffer(), uint64_t(info->lengthOfCacheBuffer()));
        if (!bytes) {
            mv::logError(QStringLiteral("Error, Data and information in constranit."));
        } else {
            // The inflate limit is the record's raw size plus 64 KiB of archive framing: 1024
            // stereo frames of 8 bytes each give 8192 + 65536 = 73728.
            const int64_t limit = int64_t(info->numberOfSamples() * bytesPerSample()) + 65536;
            const std::optional<QByteArray> archive
                = info->isCompressed() ? inflateBlock(*bytes, limit) : bytes;
            if (archive)
                frame = mv::KeyedUnarchiver::unarchivedObjectOfClass<TNAudioFrame2>(*archive);
        }
        // A damaged block becomes silence of its own length, so the blocks after it stay in place.
        if (!frame || uint64_t(frame->numberOfSamples()) != info->numberOfSamples()
            || frame->numberOfChannel() != int(_numberOfChannel) || frame->sampleRate() != int(_sampleRate)
            || TNAudioFrame2::packedSampleFormat(frame->sampleFormat())
                != TNAudioFrame2::packedSampleFormat(_sampleFormat)) {
            // Only blocks that were read are logged here; a failed read was already logged above.
            if (bytes)
                mv::logWarning(QStringLiteral("Damaged sound block at offset %1 of %2; played as silence.")
                                   .arg(info->offsetOfCacheBuffer())
                                   .arg(_cacheAudioPathfile));
            const uint64_t frameBytes = bytesPerSample();
            const int32_t packed = TNAudioFrame2::packedSampleFormat(_sampleFormat);
            // Without a frame size, or when the silence would not fit in an int32 byte count, the
            // record yields no frame at all and the list is one shorter.
            if (frameBytes == 0 || info->numberOfSamples() > uint64_t(INT32_MAX / int64_t(frameBytes)))
                continue;
            QByteArray silence(qsizetype(info->numberOfSamples() * frameBytes),
                packed == 0 ? char(0x80) : char(0)); // unsigned 8-bit silence is the middle value
            frame = TNAudioFrame2::initWithSampleFormat(_sampleFormat, int(_numberOfChannel),
                int(_sampleRate), int(info->numberOfSamples()), silence);
            if (!frame)
                continue;
            // The silence carries the source's layout, which is the default one for the channel
            // count when none is stored.
            frame->setChannelLayout(channelLayout());
        }
        frames.append(frame);
    }
    return frames;
}

// --- Block navigation ----------------------------------------------------------------------------

QList<QVAudioBlockInfoPtr> QVVideoSource::audioBlocksWithRange(QVRange range) const
{
    QList<QVAudioBlockInfoPtr> blocks;
    // A range with length zero or less overlaps nothing.
    if (range.length <= 0)
        return blocks;
    std::lock_guard lock(_blocksMutex);
    // The records tile the sound, so their ends rise: find the first that ends after the range's start.
    const auto first = std::upper_bound(_audioBlockInfos.cbegin(), _audioBlockInfos.cend(), range.location,
        [](int64_t location, const QVAudioBlockInfoPtr& info) {
            return location < int64_t(info->indexOfStartSample() + info->numberOfSamples());
        });
    for (auto it = first; it != _audioBlockInfos.cend(); ++it) {
        const QVAudioBlockInfoPtr& info = *it;
        const QVRange frames
            = QVMakeRange(int64_t(info->indexOfStartSample()), int64_t(info->numberOfSamples()));
        // The walk stops at the first record starting at or after the range's end; since starts
        // rise, no later record can overlap.
        if (frames.location >= QVMaxRange(range))
            break;
        // Zero-length records have an empty intersection and are never returned.
        if (QVIntersectionRange(frames, range).length > 0)
            blocks.append(info);
    }
    return blocks;
}

QVAudioBlockInfoPtr QVVideoSource::firstBlockWithRange(QVRange range) const
{
    const auto blocks = audioBlocksWithRange(range);
    return blocks.isEmpty() ? nullptr : blocks.first();
}

qsizetype QVVideoSource::indexOfAudioBlock(const QVAudioBlockInfoPtr& block) const
{
    if (!block)
        return -1;
    // Records are ordered by start; zero-length records may share one, so look around the match.
    auto it = std::lower_bound(_audioBlockInfos.cbegin(), _audioBlockInfos.cend(),
        block->indexOfStartSample(),
        [](const QVAudioBlockInfoPtr& info, uint64_t start) { return info->indexOfStartSample() < start; });
    for (; it != _audioBlockInfos.cend() && (*it)->indexOfStartSample() == block->indexOfStartSample();
         ++it) {
        if (*it == block)
            return it - _audioBlockInfos.cbegin();
    }
    return -1;
}

QVAudioBlockInfoPtr QVVideoSource::nextAudioBlockWithAudioBlock(const QVAudioBlockInfoPtr& block) const
{
    std::lock_guard lock(_blocksMutex);
    const qsizetype index = indexOfAudioBlock(block);
    // The neighbour is nil for the last record or when the record is not found.
    return index >= 0 && index + 1 < _audioBlockInfos.size() ? _audioBlockInfos.at(index + 1) : nullptr;
}

QVAudioBlockInfoPtr QVVideoSource::beforeAudioBlockWithAudioBlock(const QVAudioBlockInfoPtr& block) const
{
    std::lock_guard lock(_blocksMutex);
    const qsizetype index = indexOfAudioBlock(block);
    // index > 0 rules out both the first record and a record not in the list (-1).
    return index > 0 ? _audioBlockInfos.at(index - 1) : nullptr;
}

bool QVVideoSource::isLastAudioBlock(const QVAudioBlockInfoPtr& block) const
{
    std::lock_guard lock(_blocksMutex);
    // This is pointer identity with the last record, not equal contents, so a copy of the last
    // record answers NO.
    return block && !_audioBlockInfos.isEmpty() && _audioBlockInfos.last() == block;
}
