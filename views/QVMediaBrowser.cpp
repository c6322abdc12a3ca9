/*
 * Shows its data source's items either as a grid of thumbnails with titles (any mode other than 1)
 * or as a two-column Title/Duration list under a sticky, sortable header (mode 1). It resizes
 * itself to its parent's width and to at least its parent's height, so a scroll area can scroll
 * it. The selection is a list of item identifiers, mapped back to indexes through the source when
 * needed. Clicks, shift and control clicks and a rubber band edit the selection, and the delegate
 * is told of changes. A press on an item arms a drag-out of the selection, and a drag dropped
 * outside the window may ask the source to remove the items. Drops of registered types are passed
 * to the source.
 */
#include "views/QVMediaBrowser.h"

#include "model/QVBaseFunction.h"
#include "platform/foundation/Log.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace {

// Every thumbnail, cached or not, has this fixed size; the picture is fitted inside and the rest
// is left transparent.
constexpr int kThumbnailWidth = 256;
constexpr int kThumbnailHeight = 192;
const QColor kTitleColor = Qt::white;
const QColor kHeaderColor = Qt::black;
const QColor kYellow(255, 255, 0);

QColor calibratedWhite(double white)
{
    return QColor::fromRgbF(float(white), float(white), float(white), 1.0f);
}

// The puff where removed resources vanished: a grey cloud that grows and fades.
class RemovalEffect : public QWidget {
public:
    // A parentless, frameless tool-tip window that lets clicks through; WA_DeleteOnClose makes it
    // delete itself when the animation closes it.
    explicit RemovalEffect(const QPoint& center)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("QVRemovalEffect"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(64, 64);
        // The 64 x 64 window is centred on the given point in global coordinates.
        move(center - QPoint(32, 32));
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        // The phase runs from 0 to 1 over 350 ms, with a repaint at each step; finished closes the
        // window and so deletes it.
        animation->setDuration(350);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_phase = value.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QWidget::close);
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setOpacity(1 - m_phase);
        p.setBrush(QColor(230, 230, 230));
        // At phase 0 there are five circles of radius 5, each 6 pixels from the centre, drawn
        // fully opaque. At phase 1 the radius is 14, the distance 16.8 and the opacity 0.
        const double r = 10 + 18 * m_phase;
        for (int i = 0; i < 5; ++i) {
            const double a = i * 2 * 3.14159265 / 5;
            p.drawEllipse(QPointF(32 + r * 0.6 * std::cos(a), 32 + r * 0.6 * std::sin(a)), r * 0.5, r * 0.5);
        }
    }

private:
    double m_phase = 0;
};

} // namespace

QVMediaBrowser::QVMediaBrowser(QWidget* parent)
    : QWidget(parent)
{
    m_font.setFamily(QStringLiteral("Helvetica"));
    m_font.setPointSizeF(10);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(false);
    // Runs once here so that a parent given to the constructor is watched for resizes from the
    // start.
    applyFrame();
}

QVMediaBrowser::~QVMediaBrowser() = default;

// --- State -------------------------------------------------------------------------------------

void QVMediaBrowser::setBrowserMode(int32_t mode)
{
    if (mode == m_browserMode)
        return;
    m_browserMode = mode;
    applyFrame();
    update();
}

void QVMediaBrowser::setZoomValue(double zoom)
{
    // Changes of 0.001 or less are ignored, so nearly equal zoom values do not re-lay the view.
    if (std::abs(zoom - m_zoomValue) <= 0.001)
        return;
    m_zoomValue = zoom;
    applyFrame();
    update();
}

void QVMediaBrowser::reloadData()
{
    applyFrame();
    update();
}

