/*
 * Drives the preview. play starts a numbered run that pulls sound through the audio output's
 * buffer callbacks and pulls pictures through a self-rescheduling step on a serial frame queue;
 * both ask the data source for their data. The shared Loop holds what those steps use, so a step
 * still queued after the controller is destroyed sees alive cleared and stops. Bumping run makes
 * older steps quit, and seekTo raises one flag per pull, which each pull consumes once. When both
 * pulls have reported done for the same run, finish posts playerCompleted to the main queue once.
 * Outside playback, the reload methods compose single frames, and the playerView methods forward
 * the view's questions to the data source.
 */
#include "views/QVPlayerController.h"

#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "ui_QVPlayerController.h"
#include "views/QVPlayerAudioOutput.h"
#include "views/QVPlayerContrlDataSource.h"
#include "views/QVPlayerView.h"

#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Bits of Loop::completion, marking which pull has ended in the current run.
constexpr unsigned kAudioDone = 1, kVideoDone = 2;
// Stands in for a data source that answers a frame duration of 0 or less, which would spin.
constexpr int64_t kFallbackDurationPerFrame = 1000000 / 30;

int64_t steadyMicroseconds()
{
    // The timer lives in a function-local static, so every caller measures from the first call.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.nsecsElapsed() / 1000;
}

} // namespace

// What the frame steps share with the controller; the steps hold it, so it outlives a step that
// is still queued when the controller goes.
struct QVPlayerController::Loop {
    QVPlayerController* controller = nullptr; // identity for the data source; not used once gone
    // Atomic because the frame queue reads it while the main thread may replace it.
    std::atomic<QVPlayerContrlDataSource*> dataSource { nullptr };
    // Cleared only by the destructor; steps test it before touching the data source or the view.
    std::atomic<bool> alive { true };
    std::atomic<bool> isPlaying { false };
    // Each play starts a new run; a step of an older run ends at once.
    std::atomic<uint64_t> run { 0 };
    // Set by seekTo. The audio callback and the frame step each take their own flag with exchange,
    // so one seek is applied exactly once by each pull.
    std::atomic<bool> seekAudio { false }, seekVideo { false };
    std::atomic<int64_t> seekTimestamp { 0 };
    // The run in the high bits, kAudioDone | kVideoDone below: whichever pull ends second sends
    // the completion, exactly once per run.
    std::atomic<uint64_t> completion { 0 };
    // A frame step uses this only while current(run) holds, and the main-queue block checks alive
    // again before using it.
    QVPlayerView* view = nullptr;
    std::function<int64_t()> clock = steadyMicroseconds;

    // Null once the controller is gone, so late steps never call the data source with a dead
    // controller.
    QVPlayerContrlDataSource* source() const { return alive.load() ? dataSource.load() : nullptr; }
    // A step goes on only while the controller lives and neither a newer play nor the destructor
    // has bumped run.
    bool current(uint64_t r) const { return alive.load() && run.load() == r; }

    // Work queued on these holds the loop, so the loop lets go of them when the controller goes:
    // a queue that never runs its work again would otherwise keep both alive for good. Null then.
    std::shared_ptr<mv::DispatchQueue> playQueue() const
    {
        std::lock_guard lock(queueMutex);
        return playQueueRef;
    }
    std::shared_ptr<mv::DispatchQueue> flushQueue() const
    {
        std::lock_guard lock(queueMutex);
        return flushQueueRef;
    }
    // Guards only the two queue references. The getters return copies, so work is queued outside
    // the lock.
    mutable std::mutex queueMutex;
    std::shared_ptr<mv::DispatchQueue> playQueueRef, flushQueueRef;
};

QVPlayerController::QVPlayerController(QWidget* parent)
    : m_loop(std::make_shared<Loop>())
{
    // The view is created under the caller's parent and the generated form is set up on it. The
    // loop records both so frame steps can reach the view without going through the controller.
    m_view = new QVPlayerView(parent);
    Ui::QVPlayerController ui;
    ui.setupUi(m_view);
    m_loop->controller = this;
    m_loop->view = m_view;
    m_view->setDelegate(this);
    // When the view is resized while paused, the still frame is recomposed.
    connect(m_view, &QVPlayerView::frameChanged, this, &QVPlayerController::onViewBoundsChanged);
}

