/*
 * Runs the decode of one media file for QVSourceParseTask. A demuxer is opened through the
 * injected factory, or by wrapping TNDemuxerContext in a thin forwarding adapter. Frames are then
 * pulled one at a time from whichever stream's last time stamp is behind, and each frame is passed
 * to the data source while progress goes to the delegate. The cancel flag and the data source's
 * failure check are polled after every frame. startParseSource runs the same loop on a background
 * queue and brackets it with start and end reports sent synchronously to the main queue.
 */
#include "media/QVSourceParseTask.h"

#include "TNCodec3/TNAudioFrame2.h"
#include "TNCodec3/TNDemuxerContext.h"
#include "TNCodec3/TNVideoFrame2.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cmath>

namespace {

// Forwards every call unchanged to the wrapped TNDemuxerContext, so the parse loop reads real
// files through the same interface that setDemuxerFactory lets callers supply themselves.
class DemuxerContextAdapter final : public QVSourceParseDemuxer {
public:
    explicit DemuxerContextAdapter(std::shared_ptr<TNDemuxerContext> context)
        : m_context(std::move(context))
    {
    }
    bool audioStreamExist() const override { return m_context->audioStreamExist(); }
    bool videoStreamExist() const override { return m_context->videoStreamExist(); }
    int64_t audioStreamLength() const override { return m_context->audioStreamLength(); }
    int64_t videoStreamLength() const override { return m_context->videoStreamLength(); }
    std::shared_ptr<TNAudioFrame2> decodeNextAudioFrame() override
    {
        return m_context->decodeNextAudioFrame();
    }
    std::shared_ptr<TNVideoFrame2> decodeNextVideoFrame() override
    {
        return m_context->decodeNextVideoFrame();
    }
    int64_t bytePosition() const override { return m_context->bytePosition(); }
    int64_t fileSize() const override { return m_context->fileSize(); }

private:
    // Held by shared ownership, so the context stays alive at least as long as the adapter.
    std::shared_ptr<TNDemuxerContext> m_context;
};

} // namespace

std::shared_ptr<QVSourceParseDemuxer> QVSourceParseDemuxer::withDemuxerContext(
    std::shared_ptr<TNDemuxerContext> context)
{
    // A null context gives a null demuxer, which startParseSourceUntilComplete answers with
    // QVSourceParseResultFailed.
    if (!context)
        return nullptr;
    return std::make_shared<DemuxerContextAdapter>(std::move(context));
}

std::shared_ptr<QVSourceParseTask> QVSourceParseTask::init()
{
    return std::make_shared<QVSourceParseTask>();
}

// Nothing is computed without a delegate; otherwise every call ends in exactly one progress
// report.
void QVSourceParseTask::reportProgress(const QVSourceParseDemuxer& demuxer, int64_t timestamp, int64_t length)
{
    if (!_delegate)
        return;
    double percent = 0;
    // With a known stream length the percent is the time stamp's share of it: a frame at 2,500,000
    // in a stream 10,000,000 long gives 25.
    if (length > 0) {
        percent = double(float(timestamp) * 100.0f / float(length));
    } else {
        // Length unknown: how far into the file decoding has read.
        const int64_t size = demuxer.fileSize();
        // A zero or unknown file size leaves the percent at 0, so the delegate is still called
        // once per frame.
        if (size > 0)
            percent = double(demuxer.bytePosition()) * 100.0 / double(size);
    }
    // NaN would pass through std::clamp unchanged, so non-finite values become 0 first; the clamp
    // then caps a stamp past the length, such as 12 of 10, at 100.
    if (!std::isfinite(percent))
        percent = 0;
    _delegate->sourceParseTaskPercentOfProgress(*this, std::clamp(percent, 0.0, 100.0));
}

bool QVSourceParseTask::dataSourceFailed()
{
    // False with no data source; otherwise the data source is asked again on every call, so a
    // failure that appears after any frame is seen at the next check.
    return _dataSource && _dataSource->sourceParseTaskHasFailed(*this);
}

