/*
 * Builds and keeps the record of one media source. Its sound and picture facts come from a file's
 * demuxer, from a sample description for live sources, or from a keyed archive. Cache file paths
 * (.ares for sound, .vres for picture) are created under the cache folder with fresh UUID names.
 * Note and face image share _faceMutex, the cache file readers are touched on their own serial
 * queues, and live sound appends are serialised on a third queue. Decoding an archive checks
 * counts, rates and block records, and forgets cache paths outside the cache folder, so such files
 * are never read or deleted.
 */
#include "media/QVVideoSource.h"

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNDemuxerContext.h"
#include "media/QVCacheFilePrivate.h"
#include "media/QVHashUtility.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileKind.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <cmath>

QVVideoSource::QVVideoSource() = default;
QVVideoSource::~QVVideoSource() = default;

std::shared_ptr<QVVideoSource> QVVideoSource::init()
{
    return initWithURL(QUrl());
}

std::shared_ptr<QVVideoSource> QVVideoSource::initWithURL(const QUrl& url)
{
    // An empty URL gives null before the file's contents are hashed.
    if (url.isEmpty())
        return nullptr;
    const QString identifier = QVHashUtility::hashStringWithContentOfFile(url.toLocalFile());
    return initWithURLIdentifier(url, identifier);
}

std::shared_ptr<QVVideoSource> QVVideoSource::initWithURLIdentifier(
    const QUrl& url, const QString& identifier)
{
    if (url.isEmpty())
        return nullptr;
    const QString path = url.toLocalFile();
    int error = TNDemuxerErrorNone;
    // The error code is kept only to choose the wording of the alert.
    const std::shared_ptr<TNDemuxerContext> demuxer = TNDemuxerContext::initWithFilenameError(path, &error);
    if (!demuxer) {
        // Any error code other than none is presented as DRM protection; a null result without an
        // error code is presented as a corrupted or unsupported file.
        const bool isProtected = error != TNDemuxerErrorNone;
        // The alert has to run on the main thread: on the main thread it runs at once, otherwise
        // it is queued asynchronously and this call returns null without waiting.
        if (mv::DispatchQueue::isMainThread())
            alertFaild(path, isProtected);
        else
            mv::DispatchQueue::main().async([path, isProtected] { alertFaild(path, isProtected); });
        return nullptr;
    }

    auto source = std::make_shared<QVVideoSource>();
    source->_url = url;
    source->_identifier = identifier;
    source->_note = QFileInfo(path).completeBaseName();
    source->_faceResolved = false; // the Quick Look picture is made when first asked for

    if (demuxer->audioStreamExist()) {
        source->_audioValidate = true;
        source->_duration = QVBaseFunction::convertFromTimebase(demuxer->audioStreamLength());
        source->_sampleFormat = demuxer->audioSampleFormat();
        // A negative channel count is stored as 0.
        source->_numberOfChannel = uint64_t(std::max(0, demuxer->numberOfChannel()));
        source->_sampleRate = demuxer->audioSampleRate();
        // Each cache file gets a fresh UUID name, so two sources made from the same file never
        // share cache files.
        source->_cacheAudioPathfile
            = pathForCacheSource() + QChar('/') + QVBaseFunction::stringFromUUID() + QStringLiteral(".ares");
    }
    if (demuxer->videoStreamExist()) {
        source->_videoValidate = true;
        // With both streams, this branch runs second, so the picture length replaces the sound
        // length as the duration.
        source->_duration = QVBaseFunction::convertFromTimebase(demuxer->videoStreamLength());
        const QSizeF size = demuxer->videoDisplaySize();
        // The display size is truncated toward zero and negatives are clamped: 1279.6 x 720
        // becomes 1279 x 720.
        source->_width = uint64_t(std::max(0.0, std::trunc(size.width())));
        source->_height = uint64_t(std::max(0.0, std::trunc(size.height())));
        source->_frameRate = demuxer->frameRate();
        source->_cacheVideoPathfile
            = pathForCacheSource() + QChar('/') + QVBaseFunction::stringFromUUID() + QStringLiteral(".vres");
        // The first decoded frame becomes the face.
        source->_imageOfFace = QImage();
        // Resolving the face with a null image keeps nsimageOfFace from building a picture, and
        // lets appendVideoFrame fill the face from the first frame it receives.
        source->_faceResolved = true;
    }
    return source;
}

