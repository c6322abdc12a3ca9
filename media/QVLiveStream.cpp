/*
 * Runs one recording take. A start call builds a live source, with a sound description when sound
 * is wanted. A background loop then captures pictures into the source, while the recorder's
 * delegate callback appends sound bytes to it. The mutex guards the source, the slide and the
 * capturer, and atomics carry the stop and submission flags. stopRecord stops the recorder, raises
 * the stop flag, and waits on the end semaphore when a picture loop was submitted. It then ends
 * the source and either discards it or adds it to the library and makes its slide. Length notices
 * reach the delegate on the main queue through a weak reference, so a notice still queued after
 * the stream is gone does nothing.
 */
#include "media/QVLiveStream.h"

#include "TNCodec3/TNCodec3.h"
#include "media/QVResourceMgr.h"
#include "media/QVSampleDescription.h"
#include "media/QVVideoSource.h"
#include "model/QVSlide.h"
#include "platform/capture/DisplayCapture.h"
#include "platform/foundation/Log.h"

#include <QByteArray>
#include <QImage>
#include <chrono>
#include <cmath>

namespace {

// Built from the recorder's own format, so the source's sample rate (48000) and channel count (2)
// match the bytes the recorder delivers.
std::shared_ptr<const QVSampleDescription> recordingDescription()
{
    const AudioStreamBasicDescription format = QVLiveStream::supportAudioStreamBasicDescription();
    return QVSampleDescription::initWithSampleRate(uint64_t(format.mSampleRate), format.mChannelsPerFrame, 1);
}

// When the platform reports a reason capture cannot work, this logs it and answers nullptr without
// trying to open the display.
std::unique_ptr<mv::ScreenCapturer> openDisplay()
{
    const QString reason = mv::screenCaptureUnavailableReason();
    if (!reason.isEmpty()) {
        mv::logError(reason);
        return nullptr;
    }
    return mv::DisplayCapture::open();
}

} // namespace

QVLiveStream::QVLiveStream() = default;

std::shared_ptr<QVLiveStream> QVLiveStream::init()
{
    return std::make_shared<QVLiveStream>();
}

QVLiveStream::~QVLiveStream()
{
    // The recorder hands over its tail while it stops; this stream must still be whole then.
    if (m_audioRecorder) {
        m_audioRecorder->setDelegate(nullptr);
        m_audioRecorder.reset();
    }
}

AudioStreamBasicDescription QVLiveStream::supportAudioStreamBasicDescription()
{
    AudioStreamBasicDescription format {};
    format.mSampleRate = 48000.0;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = 4;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = 4;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 16;
    format.mReserved = 0;
    return format;
}

std::shared_ptr<QVVideoSource> QVLiveStream::videoSource() const
{
    std::lock_guard lock(m_mutex);
    return m_videoSource;
}

std::shared_ptr<QVSlide> QVLiveStream::slide() const
{
    std::lock_guard lock(m_mutex);
    return m_slide;
}

// Makes the recorder on first use and registers this stream as its delegate; this takes no lock,
// so it relies on being called from the main thread.
TNAudioRecorder* QVLiveStream::audioRecorder()
{
    if (!m_audioRecorder) {
        m_audioRecorder = std::make_unique<TNAudioRecorder>();
        m_audioRecorder->setDelegate(this);
    }
    return m_audioRecorder.get();
}

// Uses the injected clock when one is set, otherwise steady-clock seconds; only differences
// between readings are used, so the epoch does not matter.
double QVLiveStream::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QRectF QVLiveStream::convertRectToQuartz(QRectF rect) const
{
    double height = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_capturer)
            height = m_capturer->displaySize().height();
    }
    // Flips y against the capturer's display height: with a height of 1080, a rectangle at y 100
    // and 200 high moves to y 1080 − 100 − 200 = 780. With no capturer the height is 0, and y
    // comes out negative.
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

