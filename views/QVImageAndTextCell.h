#pragma once
// The outline's cell: a small icon (fitted into 18 x 16) left of the row's title. The icon is the
// row's QImage under kQVCellImageRole.

#include <QStyledItemDelegate>

inline constexpr int kQVCellImageRole = Qt::UserRole + 1;

class QVImageAndTextCell : public QStyledItemDelegate {
public:
    explicit QVImageAndTextCell(QObject* parent = nullptr)
        : QStyledItemDelegate(parent)
    {
    }

    // The largest size of s's aspect ratio within the box.
    static QSizeF sizeStretchToSize(const QSizeF& s, const QSizeF& box);
    static QSizeF iconBox() { return { 18, 16 }; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    static QImage imageOf(const QModelIndex& index);
    // The part of the cell left for the title.
    static QRect titleRectForBounds(const QRect& bounds, const QImage& image);
};
