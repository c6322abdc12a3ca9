/*
 * Drives QVMediaBrowser through one object that is both its data source and its delegate and
 * records every call: sort requests, drops, removals and selection notices. A Browser fixture puts
 * the widget in a host, as a scroll area would, and reloads it. The tests then check icon-grid and
 * list geometry, duration text, selection by click, modifier and rubber band, header sorting, drag
 * out with removal, drop acceptance and the thumbnail cache. Selection changes reach the delegate
 * as seletionDidChanged calls, which the tests count.
 */
#include "views/QVMediaBrowser.h"

#include "model/QVBaseFunction.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Item whose picture requests are counted. mayArriveLater tells the browser that the picture may
// come later, as for a movie not yet parsed.
class FakeItem : public QVMediaBrowserItemProtocol {
public:
    FakeItem(QString identifier, QString title = {}, int64_t duration = 0, QImage image = {})
        : m_identifier(std::move(identifier))
        , m_title(std::move(title))
        , m_duration(duration)
        , m_image(std::move(image))
    {
    }
    QImage imageForMeidaBrowserItem() const override
    {
        // The counter is mutable so this const getter can count calls; the cache test uses it to
        // see whether the browser asked again.
        ++imageRequests;
        return m_image;
    }
    std::optional<QString> titleForMediaBrowserItem() const override { return m_title; }
    std::optional<int64_t> durationForMediaBrowserItem() const override { return m_duration; }
    QString identifierForMediaBrowserItem() const override { return m_identifier; }
    bool imageMayArriveLater() const override { return mayArriveLater; }

    bool mayArriveLater = false;
    mutable int imageRequests = 0;

private:
    QString m_identifier;
    QString m_title;
    int64_t m_duration;
    QImage m_image;
};

// One object serves both roles, so every call the browser makes can be read back from its fields.
class FakeSource : public QVMediaBrowserDataSource, public QVMediaBrowserDelegate {
public:
    explicit FakeSource(int count = 0)
    {
        for (int i = 0; i < count; ++i)
            items << std::make_shared<FakeItem>(QStringLiteral("id%1").arg(i), QStringLiteral("Item %1").arg(i));
    }
    uint64_t numberOfBrowserItems(QVMediaBrowser&) override { return uint64_t(items.size()); }
    QVMediaBrowserItemPtr itemForMediaBrowserAtIndex(QVMediaBrowser&, uint64_t index) override
    {
        // nilAtIndex forces a null item at one index. Indices past the end also answer null.
        if (nilAtIndex && index == *nilAtIndex)
            return nullptr;
        return index < uint64_t(items.size()) ? items.at(qsizetype(index)) : nullptr;
    }
    QVMediaBrowserItemPtr itemForMediaBrowserWithIdentifer(QVMediaBrowser& b, const QString& identifier) override
    {
        const uint64_t index = indexOfItemForMediaBrowserWithIdentifer(b, identifier);
        // kQVNoItemIndex from the lookup becomes a null item.
        return index == kQVNoItemIndex ? nullptr : items.at(qsizetype(index));
    }
    uint64_t indexOfItemForMediaBrowserWithIdentifer(QVMediaBrowser&, const QString& identifier) override
    {
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items.at(i)->identifierForMediaBrowserItem() == identifier)
                return uint64_t(i);
        return kQVNoItemIndex;
    }
    bool answersSort() const override { return sortable; }
    // Only records the column and direction; the items are not reordered.
    void mediaBrowserSortDataSourceAtColomn(QVMediaBrowser&, int32_t column, bool ascending) override
    {
        sorts << std::make_pair(column, ascending);
    }
    bool mediaBrowserDropData(QVMediaBrowser&, const QMimeData& data) override
    {
        drops << data.formats();
        return dropAnswer;
    }
    bool answersDragOut() const override { return true; }
    bool mediaBrowserWriteDataWithIdentifier(QVMediaBrowser&, const QString& identifier, QVPasteboardItem& item) override
    {
        // Refusing one identifier lets the drag test check that the browser leaves that item out
        // of the data.
        if (identifier == refusedWrite)
            return false;
        // Writes the identifier under the resource type, where the removal path reads it back.
        return item.setString(identifier, QVBaseFunction::UTITypeForResourcePasteboard());
    }
    bool mediaBrowserDragDataRemove(QVMediaBrowser&, const QMimeData& data) override
    {
        removals << stringsForType(QVBaseFunction::UTITypeForResourcePasteboard(), data);
        return true;
    }
    bool mediaBrowserSupportDragRemove(QVMediaBrowser&) override { return supportsRemove; }
    void seletionDidChanged(QVMediaBrowser&) override { ++selectionCalls; }

    QList<std::shared_ptr<FakeItem>> items;
    std::optional<uint64_t> nilAtIndex;
    bool sortable = true;
    QList<std::pair<int32_t, bool>> sorts;
    QList<QStringList> drops;
    bool dropAnswer = true;
    QString refusedWrite;
    QList<QStringList> removals;
    bool supportsRemove = true;
    int selectionCalls = 0;
};