bool QVLiveStream::startRecordScreenWithRect(QRectF rect, int64_t, bool audioValidate)
{
    if (videoSource()) {
        mv::logError(QStringLiteral("A live stream records one take only."));
        return false;
    }
    // An injected factory takes precedence over opening the display.
    std::unique_ptr<mv::ScreenCapturer> capturer = m_capturerFactory ? m_capturerFactory() : openDisplay();
    if (!capturer) {
        mv::logError(QStringLiteral("Screen capture is not available."));
        return false;
    }
    const QSize display = capturer->displaySize();
    // A default QRectF asks for the whole display; any other rectangle is rounded and clipped, so
    // on a 1920×1080 display (1800, 0, 300, 100) becomes (1800, 0, 120, 100).
    const bool whole = rect == QRectF();
    QRectF area;
    if (!whole) {
        // Device pixels: whole pixels, and none off the display.
        const QRect pixels(qRound(rect.x()), qRound(rect.y()), qRound(rect.width()), qRound(rect.height()));
        area = QRectF(pixels.intersected(QRect(QPoint(0, 0), display)));
        if (area.isEmpty()) {
            mv::logError(QStringLiteral("The recording area (%1, %2, %3, %4) lies off the screen.")
                             .arg(rect.x())
                             .arg(rect.y())
                             .arg(rect.width())
                             .arg(rect.height()));
            return false;
        }
    }
    const QSizeF size = whole ? QSizeF(display) : area.size();

    std::shared_ptr<const QVSampleDescription> description;
    // Set before the recorder starts; pause, resume and stop consult it to decide whether the
    // recorder is theirs to drive.
    m_bRecordAudio = audioValidate;
    if (audioValidate)
        description = recordingDescription();
    // When there is no sound, a null description is passed. The picture size is the clipped area,
    // or the whole display.
    auto source = QVVideoSource::initWithSampleDescriptionVideoSizeFrameRate(description, size, kFrameRate);
    {
        std::lock_guard lock(m_mutex);
        m_capturer = std::move(capturer);
        m_videoSource = source;
    }
    // The source exists before the first sound buffer can arrive.
    if (audioValidate) {
        const AudioStreamBasicDescription format = supportAudioStreamBasicDescription();
        // A recorder that fails to start does not end the take; pictures keep coming and only a
        // warning is logged.
        if (!audioRecorder()->startRecordWithFormat(&format))
            mv::logWarning(QStringLiteral("The audio recorder did not start; the take goes on without sound."));
    }
    // For a whole-display take the area is still a default QRectF, so the loop also sees "whole"
    // and captures the full display.
    startRecordScreenWithRectFrameRate(area, kFrameRate);
    return true;
}

void QVLiveStream::startRecordAudioAtTimestamp(int64_t)
{
    // One take per stream: once a source exists, any further start is refused.
    if (videoSource()) {
        mv::logError(QStringLiteral("A live stream records one take only."));
        return;
    }
    auto source = QVVideoSource::initWithSampleDescription(recordingDescription());
    {
        std::lock_guard lock(m_mutex);
        m_videoSource = source;
    }
    const AudioStreamBasicDescription format = supportAudioStreamBasicDescription();
    if (!audioRecorder()->startRecordWithFormat(&format))
        mv::logWarning(QStringLiteral("The audio recorder did not start; the take gets no sound."));
    // Set even when the recorder failed to start, so stopRecord still calls the recorder's stop.
    m_bRecordAudio = true;
}

void QVLiveStream::startRecordScreenWithRectFrameRate(QRectF rect, double frameRate)
{
    // The stop flag is cleared and the submission recorded before the loop is queued, so a stop
    // that sees m_loopSubmitted can rely on the loop eventually signalling the end semaphore.
    m_stopCaptureScreen.store(false);
    m_loopSubmitted.store(true);
    auto self = shared_from_this();
    // The captured strong self keeps the stream alive for as long as the loop runs.
    mv::DispatchQueue::global(mv::QueuePriority::Background).async([self, rect, frameRate] {
        self->captureLoop(rect, frameRate);
    });
}