std::set<uint64_t> QVMediaBrowser::selections()
{
    std::set<uint64_t> indexes;
    if (!m_dataSource)
        return indexes;
    // Identifiers the source no longer knows are left out of the result but stay in m_selection.
    for (const QString& identifier : m_selection) {
        const uint64_t index = m_dataSource->indexOfItemForMediaBrowserWithIdentifer(*this, identifier);
        if (index != kQVNoItemIndex)
            indexes.insert(index);
    }
    return indexes;
}

void QVMediaBrowser::registerForDraggedTypes(const QStringList& types)
{
    for (const QString& type : types) {
        if (!m_draggedTypes.contains(type))
            m_draggedTypes << type;
    }
    // Drops are accepted only while at least one type is registered.
    setAcceptDrops(!m_draggedTypes.isEmpty());
}

void QVMediaBrowser::unregisterDraggedTypes()
{
    m_draggedTypes.clear();
    setAcceptDrops(false);
}

void QVMediaBrowser::addSelection(const QString& identifier)
{
    // Keeps the order of addition and never holds the same identifier twice.
    if (!m_selection.contains(identifier))
        m_selection << identifier;
}

void QVMediaBrowser::removeSelection(const QString& identifier)
{
    m_selection.removeAll(identifier);
}

void QVMediaBrowser::selectionDidChange()
{
    if (m_delegate)
        m_delegate->seletionDidChanged(*this);
}

// --- Geometry ----------------------------------------------------------------------------------

uint64_t QVMediaBrowser::itemCount() const
{
    return m_dataSource ? m_dataSource->numberOfBrowserItems(const_cast<QVMediaBrowser&>(*this)) : 0;
}

uint64_t QVMediaBrowser::numberOfItemInRowForIconMode() const
{
    // There is always at least one column, so the index % n and index / n below never divide by
    // zero. For example, a width of 620 and an item width of 200 give floor(600 / 200) = 3
    // columns.
    const double n = std::floor((width() - 20) / widthOfItemForIconMode());
    return n < 1 ? 1 : uint64_t(n);
}

double QVMediaBrowser::offsetXOfItemForIconMode() const
{
    const double n = double(numberOfItemInRowForIconMode());
    // Centres the grid, leaving the last item's 20-pixel gap out of its width. With the numbers
    // above: (620 - (600 - 20)) / 2 = 20.
    return std::max(0.0, (width() - (n * widthOfItemForIconMode() - 20)) / 2);
}

QRectF QVMediaBrowser::rectForItemInIconMode(uint64_t index) const
{
    const uint64_t n = numberOfItemInRowForIconMode();
    // Item 4 in 3 columns lands in column 1 of row 1. Each cell gives up 20 pixels at its right
    // and bottom as the gap, and the grid starts 20 pixels down.
    const double column = double(index % n);
    const double row = double(index / n);
    return QRectF(offsetXOfItemForIconMode() + column * widthOfItemForIconMode(),
        20 + row * heightOfRowForIconMode(), widthOfItemForIconMode() - 20, heightOfRowForIconMode() - 20);
}

QRectF QVMediaBrowser::rectForIconInIconModeWithRect(const QRectF& item) const
{
    return QRectF(item.topLeft(), QSizeF(widthOfIcon(), heightOfIcon()));
}

QRectF QVMediaBrowser::rectForTitleInIconModeWithRect(const QRectF& item) const
{
    return QRectF(item.x(), item.y() + heightOfIcon() + 4, widthOfIcon(), 18);
}

double QVMediaBrowser::needHeightForDataSourceInIconMode() const
{
    const uint64_t count = itemCount();
    const uint64_t n = numberOfItemInRowForIconMode();
    // A rounded-up division: 7 items in 3 columns need 3 rows.
    return heightOfRowForIconMode() * double((count + n - 1) / n);
}

QRectF QVMediaBrowser::visibleRect() const
{
    if (!parentWidget())
        return QRectF(rect());
    // The parent's rectangle, shifted by this widget's position, is the part currently scrolled
    // into view.
    return QRectF(QRect(-pos(), parentWidget()->size()).intersected(rect()));
}