// A browser in a host of the given size, as in the panel's scroll area.
struct Browser {
    // The browser is a child of host, which deletes it. source is declared before host, so it is
    // destroyed after host and outlives the browser that points at it.
    explicit Browser(int count = 0, QSize size = { 600, 400 })
        : source(count)
    {
        host.resize(size);
        browser = new QVMediaBrowser(&host);
        browser->setDataSource(&source);
        browser->setDelegate(&source);
        browser->reloadData();
    }
    void press(QPointF point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Press and release are sent straight to the browser, so no event loop is needed. Global
        // positions come from mapToGlobal.
        QMouseEvent event(QEvent::MouseButtonPress, point, browser->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
            modifiers);
        QApplication::sendEvent(browser, &event);
        QMouseEvent release(QEvent::MouseButtonRelease, point, browser->mapToGlobal(point), Qt::LeftButton,
            Qt::NoButton, modifiers);
        QApplication::sendEvent(browser, &release);
    }
    void click(uint64_t index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Clicks land on the centre of the item's rectangle in the current mode.
        press(browser->rectForItem(index).center(), modifiers);
    }

    FakeSource source;
    QWidget host;
    QVMediaBrowser* browser;
};

void expectRect(const QRectF& actual, const QRectF& expected)
{
    // A 1e-6 tolerance absorbs floating-point error in the computed layout.
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-6);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-6);
}

} // namespace

TEST(QVMediaBrowserTest, TheIconGridIsCentredAndWrapsByTheWidth)
{
    struct Case {
        int width;
        double zoom;
        uint64_t index;
        QRectF rect;
        uint64_t perRow;
    };
    // Zoom 0.5: icons 148 x 111, items 168 wide, rows 149 high.
    const Case cases[] = {
        { 600, 0.5, 0, { 58, 20, 148, 129 }, 3 },
        { 600, 0.5, 4, { 226, 169, 148, 129 }, 3 },
        { 100, 0.5, 1, { 0, 169, 148, 129 }, 1 }, // narrower than one item: one a row, offset clamped
        { 600, 0.0, 0, { 40, 20, 40, 48 }, 9 },
        { 600, 1.0, 1, { 310, 20, 256, 210 }, 2 },
    };
    // The counts fit (width - 20) / item width rounded down, with at least 1. At zoom 0, 580 / 60
    // gives 9. At width 100 the offset (100 - 168) / 2 + 10 is negative and is held at 0.
    for (const Case& c : cases) {
        Browser b(10, { c.width, 400 });
        b.browser->setZoomValue(c.zoom);
        EXPECT_EQ(b.browser->numberOfItemInRowForIconMode(), c.perRow) << c.width << " " << c.zoom;
        expectRect(b.browser->rectForItemInIconMode(c.index), c.rect);
    }
    Browser b(1);
    b.browser->setZoomValue(0);
    EXPECT_DOUBLE_EQ(b.browser->widthOfIcon(), 40);
    EXPECT_DOUBLE_EQ(b.browser->heightOfIcon(), 30);
    b.browser->setZoomValue(1);
    EXPECT_DOUBLE_EQ(b.browser->widthOfIcon(), 256);
    EXPECT_DOUBLE_EQ(b.browser->heightOfIcon(), 192);
    b.browser->setZoomValue(1.0009);
    EXPECT_DOUBLE_EQ(b.browser->zoomValue(), 1) << "a change of 0.001 or less is ignored";
}

