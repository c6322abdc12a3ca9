#pragma once
// What the preview player asks of the one who owns the project (the application controller).
// The first argument is always the asking controller. Calls marked "frame queue" come on the
// player's serial frame queue, off the main thread; every other call comes on the main thread.

#include "model/QVRange.h"
#include "model/QVSlide.h"
#include "platform/imaging/Image.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <cstdint>
#include <memory>

class QVPlayerController;
class QVSampleData;
class QVSampleDescription;

class QVPlayerContrlDataSource {
public:
    virtual ~QVPlayerContrlDataSource() = default;

    // Play queue, at each start of the frame loop.
    virtual bool playerVideoStreamExist(QVPlayerController* player) = 0;
    virtual bool playerAudioStreamExist(QVPlayerController* player) = 0;
    // Microseconds; frame queue and main thread.
    virtual int64_t playerLengthOfStream(QVPlayerController* player) = 0;
    // Interleaved PCM for the sample frames of the range, at most range.length frames; null when the
    // sound has run out. Main thread, one call per 50 ms audio buffer.
    virtual std::shared_ptr<QVSampleData> playerNextSampleDataWithRange(
        QVPlayerController* player, QVRange range, const QVSampleDescription& description)
        = 0;
    // Microseconds per frame; frame queue.
    virtual int64_t playerDurationPerFrame(QVPlayerController* player) = 0;
    virtual int64_t playerCurrentFrameTimestamp(QVPlayerController* player) = 0;
    // Frame queue, when a seek is applied.
    virtual void playerSetCurrentFrameTimestamp(QVPlayerController* player, int64_t timestamp) = 0;
    // The composed picture at the timestamp, which becomes the current time. Frame queue while
    // playing; the calling thread for reloads.
    virtual mv::ImageRef playerFrameAtTimestamp(QVPlayerController* player, int64_t timestamp) = 0;
    // Project pixels; any thread.
    virtual QSizeF playerVideoSize(QVPlayerController* player) = 0;
    // Main queue, once per play, after both sound and frames ran out. The receiver pauses.
    virtual void playerCompleted(QVPlayerController* player) = 0;

    // The items on the picture: the slides under the cursor, canvas coordinates (y up). By
    // default there are none, so a source that only plays answers nothing here.
    virtual qsizetype playerCountOfVideoSlidesAtCurrentTimestamp(QVPlayerController*) { return 0; }
    virtual QVIndexSet playerSelectedIndexset(QVPlayerController*) { return {}; }
    virtual bool playerAllowScaleBoundsAtIndex(QVPlayerController*, qsizetype) { return false; }
    virtual bool playerAllowRotateBoundsAtIndex(QVPlayerController*, qsizetype) { return false; }
    virtual QRectF playerBoundsOfSlideAtIndex(QVPlayerController*, qsizetype) { return {}; }
    // Degrees, counter-clockwise.
    virtual double playerRotateBoundsAtIndex(QVPlayerController*, qsizetype) { return 0; }
    virtual void playerSelectItemsAtIndexset(QVPlayerController*, const QVIndexSet&) { }
    // A move, resize or rotation on the picture begins; values follow; then it ends.
    virtual void playerWillChangePosition(QVPlayerController*) { }
    // One value per selected index, in ascending index order.
    virtual void playerSetRotateOfSelectedItems(QVPlayerController*, const QList<float>&) { }
    virtual void playerSetBoundsOfSelectedItems(QVPlayerController*, const QList<QRectF>&) { }
    virtual void playerDidChangePosition(QVPlayerController*) { }
};
