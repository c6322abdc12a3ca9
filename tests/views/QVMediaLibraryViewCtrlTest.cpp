/*
 * Tests for the media library panel controller. The fixture keeps user defaults in a plist under
 * the test home, builds a resource manager and a media library from them, and creates the panel
 * only on first use. The panel's confirmation handler records each question and holds its
 * completion until answer() runs it. Helpers find outline rows by slash-separated title paths,
 * select a row once the event loop has produced it, and deliver a drag-enter then a drop to the
 * browser. The tests cover stored zoom and mode, system sources that load late, drop filtering,
 * removal, drag-out and sorting.
 */
#include "views/QVMediaLibraryViewCtrl.h"

#include "media/QVResourceMgr.h"
#include "media/QVSlideSource.h"
#include "media/QVVideoSource.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MediaLibraryHome.h"
#include "views/QVImageAndTextCell.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>

using test_support::MediaLibraryHome;
using test_support::pumpFor;
using test_support::pumpUntil;

namespace {

class QVMediaLibraryViewCtrlTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The defaults file sits inside m_home, so each test starts from whatever that home holds
        // and not from the user's settings.
        m_defaults = std::make_unique<mv::UserDefaults>(m_home.path(".config/test-defaults.plist"));
        // The resource manager is built from these defaults and also kept in the fixture, so tests
        // can count its slide and video sources directly.
        m_resources = QVResourceMgr::initWithUserDefaults(*m_defaults);
        m_library = QVMediaLibrary::init();
    }
    void TearDown() override
    {
        // The panel is destroyed first and the pending saves are awaited afterwards. The null
        // check covers a SetUp that stopped before the manager was made.
        m_panel.reset();
        if (m_resources)
            m_resources->waitForPendingSaves();
    }

    // The panel is built lazily, so a test can write files before the panel first looks at them.
    // Calling m_panel.reset() and then panel() builds a fresh panel on the same services and
    // defaults.
    QVMediaLibraryViewCtrl& panel()
    {
        if (!m_panel) {
            m_panel = std::make_unique<QVMediaLibraryViewCtrl>(nullptr,
                QVMediaLibraryViewCtrl::Services { m_resources, m_library, m_defaults.get() });
            m_panel->resize(420, 560);
            // This stands in for a modal dialog. It stores "title / text" and keeps the
            // completion, so nothing is decided until the test calls answer().
            m_panel->setConfirmationHandler([this](QWidget*, const QString& title, const QString& text,
                                                std::function<void(int)> completion) {
                m_questions << title + " / " + text;
                m_pendingAnswer = std::move(completion);
            });
        }
        return *m_panel;
    }
    // Fails the test when no question is pending. std::exchange empties the slot before the call,
    // so a completion that asks again can store a new one.
    void answer(int code)
    {
        ASSERT_TRUE(m_pendingAnswer);
        auto completion = std::exchange(m_pendingAnswer, nullptr);
        completion(code);
    }
    // Walks one tree level per segment and takes the first child whose column 0 text matches
    // exactly. For "Photos/Pictures/Trip" it finds top-level "Photos", then its child "Pictures",
    // then "Trip". It returns nullptr as soon as any segment is missing.
    QTreeWidgetItem* row(const QString& path)
    {
        // "User customized/Image", "Photos/Pictures/Trip", ...
        const QStringList parts = path.split('/');
        QTreeWidget* tree = panel().mediaGroups();
        QTreeWidgetItem* current = nullptr;
        for (const QString& part : parts) {
            QTreeWidgetItem* found = nullptr;
            const int count = current ? current->childCount() : tree->topLevelItemCount();
            for (int i = 0; i < count && !found; ++i) {
                QTreeWidgetItem* candidate = current ? current->child(i) : tree->topLevelItem(i);
                if (candidate->text(0) == part)
                    found = candidate;
            }
            if (!found)
                return nullptr;
            current = found;
        }
        return current;
    }
    // Waits until the outline shows the row, then selects it.
    bool select(const QString& path)
    {
        // Returns false if the row never shows up within pumpUntil's default wait. The row is
        // looked up again afterwards because rows are built asynchronously.
        if (!pumpUntil([&] { return row(path) != nullptr; }))
            return false;
        panel().mediaGroups()->setCurrentItem(row(path));
        return true;
    }
    QStringList titles()
    {
        QStringList list;
        for (const auto& item : panel().items())
            list << item->title();
        return list;
    }
    // The drop is sent only after the enter event was accepted, as in a real drag. The result is
    // whether the drop itself was accepted.
    bool drop(const QMimeData& data)
    {
        QVMediaBrowser* browser = panel().mediaBrowser();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(browser, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(browser, &event);
        return event.isAccepted();
    }
    bool dropFiles(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        return drop(data);
    }
    // Imports finish asynchronously. This waits up to 30000 ms for the shown list to hold exactly
    // count items, so too many items fails as well.
    bool importedAndShown(int count)
    {
        return pumpUntil([&] { return panel().items().size() == count; }, 30000);
    }

    // Declared first so it is built before, and destroyed after, every member that uses paths
    // under it.
    MediaLibraryHome m_home;
    std::unique_ptr<mv::UserDefaults> m_defaults;
    std::shared_ptr<QVResourceMgr> m_resources;
    std::shared_ptr<QVMediaLibrary> m_library;
    std::unique_ptr<QVMediaLibraryViewCtrl> m_panel;
    QStringList m_questions;
    // Holds the completion of the latest unanswered confirmation, or is empty.
    std::function<void(int)> m_pendingAnswer;
};

} // namespace