TEST(QVMediaBrowserTest, TheContentFillsTheHostAndGrowsWithTheItems)
{
    Browser empty(0, { 600, 400 });
    EXPECT_EQ(empty.browser->size(), QSize(600, 400));
    empty.browser->setBrowserMode(1);
    // With no items the list needs the 20-point header plus one empty 30-point row: 50.
    EXPECT_DOUBLE_EQ(empty.browser->needHeightForDataSource(), 50);

    Browser many(30, { 600, 400 });
    // 30 items, 3 a row: 10 rows of 149.
    EXPECT_EQ(many.browser->height(), 1490);
    many.browser->setBrowserMode(1);
    // List rows are 30 high below a 20-point header, with one empty row after the last item: 20 +
    // 31 * 30 = 950.
    EXPECT_EQ(many.browser->height(), 20 + 30 * 31);
    many.source.items.clear();
    many.browser->reloadData();
    // Once the items are gone, the browser shrinks back to the host height, not to its content.
    EXPECT_EQ(many.browser->height(), 400);
}

TEST(QVMediaBrowserTest, ListColumnsSplitTheRow)
{
    struct Case {
        double width;
        double title;
        double duration;
    };
    // The duration column takes at most 100 points and at most half the row, and the title takes
    // the rest. So 150 splits 75/75, and 201 gives the title 101.
    for (const Case& c : { Case { 150, 75, 75 }, Case { 200, 100, 100 }, Case { 201, 101, 100 }, Case { 300, 200, 100 } }) {
        const QRectF row(0, 20, c.width, 30);
        EXPECT_DOUBLE_EQ(QVMediaBrowser::rectForTitleInListModeWithRect(row).width(), c.title) << c.width;
        const QRectF duration = QVMediaBrowser::rectForDurationInListModeWithRect(row);
        EXPECT_DOUBLE_EQ(duration.width(), c.duration) << c.width;
        EXPECT_DOUBLE_EQ(duration.x(), c.title) << c.width;
    }
    Browser b(3);
    b.browser->setBrowserMode(1);
    // Row 2 starts at 20 + 2 * 30 = 80.
    expectRect(b.browser->rectForItem(2), { 0, 80, 600, 30 });
    EXPECT_EQ(b.browser->itemAtPoint({ 10, 85 }), 2u);
    EXPECT_EQ(b.browser->itemAtPoint({ 10, 115 }), kQVNoItemIndex) << "the empty row below the last";
    EXPECT_EQ(b.browser->itemAtPoint({ 10, 5 }), kQVNoItemIndex) << "the header";
}

TEST(QVMediaBrowserTest, DurationsAreFormattedByTheirLargestUnit)
{
    // Values are in microseconds and parts below a second are dropped, so 59,990,000 reads 59s.
    // Once a larger unit is present, every smaller unit is written, even when zero.
    const std::pair<uint64_t, const char*> table[] = {
        { uint64_t(QVBaseFunction::noDurationLimited()), "N/A" },
        { 0, "0s" },
        { 999999, "0s" },
        { 59990000, "59s" },
        { 60000000, "1m0s" },
        { 3600000000ull, "1h0m0s" },
        { (2 * 3600 + 5 * 60 + 9) * 1000000ull, "2h5m9s" },
    };
    for (const auto& [value, text] : table)
        EXPECT_EQ(QVMediaBrowser::formatDuration(value), QLatin1String(text)) << value;
}

TEST(QVMediaBrowserTest, CenteringKeepsTheRectangleOnAnAxisTooSmall)
{
    // A 10 x 10 size fits on both axes and is centred. At 50 wide it is too wide, so it keeps the
    // rectangle's x and width and is centred only vertically.
    expectRect(QVMediaBrowser::centerSize({ 10, 10 }, { 0, 0, 30, 20 }), { 10, 5, 10, 10 });
    expectRect(QVMediaBrowser::centerSize({ 50, 10 }, { 0, 0, 30, 20 }), { 0, 5, 30, 10 });
}