int QVSourceParseTask::startParseSourceUntilComplete(const QUrl& url)
{
    // Recorded before the open, so parserURL() names the file even when the parse fails at once.
    _parserURL = url;
    const QString path = url.toLocalFile();
    std::shared_ptr<QVSourceParseDemuxer> demuxer;
    // An injected factory takes precedence and is called even with an empty path; without one, an
    // empty path leaves the demuxer null, and a non-local URL gives an empty toLocalFile.
    if (_demuxerFactory)
        demuxer = _demuxerFactory(path);
    else if (!path.isEmpty())
        demuxer = QVSourceParseDemuxer::withDemuxerContext(TNDemuxerContext::initWithFilename(path));
    // A file that opens but has neither stream is treated like one that cannot be opened, and
    // sourceParseTaskComplete is not called for it.
    if (!demuxer || (!demuxer->audioStreamExist() && !demuxer->videoStreamExist())) {
        mv::logError(QStringLiteral("Invalid media file(%1)").arg(path));
        return QVSourceParseResultFailed;
    }

    const bool hasAudio = demuxer->audioStreamExist();
    const bool hasVideo = demuxer->videoStreamExist();
    // Lengths are read once; a length of 0 makes reportProgress fall back to the byte position.
    const int64_t audioLength = demuxer->audioStreamLength();
    const int64_t videoLength = demuxer->videoStreamLength();
    bool audioDone = false;
    bool videoDone = false;
    int64_t lastAudioStamp = 0;
    int64_t lastVideoStamp = 0;
    bool failed = false;

    // Trace: both stamps start at 0, so video goes first; after a video frame at 40, audio runs at
    // 21, then at 42, and then video again because 40 <= 42.
    while (!isCancelled()) {
        // The stream that lags in time goes next; the picture on equal time stamps.
        if (!videoDone && (lastVideoStamp <= lastAudioStamp || audioDone)) {
            // Without a video stream this yields null on the first pass, so videoDone is set and
            // every later pass decodes sound.
            std::shared_ptr<TNVideoFrame2> frame = hasVideo ? demuxer->decodeNextVideoFrame() : nullptr;
            if (!frame) {
                videoDone = true;
            } else {
                reportProgress(*demuxer, frame->timeStamp(), videoLength);
                lastVideoStamp = frame->timeStamp();
                if (_dataSource)
                    _dataSource->sourceParseTaskDecodeVideoFrame(*this, frame);
            }
        } else {
            std::shared_ptr<TNAudioFrame2> frame
                = audioDone || !hasAudio ? nullptr : demuxer->decodeNextAudioFrame();
            if (!frame) {
                audioDone = true;
            } else {
                // With a picture stream, sound frames do not report, so progress follows a single
                // timeline instead of jumping between two.
                if (!hasVideo)
                    reportProgress(*demuxer, frame->timeStamp(), audioLength);
                lastAudioStamp = frame->timeStamp();
                if (_dataSource)
                    _dataSource->sourceParseTaskDecodeAudioFrame(*this, frame);
            }
        }
        // Checked before the failure poll; a failure on the very last frame is caught by the
        // second check after sourceParseTaskComplete.
        if (audioDone && videoDone)
            break;
        // Nothing more can be kept: stop decoding rather than throw the work away frame by frame.
        if (dataSourceFailed()) {
            failed = true;
            break;
        }
    }
    // Called after a cancel, a normal end or a failure, so the data source can flush its files in
    // every case.
    if (_dataSource)
        _dataSource->sourceParseTaskComplete(*this);
    // The final flush may be what fails.
    if (failed || dataSourceFailed()) {
        mv::logError(QStringLiteral("Failed to cache media file(%1)").arg(path));
        return QVSourceParseResultFailed;
    }
    // The flag is read again here, so a cancel set after the last frame still answers Cancelled.
    return isCancelled() ? QVSourceParseResultCancelled : QVSourceParseResultDone;
}

void QVSourceParseTask::startParseSource(const QUrl& url)
{
    // The captured strong pointer keeps the task alive until the background work and both
    // main-queue reports end; the task must already be owned by a shared_ptr, as init() provides.
    auto self = shared_from_this();
    mv::DispatchQueue::global(mv::QueuePriority::Background).async([self, url] {
        if (self->_delegate)
            mv::DispatchQueue::main().sync([&] { self->_delegate->sourceParseTaskStart(*self); });
        const int code = self->startParseSourceUntilComplete(url);
        if (self->_delegate)
            mv::DispatchQueue::main().sync(
                [&] { self->_delegate->sourceParseTaskCompleteWithCode(*self, code); });
    });
}

// Drains the sound stream alone, without interleaving, and stops early on cancel or data-source
// failure; it never calls sourceParseTaskComplete and answers 0 whatever happened.
int QVSourceParseTask::decodeAudioWithContext(QVSourceParseDemuxer& demuxer)
{
    if (!_dataSource || isCancelled())
        return 0;
    const bool hasVideo = demuxer.videoStreamExist();
    const int64_t length = demuxer.audioStreamLength();
    while (auto frame = demuxer.decodeNextAudioFrame()) {
        // The same rule as the interleaved loop: sound reports progress only when there is no
        // picture stream.
        if (!hasVideo)
            reportProgress(demuxer, frame->timeStamp(), length);
        _dataSource->sourceParseTaskDecodeAudioFrame(*this, frame);
        if (isCancelled() || dataSourceFailed())
            break;
    }
    return 0;
}

// Picture-only counterpart of decodeAudioWithContext; every frame reports progress, and the method
// answers 0 in all cases.
int QVSourceParseTask::decodeVideoWithContext(QVSourceParseDemuxer& demuxer)
{
    if (!_dataSource || isCancelled())
        return 0;
    const int64_t length = demuxer.videoStreamLength();
    while (auto frame = demuxer.decodeNextVideoFrame()) {
        reportProgress(demuxer, frame->timeStamp(), length);
        _dataSource->sourceParseTaskDecodeVideoFrame(*this, frame);
        if (isCancelled() || dataSourceFailed())
            break;
    }
    return 0;
}