QVPlayerController::~QVPlayerController()
{
    // Order matters: clearing alive and bumping run first makes any queued step return before it
    // reaches the view or the data source.
    m_loop->alive.store(false);
    m_loop->isPlaying.store(false);
    m_loop->run.fetch_add(1);
    if (m_audioPlayer)
        m_audioPlayer->stop();
    // Moving the references out makes playQueue() and flushQueue() answer null, so a running step
    // stops rescheduling; the queues themselves are released after the lock is dropped.
    std::shared_ptr<mv::DispatchQueue> playQueue, flushQueue; // released outside the lock
    {
        std::lock_guard lock(m_loop->queueMutex);
        playQueue = std::move(m_loop->playQueueRef);
        flushQueue = std::move(m_loop->flushQueueRef);
    }
    // A view with a parent belongs to that parent; only a view without one is deleted here.
    if (m_view) {
        m_view->setDelegate(nullptr);
        if (!m_view->parent())
            delete m_view;
    }
}

QVPlayerContrlDataSource* QVPlayerController::dataSource() const
{
    return m_loop->dataSource.load();
}

void QVPlayerController::setDataSource(QVPlayerContrlDataSource* dataSource)
{
    m_loop->dataSource.store(dataSource);
}

int64_t QVPlayerController::syncTimeInterval()
{
    // A fiftieth of a second in time units; the frame step ignores drift up to this.
    return int64_t(double(QVBaseFunction::unitsPerSecond()) * 0.02);
}

int64_t QVPlayerController::outOfSyncTimeInterval()
{
    // A twentieth of a second; drift beyond this makes the frame step jump, and between the two
    // intervals it corrects the wait instead.
    return int64_t(double(QVBaseFunction::unitsPerSecond()) * 0.05);
}

AudioStreamBasicDescription QVPlayerController::supportAudioStreamBasicDescription()
{
    // 48 kHz signed packed PCM at 16 bits per channel, with 4 bytes per packet, 1 frame per
    // packet, 4 bytes per frame and 2 channels.
    return { 48000.0, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 4, 1,
        4, 2, 16, 0 };
}

std::shared_ptr<QVSampleDescription> QVPlayerController::sampleDescriptionWithAudioStreamBasicDescription(
    const AudioStreamBasicDescription& format)
{
    // The third argument is 0 only for 8-bit samples and 1 otherwise.
    return QVSampleDescription::initWithSampleRate(
        uint64_t(format.mSampleRate), format.mChannelsPerFrame, format.mBitsPerChannel == 8 ? 0 : 1);
}

QVPlayerAudioOutput& QVPlayerController::audioPlayer()
{
    // Created on first use. The controller is its delegate, so the output's buffer requests arrive
    // at TNAudioPlayerFillBuffer.
    if (!m_audioPlayer) {
        m_audioPlayer = QVPlayerAudioOutput::audioPlayer();
        m_audioPlayer->setDelegate(this);
    }
    return *m_audioPlayer;
}

void QVPlayerController::setAudioPlayer(std::unique_ptr<QVPlayerAudioOutput> player)
{
    // The old output is stopped before it is dropped. A null player makes audioPlayer() create the
    // default output again later.
    if (m_audioPlayer)
        m_audioPlayer->stop();
    m_audioPlayer = std::move(player);
    if (m_audioPlayer)
        m_audioPlayer->setDelegate(this);
}

void QVPlayerController::setQueues(
    std::shared_ptr<mv::DispatchQueue> playQueue, std::shared_ptr<mv::DispatchQueue> flushQueue)
{
    std::lock_guard lock(m_loop->queueMutex);
    // Swapping hands the old queues back in the parameters, so they are released when this
    // returns, outside the lock.
    std::swap(m_loop->playQueueRef, playQueue);
    std::swap(m_loop->flushQueueRef, flushQueue);
}

void QVPlayerController::setClock(std::function<int64_t()> clock)
{
    // A null clock restores the steady clock. The frame step paces frames by this clock, so a
    // caller can drive time.
    m_loop->clock = clock ? std::move(clock) : std::function<int64_t()>(steadyMicroseconds);
}

