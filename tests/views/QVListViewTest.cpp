/*
 * Runs QVListView in a 300 x 200 view against a data source that serves titles from lists and logs
 * selections and double clicks. The tests cover row and part geometry, click and double-click
 * handling, and painted output. Painted output is checked by searching grabbed images for the
 * selection colour and the empty-text colour.
 */
#include "views/QVListView.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// Rows of given titles and descriptions; records what the view reported.
struct Rows : QVListViewDataSource {
    QStringList titles;
    QStringList descriptions;
    // notFound means no row is selected, which the drawing test relies on.
    uint64_t selected = QVListView::notFound();
    QString emptyText = QStringLiteral("Nothing here");
    QStringList events;

    // The row count follows titles only. value() answers an empty string for a description index
    // beyond the list.
    uint64_t listViewNumberOfItems(QVListView&) override { return uint64_t(titles.size()); }
    uint64_t listViewIndexOfSelectedItem(QVListView&) override { return selected; }
    QString listViewTitleOfItemAtIndex(QVListView&, uint64_t i) override
    {
        return titles.value(qsizetype(i));
    }
    QString listViewDescriptionOfItemAtIndex(QVListView&, uint64_t i) override
    {
        return descriptions.value(qsizetype(i));
    }
    QImage listViewIconOfItemAtIndex(QVListView&, uint64_t) override { return {}; }
    QString listViewDescriptionOfNoneItemsExist(QVListView&) override { return emptyText; }
    // Keeps the index the view reports, so later paints show that row as selected.
    void listViewSelectItemAtIndex(QVListView&, uint64_t i) override
    {
        selected = i;
        events << QStringLiteral("select %1").arg(i);
    }
    void listViewDoubleClickSelectedItem(QVListView&) override { events << QStringLiteral("double"); }
};

class ListViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh source with no rows and an empty-list text.
        rows = std::make_shared<Rows>();
        view.resize(300, 200);
        view.setDataSource(rows);
    }
    // Whether any pixel of the rectangle has the colour.
    bool shows(const QImage& picture, const QRect& area, const QColor& color) const
    {
        // Bounds are inclusive because QRect's right() and bottom() are left + width - 1 and top +
        // height - 1. Only RGB is compared, so alpha does not matter.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (picture.pixelColor(x, y).rgb() == color.rgb())
                    return true;
        return false;
    }
    std::shared_ptr<Rows> rows;
    QVListView view;
};

} // namespace

TEST_F(ListViewTest, RowGeometry)
{
    // Rows are 48 high from y 0, so row 2 starts at 96. The icon is 32 square, inset by 8. The
    // title starts at 8 + 32 + 16 = 56 and spans 300 - 56 - 8 = 236, and the description sits 4
    // below the title.
    EXPECT_EQ(view.rectOfItemAtIndex(2), QRectF(0, 96, 300, 48));
    EXPECT_EQ(view.rectOfIconAtIndex(2), QRectF(8, 104, 32, 32));
    EXPECT_EQ(view.rectOfTitleAtIndex(2), QRectF(56, 100, 236, 20));
    EXPECT_EQ(view.rectOfDescriptionAtIndex(2), QRectF(56, 124, 236, 12));
}

TEST_F(ListViewTest, ClicksSelectRowsAndADoubleClickSelectsFirst)
{
    rows->titles = { "a", "b" };
    // y 60 falls in row 1, which spans 48 to 96.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(rows->events, QStringList { "select 1" });
    rows->events.clear();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 150)); // below the last row
    // The two rows end at y 96, so y 150 hits nothing and the selection stays at 1.
    EXPECT_TRUE(rows->events.isEmpty());
    EXPECT_EQ(rows->selected, 1u);
    EXPECT_EQ(view.indexOfItemAtPoint(QPointF(100, 150)), -1);
    EXPECT_EQ(view.indexOfItemAtPoint(QPointF(-1, 10)), -1);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(rows->events.last(), QStringLiteral("double"));
    // The double click reports selecting row 0 just before it reports the double click.
    EXPECT_EQ(rows->events.at(rows->events.size() - 2), QStringLiteral("select 0"));
}

TEST_F(ListViewTest, DrawsTheSelectedRowAndNothingSelectedForNotFound)
{
    rows->titles = { "a", "b" };
    rows->selected = 1;
    QImage picture = view.grab().toImage();
    EXPECT_TRUE(shows(picture, QRect(0, 48, 300, 48), QVListView::backgroundColorForSelected()));
    EXPECT_FALSE(shows(picture, QRect(0, 0, 300, 48), QVListView::backgroundColorForSelected()));
    rows->selected = QVListView::notFound();
    picture = view.grab().toImage();
    EXPECT_FALSE(shows(picture, picture.rect(), QVListView::backgroundColorForSelected()));
}

TEST_F(ListViewTest, AnEmptyListShowsOnlyItsTextCentred)
{
    QImage picture = view.grab().toImage();
    const QColor text = QVListView::colorOfNoItems();
    // Text centred in the 200 height lies within y 80 to 120, and none of it in the top 60.
    EXPECT_TRUE(shows(picture, QRect(0, 80, 300, 40), text));
    EXPECT_FALSE(shows(picture, QRect(0, 0, 300, 60), text));
    // With no text, nothing of that colour is drawn and the centre shows the plain background.
    rows->emptyText.clear();
    picture = view.grab().toImage();
    EXPECT_FALSE(shows(picture, picture.rect(), text));
    EXPECT_EQ(picture.pixelColor(150, 100).rgb(), QVListView::backgroundColor().rgb());
}