// Building the panel alone writes zoom 0.5 and mode 0 to the defaults. Each call to
// browserModeChanged flips the mode, 0 to 1 to 0, and stores the new value.
TEST_F(QVMediaLibraryViewCtrlTest, AFirstStartShowsHalfZoomIconsAndStoresBoth)
{
    panel();
    EXPECT_DOUBLE_EQ(panel().zoomValue(), 0.5);
    EXPECT_EQ(panel().browserMode(), 0);
    EXPECT_FLOAT_EQ(m_defaults->floatForKey(kQVUserDefaultMediaBrowserZoomValue), 0.5f);
    EXPECT_TRUE(m_defaults->objectForKey(kQVUserDefaultMediaBrowserMode).isValid());

    panel().browserModeChanged();
    EXPECT_EQ(panel().browserMode(), 1);
    EXPECT_EQ(m_defaults->integerForKey(kQVUserDefaultMediaBrowserMode), 1);
    EXPECT_FALSE(panel().iconForBrowserMode().isNull());
    panel().browserModeChanged();
    EXPECT_EQ(m_defaults->integerForKey(kQVUserDefaultMediaBrowserMode), 0);

    panel().setZoomValue(0.25);
    // Destroying the panel and asking for it again builds a new one that reads the zoom stored by
    // setZoomValue.
    m_panel.reset();
    EXPECT_DOUBLE_EQ(panel().zoomValue(), 0.25) << "a new panel takes the stored zoom";
}

// row() builds the panel, so the outline is checked right after construction. The Image row
// carries its picture under kQVCellImageRole.
TEST_F(QVMediaLibraryViewCtrlTest, TheLibraryRowsAndTheirIconsAreThere)
{
    EXPECT_FALSE(m_resources->iconForUserDefault().isNull());
    EXPECT_FALSE(m_resources->iconForSlidesource().isNull());
    EXPECT_FALSE(m_resources->iconForVideosource().isNull());
    QTreeWidgetItem* library = row("User customized");
    ASSERT_TRUE(library);
    ASSERT_EQ(library->childCount(), 2);
    EXPECT_EQ(library->child(0)->text(0), "Image");
    EXPECT_EQ(library->child(1)->text(0), "Audio&Video");
    EXPECT_FALSE(library->child(0)->data(0, kQVCellImageRole).value<QImage>().isNull());
}