TEST(QVMediaBrowserTest, ClicksSelectByModifier)
{
    // Notices come from the first click, the Control click and the click on 7. The plain click on
    // the already selected item 2 changes nothing and sends none, so 3 in all.
    Browser b(10);
    b.click(2);
    EXPECT_EQ(b.browser->selectionIdentifiers(), QStringList { "id2" });
    b.click(5, Qt::ControlModifier);
    EXPECT_EQ(b.browser->selectionIdentifiers(), (QStringList { "id2", "id5" }));
    b.click(2);
    EXPECT_EQ(b.browser->selectionIdentifiers(), (QStringList { "id2", "id5" })) << "a selected item stays selected";
    b.click(7);
    EXPECT_EQ(b.browser->selectionIdentifiers(), QStringList { "id7" });
    EXPECT_EQ(b.browser->selections(), (std::set<uint64_t> { 7 }));
    EXPECT_EQ(b.source.selectionCalls, 3);
}

TEST(QVMediaBrowserTest, ShiftClickAddsTheRangeFromTheAnchorWithOneCallEach)
{
    Browser b(10);
    // Item 7 is the anchor. Shift-clicking 3 appends items 3 to 6 after it in ascending order,
    // with one notice per added item: 4 in all.
    b.browser->setSelectionIdentifiers({ "id7" });
    b.click(3, Qt::ShiftModifier);
    EXPECT_EQ(b.browser->selectionIdentifiers(), (QStringList { "id7", "id3", "id4", "id5", "id6" }));
    EXPECT_EQ(b.source.selectionCalls, 4);

    Browser empty(10);
    // With nothing selected there is no anchor, so a shift click selects only that item.
    empty.click(4, Qt::ShiftModifier);
    EXPECT_EQ(empty.browser->selectionIdentifiers(), QStringList { "id4" });
    EXPECT_EQ(empty.source.selectionCalls, 1);
}

TEST(QVMediaBrowserTest, ShiftClickWithAnAnchorNoLongerShownSelectsLikeAPlainClick)
{
    Browser b(10);
    // One identifier in this selection is not among the shown items. The shift click then acts as
    // a plain click and replaces the selection.
    b.browser->setSelectionIdentifiers({ "id1", "removed" });
    b.click(5, Qt::ShiftModifier);
    EXPECT_EQ(b.browser->selectionIdentifiers(), QStringList { "id5" });
    EXPECT_EQ(b.source.selectionCalls, 1);
}

TEST(QVMediaBrowserTest, ANilItemAtAClickedIndexIsLoggedAndIgnored)
{
    Browser b(3);
    b.source.nilAtIndex = 1;
    // Collects log output while in scope so the warning text can be checked.
    mv::test::LogCapture log;
    b.click(1);
    EXPECT_TRUE(log.contains("Warning: error index."));
    EXPECT_TRUE(b.browser->selectionIdentifiers().isEmpty());
    EXPECT_EQ(b.source.selectionCalls, 0);
}

TEST(QVMediaBrowserTest, TheRubberBandSelectsWhatItTouchesAndTellsOnceAtTheEnd)
{
    Browser b(6);
    b.browser->setSelectionIdentifiers({ "id5" });
    const QPointF start(2, 2);
    // (2,2) lies left of and above the first icon, which starts at x 58 and y 20, so the press
    // hits no item.
    QMouseEvent press(QEvent::MouseButtonPress, start, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b.browser, &press);
    EXPECT_TRUE(b.browser->selectionIdentifiers().isEmpty()) << "a press beside the items clears";
    // Over the first two items of the first row.
    const QPointF end = b.browser->rectForItem(1).center();
    QMouseEvent move(QEvent::MouseMove, end, end, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b.browser, &move);
    EXPECT_EQ(b.browser->selectionIdentifiers(), (QStringList { "id0", "id1" }));
    // The band selects as the mouse moves but sends no notice. Clearing at the press sent none
    // either; the one notice comes at the release.
    EXPECT_EQ(b.source.selectionCalls, 0);
    QMouseEvent release(QEvent::MouseButtonRelease, end, end, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b.browser, &release);
    EXPECT_EQ(b.source.selectionCalls, 1);
}