void QVLiveStream::captureLoop(QRectF rect, double frameRate)
{
    mv::Semaphore pacing(0); // never signalled: every wait lasts its whole timeout
    const bool whole = rect == QRectF();
    // The rectangle is flipped to a top-left origin once, before the loop, since the capturer
    // takes top-left coordinates.
    const QRect area = whole ? QRect() : convertRectToQuartz(rect).toRect();
    mv::ScreenCapturer* capturer = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // A raw pointer is taken under the lock; ownership stays with m_capturer, which is not
        // replaced once a take has started.
        capturer = m_capturer.get();
    }
    const std::shared_ptr<QVVideoSource> source = videoSource();
    const double start = now();
    // Every frame gets the same duration, TNTimebase ÷ frameRate truncated, for example TNTimebase
    // ÷ 25 at the default rate.
    const auto step = int64_t(std::trunc(double(TNTimebase) / frameRate));
    // A null capturer or source ends the loop at once, but the semaphore is still signalled below.
    while (capturer && source && !m_stopCaptureScreen.load()) {
        QImage image = whole ? capturer->captureDisplay() : capturer->captureRect(area);
        const double taken = now();
        if (!image.isNull()) {
            // The timestamp is the seconds since the loop began, scaled to TNTimebase and
            // truncated; a picture taken 0.04 s in gets 0.04 × TNTimebase. A null picture is
            // skipped and sends no notice.
            source->appendVideoFrame(image, int64_t(std::trunc((taken - start) * double(TNTimebase))), step);
            postLengthChanged();
        }
        // Waits a full frame interval in nanoseconds, 40 000 000 at 25 fps, after each capture, so
        // a cycle lasts capture time plus 40 ms rather than exactly 1/25 s.
        pacing.wait(int64_t(1000000000.0 / frameRate));
        image = QImage(); // one picture held at a time
    }
    // Signalled once per loop; stopRecord waits on it before it ends the source.
    m_videoRecordEndSema.signal();
}

void QVLiveStream::postLengthChanged()
{
    // A weak reference, so a queued notice does not keep the stream alive; the delegate is read
    // only when the block runs on the main queue.
    std::weak_ptr<QVLiveStream> weak = weak_from_this();
    mv::DispatchQueue::main().async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (QVLiveStreamDelegate* delegate = self->delegate())
            delegate->QVLiveStreamLengthChanged(self.get());
    });
}

void QVLiveStream::TNAudioRecorderDataRecord(
    TNAudioRecorder*, const void* data, uint32_t size, const AudioStreamBasicDescription*)
{
    const auto source = videoSource();
    if (!source || !data || size == 0)
        return;
    // The bytes belong to the recorder and live only during this call.
    source->appendSampleData(QByteArray(static_cast<const char*>(data), qsizetype(size)));
    // Only sound-only takes send a notice per buffer; screen takes send theirs per picture from
    // the capture loop.
    if (!source->videoValidate())
        postLengthChanged();
}

void QVLiveStream::pauseRecord()
{
    const auto source = videoSource();
    // Pausing applies only to sound-only takes that record sound through an existing recorder.
    if (source && !source->videoValidate() && m_bRecordAudio && m_audioRecorder)
        m_audioRecorder->pauseRecord();
}

void QVLiveStream::resumeRecord()
{
    const auto source = videoSource();
    if (source && !source->videoValidate() && m_bRecordAudio && m_audioRecorder)
        m_audioRecorder->resumeRecord();
}

void QVLiveStream::stopRecord()
{
    // The exchange makes any second stop return at once; the flag is set even when no take has
    // started, so any later stop returns here too.
    if (m_stopped.exchange(true))
        return;
    const auto source = videoSource();
    if (!source) {
        mv::logInfo(QStringLiteral("The live stream was stopped before its take started."));
        return;
    }
    if (m_bRecordAudio && m_audioRecorder)
        m_audioRecorder->stopRecord();
    m_stopCaptureScreen.store(true);
    // Waits only when the source has pictures and a loop was submitted; otherwise nothing would
    // signal the semaphore and the wait would never return.
    if (source->videoValidate() && m_loopSubmitted.load())
        m_videoRecordEndSema.wait();
    source->endLiveStream();

    // A take with nothing in it, or whose cache could not be written, would be a slide of nothing
    // or a source the library drops on its next start: it is not kept.
    const bool empty = source->videoBlockInfos().isEmpty() && source->audioBlockInfos().isEmpty();
    if (empty || source->cacheWriteFailed()) {
        mv::logError(empty ? QStringLiteral("Nothing was recorded; the take is discarded.")
                           : QStringLiteral("The recording could not be written; the take is discarded."));
        source->recycCacheBuffer();
        m_discarded.store(true);
        return;
    }
    // An injected library when one was set, otherwise the shared one.
    const auto library = m_library ? m_library : QVResourceMgr::shareResourceMgr();
    library->addLiveStream(source);
    auto slide = QVSlide::initWithResourceID(source->identifier());
    // A failed slide is only logged; the source stays in the library and m_slide is left null.
    if (!slide)
        mv::logError(QStringLiteral("Can't make a slide for the recording %1").arg(source->identifier()));
    std::lock_guard lock(m_mutex);
    m_slide = std::move(slide);
}
