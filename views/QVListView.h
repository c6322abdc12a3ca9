#pragma once
// A plain list of rows (icon, title, one-line description) that asks its data source for every
// row each time it draws, marks the selected row and reports clicks and double clicks. Shows the
// data source's text, centred, when the list is empty. It neither scrolls nor sizes itself.
// Main thread.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <limits>
#include <memory>

class QVListView;

// Every operation is called without asking, so a data source answers all eight.
class QVListViewDataSource {
public:
    virtual ~QVListViewDataSource() = default;
    virtual uint64_t listViewNumberOfItems(QVListView& listView) = 0;
    // notFound() when no row is selected.
    virtual uint64_t listViewIndexOfSelectedItem(QVListView& listView) = 0;
    virtual QString listViewTitleOfItemAtIndex(QVListView& listView, uint64_t index) = 0;
    virtual QString listViewDescriptionOfItemAtIndex(QVListView& listView, uint64_t index) = 0;
    // A null image draws no icon.
    virtual QImage listViewIconOfItemAtIndex(QVListView& listView, uint64_t index) = 0;
    virtual QString listViewDescriptionOfNoneItemsExist(QVListView& listView) = 0;
    virtual void listViewSelectItemAtIndex(QVListView& listView, uint64_t index) = 0;
    virtual void listViewDoubleClickSelectedItem(QVListView& listView) = 0;
};

class QVListView : public QWidget {
    Q_OBJECT

public:
    explicit QVListView(QWidget* parent = nullptr);
    ~QVListView() override;

    static constexpr uint64_t notFound() { return uint64_t(std::numeric_limits<int64_t>::max()); }
    static constexpr double rowHeight() { return 48; }

    // Held strongly.
    std::shared_ptr<QVListViewDataSource> dataSource() const { return m_dataSource; }
    void setDataSource(std::shared_ptr<QVListViewDataSource> dataSource);

    // Row geometry in the view's own coordinates (y grows downwards).
    QRectF rectOfItemAtIndex(uint64_t index) const;
    QRectF rectOfIconAtIndex(uint64_t index) const;
    QRectF rectOfTitleAtIndex(uint64_t index) const;
    QRectF rectOfDescriptionAtIndex(uint64_t index) const;
    // The row under the point; -1 outside the bounds, for an empty list and below the last row.
    int64_t indexOfItemAtPoint(const QPointF& point) const;

    static QColor backgroundColor();
    static QColor backgroundColorForSelected();
    static QString fontname() { return QStringLiteral("Helvetica"); }
    static double fontsizeOfTitle() { return 14; }
    static double fontsizeOfDescription() { return 10; }
    static QColor colorForTitle(bool selected);
    static QColor colorForDescription(bool selected);
    static QFont fontOfNoItems();
    static QColor colorOfNoItems();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void press(const QPointF& point, bool doubleClick);

    std::shared_ptr<QVListViewDataSource> m_dataSource;
};