TEST(QVMediaBrowserTest, HeaderClicksSortAndInvertTheDirection)
{
    Browser b(3);
    b.browser->setBrowserMode(1);
    // In list mode the header is the top 20 points. On the 600-point row, x 50 falls in the title
    // column and x 550 in the 100-point duration column.
    const QPointF title(50, 10), duration(550, 10);
    b.press(title);
    b.press(title);
    b.press(title);
    b.press(duration);
    // The direction flips on each header click, also when the column changes. Column 1 ended
    // ascending, so the fourth click goes to column 2 descending.
    ASSERT_EQ(b.source.sorts.size(), 4);
    EXPECT_EQ(b.source.sorts[0], std::make_pair(1, true));
    EXPECT_EQ(b.source.sorts[1], std::make_pair(1, false));
    EXPECT_EQ(b.source.sorts[2], std::make_pair(1, true));
    EXPECT_EQ(b.source.sorts[3], std::make_pair(2, false));
    EXPECT_EQ(b.browser->sortColumnID(), 2);
    EXPECT_TRUE(b.browser->selectionIdentifiers().isEmpty()) << "a header click selects nothing";

    Browser unsorted(3);
    // With answersSort false, a header click sends nothing and the sort column stays 0.
    unsorted.source.sortable = false;
    unsorted.browser->setBrowserMode(1);
    unsorted.press(title);
    EXPECT_TRUE(unsorted.source.sorts.isEmpty());
    EXPECT_EQ(unsorted.browser->sortColumnID(), 0);
}

TEST(QVMediaBrowserTest, ADragCarriesTheWrittenIdentifiersOfShownItemsInOrder)
{
    Browser b(4);
    b.source.refusedWrite = "id2";
    QImage picture;
    // "gone" is unknown and the write for id2 is refused, so only id3 and id0 are carried, in the
    // order asked. A picture for the drag is also filled in.
    const auto data = b.browser->mimeDataForIdentifiers({ "id3", "gone", "id2", "id0" }, &picture);
    ASSERT_TRUE(data);
    EXPECT_EQ(stringsForType(QVBaseFunction::UTITypeForResourcePasteboard(), *data), (QStringList { "id3", "id0" }));
    EXPECT_FALSE(picture.isNull());
    // When nothing is written, there is no data at all.
    EXPECT_FALSE(b.browser->mimeDataForIdentifiers({ "gone" }));
}

TEST(QVMediaBrowserTest, OnlyADragNobodyTookThatEndsOutsideTheWindowRemoves)
{
    Browser b(2);
    b.host.setGeometry(100, 100, 600, 400);
    const auto data = b.browser->mimeDataForIdentifiers({ "id1" });
    ASSERT_TRUE(data);
    // Positions are global. The host's frame centre counts as inside the window, and (5000,5000)
    // as outside.
    const QPoint outside(5000, 5000);
    const QPoint inside = b.host.frameGeometry().center();

    // A drag ending inside, or one a target took with CopyAction, removes nothing. Removal also
    // needs the source to support it.
    b.browser->finishDragOut(inside, Qt::IgnoreAction, *data);
    b.browser->finishDragOut(outside, Qt::CopyAction, *data);
    EXPECT_TRUE(b.source.removals.isEmpty());
    b.source.supportsRemove = false;
    b.browser->finishDragOut(outside, Qt::IgnoreAction, *data);
    EXPECT_TRUE(b.source.removals.isEmpty());
    b.source.supportsRemove = true;
    // Only an ignored drag that ends outside, with support on, asks the source to remove; the
    // identifiers are read from the data.
    b.browser->finishDragOut(outside, Qt::IgnoreAction, *data);
    ASSERT_EQ(b.source.removals.size(), 1);
    EXPECT_EQ(b.source.removals[0], QStringList { "id1" });
}

