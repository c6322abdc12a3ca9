#pragma once
// What the preview picture asks about the items on it (the pictures of the slides under the
// cursor) and tells about the user's changes. Rectangles are canvas coordinates (project pixels,
// y up), angles degrees counter-clockwise. Main thread, except playerViewSizeOfVideo (any thread).

#include "model/QVSlide.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

class QVPlayerView;

class QVPlayerViewDelegate {
public:
    virtual ~QVPlayerViewDelegate() = default;

    // Optional: the canvas size; without an answer 1920 x 1080.
    virtual bool respondsToPlayerViewSizeOfVideo() const { return true; }
    virtual QSizeF playerViewSizeOfVideo(QVPlayerView* view) = 0;
    // Optional: whether items are shown and editable; without an answer NO.
    virtual bool respondsToPlayerViewShowBounds() const { return true; }
    virtual bool playerViewShowBounds(QVPlayerView* view) = 0;

    virtual qsizetype playerViewCountOfItems(QVPlayerView* view) = 0;
    // An empty rectangle: the item has no picture.
    virtual QRectF playerViewBoundsOfItemAtIndex(QVPlayerView* view, qsizetype index) = 0;
    virtual QVIndexSet playerViewSelctedItems(QVPlayerView* view) = 0;
    virtual void playerViewSelectItemsAtIndexset(QVPlayerView* view, const QVIndexSet& indexes) = 0;
    virtual double playerViewRotateBoundsOfItemAtIndex(QVPlayerView* view, qsizetype index) = 0;
    virtual void playerViewWillChangePosition(QVPlayerView* view) = 0;
    virtual void playerViewSetRotateOfSelectedItems(QVPlayerView* view, const QList<float>& degrees) = 0;
    virtual void playerViewSetBoundsOfSelectedItems(QVPlayerView* view, const QList<QRectF>& rects) = 0;
    virtual void playerViewDidChangePosition(QVPlayerView* view) = 0;
    virtual bool playerViewAllowScaleBoundsOfItemAtIndex(QVPlayerView* view, qsizetype index) = 0;
    virtual bool playerViewAllowRotateBoundsOfItemAtIndex(QVPlayerView* view, qsizetype index) = 0;
};
