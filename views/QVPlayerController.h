#pragma once
// Plays the open project in the preview pane and keeps the picture current while stopped. It owns
// no document state: frames, sound, lengths and items all come from its data source.
//
// Playing runs two pulls: a frame loop on a private serial frame queue (compose at a timestamp,
// hand over to the main thread, schedule the next step one frame later, corrected against the
// clock) and the audio player's buffer fills on the main thread. Playing ends when both ran out
// (one playerCompleted: per play) or on pause. The main thread never waits on the frame queue;
// each play starts a new frame chain and any earlier chain stops at its next step. Pause before
// destroying the controller while it plays; a step already composing finishes on its own.

#include "TNAudioControl/TNAudioPlayerDelegate.h"
#include "TNAudioControl/TNAudioTypes.h"
#include "views/QVPlayerView.h"
#include "views/QVPlayerViewDelegate.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace mv {
class DispatchQueue;
}
class QVPlayerAudioOutput;
class QVPlayerContrlDataSource;
class QVSampleDescription;

class QVPlayerController : public QObject, public QVPlayerViewDelegate, public TNAudioPlayerDelegate {
    Q_OBJECT

public:
    // Loads the view from the interface file into `parent`; the view is owned by its parent widget,
    // or by the controller while it has none. The controller itself has no parent object.
    explicit QVPlayerController(QWidget* parent = nullptr);
    ~QVPlayerController() override;

    QVPlayerView* view() const { return m_view; }

    // Drift up to this is left alone; beyond outOfSyncTimeInterval the loop jumps to the clock (µs).
    static int64_t syncTimeInterval();
    static int64_t outOfSyncTimeInterval();
    // 48 kHz, 2 channels, signed 16-bit interleaved.
    static AudioStreamBasicDescription supportAudioStreamBasicDescription();
    static std::shared_ptr<QVSampleDescription> sampleDescriptionWithAudioStreamBasicDescription(
        const AudioStreamBasicDescription& format);

    // --- Main thread -----------------------------------------------------------------------------
    void play();
    void pause();
    bool isPlaying() const;
    // Only while playing: the next frame step and the next audio fill jump there.
    void seekTo(int64_t timestamp);
    // Shows the frame at the timestamp; answers whether the stream reaches the timestamp.
    bool reloadDataAtTimestamp(int64_t timestamp);
    void reloadNewSettingsAtTimestamp(int64_t timestamp);
    // Lets the user draw the annotation on the picture (see QVPlayerView); the handler hears once
    // whether the drawing was cancelled. Refused while playing ("Stop play first." in the log, the
    // handler is not called).
    void startEditAnnotions(
        const std::shared_ptr<QVAnnotationAttribute>& annotation, std::function<void(bool)> completeHandler);
    // Ends a drawing under way as cancelled.
    void cancelEditAnnotation();

    QVPlayerContrlDataSource* dataSource() const;
    // Not owned; outlives the controller.
    void setDataSource(QVPlayerContrlDataSource* dataSource);
    // Made on first use: the audio framework's player.
    QVPlayerAudioOutput& audioPlayer();

    // --- Seams: another sound output, queues and clock (tests, benchmarks) ---------------------
    void setAudioPlayer(std::unique_ptr<QVPlayerAudioOutput> player);
    // The play queue and the frame queue; without a call, two serial queues made on first use.
    void setQueues(
        std::shared_ptr<mv::DispatchQueue> playQueue, std::shared_ptr<mv::DispatchQueue> flushQueue);
    // A monotonic clock in microseconds; any thread.
    void setClock(std::function<int64_t()> clock);

    void playAudioAtTimestamp(int64_t timestamp);
    void playVideoAtTimestamp(int64_t timestamp);

    // --- QVPlayerViewDelegate: forwarded to the data source --------------------------------------
    QSizeF playerViewSizeOfVideo(QVPlayerView* view) override;
    bool playerViewShowBounds(QVPlayerView* view) override;
    qsizetype playerViewCountOfItems(QVPlayerView* view) override;
    QRectF playerViewBoundsOfItemAtIndex(QVPlayerView* view, qsizetype index) override;
    QVIndexSet playerViewSelctedItems(QVPlayerView* view) override;
    void playerViewSelectItemsAtIndexset(QVPlayerView* view, const QVIndexSet& indexes) override;
    double playerViewRotateBoundsOfItemAtIndex(QVPlayerView* view, qsizetype index) override;
    void playerViewWillChangePosition(QVPlayerView* view) override;
    void playerViewSetRotateOfSelectedItems(QVPlayerView* view, const QList<float>& degrees) override;
    void playerViewSetBoundsOfSelectedItems(QVPlayerView* view, const QList<QRectF>& rects) override;
    void playerViewDidChangePosition(QVPlayerView* view) override;
    bool playerViewAllowScaleBoundsOfItemAtIndex(QVPlayerView* view, qsizetype index) override;
    bool playerViewAllowRotateBoundsOfItemAtIndex(QVPlayerView* view, qsizetype index) override;

    // --- TNAudioPlayerDelegate ----------------------------------------------------------------
    bool TNAudioPlayerFillBuffer(TNAudioPlayer* player, void* buffer, int64_t currentPkt,
        uint32_t* fillPktCount, uint32_t* fillBytesCount, const AudioStreamBasicDescription* format) override;
    void TNAudioPlayerPlayPacketCount(
        TNAudioPlayer*, int64_t, uint32_t, const AudioStreamBasicDescription*) override
    {
    }
    void TNAudioPlayerStopPlay(TNAudioPlayer*) override { }

private:
    struct Loop;
    void onViewBoundsChanged();
    static void flushFrameAtTimestamp(const std::shared_ptr<Loop>& loop, uint64_t run, int64_t timestamp,
        int64_t startDate, int64_t startTimestamp);
    static void finish(const std::shared_ptr<Loop>& loop, uint64_t run, unsigned which);
    void ensureQueues();

    QPointer<QVPlayerView> m_view;
    std::shared_ptr<Loop> m_loop;
    std::unique_ptr<QVPlayerAudioOutput> m_audioPlayer;
    std::shared_ptr<QVSampleDescription> m_sampleDescription;
    int64_t m_sampleLocation = 0;
};