TEST(QVMediaBrowserTest, DropsAreTakenOnlyForRegisteredTypesAndPrivateTypesOnlyFromOurWidgets)
{
    const QString resourceType = QVBaseFunction::UTITypeForResourcePasteboard();
    struct Case {
        const char* name;
        QStringList registered;
        bool files;
        bool resource;
        bool reachesDataSource;
    };
    // Built events carry no drag source: to the browser they come from another program.
    const Case cases[] = {
        { "files on a registered browser", { "text/uri-list" }, true, false, true },
        { "files with nothing registered", {}, true, false, false },
        { "a resource drag from another program", { resourceType }, false, true, false },
        { "a resource drag where only files are taken", { "text/uri-list" }, false, true, false },
    };
    // Each case uses a fresh browser. Both the enter event's acceptance and the drop's arrival are
    // checked against the same flag.
    for (const Case& c : cases) {
        Browser b(1);
        b.browser->registerForDraggedTypes(c.registered);
        QMimeData data;
        if (c.files)
            data.setUrls({ QUrl::fromLocalFile("/tmp/a.png") });
        if (c.resource)
            data.setData(resourceType, "id0");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b.browser, &enter);
        QApplication::sendEvent(b.browser, &drop);
        EXPECT_EQ(!b.source.drops.isEmpty(), c.reachesDataSource) << c.name;
        EXPECT_EQ(enter.isAccepted(), c.reachesDataSource) << c.name;
    }
    // The rule with a drag source of this process.
    QWidget ownWidget;
    QMimeData resource;
    resource.setData(resourceType, "id0");
    // With no drag source, the resource type is refused even though it is registered. A widget of
    // this process as the source allows it. File lists are allowed with no source.
    EXPECT_FALSE(dropOffersAcceptedType(resource, nullptr, { resourceType }));
    EXPECT_TRUE(dropOffersAcceptedType(resource, &ownWidget, { resourceType }));
    QMimeData files;
    files.setUrls({ QUrl::fromLocalFile("/tmp/a.png") });
    EXPECT_TRUE(dropOffersAcceptedType(files, nullptr, { "text/uri-list" })) << "files come from other programs";
}

TEST(QVMediaBrowserTest, ThumbnailsAreKeptByIdentifierButABlankOfAPendingMovieIsNot)
{
    Browser b(0);
    QImage red(400, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    auto photo = std::make_shared<FakeItem>("photo", "Photo", 0, red);
    auto movie = std::make_shared<FakeItem>("movie", "Movie");
    movie->mayArriveLater = true;
    auto sound = std::make_shared<FakeItem>("sound", "Sound");
    b.source.items = { photo, movie, sound };
    b.browser->reloadData();
    // Two renders: an item whose thumbnail was kept is not asked again, so the counts show what
    // the cache held.
    for (int i = 0; i < 2; ++i) {
        QImage canvas(b.browser->size(), QImage::Format_ARGB32_Premultiplied);
        b.browser->render(&canvas);
    }
    EXPECT_EQ(photo->imageRequests, 1);
    EXPECT_EQ(sound->imageRequests, 1) << "a blank of an item with no picture is kept";
    // A movie that may arrive later and answers a null picture is not cached, so the second paint
    // asks again.
    EXPECT_EQ(movie->imageRequests, 2) << "a movie not parsed yet is asked again";
    EXPECT_TRUE(b.browser->thumbnailCache().contains("photo"));
    EXPECT_FALSE(b.browser->thumbnailCache().contains("movie"));

    // The thumbnail is the picture fitted into 256 x 192: a 4:1 picture fills the width only.
    const QImage thumbnail = b.browser->thumbnailCache().value("photo");
    // The 400 x 100 picture scaled to 256 wide is 64 high and centred in 192, covering rows 64 to
    // 127. Row 10 stays transparent.
    EXPECT_EQ(thumbnail.size(), QSize(256, 192));
    EXPECT_EQ(thumbnail.pixelColor(128, 96), QColor(Qt::red));
    EXPECT_EQ(thumbnail.pixelColor(128, 10).alpha(), 0);
}