QRectF QVMediaBrowser::rectForHeaderInListMode() const
{
    const QRectF visible = visibleRect();
    // The header follows the visible top, so it stays in place while the list scrolls under it.
    return QRectF(visible.x(), visible.y(), visible.width(), 20);
}

QRectF QVMediaBrowser::rectForItemInListMode(uint64_t index) const
{
    // Rows start below the 20-pixel header and are 30 pixels high: row 2 spans y 80 to 110.
    return QRectF(0, 20 + 30 * double(index), width(), 30);
}

QRectF QVMediaBrowser::rectForTitleInListModeWithRect(const QRectF& row)
{
    // Rows wider than 200 pixels give the duration a fixed 100 pixels at the right; narrower rows
    // split in halves. A 500-pixel row has the title in 0 to 400 and the duration in 400 to 500.
    return QRectF(row.x(), row.y(), row.width() > 200 ? row.width() - 100 : row.width() / 2, row.height());
}

QRectF QVMediaBrowser::rectForDurationInListModeWithRect(const QRectF& row)
{
    const QRectF title = rectForTitleInListModeWithRect(row);
    return QRectF(title.right(), row.y(), row.width() > 200 ? 100 : row.width() / 2, row.height());
}

double QVMediaBrowser::needHeightForDataSourceInListMode() const
{
    // The header plus one row per item plus one spare row.
    return 20 + 30 * double(itemCount() + 1);
}

QRectF QVMediaBrowser::rectForItem(uint64_t index) const
{
    return m_browserMode == 1 ? rectForItemInListMode(index) : rectForItemInIconMode(index);
}

double QVMediaBrowser::needHeightForDataSource() const
{
    return m_browserMode == 1 ? needHeightForDataSourceInListMode() : needHeightForDataSourceInIconMode();
}

uint64_t QVMediaBrowser::itemAtPoint(const QPointF& point) const
{
    const uint64_t count = itemCount();
    // A linear scan over every item; kQVNoItemIndex when the point is over no item, including the
    // gaps and the header.
    for (uint64_t i = 0; i < count; ++i) {
        if (rectForItem(i).contains(point))
            return i;
    }
    return kQVNoItemIndex;
}

void QVMediaBrowser::applyFrame()
{
    QWidget* parent = parentWidget();
    // Moves the resize filter to a new parent, so applyFrame keeps running on that parent's
    // resizes.
    if (parent != m_watchedParent) {
        if (m_watchedParent)
            m_watchedParent->removeEventFilter(this);
        m_watchedParent = parent;
        if (parent)
            parent->installEventFilter(this);
    }
    if (!parent) {
        // Without a parent the view collapses to nothing.
        resize(0, 0);
        return;
    }
    // Width first: the grid's row count depends on it.
    resize(parent->width(), height());
    resize(parent->width(), int(std::ceil(std::max(needHeightForDataSource(), double(parent->height())))));
}

bool QVMediaBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedParent && event->type() == QEvent::Resize)
        applyFrame();
    return QWidget::eventFilter(watched, event);
}

// --- Texts and thumbnails ----------------------------------------------------------------------

QString QVMediaBrowser::formatDuration(uint64_t microseconds)
{
    // The noDurationLimited sentinel is shown as "N/A".
    if (microseconds == uint64_t(QVBaseFunction::noDurationLimited()))
        return QStringLiteral("N/A");
    const uint64_t s = microseconds / 1000000;
    // Hours are shown only from 3600 seconds up, and the minutes part only when it is not zero.
    // For example, 3725 s gives "1h2m5s", 125 s gives "2m5s" and 45 s gives "45s". Fractions of a
    // second are cut off.
    if (s >= 3600)
        return QStringLiteral("%1h%2m%3s").arg(s / 3600).arg((s / 60) % 60).arg(s % 60);
    if ((s / 60) % 60 != 0)
        return QStringLiteral("%1m%2s").arg((s / 60) % 60).arg(s % 60);
    return QStringLiteral("%1s").arg(s);
}