std::shared_ptr<QVVideoSource> QVVideoSource::initWithSampleDescription(
    const std::shared_ptr<const QVSampleDescription>& description)
{
    auto source = std::make_shared<QVVideoSource>();
    source->_identifier = QVBaseFunction::stringFromUUID();
    source->_note = QVBaseFunction::stringFromCurrentDate();
    // Without a description the source has neither stream valid and no cache paths; the identifier
    // is still a fresh UUID and the note is the current date.
    if (description) {
        source->_imageOfFace = soundFaceImage();
        source->_audioValidate = true;
        source->_duration = QVBaseFunction::defaultSlideDuration();
        source->_sampleFormat = description->format();
        source->_numberOfChannel = description->numberOfChannel();
        source->_sampleRate = int64_t(description->samplerate());
        // Set here from the channel count; for archived sources channelLayout() computes the same
        // default lazily when the value is 0.
        source->_channelLayout
            = TNAudioFrame2::defaultChannelLayoutByChannel(int(description->numberOfChannel()));
        source->_cacheAudioPathfile
            = pathForCacheSource() + QChar('/') + QVBaseFunction::stringFromUUID() + QStringLiteral(".ares");
    }
    return source;
}

std::shared_ptr<QVVideoSource> QVVideoSource::initWithSampleDescriptionVideoSizeFrameRate(
    const std::shared_ptr<const QVSampleDescription>& description, QSizeF videoSize, double frameRate)
{
    // initWithSampleDescription never returns null, so the picture facts are added even when the
    // description is null, which gives a picture-only source.
    auto source = initWithSampleDescription(description);
    source->_videoValidate = true;
    source->_duration = QVBaseFunction::defaultSlideDuration();
    source->_width = uint64_t(std::max(0.0, std::trunc(videoSize.width())));
    source->_height = uint64_t(std::max(0.0, std::trunc(videoSize.height())));
    source->_frameRate = frameRate;
    source->_cacheVideoPathfile
        = pathForCacheSource() + QChar('/') + QVBaseFunction::stringFromUUID() + QStringLiteral(".vres");
    {
        // The face fields are written under _faceMutex, which they share with the note.
        std::lock_guard lock(source->_faceMutex);
        source->_imageOfFace = QImage(); // the first frame becomes the face
        source->_faceResolved = true;
    }
    return source;
}

// --- Facts ---------------------------------------------------------------------------------------

QString QVVideoSource::note() const
{
    std::lock_guard lock(_faceMutex);
    return _note;
}

void QVVideoSource::setNote(const QString& note)
{
    std::lock_guard lock(_faceMutex);
    _note = note;
}

QString QVVideoSource::name() const
{
    // Sources without a file fall back to the note, which setNote can change; file-backed sources
    // use the file's complete base name instead, so clip.final.mov gives clip.final.
    if (_url.isEmpty())
        return note();
    return QFileInfo(_url.toLocalFile()).completeBaseName();
}

uint64_t QVVideoSource::channelLayout() const
{
    // Archives store no layout, so 0 means not yet known; the default for the channel count is
    // computed on first use and stored for later calls.
    uint64_t layout = _channelLayout.load();
    if (layout == 0) {
        layout = TNAudioFrame2::defaultChannelLayoutByChannel(int(_numberOfChannel));
        _channelLayout.store(layout);
    }
    return layout;
}

