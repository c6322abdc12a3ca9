/*
 * Tests how the app delegate places library resources and dropped files on the timeline: where
 * each slide starts, which track it lands on, how new tracks are recorded in an undo context, and
 * which drops are refused. ImportFixture swaps the shared resource provider for a FakeLibrary
 * before launching and puts the previous provider back on teardown, so every delegate call in its
 * tests resolves identifiers through that double. Its helpers grow the track list, add photos, and
 * read back starts in whole seconds and track indices. The later tests use AppFixture directly
 * with real files on disk, pumping the event loop until asynchronous imports select their slides.
 */
#include "app/QVUndoRedoContext.h"
#include "model/QVImageAttribute.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MediaLibraryHome.h"

#include <QMimeData>
#include <sys/stat.h>

using namespace app_test;

namespace {

// The controller over a library double whose photos last 7 s and movies what they are given.
class ImportFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The shared provider is saved before it is replaced so TearDown can restore it; otherwise
        // the double would stay installed for the tests that follow.
        m_previous = QVResourceProvider::shareResourceMgr();
        QVResourceProvider::setShareResourceMgr(library);
        // Launching comes after the swap so that the delegate it starts sees the library double.
        launch();
    }
    void TearDown() override
    {
        // Restored before AppFixture::TearDown runs, which reverses the order used in SetUp.
        QVResourceProvider::setShareResourceMgr(m_previous);
        AppFixture::TearDown();
    }
    QVProject& project() { return *delegate->project(); }
    // Tracks of the project until `count` exist.
    void tracks(qsizetype count)
    {
        // The loop relies on trackAtIndex at the current count appending a track, so the count
        // rises by one on each pass; a count at or below the existing number adds nothing.
        while (project().countOfTracks() < count)
            project().trackAtIndex(project().countOfTracks());
    }
    QStringList photos(int count)
    {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            // Ids restart at photo0 on every call, so a later call re-adds the same identifiers;
            // photos(2).mid(1) yields just photo1.
            const QString id = QStringLiteral("photo%1").arg(i);
            library->addPhoto(id);
            ids << id;
        }
        return ids;
    }
    static QList<int64_t> startsOf(const QVSlideList& slides)
    {
        QList<int64_t> starts;
        // Integer division by kSecond truncates, so starts are compared in whole seconds.
        for (const auto& slide : slides)
            starts << slide->timestamp() / kSecond;
        return starts;
    }
    qsizetype trackOf(const std::shared_ptr<QVSlide>& slide)
    {
        // Maps a slide to its track's position by identifier, which is the value the tests compare
        // with the index passed to addResourcesToProject.
        return project().indexOfTrackWithIdentifier(project().trackWithSlide(slide.get())->identifier());
    }

    // Made for each fixture instance, so every test starts with an empty library.
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::shared_ptr<QVResourceProvider> m_previous;
};

} // namespace

TEST_F(ImportFixture, ThreePhotosAtTenSecondsLieEndToEndOnTheTrack)
{
    tracks(3);
    QVUndoRedoContext context;
    // Starts go 10, then 10+7=17, then 17+7=24; track 2 already exists, so the context records one
    // track that is not new.
    const QVSlideList slides = delegate->addResourcesToProject(photos(3), sec(10), 2, context);
    EXPECT_EQ(startsOf(slides), (QList<int64_t> { 10, 17, 24 }));
    for (const auto& slide : slides)
        EXPECT_EQ(trackOf(slide), 2);
    ASSERT_EQ(context.contextOfTracks().size(), 1);
    EXPECT_FALSE(context.contextOfTracks()[0]->isNew);
    EXPECT_TRUE(project().needSaved());
}