// At first only "User customized" is a top-level row. "Photos" and "iTunes" follow once the
// library has loaded its sources. Selecting a folder loads it, which adds its sub-folder rows.
// Items in a system group can't be edited, and the browser accepts no drops there.
TEST_F(QVMediaLibraryViewCtrlTest, SystemSourcesAppearWhenLoadedAndTheirGroupsWhenTheRootArrives)
{
    m_home.writeImage("Pictures/Trip/a.png");
    QTreeWidget* tree = panel().mediaGroups();
    EXPECT_EQ(tree->topLevelItemCount(), 1) << "only the project library until the sources arrive";
    ASSERT_TRUE(pumpUntil([&] { return tree->topLevelItemCount() == 3; }));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Photos");
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "iTunes");
    ASSERT_TRUE(pumpUntil([&] { return row("Photos/Pictures") && row("iTunes/Videos"); }));
    EXPECT_TRUE(row("iTunes/Music"));
    EXPECT_EQ(row("Photos/Pictures")->childCount(), 0) << "a folder's sub-folders come with its contents";

    ASSERT_TRUE(select("Photos/Pictures"));
    ASSERT_TRUE(pumpUntil([&] { return row("Photos/Pictures/Trip") != nullptr; }));
    EXPECT_TRUE(panel().items().isEmpty());
    ASSERT_TRUE(select("Photos/Pictures/Trip"));
    ASSERT_TRUE(pumpUntil([&] { return panel().items().size() == 1; }));
    EXPECT_EQ(titles(), QStringList { "a" });
    EXPECT_FALSE(panel().allowedEditResource());
    EXPECT_TRUE(panel().mediaBrowser()->registeredDraggedTypes().isEmpty()) << "nothing drops on system groups";
}

// Twenty images make the Pictures load slow enough that the selection moves to Audio&Video before
// the load completes.
TEST_F(QVMediaLibraryViewCtrlTest, AGroupThatArrivesAfterTheUserMovedOnAddsNothingToTheShownList)
{
    for (int i = 0; i < 20; ++i)
        m_home.writeImage(QStringLiteral("Pictures/p%1.png").arg(i));
    ASSERT_TRUE(select("Photos/Pictures"));
    ASSERT_TRUE(select("User customized/Audio&Video"));
    // The folder still arrives (its sub-folder rows are made) but its photos stay out.
    pumpUntil([&] { return row("Photos/Pictures")->childCount() > 0; }, 2000);
    // An extra 300 ms lets any further queued callbacks run before the list is checked.
    pumpFor(300);
    EXPECT_TRUE(panel().items().isEmpty());
    EXPECT_TRUE(panel().allowedEditResource());
}

// Loads the library and the Pictures object list directly, before any panel exists, and then
// deletes one file. When the panel is later built and shows that group, the missing object is
// dropped and logged.
TEST_F(QVMediaLibraryViewCtrlTest, ProtectedAndMissingObjectsAreLeftOutWithTheirLogLines)
{
    m_home.writeImage("Pictures/keep.png");
    m_home.writeImage("Pictures/gone.png");
    mv::test::LogCapture log;
    auto library = m_library;
    library->loadMediaLibraryCompleteHandler([](bool) { });
    ASSERT_TRUE(pumpUntil([&] { return library->photosMediaSource() != nullptr; }));
    const auto source = library->photosMediaSource();
    ASSERT_TRUE(pumpUntil([&] { return source->rootMediaGroup() != nullptr; }));
    // Takes the first child group of the photos root, which here is the Pictures folder written
    // above.
    const auto pictures = source->rootMediaGroup()->childGroups().first();
    ASSERT_TRUE(pumpUntil([&] { return pictures->mediaObjects().has_value(); }));
    QFile::remove(m_home.path("Pictures/gone.png"));

    // select() creates the panel now, on a library whose Pictures list is already loaded.
    ASSERT_TRUE(select("Photos/Pictures"));
    EXPECT_EQ(titles(), QStringList { "keep" });
    EXPECT_TRUE(log.contains("Original Resource don't exist."));
}