// Creates the two serial queues on demand: the play queue checks for a video stream, and the flush
// queue runs the frame steps.
void QVPlayerController::ensureQueues()
{
    std::lock_guard lock(m_loop->queueMutex);
    if (!m_loop->playQueueRef)
        m_loop->playQueueRef = mv::DispatchQueue::createSerial(QVBaseFunction::stringFromUUID());
    if (!m_loop->flushQueueRef)
        m_loop->flushQueueRef = mv::DispatchQueue::createSerial(QVBaseFunction::stringFromUUID());
}

// --- Playing ------------------------------------------------------------------------------------

bool QVPlayerController::isPlaying() const
{
    return m_loop->isPlaying.load();
}

void QVPlayerController::play()
{
    // A second play while already playing is ignored.
    if (m_loop->isPlaying.load())
        return;
    QVPlayerContrlDataSource* source = dataSource();
    if (!source)
        return;
    // The new run number makes every step left from an earlier run stop.
    const uint64_t run = m_loop->run.fetch_add(1) + 1;
    // The run goes in the high bits with both done bits clear; run 3, for example, stores 12.
    m_loop->completion.store(run << 2);
    // Seeks still pending from an earlier run are dropped.
    m_loop->seekAudio.store(false);
    m_loop->seekVideo.store(false);
    m_loop->isPlaying.store(true);
    const int64_t timestamp = source->playerCurrentFrameTimestamp(this);
    playAudioAtTimestamp(timestamp);
    playVideoAtTimestamp(timestamp);
    if (m_view)
        m_view->reloadEditData();
}

void QVPlayerController::pause()
{
    if (!m_loop->isPlaying.load())
        return;
    // Only the flag is cleared for the pictures: the frame step sees it and stops rescheduling
    // without a completion. The sound stops at once.
    m_loop->isPlaying.store(false);
    if (m_audioPlayer)
        m_audioPlayer->stop();
    if (m_view)
        m_view->reloadEditData();
}

void QVPlayerController::seekTo(int64_t timestamp)
{
    // Ignored unless playing. Each pull picks up its own flag on its next buffer or frame.
    if (!m_loop->isPlaying.load())
        return;
    m_loop->seekTimestamp.store(timestamp);
    m_loop->seekAudio.store(true);
    m_loop->seekVideo.store(true);
}

// Marks one pull done for the run with a compare-exchange loop, returning on a stale run or a bit
// already set. With run 3, audio finishing first makes 13 and video then makes 15; only that
// second call goes on to post the completion.
void QVPlayerController::finish(const std::shared_ptr<Loop>& loop, uint64_t run, unsigned which)
{
    uint64_t state = loop->completion.load();
    for (;;) {
        if (state >> 2 != run || (state & which))
            return;
        if (loop->completion.compare_exchange_weak(state, state | which))
            break;
    }
    if (((state | which) & (kAudioDone | kVideoDone)) != (kAudioDone | kVideoDone))
        return;
    // When the video finishes last the sound is already over, so a pending audio seek is cleared.
    if (which == kVideoDone)
        loop->seekAudio.store(false);
    // The run is checked again on the main queue, so a newer play or the destructor in between
    // suppresses the completion.
    mv::DispatchQueue::main().async([loop, run] {
        if (!loop->current(run))
            return;
        if (QVPlayerContrlDataSource* source = loop->source())
            source->playerCompleted(loop->controller);
    });
}

void QVPlayerController::playAudioAtTimestamp(int64_t timestamp)
{
    QVPlayerContrlDataSource* source = dataSource();
    // The run is read now, so a finish from here counts for the play that started it.
    const uint64_t run = m_loop->run.load();
    if (!source || !source->playerAudioStreamExist(this)) {
        // A project without sound completes on its pictures alone.
        finish(m_loop, run, kAudioDone);
        return;
    }
    const AudioStreamBasicDescription format = supportAudioStreamBasicDescription();
    // The sample cursor starts at the timestamp's sample index at 48 kHz.
    m_sampleLocation = QVBaseFunction::indexOfSamplesWithTimestamp(timestamp, int64_t(format.mSampleRate));
    m_sampleDescription = sampleDescriptionWithAudioStreamBasicDescription(format);
    if (!audioPlayer().playWithDataFormat(&format)) {
        mv::logWarning(QStringLiteral("Warning: can't play with such format"));
        // No sound server or a refused format: the sound is over before it began, so the
        // pictures alone decide when the preview completes.
        finish(m_loop, run, kAudioDone);
    }
}