TEST_F(ImportFixture, WhatDoesNotFitGoesToOneNewTrackBelowTheGivenOne)
{
    tracks(3);
    // Track 2 is taken from 17 s to 24 s: the second photo does not fit, nor would the third after it.
    library->addPhoto("blocker");
    auto blocker = QVSlide::initWithResourceID("blocker");
    blocker->setTimestamp(sec(17));
    project().trackAtIndex(2)->addSlidesObject(blocker);

    QVUndoRedoContext context;
    // photo0 fits on track 2 from 10 to 17 s; photo1 at 17 s would overlap the blocker, so it and
    // every later photo go to one track made at index 3, keeping their end-to-end starts.
    const QVSlideList slides = delegate->addResourcesToProject(photos(3), sec(10), 2, context);
    ASSERT_EQ(slides.size(), 3);
    EXPECT_EQ(startsOf(slides), (QList<int64_t> { 10, 17, 24 }));
    EXPECT_EQ(trackOf(slides[0]), 2);
    EXPECT_EQ(trackOf(slides[1]), 3);
    EXPECT_EQ(trackOf(slides[2]), 3) << "the rest is offered to the new track, not the old one";
    ASSERT_EQ(context.contextOfTracks().size(), 2);
    EXPECT_TRUE(context.contextOfTracks()[1]->isNew);
    // indexNew is the position the track was made at, directly below track 2.
    EXPECT_EQ(context.contextOfTracks()[1]->indexNew, 3u);
}

TEST_F(ImportFixture, ATrackIndexPastTheEndMakesTheTrackThere)
{
    tracks(2);
    QVUndoRedoContext context;
    // Index 5 with only tracks 0 and 1 makes the track at index 2, the first free one, not at 5.
    const QVSlideList slides = delegate->addResourcesToProject(photos(1), sec(3), 5, context);
    ASSERT_EQ(slides.size(), 1);
    EXPECT_EQ(project().countOfTracks(), 3);
    EXPECT_EQ(trackOf(slides[0]), 2);
    ASSERT_EQ(context.contextOfTracks().size(), 1);
    EXPECT_TRUE(context.contextOfTracks()[0]->isNew);
    EXPECT_EQ(context.contextOfTracks()[0]->indexNew, 2u);

    // A second placement into the same context keeps the track's flag as it was made.
    delegate->addResourcesToProject(photos(2).mid(1), sec(20), 2, context);
    // The same track at index 2 is used again, so the context still holds one entry and the second
    // call does not overwrite its isNew flag.
    ASSERT_EQ(context.contextOfTracks().size(), 1);
    EXPECT_TRUE(context.contextOfTracks()[0]->isNew);
}

TEST_F(ImportFixture, APictureIsFittedIntoTheCanvasAndAResourceThatIsGoneIsSkipped)
{
    project().setWidth(1920);
    project().setHeight(1080);
    library->addPhoto("sd", 640, 480);
    QVUndoRedoContext context;
    // "gone" was never added to the library, so it yields no slide.
    const QVSlideList slides = delegate->addResourcesToProject({ "gone", "sd" }, 0, 0, context);
    ASSERT_EQ(slides.size(), 1);
    // The 640×480 picture is scaled by 1080/480=2.25 to 1440×1080 and centred with
    // (1920−1440)/2=240 on each side.
    EXPECT_EQ(slides[0]->imageAttributes()->frame(), QRectF(240, 0, 1440, 1080));
    EXPECT_EQ(slides[0]->timestamp(), 0) << "a skipped resource takes no time";
}

TEST_F(ImportFixture, AddedSlidesAreOneUndoableStepWithTheirNewTrack)
{
    tracks(1);
    auto context = std::make_shared<QVUndoRedoContext>();
    // Index 1 does not exist while there is only one track, so a track is made there and recorded
    // in the same context.
    const QVSlideList slides = delegate->addResourcesToProject(photos(1), 0, 1, *context);
    // updateAddSlides takes the shared context and turns the placement into one undoable step,
    // selecting the new slides.
    delegate->updateAddSlides(slides, context);
    EXPECT_EQ(delegate->selectedSlideIdentifiers, QStringList { slides[0]->identifier() });
    EXPECT_EQ(project().countOfTracks(), 2);

    // One undo removes both the slide and the track it made, and it also clears the selection.
    delegate->undo();
    EXPECT_EQ(project().countOfTracks(), 1);
    EXPECT_FALSE(project().slideWithIdentifier(slides[0]->identifier()));
    EXPECT_TRUE(delegate->selectedSlideIdentifiers.isEmpty());

    delegate->redo();
    EXPECT_EQ(project().countOfTracks(), 2);
    EXPECT_EQ(trackOf(slides[0]), 1);
    EXPECT_EQ(delegate->selectedSlideIdentifiers, QStringList { slides[0]->identifier() });
}