TEST_F(QVMediaLibraryViewCtrlTest, DropsOnTheBrowserImportOnlyWhatTheGroupHolds)
{
    const QString photo = m_home.writeImage("in/photo.png");
    const QString sound = m_home.writeSound("in/tone.wav");
    m_home.writeImage("in/folder/inside.png", Qt::green);
    m_home.writeImage("in/folder/sub/deeper.png", Qt::blue);
    const QString project = m_home.writeText("in/film.miroVantel");
    const QString fifo = m_home.path("in/pipe.png");
    // A named pipe whose name looks like an image. The test expects it to be refused even though
    // its extension is .png.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);

    // No group is selected yet, so the drag-enter is refused.
    EXPECT_FALSE(dropFiles({ photo })) << "no group selected";
    ASSERT_TRUE(select("User customized/Image"));
    struct Case {
        const char* name;
        QStringList paths;
        bool taken;
    };
    // Each case is dropped on the Image group, and none of them is taken.
    const Case refused[] = {
        { "a sound on the photo group", { sound }, false },
        { "a pipe", { fifo }, false },
        { "a project file", { project }, false },
    };
    for (const Case& c : refused)
        EXPECT_EQ(dropFiles(c.paths), c.taken) << c.name;

    // A foreign drag of library resources is not taken.
    QMimeData foreign;
    // A library-resource payload whose identifier this panel doesn't hold is refused.
    foreign.setData(QVBaseFunction::UTITypeForResourcePasteboard(), "someone-elses-id");
    EXPECT_FALSE(drop(foreign));

    // The folder contributes only inside.png, not sub/deeper.png, so two imports arrive, in drop
    // order.
    EXPECT_TRUE(dropFiles({ photo, m_home.path("in/folder") }));
    ASSERT_TRUE(importedAndShown(2));
    EXPECT_EQ(titles(), (QStringList { "photo", "inside" }));
    // Selections are row indices: the two new rows 0 and 1.
    EXPECT_EQ(panel().mediaBrowser()->selections(), (std::set<uint64_t> { 0, 1 })) << "the imports are selected";

    ASSERT_TRUE(select("User customized/Audio&Video"));
    // After the switch to Audio&Video the same photo is refused and the sound is accepted.
    EXPECT_FALSE(dropFiles({ photo })) << "photos are not audio or movies";
    EXPECT_TRUE(dropFiles({ sound }));
    ASSERT_TRUE(importedAndShown(1));
    EXPECT_EQ(titles(), QStringList { "tone" });
}

// The import is started on Image and the selection moves to Audio&Video at once. Completion is
// detected through the manager's slide count, because the list shown stays empty.
TEST_F(QVMediaLibraryViewCtrlTest, AnImportEndingAfterTheUserChoseAnotherGroupAddsNothingThere)
{
    const QString photo = m_home.writeImage("in/late.png");
    ASSERT_TRUE(select("User customized/Image"));
    ASSERT_TRUE(dropFiles({ photo }));
    ASSERT_TRUE(select("User customized/Audio&Video"));
    ASSERT_TRUE(pumpUntil([&] { return m_resources->numberOfSlideSource() == 1; }, 30000));
    // Gives late callbacks 200 ms to add anything, wrongly, to the Audio&Video list.
    pumpFor(200);
    EXPECT_TRUE(panel().items().isEmpty());

    // An identifier shown already is not added twice but is selected.
    ASSERT_TRUE(select("User customized/Image"));
    ASSERT_EQ(panel().items().size(), 1);
    const QString id = panel().items().first()->identifierForMediaBrowserItem();
    // Adding an identifier that is already shown leaves one row and only selects it.
    panel().updateAddResourceWithIdentifiers({ id });
    EXPECT_EQ(panel().items().size(), 1);
    EXPECT_EQ(panel().mediaBrowser()->selectionIdentifiers(), QStringList { id });
}

