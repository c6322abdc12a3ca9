#pragma once
// Decodes one media file from start to end and hands every frame, sound and picture interleaved
// in time order, to a data source; reports progress and the end to a delegate; can be cancelled
// between frames.

#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QVSourceParseTask;
class TNAudioFrame2;
class TNDemuxerContext;
class TNVideoFrame2;

// Result codes of a parse.
enum QVSourceParseResult : int {
    QVSourceParseResultDone = 0,
    QVSourceParseResultFailed = 1, // not openable, no stream, or the data source could not store the frames
    QVSourceParseResultCancelled = 2,
};

// Receiver of the decoded frames; runs on the parsing thread. Every operation is optional.
class QVSourceParseTaskDataSource {
public:
    virtual ~QVSourceParseTaskDataSource() = default;
    virtual void sourceParseTaskDecodeAudioFrame(
        QVSourceParseTask& task, const std::shared_ptr<TNAudioFrame2>& frame)
    {
    }
    virtual void sourceParseTaskDecodeVideoFrame(
        QVSourceParseTask& task, const std::shared_ptr<TNVideoFrame2>& frame)
    {
    }
    // Decoding ended, finished or cancelled.
    virtual void sourceParseTaskComplete(QVSourceParseTask& task) { }
    // True once the data source cannot keep what it is handed (its cache files cannot be written):
    // the parse stops and answers QVSourceParseResultFailed.
    virtual bool sourceParseTaskHasFailed(QVSourceParseTask& task) { return false; }
};

// Progress and end reports. Every operation is optional.
class QVSourceParseTaskDelegate {
public:
    virtual ~QVSourceParseTaskDelegate() = default;
    // Asynchronous form only, on the main queue.
    virtual void sourceParseTaskStart(QVSourceParseTask& task) { }
    // 0 to 100, on the parsing thread.
    virtual void sourceParseTaskPercentOfProgress(QVSourceParseTask& task, double percent) { }
    // Asynchronous form only, on the main queue.
    virtual void sourceParseTaskCompleteWithCode(QVSourceParseTask& task, int code) { }
};

// What the task reads a file through: the codec layer's demuxer, or a stand-in in tests.
class QVSourceParseDemuxer {
public:
    virtual ~QVSourceParseDemuxer() = default;
    virtual bool audioStreamExist() const = 0;
    virtual bool videoStreamExist() const = 0;
    // TNTimebase units; 0 when unknown.
    virtual int64_t audioStreamLength() const = 0;
    virtual int64_t videoStreamLength() const = 0;
    virtual std::shared_ptr<TNAudioFrame2> decodeNextAudioFrame() = 0;
    virtual std::shared_ptr<TNVideoFrame2> decodeNextVideoFrame() = 0;
    // Bytes read so far and the file's size, 0 when unknown.
    virtual int64_t bytePosition() const { return 0; }
    virtual int64_t fileSize() const { return 0; }

    static std::shared_ptr<QVSourceParseDemuxer> withDemuxerContext(
        std::shared_ptr<TNDemuxerContext> context);
};
// Opens a file for decoding; null when it cannot be opened.
using QVSourceParseDemuxerFactory = std::function<std::shared_ptr<QVSourceParseDemuxer>(const QString& path)>;

class QVSourceParseTask : public std::enable_shared_from_this<QVSourceParseTask> {
public:
    static std::shared_ptr<QVSourceParseTask> init();

    // Decodes the whole file on the caller's thread; answers a QVSourceParseResult.
    int startParseSourceUntilComplete(const QUrl& url);
    // The same on a background-priority global queue, with start and end reported on the main queue.
    void startParseSource(const QUrl& url);

    // Decode one stream alone; both answer 0.
    int decodeAudioWithContext(QVSourceParseDemuxer& demuxer);
    int decodeVideoWithContext(QVSourceParseDemuxer& demuxer);

    QUrl parserURL() const { return _parserURL; }
    const std::shared_ptr<QVSourceParseTaskDelegate>& delegate() const { return _delegate; }
    void setDelegate(std::shared_ptr<QVSourceParseTaskDelegate> delegate) { _delegate = std::move(delegate); }
    const std::shared_ptr<QVSourceParseTaskDataSource>& dataSource() const { return _dataSource; }
    void setDataSource(std::shared_ptr<QVSourceParseTaskDataSource> dataSource)
    {
        _dataSource = std::move(dataSource);
    }
    // Any thread may set it; the loop sees it after the current frame.
    bool isCancelled() const { return _isCancelled.load(); }
    void setIsCancelled(bool cancelled) { _isCancelled.store(cancelled); }

    // The default opens files with TNDemuxerContext.
    void setDemuxerFactory(QVSourceParseDemuxerFactory factory) { _demuxerFactory = std::move(factory); }

private:
    void reportProgress(const QVSourceParseDemuxer& demuxer, int64_t timestamp, int64_t length);
    bool dataSourceFailed();

    QUrl _parserURL;
    std::shared_ptr<QVSourceParseTaskDelegate> _delegate;
    std::shared_ptr<QVSourceParseTaskDataSource> _dataSource;
    std::atomic<bool> _isCancelled { false };
    QVSourceParseDemuxerFactory _demuxerFactory;
};

using QVSourceParseTaskPtr = std::shared_ptr<QVSourceParseTask>;