TEST_F(ImportFixture, DropsThatCarryNothingImportableAreRefused)
{
    test_support::MediaLibraryHome home;
    const QString fifo = home.path("pipe.png");
    // A named pipe with a picture extension shows that the extension alone does not make a file
    // importable.
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString notes = home.writeText("notes.txt");
    const QString resourceType = QVBaseFunction::UTITypeForResourcePasteboard();
    QObject ownWidget;
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        const QObject* source;
    };
    // Library-resource data is accepted only from a non-null source. Identifiers the library does
    // not know are refused even from such a source, and so are timeline items.
    const Case cases[] = {
        { "a pipe", [&](QMimeData& d) { d.setUrls({ QUrl::fromLocalFile(fifo) }); }, nullptr },
        { "a text file", [&](QMimeData& d) { d.setUrls({ QUrl::fromLocalFile(notes) }); }, nullptr },
        { "a remote address", [&](QMimeData& d) { d.setUrls({ QUrl("https://example.com/a.png") }); }, nullptr },
        { "library resources from another program", [&](QMimeData& d) { d.setData(resourceType, "photo0"); }, nullptr },
        { "unknown library identifiers", [&](QMimeData& d) { d.setData(resourceType, "nobody\n/etc/passwd"); }, &ownWidget },
        { "timeline items", [&](QMimeData& d) { d.setData(QVBaseFunction::UTITypeForTimelineItemsPasteboard(), "x"); }, &ownWidget },
    };
    for (const Case& c : cases) {
        QMimeData data;
        c.fill(data);
        EXPECT_FALSE(delegate->timelineViewDropData(data, c.source, 0, 0)) << c.name;
    }
    // Either no track exists or the first track holds no slide, so none of the refused drops
    // placed anything.
    EXPECT_TRUE(project().currentTracks().isEmpty() || project().currentTracks()[0]->slides().isEmpty());
}

TEST_F(ImportFixture, LibraryResourcesFromOurBrowserArePlacedAtOnceAsOneStep)
{
    photos(2);
    QMimeData data;
    data.setData(QVBaseFunction::UTITypeForResourcePasteboard(), "photo0\nphoto1");
    QObject browser;
    // A non-null source counts as our own browser. The newline-separated identifiers are placed on
    // track 0 starting at 4 s, giving starts of 4 and 4+7=11.
    EXPECT_TRUE(delegate->timelineViewDropData(data, &browser, sec(4), 0));
    QVSlideList placed;
    // The placed slides are read back through the selection, which the drop sets to them.
    for (const QString& id : delegate->selectedSlideIdentifiers)
        placed << project().slideWithIdentifier(id);
    ASSERT_EQ(placed.size(), 2);
    EXPECT_EQ(startsOf(placed), (QList<int64_t> { 4, 11 }));
    delegate->undo();
    // After one undo, none of the selected identifiers resolves to a slide.
    EXPECT_TRUE(project().slidesWithIdentifiers(delegate->selectedSlideIdentifiers).isEmpty());
}

TEST_F(ImportFixture, ADroppedProjectDocumentOpensAndItsOwnFileDoesNot)
{
    const QString other = writeDocument("other.miroVantel");
    const QString photo = path("a.png");
    QImage(8, 8, QImage::Format_RGB32).save(photo);
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(photo), QUrl::fromLocalFile(other) });
    // The drop holds both a picture and a project document, and the document is opened; opening
    // completes only once the event loop runs, hence settle() before the check.
    EXPECT_TRUE(delegate->timelineViewDropData(data, nullptr, 0, 0));
    settle();
    EXPECT_EQ(project().projectFile(), other);

    // Dropping the file of the project that is already open is refused.
    QMimeData own;
    own.setUrls({ QUrl::fromLocalFile(other) });
    EXPECT_FALSE(delegate->timelineViewDropData(own, nullptr, 0, 0));
}

TEST(AppDelegateImportStatics, TheProjectFileIsFoundByItsExactExtension)
{
    QVMainWindow window;
    AppDelegate delegate(&window);
    // Matching is case-sensitive and the first match in list order wins: .MIROVANTEL is passed
    // over, and d is returned before e.
    EXPECT_EQ(delegate.existProjectFile({ "/a/b.png", "/a/c.MIROVANTEL", "/a/d.miroVantel", "/a/e.miroVantel" }),
        "/a/d.miroVantel");
    // No match gives an empty string.
    EXPECT_TRUE(delegate.existProjectFile({ "/a/b.png" }).isEmpty());
}