uint64_t QVVideoSource::bytesPerSample() const
{
    // Looked up for the packed form of _sampleFormat; appendSampleData uses the result as the size
    // in bytes of one frame of incoming data.
    return QVSampleDescription::bytesPerSampleWithChannelCount(
        _numberOfChannel, TNAudioFrame2::packedSampleFormat(_sampleFormat));
}

// Checked under the lock, built outside it, stored under it again: two threads may both build a
// face, but only the first to re-lock stores it, and both return the stored image.
QImage QVVideoSource::nsimageOfFace() const
{
    {
        std::lock_guard lock(_faceMutex);
        if (_faceResolved)
            return _imageOfFace;
    }
    // Made outside the lock: decoding a picture or a thumbnail takes a while.
    QImage face;
    // Sources with a picture cache use the frame at 0, sources with only a file use a Quick Look
    // picture, and all others use the sound tile.
    if (!_cacheVideoPathfile.isEmpty())
        face = imageOfSourceAtTimestamp(0);
    else if (!_url.isEmpty())
        face = QVBaseFunction::imageForQuickLook(_url);
    else
        face = soundFaceImage();
    std::lock_guard lock(_faceMutex);
    if (!_faceResolved) {
        _imageOfFace = face;
        _faceResolved = true;
    }
    return _imageOfFace;
}

void QVVideoSource::setFaceImage(const QImage& image)
{
    // Replaces any face, even one already resolved, and stops nsimageOfFace from building one.
    std::lock_guard lock(_faceMutex);
    _imageOfFace = image;
    _faceResolved = true;
}

QImage QVVideoSource::soundFaceImage()
{
    // A dark tile with a row of level bars: a picture for sound that has none.
    static const QImage face = [] {
        QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(38, 44, 58));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(120, 200, 255));
        const int heights[] = { 20, 46, 70, 38, 84, 56, 30, 64, 44, 24 };
        for (int i = 0; i < 10; ++i)
            painter.drawRoundedRect(QRectF(20 + i * 12.5, 60 - heights[i] / 2.0, 8, heights[i]), 3, 3);
        return image;
    }();
    return face;
}

bool QVVideoSource::validate() const
{
    // A FIFO or a device in a cache file's place could never be read without blocking.
    if (_audioValidate && !mv::isRegularFile(_cacheAudioPathfile))
        return false;
    if (_videoValidate && !mv::isRegularFile(_cacheVideoPathfile))
        return false;
    return true;
}

void QVVideoSource::recycCacheBuffer()
{
    // The readers belong to their file queues (a preview may be reading right now): they are
    // closed and let go there.
    cacheAudioFileHandleQueue().sync([this] {
        if (_audioReader)
            _audioReader->close();
        _audioReader.reset();
    });
    cacheVideoFileHandleQueue().sync([this] {
        if (_videoReader)
            _videoReader->close();
        _videoReader.reset();
    });
    // Empty paths are skipped, so a path forgotten during archive decoding is never deleted.
    if (!_cacheAudioPathfile.isEmpty())
        QFile::remove(_cacheAudioPathfile);
    if (!_cacheVideoPathfile.isEmpty())
        QFile::remove(_cacheVideoPathfile);
}

QString QVVideoSource::pathForCacheSource()
{
    const QString support = QVBaseFunction::pathForResource();
    const QString folder = support + QStringLiteral("/movie");
    // Creates the movie folder when missing on every call; if that fails, cache files go straight
    // into the resource folder, and acceptableCachePath then compares against that folder instead.
    if (!QDir().mkpath(folder)) {
        mv::logWarning(QStringLiteral("Waring: failed to create path %1, with error: %2")
                           .arg(folder, QStringLiteral("cannot create the folder")));
        return support;
    }
    return folder;
}