QRectF QVMediaBrowser::centerSize(const QSizeF& size, const QRectF& rect)
{
    QRectF result;
    // Centres on each axis separately, and an axis that is too large takes the rectangle's full
    // extent. For example, 50 x 10 in a 40 x 20 rectangle at the origin gives (0, 5, 40, 10).
    const double dx = (rect.width() - size.width()) / 2;
    const double dy = (rect.height() - size.height()) / 2;
    if (dx >= 0) {
        result.setX(rect.x() + dx);
        result.setWidth(size.width());
    } else {
        result.setX(rect.x());
        result.setWidth(rect.width());
    }
    if (dy >= 0) {
        result.setY(rect.y() + dy);
        result.setHeight(size.height());
    } else {
        result.setY(rect.y());
        result.setHeight(rect.height());
    }
    return result;
}

QImage QVMediaBrowser::imageFromSourceImage(const QImage& image)
{
    QImage thumbnail(kThumbnailWidth, kThumbnailHeight, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::transparent);
    // A null or empty source gives a fully transparent thumbnail of the fixed size.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return thumbnail;
    const QRectF target = QVBaseFunction::sizeStretchToBounds(
        QSizeF(image.size()), QRectF(0, 0, kThumbnailWidth, kThumbnailHeight));
    QPainter painter(&thumbnail);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    return thumbnail;
}

QImage QVMediaBrowser::thumbnailForItem(const QVMediaBrowserItemProtocol& item)
{
    const QString identifier = item.identifierForMediaBrowserItem();
    // Cached thumbnails are keyed by identifier, so a new picture for the same identifier is not
    // shown once a thumbnail is cached.
    if (m_thumbnails.contains(identifier))
        return m_thumbnails.value(identifier);
    const QImage source = item.imageForMeidaBrowserItem();
    const QImage thumbnail = imageFromSourceImage(source);
    // A movie whose picture is not there yet is asked again at the next drawing.
    if (!source.isNull() || !item.imageMayArriveLater())
        m_thumbnails.insert(identifier, thumbnail);
    return thumbnail;
}

