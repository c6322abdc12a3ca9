#pragma once
// One take of the screen recorder: the whole display or a rectangle of it at up to 25 pictures a
// second, sound from an input device, or both, recorded into a new live audio/video source. When
// the take stops the source joins the resource library and a slide is made for it. A live stream
// serves one take.
//
// Threads: start, pause, resume and stop on the main thread; pictures are captured by a loop on
// the background global queue; sound arrives on the audio recorder's thread; the delegate is
// called on the main queue.

#include "TNAudioControl/TNAudioRecorder.h"
#include "TNAudioControl/TNAudioRecorderDelegate.h"
#include "platform/foundation/Dispatch.h"

#include <QRectF>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QVLiveStream;
class QVResourceMgr;
class QVSlide;
class QVVideoSource;
namespace mv {
class ScreenCapturer;
}

class QVLiveStreamDelegate {
public:
    virtual ~QVLiveStreamDelegate() = default;
    // Main queue: after every captured picture of a screen take and every sound buffer of a
    // sound-only take.
    virtual void QVLiveStreamLengthChanged(QVLiveStream* liveStream) { (void)liveStream; }
};

class QVLiveStream : public TNAudioRecorderDelegate, public std::enable_shared_from_this<QVLiveStream> {
public:
    using CapturerFactory = std::function<std::unique_ptr<mv::ScreenCapturer>()>;
    // Seconds on a steady clock.
    using Clock = std::function<double()>;

    static constexpr double kFrameRate = 25.0;

    // Nothing is made until a take starts.
    static std::shared_ptr<QVLiveStream> init();
    ~QVLiveStream() override;
    QVLiveStream(const QVLiveStream&) = delete;
    QVLiveStream& operator=(const QVLiveStream&) = delete;

    // Starts a screen take. The rectangle is in device pixels with the origin at the bottom left of
    // the display; an empty one means the whole display. It is clamped to the display, and the
    // pictures have its clamped size. The timestamp is not used. NO (with a log line, nothing
    // started) when no display can be captured or the rectangle lies off it.
    bool startRecordScreenWithRect(QRectF rect, int64_t timestamp, bool audioValidate);
    // Starts a sound-only take. The timestamp is not used.
    void startRecordAudioAtTimestamp(int64_t timestamp);
    // Sound-only takes with sound: pause and resume the recorder; other takes: nothing.
    void pauseRecord();
    void resumeRecord();
    // Ends the take: the recorder stops, the capture loop ends (this waits at most one capture
    // step), the source is completed, added to the library and its slide made. A take that got
    // neither a picture nor sound is discarded with a log line instead (isDiscarded). A second
    // stop, or a stop of a stream never started, does nothing.
    void stopRecord();

    // Recorder thread: copies the bytes into the live source.
    void TNAudioRecorderDataRecord(TNAudioRecorder* recorder, const void* data, uint32_t size,
        const AudioStreamBasicDescription* dataFormat) override;

    // The rectangle with its origin moved to the top left of the display (device pixels).
    QRectF convertRectToQuartz(QRectF rect) const;
    // Clears the stop flag and submits the capture loop to the background global queue.
    void startRecordScreenWithRectFrameRate(QRectF rect, double frameRate);
    // 48 kHz, 2 channels, signed 16-bit little-endian interleaved PCM.
    static AudioStreamBasicDescription supportAudioStreamBasicDescription();

    std::shared_ptr<QVVideoSource> videoSource() const;
    std::shared_ptr<QVSlide> slide() const;
    // Made on first use for the registry's default input device, with this stream as delegate.
    TNAudioRecorder* audioRecorder();
    mv::Semaphore& videoRecordEndSema() { return m_videoRecordEndSema; }
    bool isStopped() const { return m_stopped.load(); }
    bool isDiscarded() const { return m_discarded.load(); }

    // Not owned; cleared by its owner before it goes.
    QVLiveStreamDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(QVLiveStreamDelegate* delegate) { m_delegate.store(delegate); }

    // --- Seams: set before the take starts ------------------------------------------------------
    // Where pictures come from; the X display by default.
    void setCapturerFactory(CapturerFactory factory) { m_capturerFactory = std::move(factory); }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The library the finished source joins; the shared one by default.
    void setResourceMgr(std::shared_ptr<QVResourceMgr> library) { m_library = std::move(library); }

    QVLiveStream(); // use init()

private:
    void captureLoop(QRectF rect, double frameRate);
    void postLengthChanged();
    double now() const;

    mutable std::mutex m_mutex; // the source, the slide and the capturer
    std::shared_ptr<QVVideoSource> m_videoSource;
    std::shared_ptr<QVSlide> m_slide;
    std::unique_ptr<mv::ScreenCapturer> m_capturer;
    std::unique_ptr<TNAudioRecorder> m_audioRecorder;
    bool m_bRecordAudio = false;
    std::atomic<bool> m_stopCaptureScreen { false };
    std::atomic<bool> m_loopSubmitted { false };
    std::atomic<bool> m_stopped { false };
    std::atomic<bool> m_discarded { false };
    mv::Semaphore m_videoRecordEndSema { 0 };
    std::atomic<QVLiveStreamDelegate*> m_delegate { nullptr };

    CapturerFactory m_capturerFactory;
    Clock m_clock;
    std::shared_ptr<QVResourceMgr> m_library;
};