void QVVideoSource::alertFaild(const QString& path, bool isProtected)
{
    mv::AlertRequest request;
    // isProtected only chooses the wording; both alerts have a single OK button.
    if (isProtected) {
        request.messageText = QStringLiteral("You can not import DRM protected file(%1)").arg(path);
        request.informativeText = QStringLiteral("DRM protected information detected.");
    } else {
        request.messageText = QStringLiteral("You can not import file(%1)").arg(path);
        request.informativeText = QStringLiteral("File is corrupted or unsupport format.");
    }
    request.buttons = { QStringLiteral("OK") };
    mv::runAlert(request);
}

// --- Queues --------------------------------------------------------------------------------------

mv::DispatchQueue& QVVideoSource::liveStreamQueueForAudio() const
{
    // Each queue is created exactly once, on first use, even when several threads ask at the same
    // time; a const method can do this only because the members are mutable.
    std::call_once(_liveQueueOnce, [this] { _liveStreamQueueForAudio = mv::DispatchQueue::createSerial(); });
    return *_liveStreamQueueForAudio;
}

mv::DispatchQueue& QVVideoSource::cacheAudioFileHandleQueue() const
{
    std::call_once(
        _audioQueueOnce, [this] { _cacheAudioFileHandleQueue = mv::DispatchQueue::createSerial(); });
    return *_cacheAudioFileHandleQueue;
}

mv::DispatchQueue& QVVideoSource::cacheVideoFileHandleQueue() const
{
    std::call_once(
        _videoQueueOnce, [this] { _cacheVideoFileHandleQueue = mv::DispatchQueue::createSerial(); });
    return *_cacheVideoFileHandleQueue;
}

// --- Live sources --------------------------------------------------------------------------------

void QVVideoSource::appendSampleData(const QByteArray& data)
{
    // Runs synchronously on the live sound queue, so appends and the flush in endLiveStream never
    // interleave, and the data captured by reference stays valid.
    liveStreamQueueForAudio().sync([&] {
        const uint64_t frameBytes = bytesPerSample();
        if (!_audioValidate || frameBytes == 0)
            return;
        // Trailing bytes short of a whole frame are dropped: with 4-byte frames, 1000 bytes and
        // 1001 bytes both give 250 samples.
        const int count = int(uint64_t(data.size()) / frameBytes);
        if (count == 0)
            return;
        auto frame = TNAudioFrame2::initWithSampleFormat(
            _sampleFormat, int(_numberOfChannel), int(_sampleRate), count, data);
        if (!frame)
            return;
        addAudioFrameToCache(frame);
        // Duration in microseconds from the total sample count: 96,000 samples at 48,000 Hz give
        // 2,000,000.
        if (_sampleRate > 0)
            _duration = int64_t(numberOfSamples()) * 1000000 / _sampleRate;
    });
}

void QVVideoSource::appendVideoFrame(const QImage& image, int64_t timestamp, int64_t duration)
{
    // Unlike the sound path, this runs on the caller's thread without a queue.
    if (!_videoValidate)
        return;
    addVideoFrameToCache(image, timestamp, duration);
    // The last frame appended sets the duration to its own end, whatever its time stamp.
    _duration = QVBaseFunction::convertFromTimebase(timestamp + duration);
    std::lock_guard lock(_faceMutex);
    // Only a face that is null and resolved, as the picture initializers leave it, is filled; a
    // face from setFaceImage is kept, and copy() makes the stored face independent of the caller's
    // image.
    if (_imageOfFace.isNull() && _faceResolved)
        _imageOfFace = image.copy();
}

void QVVideoSource::endLiveStream()
{
    // Uses the same queue as appendSampleData, so the flush waits for any append already in
    // progress.
    liveStreamQueueForAudio().sync([&] { flushCacheFiles(); });
}

// --- Keyed archive -------------------------------------------------------------------------------

