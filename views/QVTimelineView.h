#pragma once
// The multi-track timeline of the main window: a ruler along the top, one row per track with a
// header (mute, up, down) at the left edge of the visible part, the slides with their
// transitions, motions and fades, the selection outlines and the play cursor.
//
// A scroll area: the document (every track at the current zoom) is never a widget, so a long
// project at a close zoom is no wider than the window. Rows, slides, headers and the ruler are
// drawn into one cached picture of the visible part; scrolling moves the picture and draws only
// what came into view, and the cursor is drawn over it, so moving the cursor repaints a strip.
// Thumbnails are made on a worker and waveform points by the sources in the background; both
// are drawn when they arrive and never wait.
//
// Gestures are state machines across press, move and release: a ruler press, or a drag of
// slides, motions or fades. While one is open the view takes no other press and lets no key or
// shortcut through, so no other edit can run in the middle of it.
//
// Main thread, except reloadData, flushToTimestampCursor and scrollToTimestamp, which hop to it.

#include "model/QVRange.h"
#include "views/QVTimelineGeometry.h"
#include "views/QVTimelineViewDataSource.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QVAudioFade;
class QVSlideMotion;
class QVSlideTransition;

class QVTimelineView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit QVTimelineView(QWidget* parent = nullptr);
    ~QVTimelineView() override;

    // Posted for every step of a drag of slides or motions; object: the view; user information:
    // item identifier -> boxed QVRange of every extent the item has had during the drag.
    static QString slideTimeChangedNotification() { return QStringLiteral("kolvane.slidetimechanged"); }
    // The user-defaults key of the zoom.
    static QString unitPerPixelKey() { return QStringLiteral("kQVUnitPerPixel"); }

    // Not owned; both outlive the view's gestures. Setting either reloads.
    QVTimelineViewDataSource* dataSource() const { return m_dataSource.load(); }
    void setDataSource(QVTimelineViewDataSource* dataSource);
    QVTimelineViewDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(QVTimelineViewDelegate* delegate);
    // MIME formats a drop may carry for the view to take it.
    void registerForDraggedTypes(const QStringList& types);

    // Editing allowed (mouse, drops); while off the view is dimmed. (QWidget owns setEnabled.)
    bool editingEnabled() const { return m_enabled; }
    void setEditingEnabled(bool enabled);
    // A press, drag or ruler gesture is under way.
    bool gestureOpen() const { return m_gesture.kind != Gesture::None; }
    // The slide whose out-transition took the last right press.
    std::shared_ptr<QVSlide> currentSlide() const { return m_currentSlide; }

    // --- Zoom and conversions -----------------------------------------------------------------
    int64_t minUnitsPerPixel() const { return QVTimelineGeometry::minUnitsPerPixel(); }
    int64_t maxUnitsPerPixel() const { return QVTimelineGeometry::maxUnitsPerPixel(); }
    int64_t normalUnitsPerPixel() const { return QVTimelineGeometry::normalUnitsPerPixel(); }
    int64_t unitsPerPixel();
    // Clamped; neither redraws nor saves.
    void setUnitsPerPixel(int64_t unitsPerPixel);
    double zoomValue();
    // Clamped to 0 … 1; stores the zoom in the user defaults and reloads.
    void setZoomValue(double value);
    double unitsToPixel(int64_t units);
    int64_t unitsFromPixel(double pixels);
    static QString formatUnits(uint64_t units);

    // --- Document geometry (document coordinates) ----------------------------------------------
    QRectF bounds() const;
    QRectF boundsOfVisibleDocument() const;
    QVRange timestampRangeWithRect(const QRectF& rect);
    QVRange rangeOfVisibleDocument();
    double heightOfContents();
    double widthOfContents();
    QRectF boundsOfTimeticks() const;
    QRectF boundsOfTrackHeaderAtIndex(uint64_t index) const;
    QRectF boundsOfTrackAtIndex(uint64_t index) const;
    QRectF boundsOfSlide(const QVSlide& slide, const QRectF& trackRect);
    QRectF boundsOfSlideTransition(const QVSlideTransition& transition, const QRectF& trackRect);
    QRectF boundsOfMotions(const QVSlideMotion& motion, const QRectF& slideRect);
    QRectF boundsOfAudioFade(const QVAudioFade& fade, const QRectF& slideRect);

    // --- Hit tests (document coordinates) -----------------------------------------------------
    bool pointAtTimestick(const QPointF& point) const;
    // INT64_MAX (logged) on or above the ruler; unbounded below.
    uint64_t pointAtTrack(const QPointF& point) const;
    // The time under the point; 0 left of the track body.
    int64_t timestampAtPoint(const QPointF& point);
    // 2 mute, 0 up, 1 down, 3 none.
    int pointAtTrackHeader(const QPointF& point, uint64_t index) const;
    std::shared_ptr<QVSlide> pointAtSlide(const QPointF& point, uint64_t track);
    std::shared_ptr<QVSlideMotion> pointAtMotion(
        const QPointF& point, const QVSlide& slide, const QRectF& slideRect);
    std::shared_ptr<QVAudioFade> pointAtFade(
        const QPointF& point, const QVSlide& slide, const QRectF& slideRect);
    // From a viewport position.
    QPointF documentPoint(const QPointF& viewportPoint) const;

    // --- Redraw and scrolling -------------------------------------------------------------------
    void reloadData();
    void flushToTimestampCursor();
    void scrollToTimestamp(int64_t timestamp);
    // The header icon areas that react to hovering (mute on every row, up below the first,
    // down above the last), rebuilt at every reload and scroll.
    const QList<QRectF>& trackAreasForTrackHeader() const { return m_headerAreas; }

    // --- Keys under which a drag keeps each item's starting values ------------------------------
    static QString keyOfTimestampWithIdentifier(const QString& identifier)
    {
        return identifier + "_timestamp";
    }
    static QString keyOfSlideTransition(const QString& identifier) { return identifier + "_transition"; }
    static QString keyOfDurationWithIdentifier(const QString& identifier) { return identifier + "_duration"; }
    static QString keyOfTrackWithIdentifier(const QString& identifier)
    {
        return identifier + "_indexOfTrack";
    }
    QList<std::shared_ptr<QVSlide>> slidesWithIdentifiers(const QStringList& identifiers);
    static QStringList compositeArray(const QStringList& first, const QStringList& second);

    // --- Attach points for snapping -------------------------------------------------------------
    std::vector<int64_t> attachTimestampsAtSlide(const QVSlide& slide, QVRange range,
        const QList<std::shared_ptr<QVSlideMotion>>& exceptMotions = {},
        const QList<std::shared_ptr<QVAudioFade>>& exceptFades = {});
    std::vector<int64_t> attachTimestampsAtTrackIndex(
        uint64_t track, QVRange range, const QList<std::shared_ptr<QVSlide>>& exceptSlides = {});
    std::vector<int64_t> attachTimestampsInRange(QVRange range);
    std::optional<int64_t> attachTimestampOfCursorWithRange(QVRange range);
    std::vector<int64_t> attachTimestampsAtSlideDragMotions(const QVSlide& slide,
        const QList<std::shared_ptr<QVSlideMotion>>& motions,
        const QList<std::shared_ptr<QVAudioFade>>& fades);
    int64_t timestampAttachToTimestamps(
        int64_t timestamp, const std::vector<int64_t>& points, bool* attached = nullptr);

    // Pictures of the header buttons by name ("volume_normal", "mute_highlight", "up_normal", ...).
    static QImage headerImageNamed(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Gesture {
        enum Kind { None, Ruler, Slides, Motions, Fades } kind = None;
        QPointF start;
        int grip = 0;
        uint64_t startRow = 0;
        std::vector<int64_t> points; // attach points, first match wins
        int64_t lastTime = 0; // ruler
        QStringList identifiers; // slides: the selection at the start
        QString upUnselected;
        QList<std::shared_ptr<QVSlide>> slides;
        QHash<QString, int64_t> initial; // keyOf... -> value
        QHash<QString, std::shared_ptr<QVSlideTransition>> transitions;
        QHash<QString, QVRange> changed;
        QHash<QString, std::vector<int64_t>> slidePoints; // edge drags: per slide
        bool tracksMoved = false;
        bool dragged = false;
        std::shared_ptr<QVSlide> owner; // motions and fades
        QList<std::shared_ptr<QVSlideMotion>> motions;
        QList<std::shared_ptr<QVAudioFade>> fades;
    };

    void mouseDownWithEvent(QMouseEvent* event, bool isRightDown);
    void mouseDownTimestick(const QPointF& point, bool tracking);
    void rulerStep(const QPointF& point);
    bool rightMouseDownOnSlideTransition(const std::shared_ptr<QVSlide>& slide, const QPointF& point,
        QPoint screenPos, const QRectF& trackRect);
    void dragSelectedSlides(const QPointF& start, int grip, uint64_t row, const QString& upUnselected);
    void slidesStep(const QPointF& point);
    void dragSelectedEffects(
        Gesture::Kind kind, const QPointF& start, int grip, const std::shared_ptr<QVSlide>& slide);
    void effectsStep(const QPointF& point);
    void finishGesture(Qt::KeyboardModifiers modifiers);
    void openGesture(Gesture::Kind kind);
    void saveSlidesInitialValues(const QList<std::shared_ptr<QVSlide>>& slides);
    void moveSlides(
        const QList<std::shared_ptr<QVSlide>>& slides, const QHash<QString, uint64_t>& destinations);
    void scrollToDragPoint(const QPointF& point);
    void cursorUpdateWithPoint(const QPointF& point);
    void updateHover(const QPointF& point);
    void addTrackingAreaForTrackHeader();
    void applyFrameRule();
    bool acceptsDrag(const QMimeData* data) const;

    // Drawing (document coordinates, clipped to the dirty rectangle).
    void invalidateContent();
    void invalidateContent(const QRectF& documentRect);
    void renderDirty();
    void drawContent(QPainter& painter, const QRectF& dirty);
    void drawTimeticks(QPainter& painter, const QRectF& dirty);
    void drawTrackAtIndex(QPainter& painter, uint64_t index, const QRectF& dirty);
    void drawTrackHeaderAtIndex(QPainter& painter, uint64_t index);
    void drawSlide(QPainter& painter, const std::shared_ptr<QVSlide>& slide, const QRectF& rect,
        const QRectF& dirty, const QRectF& trackRect, bool trackMute);
    void drawWaveform(QPainter& painter, const std::shared_ptr<QVSlide>& slide, const QRectF& rect,
        const QRectF& dirty, bool muted);
    void drawSlideTransition(
        QPainter& painter, QVSlideTransition& transition, const QRectF& rect, const QRectF& dirty);
    void drawEffectBox(QPainter& painter, const QString& caption, const QRectF& rect, bool selected);
    void drawCursor(QPainter& painter, const QRectF& dirty);
    QRectF cursorStrip();
    QImage thumbnailFor(const std::shared_ptr<QVSlide>& slide, const QSize& size);
    QImage transitionFaceFor(QVSlideTransition& transition, const QSize& size);
    void scheduleWaveformRedraw();

    std::atomic<QVTimelineViewDataSource*> m_dataSource { nullptr };
    std::atomic<QVTimelineViewDelegate*> m_delegate { nullptr };
    QStringList m_draggedTypes;
    int64_t m_unitsPerPixel = 0;
    bool m_enabled = true;
    std::shared_ptr<QVSlide> m_currentSlide;
    Gesture m_gesture;
    QList<QRectF> m_headerAreas;
    std::optional<QRectF> m_hoveredHeaderArea;
    QSizeF m_documentSize;

    // The cached picture of the visible part: its document origin and what must be drawn again.
    QImage m_cache;
    QPointF m_cacheOrigin;
    QRegion m_cacheDirty; // cache pixels
    QRectF m_lastCursorStrip;
    bool m_waveformRedrawPending = false;

    struct Thumbnail {
        QImage image;
        bool pending = false;
    };
    QHash<QString, Thumbnail> m_thumbnails; // by resource (or slide kind) and size
    QHash<QString, QImage> m_transitionFaces;
    QFont m_rulerFont;
    QFont m_titleFont;
    QFont m_effectFont;
};
