#pragma once
// One audio/video resource: an imported movie or sound file, or a live recording of the screen and
// sound. Its media is decoded once into two cache files of its own (".ares" sound, ".vres" pictures,
// under the Application Support folder's "movie" folder); afterwards pictures and sound are served
// from those files alone.
//
// Threads: opening and the parse callbacks run on the import thread; recorded sound is appended
// on liveStreamQueueForAudio; reads (pictures, sound, fills) may come from any thread once the
// cache has had its final flush, and reads of one file are serialized on that file's queue.

#include "media/QVBlockInfo.h"
#include "media/QVSampleBuffer.h"
#include "media/QVSampleDescription.h"
#include "media/QVSourceParseTask.h"
#include "model/QVRange.h"
#include "platform/foundation/Coding.h"
#include "platform/imaging/Image.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QVFeatureSample;
class QVFeatureSampleMgr;
class QVMutableSampleBuffer;
class QVSampleContext;
class QVCacheFileReader;
class QVCacheFileWriter;
class TNAudioFrame2;
class TNResampleContext2;
class TNVideoFrame2;
namespace mv {
class DispatchQueue;
}

// Bytes each cache file holds in memory before anything is written.
inline constexpr int64_t kQVCacheWriteBehindBytes = 16777216;

class QVVideoSource : public mv::Coding,
                      public QVSourceParseTaskDataSource,
                      public std::enable_shared_from_this<QVVideoSource> {
public:
    ~QVVideoSource() override;

    // --- Making a source ---------------------------------------------------------------------
    // Plain init has no URL, so it answers nil.
    static std::shared_ptr<QVVideoSource> init();
    // Nil for an empty URL; otherwise initWithURLIdentifier with the file's content hash.
    static std::shared_ptr<QVVideoSource> initWithURL(const QUrl& url);
    // Opens the file for its stream facts (the import failure alert and nil when it cannot be
    // opened). A file with neither stream still gives a source, with both flags NO.
    static std::shared_ptr<QVVideoSource> initWithURLIdentifier(const QUrl& url, const QString& identifier);
    // A live sound source in the given interleaved PCM format; without one, a source with no sound.
    static std::shared_ptr<QVVideoSource> initWithSampleDescription(
        const std::shared_ptr<const QVSampleDescription>& description);
    // A live screen source, with sound when a description is given.
    static std::shared_ptr<QVVideoSource> initWithSampleDescriptionVideoSizeFrameRate(
        const std::shared_ptr<const QVSampleDescription>& description, QSizeF videoSize, double frameRate);

    // --- Facts ---------------------------------------------------------------------------------
    QUrl url() const { return _url; } // empty for a recording
    QString identifier() const { return _identifier; }
    QString note() const;
    void setNote(const QString& note);
    // The file name without its extension; the note when there is no URL.
    QString name() const;
    // Microseconds. Atomic: written by the import or recording thread, read anywhere.
    int64_t duration() const { return _duration.load(); }
    void setDuration(int64_t duration) { _duration.store(duration); }

    // Thumbnail picture, made on first use: the first picture frame, the file's Quick Look picture
    // for a sound file, or "sound_face" for a sound recording. Null when there is none.
    QImage nsimageOfFace() const;
    QImage cgimageOfFace() const { return nsimageOfFace(); }
    // The picture shown for sound recordings.
    static QImage soundFaceImage();

    bool audioValidate() const { return _audioValidate; }
    int64_t sampleRate() const { return _sampleRate; }
    uint64_t numberOfChannel() const { return _numberOfChannel; }
    // A QVSampleFormat code or a planar code of the codec layer.
    int32_t sampleFormat() const { return _sampleFormat; }
    // The stored mask, or the default one for the channel count when none is stored.
    uint64_t channelLayout() const;
    // Bytes of one frame of the stored sound (all channels).
    uint64_t bytesPerSample() const;

    bool videoValidate() const { return _videoValidate; }
    uint64_t width() const { return _width; }
    uint64_t height() const { return _height; }
    double frameRate() const { return _frameRate; }

    // YES unless a cache file the source needs is missing.
    bool validate() const;
    // Deletes both cache files (failures ignored).
    void recycCacheBuffer();
    // The folder of all cache files: "movie" in the Application Support folder.
    static QString pathForCacheSource();
    // The import failure alert for the file (protected: the DRM texts); call on the main thread.
    static void alertFaild(const QString& path, bool isProtected);

    // --- Waveform samples (main thread) -------------------------------------------------------------
    using FeatureProgressHandler = std::function<void(bool finished, uint64_t index)>;
    // The waveform values known now for the source stretch; the rest is computed behind them. One
    // manager is kept, for the zoom (microseconds per value) asked last.
    QList<std::shared_ptr<QVFeatureSample>> featureSamplesWithTimestamp(uint64_t timestamp, uint64_t duration,
        uint64_t unitsPerPixel, FeatureProgressHandler progressHandler);
    uint64_t timestampWithIndexOfFeatureSample(uint64_t index) const;

    // --- Live sources -------------------------------------------------------------------------------
    // Interleaved PCM in the source's own format; appended on liveStreamQueueForAudio.
    void appendSampleData(const QByteArray& data);
    // Time stamp and duration in TNTimebase units; on the capture thread.
    void appendVideoFrame(const QImage& image, int64_t timestamp, int64_t duration);
    // Flushes both write-behind buffers and closes the files.
    void endLiveStream();

    // --- Cache files -----------------------------------------------------------------------------------
    QString cacheAudioPathfile() const { return _cacheAudioPathfile; }
    QString cacheVideoPathfile() const { return _cacheVideoPathfile; }
    // Append one block to each file (time stamp and duration in TNTimebase units).
    void addAudioFrameToCache(const std::shared_ptr<TNAudioFrame2>& frame);
    void addVideoFrameToCache(const QImage& image, int64_t timestamp, int64_t duration);
    void addAudioBlockInfo(const QVAudioBlockInfoPtr& info);
    void addVideoBlockInfo(const QVVideoBlockInfoPtr& info);
    QVAudioBlockInfoPtr lastAudioBlockInfo() const;
    QVVideoBlockInfoPtr lastVideoBlockInfo() const;
    // Copies of the record lists, in file order.
    QList<QVAudioBlockInfoPtr> audioBlockInfos() const;
    QList<QVVideoBlockInfoPtr> videoBlockInfos() const;
    // Frames of stored sound: the last record's start + count.
    uint64_t numberOfSamples() const;
    // Bytes waiting in each write-behind buffer.
    int64_t cacheAudioDataLength() const;
    int64_t cacheVideoDataLength() const;
    // Set by the first cache write that fails (a full disk) and kept; the source is then unusable.
    bool cacheWriteFailed() const { return _cacheWriteFailed.load(); }

    // Bytes of a block; nil when the file cannot be opened.
    std::optional<QByteArray> readCacheAudioDataAtOffset(int64_t offset, uint64_t length) const;
    std::optional<QByteArray> readCacheVideoDataAtOffset(int64_t offset, uint64_t length) const;
    // 0 when the file cannot be opened.
    int64_t cacheAudioFileLength() const;
    // The frames of the records, in order; a block that cannot be read or decoded is skipped.
    QList<std::shared_ptr<TNAudioFrame2>> extractBlocksToAudioFrame(
        const QList<QVAudioBlockInfoPtr>& blocks) const;

    // Records whose frames overlap the range (touching does not count), in order.
    QList<QVAudioBlockInfoPtr> audioBlocksWithRange(QVRange range) const;
    QVAudioBlockInfoPtr firstBlockWithRange(QVRange range) const;
    // Neighbours in the list; nil at either end and for a record not in the list.
    QVAudioBlockInfoPtr nextAudioBlockWithAudioBlock(const QVAudioBlockInfoPtr& block) const;
    QVAudioBlockInfoPtr beforeAudioBlockWithAudioBlock(const QVAudioBlockInfoPtr& block) const;
    bool isLastAudioBlock(const QVAudioBlockInfoPtr& block) const;

    // --- Parse task data source (import thread) ------------------------------------------------------
    void sourceParseTaskDecodeAudioFrame(
        QVSourceParseTask& task, const std::shared_ptr<TNAudioFrame2>& frame) override;
    void sourceParseTaskDecodeVideoFrame(
        QVSourceParseTask& task, const std::shared_ptr<TNVideoFrame2>& frame) override;
    // Final flush and duration. After a failed write the partial files are deleted.
    void sourceParseTaskComplete(QVSourceParseTask& task) override;
    bool sourceParseTaskHasFailed(QVSourceParseTask& task) override { return cacheWriteFailed(); }

    // --- Pictures
    // --------------------------------------------------------------------------------------------- The
    // record shown at a source time (microseconds), or nil.
    QVVideoBlockInfoPtr videoBlockInfoWithTimestamp(uint64_t timestamp) const;
    // The picture at a source time; null when there is none.
    QImage cgimageOfSourceAtTimestamp(int64_t timestamp) const;
    QImage imageOfSourceAtTimestamp(int64_t timestamp) const { return cgimageOfSourceAtTimestamp(timestamp); }
    mv::ImageRef ciimageOfSourceAtTimestamp(int64_t timestamp) const;

    // --- Sound
    // ---------------------------------------------------------------------------------------------- The raw
    // decoded sound of every block overlapping the range of source frames (whole blocks, in the source's own
    // rate and channel count, interleaved); nil when no block does.
    QVSampleBufferPtr sampleBufferWithRange(QVRange range);
    // Writes sound converted to the buffer's description for the range of output frames, continuing
    // from the context's last block when it has one. Caller's thread; one caller per context.
    void fillSamplesRange(
        QVRange range, const std::shared_ptr<QVMutableSampleBuffer>& buffer, QVSampleContext& context) const;
    QList<std::shared_ptr<TNAudioFrame2>> resampleAudioFrames(
        const QList<std::shared_ptr<TNAudioFrame2>>& frames, TNResampleContext2* context) const;
    // Frame index conversions between the source's rate and an output description's.
    int64_t sourceIndexToOutIndex(int64_t index, const QVSampleDescription& description) const;
    int64_t sourceIndexFromOutIndex(int64_t index, const QVSampleDescription& description) const;
    QVRange sourceRangeFromeOutRange(QVRange range, const QVSampleDescription& description) const;
    // The read window of a first fill around a range of source frames: one second (48000 frames)
    // either side, cut at the source's end.
    QVRange extentRangeForMinRead(QVRange range, const QVSampleDescription& description) const;

    // --- Queues
    // -----------------------------------------------------------------------------------------------
    mv::DispatchQueue& liveStreamQueueForAudio() const;
    mv::DispatchQueue& cacheAudioFileHandleQueue() const;
    mv::DispatchQueue& cacheVideoFileHandleQueue() const;

    // --- Keyed archive -------------------------------------------------------------------------------------
    static std::shared_ptr<QVVideoSource> initWithCoder(mv::KeyedUnarchiver& coder);
    QString archiveClassName() const override { return QStringLiteral("QVVideoSource"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Puts the source, its block records and the codec's audio frame on the allow-list.
    static bool registerArchiveClasses();

    QVVideoSource(); // use the factories

private:
    QVCacheFileWriter& fileHandleForAudioCache();
    QVCacheFileWriter& fileHandleForVideoCache();
    void writeBehind(bool audio, const QByteArray& block);
    void flushCacheFiles();
    void noteWriteFailure(const QString& path, const QString& error);
    void setFaceImage(const QImage& image);
    std::optional<QByteArray> readCacheData(bool audio, int64_t offset, uint64_t length) const;
    // Index of the record in the sound list; -1 when absent. Caller holds _blocksMutex.
    qsizetype indexOfAudioBlock(const QVAudioBlockInfoPtr& block) const;
    void rebuildVideoLookup();
    // The record shown at t; holds _blocksMutex.
    QVVideoBlockInfoPtr videoBlockInfoCovering(uint64_t t) const;
    void firstFill(QVRange range, QVMutableSampleBuffer& buffer, QVSampleContext& context) const;
    void followingFill(QVRange range, QVMutableSampleBuffer& buffer, QVSampleContext& context,
        const QVAudioBlockInfoPtr& current) const;
    void writeFrames(QVMutableSampleBuffer& buffer, const QList<std::shared_ptr<TNAudioFrame2>>& frames,
        int64_t start) const;

    QUrl _url;
    QString _identifier;
    QString _note;
    std::atomic<int64_t> _duration { 0 };

    mutable std::mutex _faceMutex;
    mutable QImage _imageOfFace;
    mutable bool _faceResolved = true; // false: make the face on first use

    bool _audioValidate = false;
    int64_t _sampleRate = 0;
    uint64_t _numberOfChannel = 0;
    int32_t _sampleFormat = 0;
    mutable std::atomic<uint64_t> _channelLayout { 0 };
    bool _videoValidate = false;
    uint64_t _width = 0;
    uint64_t _height = 0;
    double _frameRate = 0;

    QString _cacheAudioPathfile;
    QString _cacheVideoPathfile;
    mutable std::mutex _blocksMutex; // guards both record lists and the picture lookup
    QList<QVAudioBlockInfoPtr> _audioBlockInfos;
    QList<QVVideoBlockInfoPtr> _videoBlockInfos;
    // Picture lookup: start times and running maximum of end times, unsigned, in file order.
    std::vector<uint64_t> _videoStarts;
    std::vector<uint64_t> _videoMaxEnds;
    bool _videoLookupSorted = true; // false: fall back to the linear walk

    std::unique_ptr<QVCacheFileWriter> _cacheAudioFileHandle;
    std::unique_ptr<QVCacheFileWriter> _cacheVideoFileHandle;
    // Made on first read, on the file's queue.
    mutable std::shared_ptr<QVCacheFileReader> _audioReader;
    mutable std::shared_ptr<QVCacheFileReader> _videoReader;
    std::atomic<bool> _cacheWriteFailed { false };

    std::shared_ptr<QVFeatureSampleMgr> _featureSampleMgr;

    mutable std::once_flag _liveQueueOnce, _audioQueueOnce, _videoQueueOnce;
    mutable std::shared_ptr<mv::DispatchQueue> _liveStreamQueueForAudio;
    mutable std::shared_ptr<mv::DispatchQueue> _cacheAudioFileHandleQueue;
    mutable std::shared_ptr<mv::DispatchQueue> _cacheVideoFileHandleQueue;
};

using QVVideoSourcePtr = std::shared_ptr<QVVideoSource>;