bool QVPlayerController::TNAudioPlayerFillBuffer(TNAudioPlayer*, void* buffer, int64_t,
    uint32_t* fillPktCount, uint32_t* fillBytesCount, const AudioStreamBasicDescription* format)
{
    const uint64_t run = m_loop->run.load();
    // Capacity comes in as packets. Both outputs are zeroed first, so every early return hands
    // back an empty buffer.
    const uint32_t capacity = *fillPktCount;
    *fillPktCount = 0;
    *fillBytesCount = 0;
    QVPlayerContrlDataSource* source = dataSource();
    // Missing state, or a format that would divide by zero, gives silence without marking the
    // sound done.
    if (!m_loop->isPlaying.load() || !source || !m_sampleDescription || !format || format->mBytesPerFrame == 0
        || format->mFramesPerPacket == 0)
        return true;
    // A pending seek moves the cursor before this buffer is requested.
    if (m_loop->seekAudio.exchange(false))
        m_sampleLocation = QVBaseFunction::indexOfSamplesWithTimestamp(
            m_loop->seekTimestamp.load(), int64_t(format->mSampleRate));
    // Frames asked = frames per packet × packets, which is simply the capacity with the default
    // format.
    const int64_t asked = int64_t(format->mFramesPerPacket) * capacity;
    const std::shared_ptr<QVSampleData> data = source->playerNextSampleDataWithRange(
        this, QVMakeRange(m_sampleLocation, asked), *m_sampleDescription);
    // Null data means the sound has run out.
    if (!data) {
        finish(m_loop, run, kAudioDone);
        return true;
    }
    // Never more than the buffer holds, the range says or the bytes reach.
    const int64_t bytesPerFrame = format->mBytesPerFrame;
    int64_t frames = std::clamp<int64_t>(data->range().length, 0, asked);
    // For example, 4000 bytes at 4 bytes per frame allow at most 1000 frames.
    frames = std::min<int64_t>(frames, data->data().size() / bytesPerFrame);
    // Whole packets only; with 4 frames per packet, 1001 frames become 1000.
    frames -= frames % format->mFramesPerPacket;
    // The cursor moves by what was delivered, not what was asked, so the next request continues
    // from the right sample.
    m_sampleLocation += frames;
    std::memcpy(buffer, data->data().constData(), size_t(frames * bytesPerFrame));
    *fillPktCount = uint32_t(frames / format->mFramesPerPacket);
    *fillBytesCount = uint32_t(frames * bytesPerFrame);
    if (frames == 0)
        finish(m_loop, run, kAudioDone); // zero packets: the player stops after what is queued
    return true;
}

void QVPlayerController::playVideoAtTimestamp(int64_t timestamp)
{
    // The first step runs on the play queue to check for a video stream, then hands off to the
    // flush queue, where the frames loop. The start date is the clock at that first frame step.
    ensureQueues();
    const std::shared_ptr<Loop> loop = m_loop;
    const uint64_t run = loop->run.load();
    loop->playQueue()->async([loop, run, timestamp] {
        QVPlayerContrlDataSource* source = loop->source();
        if (!loop->current(run) || !source || !source->playerVideoStreamExist(loop->controller)) {
            finish(loop, run, kVideoDone);
            return;
        }
        const std::shared_ptr<mv::DispatchQueue> flushQueue = loop->flushQueue();
        if (!flushQueue)
            return; // the controller is gone
        flushQueue->async([loop, run, timestamp] {
            flushFrameAtTimestamp(loop, run, timestamp, loop->clock(), timestamp);
        });
    });
}