void QVVideoSource::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    // An empty URL is left out of the archive.
    if (!_url.isEmpty())
        coder.encodeObject(QVariant(_url), QStringLiteral("_url"));
    coder.encodeObject(_identifier, QStringLiteral("_identifier"));
    coder.encodeObject(note(), QStringLiteral("_note"));
    coder.encodeInt64(duration(), QStringLiteral("_duration"));
    coder.encodeBool(_audioValidate, QStringLiteral("_audioValidate"));
    // The block lists are read under _blocksMutex so they cannot change while they are written;
    // the facts of each stream are written only when that stream is valid.
    std::lock_guard lock(_blocksMutex);
    if (_audioValidate) {
        coder.encodeObject(_cacheAudioPathfile, QStringLiteral("_cacheAudioPathfile"));
        QVariantList blocks;
        blocks.reserve(_audioBlockInfos.size());
        for (const auto& info : _audioBlockInfos)
            blocks.append(mv::archivedObjectVariant(info));
        coder.encodeObject(QVariant(blocks), QStringLiteral("_audioBlockInfos"));
        // The channel count, rate and format written here are the values initWithCoder checks
        // against its ranges.
        coder.encodeInteger(qint64(_numberOfChannel), QStringLiteral("_numberOfChannel"));
        coder.encodeInteger(_sampleRate, QStringLiteral("_sampleRate"));
        coder.encodeInt32(_sampleFormat, QStringLiteral("_sampleFormat"));
    }
    coder.encodeBool(_videoValidate, QStringLiteral("_videoValidate"));
    if (_videoValidate) {
        coder.encodeObject(_cacheVideoPathfile, QStringLiteral("_cacheVideoPathfile"));
        QVariantList blocks;
        blocks.reserve(_videoBlockInfos.size());
        for (const auto& info : _videoBlockInfos)
            blocks.append(mv::archivedObjectVariant(info));
        coder.encodeObject(QVariant(blocks), QStringLiteral("_videoBlockInfos"));
        coder.encodeInteger(qint64(_width), QStringLiteral("_width"));
        coder.encodeInteger(qint64(_height), QStringLiteral("_height"));
        // The frame rate is narrowed to float in the archive, so it comes back with float
        // precision only.
        coder.encodeFloat(float(_frameRate), QStringLiteral("_frameRate"));
    }
}

namespace {

// A cache path from an archive is only used (read, and deleted with the source) when it names a
// file of our own: directly inside the cache folder, with the expected extension.
bool acceptableCachePath(const QString& path, const QString& extension)
{
    // Rejects relative paths, paths that cleanPath would alter (such as ones containing '..' or
    // doubled separators) and the wrong extension.
    if (!QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path
        || !path.endsWith(QChar('.') + extension))
        return false;
    const QFileInfo info(path);
    // Hidden file names are refused, and the parent folder must equal the cache folder exactly, so
    // a file in a subfolder of it fails as well.
    return !info.fileName().startsWith(QChar('.'))
        && info.absolutePath() == QDir::cleanPath(QVVideoSource::pathForCacheSource());
}

// A record naming a cache file elsewhere is damaged: the path is forgotten so that the record is
// dropped as invalid and the file it names is never read or deleted.
QString checkedCachePath(const QString& path, const QString& extension)
{
    if (acceptableCachePath(path, extension))
        return path;
    mv::logError(
        QStringLiteral("Dropping a damaged library record: its cache path \"%1\" is not in the cache folder")
            .arg(path));
    return QString();
}

} // namespace