void QVMediaBrowser::drawText(
    QPainter& painter, const QString& text, const QRectF& rect, const QFont& font, const QColor& color)
{
    const QFontMetricsF metrics(font);
    // Elides first, then centres the shortened text's own size within the rectangle.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, rect.width());
    const QRectF place = centerSize(QSizeF(metrics.horizontalAdvance(shown), metrics.height()), rect);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(place, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

// --- Drawing -----------------------------------------------------------------------------------

void QVMediaBrowser::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = QRectF(event->rect());
    // The dark fill covers the dirty area; the rubber band is drawn last, over the items.
    painter.fillRect(dirty, QColor::fromRgbF(0.31f, 0.31f, 0.31f, 1.0f));
    if (m_browserMode == 1)
        drawRectInListMode(painter, dirty);
    else
        drawRectInIconMode(painter, dirty);
    if (!m_selectRect.isNull()) {
        painter.setPen(QPen(kYellow, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m_selectRect);
    }
}

void QVMediaBrowser::drawRectInIconMode(QPainter& painter, const QRectF& dirty)
{
    const uint64_t count = itemCount();
    if (count == 0)
        return;
    const uint64_t n = numberOfItemInRowForIconMode();
    const double rowHeight = heightOfRowForIconMode();
    // Takes the rows crossed by the dirty area, times the column count, and clamps the result to
    // count - 1. With 3 columns, 200-pixel rows and a dirty area from y 250 to 550, items 3 to 9
    // are drawn.
    const uint64_t first = n * uint64_t(std::max(0.0, std::floor(dirty.y() / rowHeight)));
    const uint64_t last
        = std::min(count - 1, n * uint64_t(std::max(0.0, std::floor((dirty.y() + dirty.height()) / rowHeight + 1))));
    for (uint64_t i = first; i <= last && i < count; ++i) {
        const QVMediaBrowserItemPtr item = m_dataSource->itemForMediaBrowserAtIndex(*this, i);
        if (!item)
            continue;
        const QRectF rect = rectForItemInIconMode(i);
        drawItemInIconMode(painter, *item, rect);
        // A selected item gets a 2-pixel yellow frame around its thumbnail only, not its title.
        if (isSelected(item->identifierForMediaBrowserItem())) {
            painter.setPen(QPen(kYellow, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rectForIconInIconModeWithRect(rect));
        }
    }
}

void QVMediaBrowser::drawItemInIconMode(QPainter& painter, const QVMediaBrowserItemProtocol& item, const QRectF& rect)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rectForIconInIconModeWithRect(rect), thumbnailForItem(item));
    if (const auto title = item.titleForMediaBrowserItem())
        drawText(painter, *title, rectForTitleInIconModeWithRect(rect), m_font, kTitleColor);
}

void QVMediaBrowser::drawRectInListMode(QPainter& painter, const QRectF& dirty)
{
    const uint64_t count = itemCount();
    // Rows crossed by the dirty area, starting below the header. A dirty area from y 0 to 100
    // gives rows 0 to 2.
    const int64_t first = std::max<int64_t>(0, int64_t(std::floor((dirty.y() - 20) / 30)));
    const int64_t last = int64_t(std::floor((dirty.y() + dirty.height() - 20) / 30));
    for (int64_t i = first; i <= last; ++i) {
        const QRectF row = rectForItemInListMode(uint64_t(i));
        // Stripes are drawn even past the last item, so an empty area still shows alternating
        // rows.
        painter.fillRect(row, calibratedWhite(i % 2 == 0 ? 0.29 : 0.25));
        if (uint64_t(i) >= count)
            continue;
        const QVMediaBrowserItemPtr item = m_dataSource->itemForMediaBrowserAtIndex(*this, uint64_t(i));
        if (!item)
            continue;
        if (isSelected(item->identifierForMediaBrowserItem())) {
            painter.fillRect(row.adjusted(0, 1, 0, -1), QColor(47, 93, 133));
            painter.setPen(QPen(QColor(52, 132, 189), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(row.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        drawItemInListMode(painter, *item, row);
    }
    // The header is drawn last so that it covers any row scrolled beneath it.
    drawHeaderInListMode(painter);
}

void QVMediaBrowser::drawItemInListMode(QPainter& painter, const QVMediaBrowserItemProtocol& item, const QRectF& row)
{
    // A missing title shows "Unknown", and a missing duration shows as 0, that is "0s".
    const QString title = item.titleForMediaBrowserItem().value_or(QStringLiteral("Unknown"));
    const QFontMetricsF metrics(m_font);
    QRectF titleRect = rectForTitleInListModeWithRect(row).adjusted(4, 0, 0, 0);
    const double textHeight = metrics.height();
    // The title is centred vertically by hand, using the font's height.
    titleRect = QRectF(titleRect.x(), row.y() + (row.height() - textHeight) / 2, titleRect.width(), textHeight);
    painter.setFont(m_font);
    painter.setPen(kTitleColor);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
        metrics.elidedText(title, Qt::ElideRight, titleRect.width()));
    const int64_t duration = item.durationForMediaBrowserItem().value_or(0);
    drawText(painter, formatDuration(uint64_t(duration)), rectForDurationInListModeWithRect(row).adjusted(4, 0, 0, 0),
        m_font, kTitleColor);
}

void QVMediaBrowser::drawHeaderInListMode(QPainter& painter)
{
    const QRectF header = rectForHeaderInListMode();
    QLinearGradient gradient(header.topLeft(), header.bottomLeft());
    gradient.setColorAt(0, calibratedWhite(0.6));
    gradient.setColorAt(1, calibratedWhite(0.4));
    painter.fillRect(header, gradient);
    const QFontMetricsF metrics(m_font);
    const struct {
        QString text;
        QRectF column;
        int32_t id;
    } columns[] = {
        { QStringLiteral("Title"), rectForTitleInListModeWithRect(header), 1 },
        { QStringLiteral("Duration"), rectForDurationInListModeWithRect(header), 2 },
    };
    for (const auto& column : columns) {
        drawText(painter, column.text, column.column, m_font, kHeaderColor);
        // The sort arrow goes just to the right of the centred text of the sorted column's header.
        if (m_sortColumnID == column.id) {
            const QRectF text = centerSize(QSizeF(metrics.horizontalAdvance(column.text), metrics.height()), column.column);
            drawSortIconInRect(painter, QRectF(text.right(), header.top(), 20, 20).adjusted(4, 4, -4, -4));
        }
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(QPointF(header.left(), header.top() + 0.5), QPointF(header.right(), header.top() + 0.5));
    const double x = rectForDurationInListModeWithRect(header).left();
    // A divider is drawn at the left edge of the duration column.
    painter.drawLine(QPointF(x + 0.5, header.top()), QPointF(x + 0.5, header.bottom()));
}

void QVMediaBrowser::drawSortIconInRect(QPainter& painter, const QRectF& rect)
{
    // The arrow is a resource image; if it fails to load, no arrow is drawn.
    const QImage icon(m_ascendSort ? QStringLiteral(":/images/ascend") : QStringLiteral(":/images/descend"));
    if (icon.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect, icon);
}

// --- Mouse -------------------------------------------------------------------------------------

void QVMediaBrowser::mousePressEvent(QMouseEvent* event)
{
    // Only the left button selects or drags; other buttons go to the base class.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPointF p = event->position();
    if (m_browserMode == 1 && rectForHeaderInListMode().contains(p)) {
        // A header click is ignored when the source does not sort. The duration column is tested
        // first, and each click flips the direction, even when the sort moves to the other column.
        if (!m_dataSource || !m_dataSource->answersSort())
            return;
        const QRectF header = rectForHeaderInListMode();
        int32_t column = 0;
        if (rectForDurationInListModeWithRect(header).contains(p))
            column = 2;
        else if (rectForTitleInListModeWithRect(header).contains(p))
            column = 1;
        if (column != 0) {
            m_sortColumnID = column;
            m_ascendSort = !m_ascendSort;
            m_dataSource->mediaBrowserSortDataSourceAtColomn(*this, column, m_ascendSort);
        }
        update();
        return;
    }
    const uint64_t index = itemAtPoint(p);
    // A press on empty space clears the selection and starts a rubber band. The delegate is told
    // only on release.
    if (index == kQVNoItemIndex) {
        clearSelection();
        update();
        m_rubberBanding = true;
        m_pressPoint = p;
        return;
    }
    const QVMediaBrowserItemPtr item = m_dataSource->itemForMediaBrowserAtIndex(*this, index);
    if (!item) {
        mv::logWarning(QStringLiteral("Warning: error index."));
        return;
    }
    // A press on an already selected item leaves the selection alone, so a drag can carry all
    // selected items.
    if (!isSelected(item->identifierForMediaBrowserItem())) {
        clickItem(index, event->modifiers());
        update();
    }
    // Armed on every item press; mouseMoveEvent starts the drag once the pointer has moved far
    // enough.
    m_dragArmed = true;
    m_pressPoint = p;
}

void QVMediaBrowser::clickItem(uint64_t index, Qt::KeyboardModifiers modifiers)
{
    const QString clicked = m_dataSource->itemForMediaBrowserAtIndex(*this, index)->identifierForMediaBrowserItem();
    // The anchor is lastSelection(). With no anchor the clicked item is added. If the anchor is no
    // longer shown, the selection becomes just the clicked item. Otherwise every index from the
    // anchor to the click is added, the anchor excepted and the range clamped to the item count,
    // with one notification per item: anchor 2 and click 5 add 3, 4 and 5.
    if (modifiers & Qt::ShiftModifier) {
        const QString anchor = lastSelection();
        const uint64_t a = anchor.isNull() ? kQVNoItemIndex
                                           : m_dataSource->indexOfItemForMediaBrowserWithIdentifer(*this, anchor);
        if (anchor.isNull()) {
            addSelection(clicked);
            selectionDidChange();
        } else if (a == kQVNoItemIndex) {
            // The anchor is no longer shown: there is no range to extend.
            setSelection(clicked);
            selectionDidChange();
        } else {
            const uint64_t count = itemCount();
            const uint64_t last = std::min(std::max(a, index), count - 1);
            for (uint64_t k = std::min(a, index); k <= last; ++k) {
                if (k == a)
                    continue;
                if (const QVMediaBrowserItemPtr item = m_dataSource->itemForMediaBrowserAtIndex(*this, k)) {
                    addSelection(item->identifierForMediaBrowserItem());
                    selectionDidChange();
                }
            }
        }
        return;
    }
    // Control adds the item to the selection; a plain click replaces the selection.
    if (modifiers & Qt::ControlModifier)
        addSelection(clicked);
    else
        setSelection(clicked);
    selectionDidChange();
}

void QVMediaBrowser::rubberBandTo(const QPointF& point)
{
    // Recomputed from the press point at each move. An item that meets the band is selected and
    // one that leaves it is deselected, so the selection follows the band as it grows and shrinks.
    m_selectRect = QVBaseFunction::makeRectWithPoint1(m_pressPoint, point);
    for (uint64_t i = 0; m_dataSource && i < itemCount(); ++i) {
        const QVMediaBrowserItemPtr item = m_dataSource->itemForMediaBrowserAtIndex(*this, i);
        if (!item)
            continue;
        if (rectForItem(i).intersects(m_selectRect))
            addSelection(item->identifierForMediaBrowserItem());
        else
            removeSelection(item->identifierForMediaBrowserItem());
    }
    update();
}

void QVMediaBrowser::mouseMoveEvent(QMouseEvent* event)
{
    if (m_rubberBanding) {
        rubberBandTo(event->position());
        return;
    }
    // The drag starts once the pointer has moved the platform's drag distance, measured as a
    // Manhattan length, and at most once per press.
    if (m_dragArmed
        && (event->position() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragArmed = false;
        startDragSelections(m_selection);
    }
}

void QVMediaBrowser::mouseReleaseEvent(QMouseEvent* event)
{
    // Release always disarms the drag; only the end of a rubber band clears it, repaints and
    // notifies.
    m_dragArmed = false;
    if (!m_rubberBanding)
        return;
    m_rubberBanding = false;
    m_selectRect = QRectF();
    update();
    selectionDidChange();
}

// --- Drag-out ----------------------------------------------------------------------------------

std::unique_ptr<QMimeData> QVMediaBrowser::mimeDataForIdentifiers(const QStringList& identifiers, QImage* picture)
{
    // Without a source, or when the source does not offer drag-out, there is no data and no drag.
    if (!m_dataSource || !m_dataSource->answersDragOut())
        return nullptr;
    QList<QVPasteboardItem> items;
    QList<QImage> images;
    for (const QString& identifier : identifiers) {
        QVPasteboardItem pasteboardItem;
        // An identifier is skipped if the source will not write it, if it no longer maps to an
        // index or if the item is null.
        if (!m_dataSource->mediaBrowserWriteDataWithIdentifier(*this, identifier, pasteboardItem))
            continue;
        const uint64_t index = m_dataSource->indexOfItemForMediaBrowserWithIdentifer(*this, identifier);
        if (index == kQVNoItemIndex)
            continue;
        const QVMediaBrowserItemPtr item = m_dataSource->itemForMediaBrowserAtIndex(*this, index);
        if (!item)
            continue;
        const QRectF frame = rectForItem(index);
        QImage image(frame.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // Each picture is the item drawn as it appears in the view, translated so that its
            // frame starts at the image's origin.
            painter.translate(-frame.topLeft());
            if (m_browserMode == 1)
                drawItemInListMode(painter, *item, frame);
            else
                drawItemInIconMode(painter, *item, frame);
        }
        items << pasteboardItem;
        images << image;
    }
    if (items.isEmpty())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    writePasteboardItems(*data, items);
    if (picture) {
        // The dragged pictures in a small stack, the first on top.
        const int shown = int(std::min<qsizetype>(images.size(), 3));
        const QSize size = images.first().size();
        QImage stack(size + QSize(8 * (shown - 1), 8 * (shown - 1)), QImage::Format_ARGB32_Premultiplied);
        stack.fill(Qt::transparent);
        QPainter painter(&stack);
        painter.setOpacity(0.8);
        for (int i = shown - 1; i >= 0; --i)
            painter.drawImage(QPoint(8 * i, 8 * i), images.at(i).scaled(size));
        *picture = stack;
    }
    return data;
}

void QVMediaBrowser::startDragSelections(const QStringList& identifiers)
{
    QImage picture;
    std::unique_ptr<QMimeData> data = mimeDataForIdentifiers(identifiers, &picture);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the data; this pointer keeps it readable for finishDragOut after
    // exec returns, and the drag is deleted later, not straight away.
    const QMimeData* carried = data.get();
    drag->setMimeData(data.release());
    drag->setPixmap(QPixmap::fromImage(picture));
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    // exec blocks until the drag ends. Only a copy is offered, and IgnoreAction means no target
    // took it.
    const Qt::DropAction action = drag->exec(Qt::CopyAction, Qt::CopyAction);
    // The cursor's position when exec returns stands for where the drag ended.
    finishDragOut(QCursor::pos(), action, *carried);
    drag->deleteLater();
}

void QVMediaBrowser::finishDragOut(const QPoint& globalEnd, Qt::DropAction action, const QMimeData& data)
{
    // Kept for showRemovalEffect, which draws the puff at this point.
    m_lastDragEnd = globalEnd;
    // Only a drag that nobody took and that ended outside the window removes.
    if (action != Qt::IgnoreAction || !m_dataSource || !m_dataSource->mediaBrowserSupportDragRemove(*this))
        return;
    // A drag that ends over this window's frame never removes anything.
    if (window()->frameGeometry().contains(globalEnd))
        return;
    if (m_dataSource->mediaBrowserDragDataRemove(*this, data))
        update();
}

void QVMediaBrowser::showRemovalEffect()
{
    auto* effect = new RemovalEffect(m_lastDragEnd);
    effect->show();
}

// --- Drops -------------------------------------------------------------------------------------

bool QVMediaBrowser::updateDragOperation(const QMimeData* data, const QObject* source) const
{
    // A missing data object is refused outright.
    return data && dropOffersAcceptedType(*data, source, m_draggedTypes);
}

void QVMediaBrowser::dragEnterEvent(QDragEnterEvent* event)
{
    // Entering is judged like moving, so the cursor shows whether a drop is possible from the
    // first moment.
    dragMoveEvent(event);
}

void QVMediaBrowser::dragMoveEvent(QDragMoveEvent* event)
{
    if (updateDragOperation(event->mimeData(), event->source())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void QVMediaBrowser::dropEvent(QDropEvent* event)
{
    if (!m_dataSource || !updateDragOperation(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    const bool taken = m_dataSource->mediaBrowserDropData(*this, *event->mimeData());
    if (taken)
        update();
    event->setDropAction(Qt::CopyAction);
    // The drop counts as accepted only when the source took the data.
    event->setAccepted(taken);
}