void QVPlayerController::flushFrameAtTimestamp(const std::shared_ptr<Loop>& loop, uint64_t run,
    int64_t timestamp, int64_t startDate, int64_t startTimestamp)
{
    // One frame step composes and shows the frame at timestamp, then schedules the next. startDate
    // and startTimestamp anchor the pacing, and a seek resets both.
    QVPlayerContrlDataSource* source = loop->source();
    if (!loop->current(run) || !source)
        return; // a newer play owns the frame queue now
    QVPlayerController* player = loop->controller;
    if (loop->seekVideo.exchange(false)) {
        timestamp = startTimestamp = loop->seekTimestamp.load();
        startDate = loop->clock();
        source->playerSetCurrentFrameTimestamp(player, timestamp);
    }
    const mv::ImageRef image = source->playerFrameAtTimestamp(player, timestamp);
    // Composing can take a while, so the run is checked again before the frame is shown.
    if (!loop->current(run))
        return;
    loop->view->setContentImage(image);
    const int64_t length = source->playerLengthOfStream(player);
    // The step waits for the main thread to redraw; the alive check covers a controller destroyed
    // in the meantime.
    mv::DispatchQueue::main().sync([&loop] {
        if (!loop->alive.load())
            return;
        loop->view->reloadData();
        if (!loop->isPlaying.load())
            loop->view->reloadEditData();
    });
    // Continues only while playing, before the end of the stream and in the same run.
    if (timestamp < length && loop->isPlaying.load() && loop->current(run)) {
        int64_t durationPerFrame = source->playerDurationPerFrame(player);
        if (durationPerFrame <= 0)
            durationPerFrame = kFallbackDurationPerFrame;
        int64_t next = timestamp + durationPerFrame;
        const int64_t clock = loop->clock() - startDate;
        const int64_t played = timestamp - startTimestamp;
        // Drift is wall time since the anchor minus media time played. For example, with
        // microsecond units and 33,333 per frame, a clock of 100,000 against 70,000 played gives a
        // drift of 30,000. That lies between the two intervals, so the wait shrinks to 3,333.
        const int64_t drift = clock - played;
        int64_t wait = durationPerFrame;
        // If playback is more than the out-of-sync interval behind, it jumps to the frame for the
        // current clock instead of catching up frame by frame. If it is that far ahead, the normal
        // wait applies.
        if (std::abs(drift) > outOfSyncTimeInterval()) {
            if (played < clock)
                next = startTimestamp + clock + durationPerFrame; // skip ahead to the clock
        } else if (std::abs(drift) > syncTimeInterval()) {
            wait = durationPerFrame - drift;
        }
        auto step = [loop, run, next, startDate, startTimestamp] {
            flushFrameAtTimestamp(loop, run, next, startDate, startTimestamp);
        };
        const std::shared_ptr<mv::DispatchQueue> flushQueue = loop->flushQueue();
        if (!flushQueue)
            return; // the controller is gone
        // A wait of zero or less runs the next step at once; otherwise the wait is converted from
        // time units to nanoseconds.
        if (wait <= 0)
            flushQueue->async(step);
        else
            flushQueue->after(
                int64_t(double(wait) / double(QVBaseFunction::unitsPerSecond()) * 1e9), step);
        return;
    }
    // Paused before the end: the loop ends without a completion.
    if (timestamp >= length)
        finish(loop, run, kVideoDone);
}

// --- Showing frames while stopped ---------------------------------------------------------------

void QVPlayerController::startEditAnnotions(
    const std::shared_ptr<QVAnnotationAttribute>& annotation, std::function<void(bool)> completeHandler)
{
    // Editing an annotation needs a still frame, so it is refused while playing.
    if (isPlaying()) {
        mv::logInfo(QStringLiteral("Stop play first."));
        return;
    }
    if (m_view)
        m_view->startEditAnnotation(annotation, std::move(completeHandler));
}

void QVPlayerController::cancelEditAnnotation()
{
    if (m_view)
        m_view->cancelEditAnnotation();
}

bool QVPlayerController::reloadDataAtTimestamp(int64_t timestamp)
{
    // Shows the frame at timestamp on the calling thread. It answers whether the timestamp lies
    // within the stream, and a timestamp equal to the length counts as inside.
    QVPlayerContrlDataSource* source = dataSource();
    if (!source || !m_view)
        return false;
    m_view->setContentImage(source->playerFrameAtTimestamp(this, timestamp));
    m_view->reloadData();
    if (!isPlaying())
        m_view->reloadEditData();
    return source->playerLengthOfStream(this) >= timestamp;
}