std::shared_ptr<QVVideoSource> QVVideoSource::initWithCoder(mv::KeyedUnarchiver& coder)
{
    auto source = std::make_shared<QVVideoSource>();
    source->_url = coder.decodeUrl(QStringLiteral("_url"));
    // A URL that is present but not local fails the whole decode.
    if (!source->_url.isEmpty() && !source->_url.isLocalFile()) {
        coder.failWithError(QStringLiteral("source URL is not a local file"));
        return nullptr;
    }
    source->_identifier = coder.decodeString(QStringLiteral("_identifier"));
    source->_note = coder.decodeString(QStringLiteral("_note"));
    source->_duration = coder.decodeInt64(QStringLiteral("_duration"));
    source->_audioValidate = coder.decodeBool(QStringLiteral("_audioValidate"));
    if (source->_audioValidate) {
        source->_cacheAudioPathfile = coder.decodeString(QStringLiteral("_cacheAudioPathfile"));
        source->_audioBlockInfos
            = coder.decodeArrayOfObjectsOfClass<QVAudioBlockInfo>(QStringLiteral("_audioBlockInfos"));
        const qint64 channels = coder.decodeInteger(QStringLiteral("_numberOfChannel"));
        source->_sampleRate = coder.decodeInteger(QStringLiteral("_sampleRate"));
        source->_sampleFormat = coder.decodeInt32(QStringLiteral("_sampleFormat"));
        // Stops before any range check when a key failed to decode.
        if (coder.failed())
            return nullptr;
        // A rejected path becomes empty, and decoding carries on; recycCacheBuffer then skips that
        // path when deleting.
        source->_cacheAudioPathfile = checkedCachePath(source->_cacheAudioPathfile, QStringLiteral("ares"));
        // Accepted ranges: 1 to 64 channels, a rate from 1 to 10,000,000, and a format with a
        // nonzero byte size.
        if (channels <= 0 || channels > 64 || source->_sampleRate <= 0 || source->_sampleRate > 10'000'000
            || TNAudioFrame2::bytesForSampleFormat(source->_sampleFormat) == 0) {
            coder.failWithError(QStringLiteral("audio/video source with unusable sound facts"));
            return nullptr;
        }
        source->_numberOfChannel = uint64_t(channels);
        // The lookups rely on the records tiling the file and the sound.
        uint64_t start = 0;
        int64_t offset = 0;
        for (const auto& info : source->_audioBlockInfos) {
            if (info->indexOfStartSample() != start || info->offsetOfCacheBuffer() != offset) {
                coder.failWithError(QStringLiteral("sound block records do not tile their file"));
                return nullptr;
            }
            start += info->numberOfSamples();
            offset += info->lengthOfCacheBuffer();
        }
    }
    source->_videoValidate = coder.decodeBool(QStringLiteral("_videoValidate"));
    if (source->_videoValidate) {
        source->_cacheVideoPathfile = coder.decodeString(QStringLiteral("_cacheVideoPathfile"));
        source->_videoBlockInfos
            = coder.decodeArrayOfObjectsOfClass<QVVideoBlockInfo>(QStringLiteral("_videoBlockInfos"));
        const qint64 width = coder.decodeInteger(QStringLiteral("_width"));
        const qint64 height = coder.decodeInteger(QStringLiteral("_height"));
        source->_frameRate = coder.decodeFloat(QStringLiteral("_frameRate"));
        if (coder.failed())
            return nullptr;
        source->_cacheVideoPathfile = checkedCachePath(source->_cacheVideoPathfile, QStringLiteral("vres"));
        // A width or height of zero is allowed; only negative values fail.
        if (width < 0 || height < 0) {
            coder.failWithError(QStringLiteral("audio/video source with unusable picture facts"));
            return nullptr;
        }
        source->_width = uint64_t(width);
        source->_height = uint64_t(height);
        // Rebuilt from the decoded block records once the sizes have passed their checks.
        source->rebuildVideoLookup();
    }
    // A last check covers every decode since the previous check, including _videoValidate.
    if (coder.failed())
        return nullptr;
    // The face is made on first use, not for every source at library load.
    source->_faceResolved = false;
    return source;
}

bool QVVideoSource::registerArchiveClasses()
{
    const bool blocks = QVBlockInfo::registerArchiveClasses();
    const bool frame = TNAudioFrame2::registerArchiveClass();
    const bool self = mv::registerArchiveClass<QVVideoSource>(
        { QStringLiteral("QVVideoSource"), QStringLiteral("NSObject") });
    // All three registrations run even when one of them fails, because each result is kept before
    // they are combined.
    return blocks && frame && self;
}
