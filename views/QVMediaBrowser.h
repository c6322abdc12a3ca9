#pragma once
// The media browser: the resources of one group as a grid of thumbnails with titles (icon mode)
// or as rows of titles and durations under a sortable header (list mode), with a selection of
// item identifiers (click, Shift range, Control add, rubber band), drag-out of the selection and
// the drops its data source allows. It holds no resources: it asks its data source and tells its
// delegate. Lives as the widget of a QScrollArea. Main thread.

#include "views/QVPasteboardItems.h"
#include "views/QVThumbnailCache.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

class QMimeData;
class QVMediaBrowser;

// The index answered when no item has what was asked for.
inline constexpr uint64_t kQVNoItemIndex = UINT64_MAX;

// What the browser asks of an item. Title and duration are optional (nullopt: not answered).
class QVMediaBrowserItemProtocol {
public:
    virtual ~QVMediaBrowserItemProtocol() = default;
    virtual QImage imageForMeidaBrowserItem() const { return {}; }
    virtual std::optional<QString> titleForMediaBrowserItem() const { return std::nullopt; }
    // Microseconds; QVBaseFunction::noDurationLimited() for an item without a length.
    virtual std::optional<int64_t> durationForMediaBrowserItem() const { return std::nullopt; }
    // Unique among the items shown.
    virtual QString identifierForMediaBrowserItem() const = 0;
    // True while the item's picture may still come (a movie not parsed yet): a blank thumbnail
    // of it is not kept.
    virtual bool imageMayArriveLater() const { return false; }
};
using QVMediaBrowserItemPtr = std::shared_ptr<const QVMediaBrowserItemProtocol>;

class QVMediaBrowserDataSource {
public:
    virtual ~QVMediaBrowserDataSource() = default;
    virtual uint64_t numberOfBrowserItems(QVMediaBrowser& browser) = 0;
    virtual QVMediaBrowserItemPtr itemForMediaBrowserAtIndex(QVMediaBrowser& browser, uint64_t index) = 0;
    virtual QVMediaBrowserItemPtr itemForMediaBrowserWithIdentifer(QVMediaBrowser& browser, const QString& identifier) = 0;
    // kQVNoItemIndex when no item shown has the identifier.
    virtual uint64_t indexOfItemForMediaBrowserWithIdentifer(QVMediaBrowser& browser, const QString& identifier) = 0;

    // Sorting by a header click (column 1 title, 2 duration); asked only when answersSort().
    virtual bool answersSort() const { return false; }
    virtual void mediaBrowserSortDataSourceAtColomn(QVMediaBrowser& browser, int32_t column, bool ascending) { }
    // A drop of one of the registered types.
    virtual bool mediaBrowserDropData(QVMediaBrowser& browser, const QMimeData& data) { return false; }
    // Drag-out: asked only when answersDragOut(). Writes the item's data; false skips the item.
    virtual bool answersDragOut() const { return false; }
    virtual bool mediaBrowserWriteDataWithIdentifier(
        QVMediaBrowser& browser, const QString& identifier, QVPasteboardItem& item)
    {
        return false;
    }
    // A drag that ended outside the window: remove what it carried. True when a removal began.
    virtual bool mediaBrowserDragDataRemove(QVMediaBrowser& browser, const QMimeData& data) { return false; }
    virtual bool mediaBrowserSupportDragRemove(QVMediaBrowser& browser) { return false; }
};

class QVMediaBrowserDelegate {
public:
    virtual ~QVMediaBrowserDelegate() = default;
    virtual void seletionDidChanged(QVMediaBrowser& browser) = 0;
};

class QVMediaBrowser : public QWidget {
    Q_OBJECT

public:
    explicit QVMediaBrowser(QWidget* parent = nullptr);
    ~QVMediaBrowser() override;

    // Thumbnails kept for drawing; a 256 x 192 thumbnail takes 192 KiB.
    static constexpr int64_t kThumbnailCacheBytes = 48 * 1024 * 1024;

    QVMediaBrowserDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(QVMediaBrowserDataSource* dataSource) { m_dataSource = dataSource; }
    QVMediaBrowserDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVMediaBrowserDelegate* delegate) { m_delegate = delegate; }

    // 0 icons, 1 list.
    int32_t browserMode() const { return m_browserMode; }
    void setBrowserMode(int32_t mode);
    // 0 to 1: icons from 40 to 256 pixels wide. Changes of 0.001 or less are ignored.
    double zoomValue() const { return m_zoomValue; }
    void setZoomValue(double zoom);
    // Lays the content out for the current items and mode, and redraws.
    void reloadData();

    QStringList selectionIdentifiers() const { return m_selection; }
    // Replaces the selection, duplicates included; no redraw, no delegate call.
    void setSelectionIdentifiers(const QStringList& identifiers) { m_selection = identifiers; }
    // Indexes of the selected identifiers that an item shown has.
    std::set<uint64_t> selections();

    // The drop types taken (the file-names type is "text/uri-list").
    void registerForDraggedTypes(const QStringList& types);
    void unregisterDraggedTypes();
    QStringList registeredDraggedTypes() const { return m_draggedTypes; }

    int32_t sortColumnID() const { return m_sortColumnID; }
    bool ascendSort() const { return m_ascendSort; }
    QVThumbnailCache& thumbnailCache() { return m_thumbnails; }

    // Geometry, in widget pixels.
    double widthOfIcon() const { return 216 * m_zoomValue + 40; }
    static double ratioForIcon() { return 0.75; }
    double heightOfIcon() const { return widthOfIcon() * ratioForIcon(); }
    double widthOfItemForIconMode() const { return widthOfIcon() + 20; }
    double heightOfRowForIconMode() const { return heightOfIcon() + 18 + 20; }
    uint64_t numberOfItemInRowForIconMode() const;
    double offsetXOfItemForIconMode() const;
    QRectF rectForItemInIconMode(uint64_t index) const;
    QRectF rectForIconInIconModeWithRect(const QRectF& item) const;
    QRectF rectForTitleInIconModeWithRect(const QRectF& item) const;
    double needHeightForDataSourceInIconMode() const;
    double heightOfRow() const { return m_browserMode == 1 ? 30 : heightOfRowForIconMode(); }
    QRectF rectForHeaderInListMode() const;
    QRectF rectForItemInListMode(uint64_t index) const;
    static QRectF rectForTitleInListModeWithRect(const QRectF& row);
    static QRectF rectForDurationInListModeWithRect(const QRectF& row);
    double needHeightForDataSourceInListMode() const;
    QRectF rectForItem(uint64_t index) const;
    double needHeightForDataSource() const;
    // The index of the first item whose rectangle holds the point, else kQVNoItemIndex.
    uint64_t itemAtPoint(const QPointF& point) const;

    static QString formatDuration(uint64_t microseconds);
    static QRectF centerSize(const QSizeF& size, const QRectF& rect);
    // A 256 x 192 thumbnail of the picture, aspect-fitted and centred; blank for a null picture.
    static QImage imageFromSourceImage(const QImage& image);

    // What a drag of the identifiers carries (nil when nothing can be dragged), and the picture
    // of the dragged items.
    std::unique_ptr<QMimeData> mimeDataForIdentifiers(const QStringList& identifiers, QImage* picture = nullptr);
    // After a drag-out ended at a screen point with the action the drop target took.
    void finishDragOut(const QPoint& globalEnd, Qt::DropAction action, const QMimeData& data);

    // The small puff shown where a drag out of the window removed resources (after the user
    // confirmed the removal).
    void showRemovalEffect();
    QPoint lastDragEndPoint() const { return m_lastDragEnd; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    uint64_t itemCount() const;
    void applyFrame();
    QRectF visibleRect() const;
    bool isSelected(const QString& identifier) const { return m_selection.contains(identifier); }
    void addSelection(const QString& identifier);
    void removeSelection(const QString& identifier);
    void setSelection(const QString& identifier) { m_selection = QStringList { identifier }; }
    void clearSelection() { m_selection.clear(); }
    QString lastSelection() const { return m_selection.isEmpty() ? QString() : m_selection.last(); }
    void selectionDidChange();
    void clickItem(uint64_t index, Qt::KeyboardModifiers modifiers);
    void rubberBandTo(const QPointF& point);
    void startDragSelections(const QStringList& identifiers);
    QImage thumbnailForItem(const QVMediaBrowserItemProtocol& item);
    void drawRectInIconMode(QPainter& painter, const QRectF& dirty);
    void drawItemInIconMode(QPainter& painter, const QVMediaBrowserItemProtocol& item, const QRectF& rect);
    void drawRectInListMode(QPainter& painter, const QRectF& dirty);
    void drawItemInListMode(QPainter& painter, const QVMediaBrowserItemProtocol& item, const QRectF& rect);
    void drawHeaderInListMode(QPainter& painter);
    void drawSortIconInRect(QPainter& painter, const QRectF& rect);
    void drawText(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font, const QColor& color);
    bool updateDragOperation(const QMimeData* data, const QObject* source) const;

    QVMediaBrowserDataSource* m_dataSource = nullptr;
    QVMediaBrowserDelegate* m_delegate = nullptr;
    int32_t m_browserMode = 0;
    double m_zoomValue = 0.5;
    QStringList m_selection;
    QRectF m_selectRect;
    QVThumbnailCache m_thumbnails { kThumbnailCacheBytes };
    int32_t m_sortColumnID = 0;
    bool m_ascendSort = false;
    QStringList m_draggedTypes;
    QFont m_font;
    QPointF m_pressPoint;
    bool m_rubberBanding = false;
    bool m_dragArmed = false;
    QPoint m_lastDragEnd;
    QPointer<QWidget> m_watchedParent;
};