void QVPlayerController::reloadNewSettingsAtTimestamp(int64_t timestamp)
{
    // Like reloadDataAtTimestamp, but reloads all the view's data and answers nothing.
    QVPlayerContrlDataSource* source = dataSource();
    if (!source || !m_view)
        return;
    m_view->setContentImage(source->playerFrameAtTimestamp(this, timestamp));
    m_view->reloadAllData();
}

void QVPlayerController::onViewBoundsChanged()
{
    QVPlayerContrlDataSource* source = dataSource();
    if (!source || !m_view || isPlaying())
        return; // while playing the next frame is composed at the new size anyway
    const int64_t timestamp = source->playerCurrentFrameTimestamp(this);
    // The cache is cleared before the frame is recomposed at the new size.
    m_view->clearCacheBuffer();
    reloadDataAtTimestamp(timestamp);
}

// --- The view's questions -----------------------------------------------------------------------

QSizeF QVPlayerController::playerViewSizeOfVideo(QVPlayerView*)
{
    QVPlayerContrlDataSource* source = dataSource();
    return source ? source->playerVideoSize(this) : QSizeF();
}

bool QVPlayerController::playerViewShowBounds(QVPlayerView*)
{
    // Item bounds are drawn only while stopped.
    return !isPlaying();
}

qsizetype QVPlayerController::playerViewCountOfItems(QVPlayerView*)
{
    // Without a data source these forwarders answer the same empty values as the data source's own
    // defaults.
    QVPlayerContrlDataSource* source = dataSource();
    return source ? source->playerCountOfVideoSlidesAtCurrentTimestamp(this) : 0;
}

QRectF QVPlayerController::playerViewBoundsOfItemAtIndex(QVPlayerView*, qsizetype index)
{
    QVPlayerContrlDataSource* source = dataSource();
    return source ? source->playerBoundsOfSlideAtIndex(this, index) : QRectF();
}

QVIndexSet QVPlayerController::playerViewSelctedItems(QVPlayerView*)
{
    QVPlayerContrlDataSource* source = dataSource();
    return source ? source->playerSelectedIndexset(this) : QVIndexSet();
}

void QVPlayerController::playerViewSelectItemsAtIndexset(QVPlayerView*, const QVIndexSet& indexes)
{
    if (QVPlayerContrlDataSource* source = dataSource())
        source->playerSelectItemsAtIndexset(this, indexes);
}

double QVPlayerController::playerViewRotateBoundsOfItemAtIndex(QVPlayerView*, qsizetype index)
{
    QVPlayerContrlDataSource* source = dataSource();
    return source ? source->playerRotateBoundsAtIndex(this, index) : 0;
}

void QVPlayerController::playerViewWillChangePosition(QVPlayerView*)
{
    if (QVPlayerContrlDataSource* source = dataSource())
        source->playerWillChangePosition(this);
}

void QVPlayerController::playerViewSetRotateOfSelectedItems(QVPlayerView*, const QList<float>& degrees)
{
    if (QVPlayerContrlDataSource* source = dataSource())
        source->playerSetRotateOfSelectedItems(this, degrees);
}

void QVPlayerController::playerViewSetBoundsOfSelectedItems(QVPlayerView*, const QList<QRectF>& rects)
{
    if (QVPlayerContrlDataSource* source = dataSource())
        source->playerSetBoundsOfSelectedItems(this, rects);
}

void QVPlayerController::playerViewDidChangePosition(QVPlayerView*)
{
    if (QVPlayerContrlDataSource* source = dataSource())
        source->playerDidChangePosition(this);
}

bool QVPlayerController::playerViewAllowScaleBoundsOfItemAtIndex(QVPlayerView*, qsizetype index)
{
    QVPlayerContrlDataSource* source = dataSource();
    // Without a source, neither scaling nor rotating is allowed.
    return source && source->playerAllowScaleBoundsAtIndex(this, index);
}

bool QVPlayerController::playerViewAllowRotateBoundsOfItemAtIndex(QVPlayerView*, qsizetype index)
{
    QVPlayerContrlDataSource* source = dataSource();
    return source && source->playerAllowRotateBoundsAtIndex(this, index);
}