TEST_F(AppFixture, PhotosAndASongDroppedTogetherLieInOrderAsOneStepWithTheSongSelectedFirst)
{
    launch();
    test_support::MediaLibraryHome home;
    const QString red = home.writeImage("in/red.png", Qt::red);
    const QString green = home.writeImage("in/green.png", Qt::green);
    const QString song = home.writeSound("in/song.wav");
    auto& project = *delegate->project();
    project.trackAtIndex(1); // an empty second track
    // The command manager is shared and may already hold steps, so whether undo was possible
    // beforehand is recorded.
    const int undoable = QVCommandMgr::shareCommandMgr().canUndo() ? 1 : 0;

    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(red), QUrl::fromLocalFile(song), QUrl::fromLocalFile(green) });
    // The call returns at once and the files load asynchronously, hence the wait for three
    // selected slides.
    ASSERT_TRUE(delegate->timelineViewDropData(data, nullptr, sec(10), 1));
    ASSERT_TRUE(test_support::pumpUntil([&] { return delegate->selectedSlideIdentifiers.size() == 3; }, 60000));
    QVSlideList slides;
    for (const QString& id : delegate->selectedSlideIdentifiers)
        slides << project.slideWithIdentifier(id);
    ASSERT_EQ(slides.size(), 3);
    ASSERT_TRUE(slides[0] && slides[1] && slides[2]);
    // The two photos take 10–17 s and 17–24 s whatever their place in the drop, and the song
    // follows at 24 s.
    EXPECT_EQ(slides[0]->timestamp(), sec(24)) << "the song, placed after the photos, is selected first";
    EXPECT_EQ(slides[1]->timestamp(), sec(10));
    EXPECT_EQ(slides[2]->timestamp(), sec(17));
    for (const auto& slide : slides)
        EXPECT_EQ(project.trackWithSlide(slide.get()), project.currentTrackAtIndex(1));
    // If undo was unavailable before the drop, it must be available now; if it was already
    // available, this check is skipped.
    EXPECT_TRUE(undoable == 0 || QVCommandMgr::shareCommandMgr().canUndo());
    delegate->undo();
    EXPECT_TRUE(project.slidesWithIdentifiers({ slides[0]->identifier() }).isEmpty());
    EXPECT_TRUE(project.slidesWithIdentifiers({ slides[1]->identifier() }).isEmpty()) << "one step for all three";
}

TEST_F(AppFixture, TheOpenPanelTakesAFolderOneLevelDeep)
{
    launch();
    test_support::MediaLibraryHome home;
    home.writeImage("album/one.png", Qt::red);
    home.writeImage("album/two.jpg", Qt::green);
    home.writeImage("album/inner/three.png", Qt::blue);
    home.writeText("album/notes.txt");
    // The panel double answers with this folder: one.png and two.jpg are taken, while
    // inner/three.png and notes.txt are not.
    panels.openPath = home.path("album");
    delegate->importPhoto();
    ASSERT_TRUE(test_support::pumpUntil([&] { return delegate->selectedSlideIdentifiers.size() == 2; }, 30000));
    // Pumping continues after two slides arrive, so a late third slide from the sub-folder would
    // still be caught.
    test_support::pumpFor(200);
    EXPECT_EQ(delegate->selectedSlideIdentifiers.size(), 2) << "the sub-folder is not entered";
    EXPECT_EQ(panels.opened, 1);
}

TEST_F(AppFixture, AFailedFileIsListedInTheWarningAndTheOthersArePlaced)
{
    launch();
    test_support::MediaLibraryHome home;
    const QString good1 = home.writeImage("in/a.png", Qt::red);
    // A .png name over text contents fails to decode, so it is reported while its neighbours are
    // still placed.
    const QString bad = home.writeText("in/broken.png", "not a picture at all");
    const QString good2 = home.writeImage("in/b.png", Qt::green);
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(good1), QUrl::fromLocalFile(bad), QUrl::fromLocalFile(good2) });
    ASSERT_TRUE(delegate->timelineViewDropData(data, nullptr, 0, 0));
    ASSERT_TRUE(test_support::pumpUntil([&] { return delegate->selectedSlideIdentifiers.size() == 2; }, 30000));
    ASSERT_TRUE(alerts.saw("Warning"));
    // The text must match exactly: the fixed heading followed by each failed path on a
    // tab-indented line.
    EXPECT_EQ(alerts.shown.last().informativeText, "Failed to import resoures as followed:\n\t" + bad);
}
