/*
 * Draws an outline cell as a small fitted icon followed by the elided title. It takes the icon
 * from kQVCellImageRole. paint, sizeHint and updateEditorGeometry all reserve the same strip on
 * the left for the icon, so the editor opens over the title alone. A row without an image is drawn
 * by the base delegate unchanged.
 */
#include "views/QVImageAndTextCell.h"

#include <QApplication>
#include <QPainter>
#include <cmath>

QSizeF QVImageAndTextCell::sizeStretchToSize(const QSizeF& s, const QSizeF& box)
{
    // A zero or negative side has no aspect ratio, so the result is an empty size.
    if (s.width() <= 0 || s.height() <= 0)
        return { 0, 0 };
    // Compares the aspect ratios by cross-multiplying. For example, 36 x 16 in the 18 x 16 box
    // gives 576 > 288, so the width limits and the result is 18 x 8. A 10 x 20 image gives 160 <
    // 180, so the height limits and the result is 8 x 16.
    if (s.width() * box.height() > s.height() * box.width())
        return { box.width(), s.height() * box.width() / s.width() };
    return { s.width() * box.height() / s.height(), box.height() };
}

QImage QVImageAndTextCell::imageOf(const QModelIndex& index)
{
    return index.data(kQVCellImageRole).value<QImage>();
}

QRect QVImageAndTextCell::titleRectForBounds(const QRect& bounds, const QImage& image)
{
    // The strip is the fitted icon width plus 3 pixels, and the title starts 2 pixels after that.
    // For a 36 x 16 image: 18 + 3 + 2 = 23 pixels from the cell's left edge.
    const int strip = image.isNull() ? 0 : int(std::ceil(sizeStretchToSize(QSizeF(image.size()), iconBox()).width())) + 3;
    return bounds.adjusted(strip + 2, 0, 0, 0);
}

void QVImageAndTextCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QImage image = imageOf(index);
    if (image.isNull()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's background and selection first, then the icon, then the title beside it.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The text and icon are cleared so the style draws only the row's background and selection;
    // the custom title below would otherwise be drawn over the style's own.
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const QSizeF fitted = sizeStretchToSize(QSizeF(image.size()), iconBox());
    // The icon sits 1 pixel in from the left and is centred vertically. In a 20-pixel row with a
    // fitted height of 8, its top is 6 pixels below the row's top.
    const QRectF iconRect(option.rect.left() + 1, option.rect.top() + (option.rect.height() - fitted.height()) / 2,
        fitted.width(), fitted.height());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(iconRect, image);
    painter->restore();

    QStyleOptionViewItem title = option;
    initStyleOption(&title, index);
    title.rect = titleRectForBounds(option.rect, image);
    title.showDecorationSelected = false;
    title.backgroundBrush = Qt::NoBrush;
    // No focus frame and no background are drawn around the title a second time.
    title.state &= ~QStyle::State_HasFocus;
    const QPalette::ColorRole role
        = (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setFont(title.font);
    painter->setPen(title.palette.color(role));
    // Elides at the right to fit the title rectangle, which has already lost the icon strip.
    const QString text = title.fontMetrics.elidedText(title.text, Qt::ElideRight, title.rect.width());
    painter->drawText(title.rect, Qt::AlignVCenter | Qt::AlignLeft, text);
    painter->restore();
}

QSize QVImageAndTextCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QImage image = imageOf(index);
    // Widens the base hint by 3 plus the image's own pixel width. Rows are at least 20 pixels
    // high: the box height 16 plus 4.
    size.rwidth() += 3 + (image.isNull() ? 0 : image.width());
    size.setHeight(std::max(size.height(), int(iconBox().height()) + 4));
    return size;
}

void QVImageAndTextCell::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem moved = option;
    // Moves the editor's rectangle past the icon strip, so the editor covers only the title.
    moved.rect = titleRectForBounds(option.rect, imageOf(index));
    QStyledItemDelegate::updateEditorGeometry(editor, moved, index);
}
