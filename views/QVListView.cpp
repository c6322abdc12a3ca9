/*
 * Draws a fixed-height list of 48-pixel rows from a data source it holds strongly. Every paint
 * asks the source afresh for the count, the selected index and each dirty row's icon, title and
 * description. A left click hit-tests the rows with the same geometry helpers that painting uses,
 * then tells the source to select the row and, on a double click, to open it. The view never
 * stores rows or a selection of its own.
 */
#include "views/QVListView.h"

#include "model/QVBaseFunction.h"
#include "platform/imaging/StyledText.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {

// Single-precision components, widened, as the colours were first defined.
double component(float value)
{
    return double(value);
}

QFont fontOfSize(double pixels)
{
    QFont font(QVListView::fontname());
    // setPixelSize takes an int, so a fractional size is cut down; the sizes used here, 14 and 10,
    // are whole numbers.
    font.setPixelSize(int(pixels));
    return font;
}

// Left aligned, shortened in the middle so a long path keeps its beginning and end.
void drawLine(
    QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color)
{
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, rect.width());
    // AlignTop with TextSingleLine keeps one line starting at the rectangle's top, even when the
    // rectangle is taller than the text.
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
}

} // namespace

QVListView::QVListView(QWidget* parent)
    : QWidget(parent)
{
    mv::installFontSubstitutions();
    // Opaque, because paintEvent fills the whole dirty area before drawing, so Qt need not erase
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QVListView::~QVListView() = default;

void QVListView::setDataSource(std::shared_ptr<QVListViewDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    update();
}

QRectF QVListView::rectOfItemAtIndex(uint64_t index) const
{
    const QRectF bounds = rect();
    // Row i starts at i * 48, regardless of the row count or the widget's height. For example, row
    // 2 occupies y 96 to 144.
    return { bounds.x(), bounds.y() + rowHeight() * double(index), bounds.width(), rowHeight() };
}

QRectF QVListView::rectOfIconAtIndex(uint64_t index) const
{
    const QRectF row = rectOfItemAtIndex(index);
    // A square as tall as the row, inset by 8 pixels. Row 2 at x 0 gives the icon rectangle (8,
    // 104, 32, 32).
    return QRectF(row.x(), row.y(), rowHeight(), rowHeight()).adjusted(8, 8, -8, -8);
}

QRectF QVListView::rectOfTitleAtIndex(uint64_t index) const
{
    const QRectF row = rectOfItemAtIndex(index);
    // Starts after the icon square, 28 pixels high before the inset. For row 2 in a widget w wide:
    // (56, 100, w - 64, 20).
    return QRectF(row.x() + rowHeight(), row.y(), row.width() - rowHeight(), 28).adjusted(8, 4, -8, -4);
}

QRectF QVListView::rectOfDescriptionAtIndex(uint64_t index) const
{
    const QRectF row = rectOfItemAtIndex(index);
    // Starts 24 pixels into the row, so it overlaps the title's band by 4 pixels before the
    // insets. For row 2: (56, 124, w - 64, 12).
    return QRectF(row.x() + rowHeight(), row.y() + 24, row.width() - rowHeight(), 20).adjusted(8, 4, -8, -4);
}

int64_t QVListView::indexOfItemAtPoint(const QPointF& point) const
{
    if (!m_dataSource || !QRectF(rect()).contains(point))
        return -1;
    // The data source's methods take a non-const view, hence the const_cast.
    const uint64_t count = m_dataSource->listViewNumberOfItems(*const_cast<QVListView*>(this));
    for (uint64_t i = 0; i < count; ++i) {
        const QRectF row = rectOfItemAtIndex(i);
        // Rows only grow downwards, so once a row starts below the point no later row can contain
        // it.
        if (row.top() > point.y())
            break;
        if (row.contains(point))
            return int64_t(i);
    }
    return -1;
}

QColor QVListView::backgroundColor()
{
    return QColor::fromRgbF(component(0.83f), component(0.83f), component(0.83f));
}

QColor QVListView::backgroundColorForSelected()
{
    return QColor::fromRgbF(component(0.03f), component(0.42f), component(0.93f));
}

QColor QVListView::colorForTitle(bool selected)
{
    return selected ? QColor(Qt::white) : QColor(Qt::black);
}

QColor QVListView::colorForDescription(bool selected)
{
    return selected ? QColor(Qt::white) : colorOfNoItems();
}

QFont QVListView::fontOfNoItems()
{
    return fontOfSize(fontsizeOfTitle());
}

QColor QVListView::colorOfNoItems()
{
    return QColor::fromRgbF(component(0.53f), component(0.53f), component(0.53f));
}

void QVListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF dirty = event->rect();
    // The whole dirty area is filled first, as the opaque paint attribute requires, even when
    // there is no source.
    painter.fillRect(dirty, backgroundColor());
    if (!m_dataSource)
        return;
    QVListViewDataSource& source = *m_dataSource;
    const uint64_t count = source.listViewNumberOfItems(*this);
    if (count == 0) {
        const QString text = source.listViewDescriptionOfNoneItemsExist(*this);
        if (text.isEmpty())
            return;
        const QRectF bounds = rect();
        const QFont font = fontOfNoItems();
        // Measures the word-wrapped text's height within the bounds so that the block can be
        // centred. For example, a 200-pixel view with a 34-pixel text block starts the text at y
        // 83.
        const double h
            = QFontMetricsF(font).boundingRect(bounds, Qt::AlignHCenter | Qt::TextWordWrap, text).height();
        painter.setFont(font);
        painter.setPen(colorOfNoItems());
        painter.drawText(QRectF(bounds.x(), bounds.y() + (bounds.height() - h) * 0.5, bounds.width(), h),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
        return;
    }
    // Compared with each drawn index below; notFound() marks no row as selected.
    const uint64_t selected = source.listViewIndexOfSelectedItem(*this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (uint64_t i = 0; i < count; ++i) {
        const QRectF row = rectOfItemAtIndex(i);
        // Rows are laid out in order downwards, so the first row starting below the dirty area
        // ends the loop.
        if (row.top() > dirty.bottom() + 1)
            break; // rows only grow downwards
        if (!row.intersects(dirty))
            continue;
        const bool isSelected = i == selected;
        if (isSelected)
            painter.fillRect(row, backgroundColorForSelected());
        const QImage icon = source.listViewIconOfItemAtIndex(*this, i);
        if (!icon.isNull()) {
            const QRectF place
                = QVBaseFunction::sizeStretchToBounds(QSizeF(icon.size()), rectOfIconAtIndex(i));
            // The composition mode and opacity are reset for each icon, so every icon is drawn
            // fully opaque over the row.
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setOpacity(1.0);
            painter.drawImage(place, icon);
        }
        const QString title = source.listViewTitleOfItemAtIndex(*this, i);
        if (!title.isEmpty())
            drawLine(painter, rectOfTitleAtIndex(i), title, fontOfSize(fontsizeOfTitle()),
                colorForTitle(isSelected));
        const QString description = source.listViewDescriptionOfItemAtIndex(*this, i);
        if (!description.isEmpty())
            drawLine(painter, rectOfDescriptionAtIndex(i), description, fontOfSize(fontsizeOfDescription()),
                colorForDescription(isSelected));
    }
}

void QVListView::press(const QPointF& point, bool doubleClick)
{
    const int64_t index = indexOfItemAtPoint(point);
    if (index < 0 || !m_dataSource)
        return;
    // The data source may replace itself from inside its answers.
    const auto source = m_dataSource;
    // The local copy keeps the source alive, and keeps the same source, if the selection call
    // replaces the data source; the double-click call then goes to that same source.
    source->listViewSelectItemAtIndex(*this, uint64_t(index));
    // Repaints so the highlight follows the new selection.
    update();
    if (doubleClick)
        source->listViewDoubleClickSelectedItem(*this);
}

void QVListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position(), false);
}

void QVListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position(), true);
}