// Imports one sound and one photo, each into its own group, so that both resource kinds exist.
TEST_F(QVMediaLibraryViewCtrlTest, RemovalWaitsForTheUserAndTakesEachResourceByItsKind)
{
    const QString photo = m_home.writeImage("in/photo.png");
    const QString sound = m_home.writeSound("in/tone.wav");
    ASSERT_TRUE(select("User customized/Audio&Video"));
    ASSERT_TRUE(dropFiles({ sound }));
    ASSERT_TRUE(importedAndShown(1));
    const QString soundId = panel().items().first()->identifierForMediaBrowserItem();
    ASSERT_TRUE(select("User customized/Image"));
    ASSERT_TRUE(dropFiles({ photo }));
    ASSERT_TRUE(importedAndShown(1));
    const QString photoId = panel().items().first()->identifierForMediaBrowserItem();

    panel().mediaBrowser()->setSelectionIdentifiers({ photoId });
    EXPECT_TRUE(panel().canRemove());
    panel().removeResource();
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_EQ(m_questions[0],
        "Do you want to remove these resources? / Your works based on these resources will be lost if you remove them.");
    // Answer code 1 leaves everything in place: the row and the slide source both remain.
    answer(1);
    EXPECT_EQ(panel().items().size(), 1);
    EXPECT_EQ(m_resources->numberOfSlideSource(), 1);

    // Both kinds at once while the photo group is shown: each leaves the library.
    panel().removeResouceWithIdentifiers({ photoId, soundId });
    answer(0);
    EXPECT_TRUE(panel().items().isEmpty());
    EXPECT_EQ(m_resources->numberOfSlideSource(), 0);
    EXPECT_EQ(m_resources->numberOfVideoSource(), 0);

    // The removed identifier is still selected but stands for nothing.
    EXPECT_FALSE(panel().canRemove());
    panel().removeResource();
    EXPECT_EQ(m_questions.size(), 2);
}

// The drag ends at a point far off any widget with IgnoreAction, and the panel then asks for
// confirmation. The removal effect window appears only after answer code 0.
TEST_F(QVMediaLibraryViewCtrlTest, ADragOutRemovalShowsItsEffectOnlyAfterTheUserConfirmed)
{
    const QString photo = m_home.writeImage("in/photo.png");
    ASSERT_TRUE(select("User customized/Image"));
    ASSERT_TRUE(dropFiles({ photo }));
    ASSERT_TRUE(importedAndShown(1));
    const QString id = panel().items().first()->identifierForMediaBrowserItem();
    // Counts visible top-level widgets named "QVRemovalEffect".
    const auto effects = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget->objectName() == "QVRemovalEffect" && widget->isVisible();
        return count;
    };
    const auto data = panel().mediaBrowser()->mimeDataForIdentifiers({ id });
    ASSERT_TRUE(data);
    // Ending the drag with IgnoreAction at (-5000, -5000) is handled as a drag out of the panel.
    panel().mediaBrowser()->finishDragOut(QPoint(-5000, -5000), Qt::IgnoreAction, *data);
    ASSERT_TRUE(m_pendingAnswer);
    EXPECT_EQ(effects(), 0);
    answer(1);
    EXPECT_EQ(effects(), 0);
    EXPECT_EQ(panel().items().size(), 1);

    panel().mediaBrowser()->finishDragOut(QPoint(-5000, -5000), Qt::IgnoreAction, *data);
    answer(0);
    EXPECT_EQ(effects(), 1);
    EXPECT_TRUE(panel().items().isEmpty());
}

// The files are imported in the order b, a, c, so "a" sits at index 1. Sorting column 1 ascending
// gives a, b, c and moves its selection to index 0. Sorting descending gives c, b, a and moves it
// to index 2.
TEST_F(QVMediaLibraryViewCtrlTest, SortingTwiceReversesAndTheSelectionFollowsTheItems)
{
    ASSERT_TRUE(select("User customized/Image"));
    // Each image is written in its own colour, so the three files hold different pictures.
    ASSERT_TRUE(dropFiles({ m_home.writeImage("in/b.png"), m_home.writeImage("in/a.png", Qt::green),
        m_home.writeImage("in/c.png", Qt::blue) }));
    ASSERT_TRUE(importedAndShown(3));
    const QString aId = panel().items().at(1)->identifierForMediaBrowserItem();
    panel().mediaBrowser()->setSelectionIdentifiers({ aId });
    QVMediaBrowser& browser = *panel().mediaBrowser();
    panel().mediaBrowserSortDataSourceAtColomn(browser, 1, true);
    EXPECT_EQ(titles(), (QStringList { "a", "b", "c" }));
    EXPECT_EQ(browser.selections(), std::set<uint64_t> { 0 });
    panel().mediaBrowserSortDataSourceAtColomn(browser, 1, false);
    EXPECT_EQ(titles(), (QStringList { "c", "b", "a" }));
    EXPECT_EQ(browser.selections(), std::set<uint64_t> { 2 });

    // selectAll marks all three rows.
    panel().selectAll();
    EXPECT_EQ(browser.selections().size(), 3u);
}
