/*
 * Tests the media library against a home folder laid out by MediaLibraryHome: the two sources and
 * their root groups, loading a folder's media objects on a worker one level at a time, identifiers
 * that hold across library instances, and which completion blocks get called. The helpers wrap the
 * library's asynchronous loads; each pumps the event loop until the awaited value shows up, then
 * returns it. In the tests that read files, MediaLibraryHome is made before the library and the
 * files are written before loading starts.
 */
#include "QVMediaLibrary/QVMediaLibrary.h"

#include "tests/support/GuiApplicationEnvironment.h"
#include "tests/support/MediaLibraryHome.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using test_support::MediaLibraryHome;
using test_support::pumpFor;
using test_support::pumpUntil;

namespace {

// called is set only when ok is true, so a failed load makes pumpUntil time out and the EXPECT
// fail; the library is returned either way.
std::shared_ptr<QVMediaLibrary> loadedLibrary()
{
    auto library = QVMediaLibrary::init();
    bool called = false;
    library->loadMediaLibraryCompleteHandler([&](bool ok) { called = ok; });
    EXPECT_TRUE(pumpUntil([&] { return called; }));
    return library;
}

// Returns null for a null source. The pumpUntil result is not checked, so after a timeout the root
// is null and the caller's ASSERT_TRUE reports it.
MLMediaGroupPtr loadedRoot(QVMediaLibrary& library, const MLMediaSourcePtr& source)
{
    if (!source)
        return nullptr;
    pumpUntil([&] { return source->rootMediaGroup() != nullptr; });
    return source->rootMediaGroup();
}

// mediaObjects() stays empty until the worker has read the folder; the wait is up to 20000 ms, and
// a timeout gives an empty list. The group must not be null.
QList<MLMediaObjectPtr> loadedObjects(const MLMediaGroupPtr& group)
{
    pumpUntil([&] { return group->mediaObjects().has_value(); }, 20000);
    return group->mediaObjects().value_or(QList<MLMediaObjectPtr>());
}

QStringList names(const QList<MLMediaGroupPtr>& groups)
{
    QStringList list;
    for (const auto& group : groups)
        list << group->name();
    return list;
}

QStringList names(const QList<MLMediaObjectPtr>& objects)
{
    QStringList list;
    for (const auto& object : objects)
        list << object->name();
    return list;
}

// First direct child with exactly this name, or null when there is none.
MLMediaGroupPtr child(const MLMediaGroupPtr& group, const QString& name)
{
    for (const auto& c : group->childGroups())
        if (c->name() == name)
            return c;
    return nullptr;
}

} // namespace

TEST(QVMediaLibraryTest, ThePhotoSourceIsThePicturesFolderAndTheMusicSourceHoldsMusicAndVideos)
{
    MediaLibraryHome home;
    auto library = loadedLibrary();
    ASSERT_EQ(library->numberOfMediaSource(), 2u);
    EXPECT_EQ(library->mediaSourceAtIndex(0), library->photosMediaSource());
    EXPECT_EQ(library->mediaSourceAtIndex(1), library->iTunesMediaSource());
    // An index past the last source gives null rather than failing.
    EXPECT_EQ(library->mediaSourceAtIndex(2), nullptr);
    EXPECT_EQ(library->iPhotoMediaSource(), nullptr);
    EXPECT_EQ(MLMediaSourceInformation::name(*library->photosMediaSource()), "Photos");
    EXPECT_EQ(MLMediaSourceInformation::name(*library->iTunesMediaSource()), "iTunes");
    EXPECT_FALSE(MLMediaSourceInformation::iconImage(*library->photosMediaSource()).isNull());
    EXPECT_FALSE(MLMediaSourceInformation::iconImage(*library->iTunesMediaSource()).isNull());

    const auto photosRoot = loadedRoot(*library, library->photosMediaSource());
    ASSERT_TRUE(photosRoot);
    // With the default home the photo root has one group and the music root two, in this order.
    EXPECT_EQ(names(photosRoot->childGroups()), QStringList { "Pictures" });
    const auto musicRoot = loadedRoot(*library, library->iTunesMediaSource());
    ASSERT_TRUE(musicRoot);
    EXPECT_EQ(names(musicRoot->childGroups()), (QStringList { "Music", "Videos" }));
}

TEST(QVMediaLibraryTest, AFolderSwitchedOffOrMissingGivesNoGroup)
{
    // With this home only Music is present: the photo root is still there but empty, and the music
    // root has just one group.
    MediaLibraryHome home({ "Music" });
    auto library = loadedLibrary();
    ASSERT_EQ(library->numberOfMediaSource(), 2u);
    const auto photosRoot = loadedRoot(*library, library->photosMediaSource());
    ASSERT_TRUE(photosRoot);
    EXPECT_TRUE(photosRoot->childGroups().isEmpty());
    const auto musicRoot = loadedRoot(*library, library->iTunesMediaSource());
    ASSERT_TRUE(musicRoot);
    EXPECT_EQ(names(musicRoot->childGroups()), QStringList { "Music" });
}

TEST(QVMediaLibraryTest, SourceNamesFollowTheirIdentifiers)
{
    // Each known source identifier maps to its display name; an identifier outside the list gives
    // "Unknown".
    const std::pair<const char*, const char*> table[] = {
        { MLMediaSourceiTunesIdentifier, "iTunes" },
        { MLMediaSourceiPhotoIdentifier, "iPhoto" },
        { MLMediaSourcePhotosIdentifier, "Photos" },
        { MLMediaSourcePhotoBoothIdentifier, "Photo Booth" },
        { MLMediaSourceLogicIdentifier, "Logic" },
        { MLMediaSourceMoviesFolderIdentifier, "Movies" },
        { MLMediaSourceiMovieIdentifier, "iMovie" },
        { MLMediaSourceFinalCutIdentifier, "Final Cut" },
        { MLMediaSourceApertureIdentifier, "Aperture" },
        { MLMediaSourceGarageBandIdentifier, "Garage Band" },
        { "org.example.other", "Unknown" },
    };
    for (const auto& [identifier, name] : table) {
        // Sources are built directly here, with no library or home needed.
        const MLMediaSource source(QString::fromLatin1(identifier), "root", {});
        EXPECT_EQ(MLMediaSourceInformation::name(source), QLatin1String(name)) << identifier;
    }
    // The unknown source has no icon, a known one does.
    EXPECT_TRUE(MLMediaSourceInformation::iconImage(MLMediaSource("org.example.other", "root", {})).isNull());
    EXPECT_FALSE(
        MLMediaSourceInformation::iconImage(MLMediaSource(MLMediaSourceiPhotoIdentifier, "root", {})).isNull());
}

TEST(QVMediaLibraryTest, GroupsLoadOneFolderLevelAtATimeWithMediaFilesOnly)
{
    MediaLibraryHome home;
    home.writeImage("Pictures/b.png");
    home.writeImage("Pictures/A.jpg", Qt::blue);
    home.writeImage("Pictures/.hidden.png");
    home.writeText("Pictures/notes.txt");
    home.writeText("Pictures/broken.mp3", "no sound in here");
    home.writeImage("Pictures/Trip/c.png");
    home.writeImage("Pictures/Trip/Day 2/d.png");
    // A fifo named like an image must be skipped, not opened: opening it for reading would block
    // until a writer came.
    ASSERT_EQ(mkfifo(home.path("Pictures/pipe.png").toLocal8Bit().constData(), 0600), 0);

    auto library = loadedLibrary();
    const auto root = loadedRoot(*library, library->photosMediaSource());
    ASSERT_TRUE(root);
    const auto pictures = child(root, "Pictures");
    ASSERT_TRUE(pictures);
    // Reading mediaObjects() does not load the folder there and then; the result arrives later on
    // the event loop.
    EXPECT_FALSE(pictures->mediaObjects().has_value()) << "a folder is read on a worker, not on the first read";
    const auto objects = loadedObjects(pictures);
    // Only the two images remain: the hidden file, the text file, the text named .mp3 and the fifo
    // are left out. Names lose their extension, and the order does not follow the order of
    // writing.
    EXPECT_EQ(names(objects), (QStringList { "A", "b" }));
    for (const auto& object : objects) {
        EXPECT_EQ(object->mediaType(), MLMediaTypeImage);
        EXPECT_TRUE(QFileInfo(object->URL().toLocalFile()).isFile());
        // Plain files are not marked protected.
        EXPECT_FALSE(object->attributes().value(MLMediaObjectProtectedKey).toBool());
    }
    EXPECT_EQ(names(pictures->childGroups()), QStringList { "Trip" });

    // The sub-folder is read only when asked for, and shows its own level only.
    const auto trip = pictures->childGroups().first();
    // Before Trip is loaded it shows no child groups; its folder has not been read yet.
    EXPECT_TRUE(trip->childGroups().isEmpty());
    EXPECT_EQ(names(loadedObjects(trip)), QStringList { "c" });
    // After loading, Trip lists its own image and its sub-folder, but not d.png, which belongs to
    // Day 2.
    EXPECT_EQ(names(trip->childGroups()), QStringList { "Day 2" });
}

TEST(QVMediaLibraryTest, SoundsAndMoviesCarryTheirKindAndLength)
{
    MediaLibraryHome home;
    home.writeSound("Music/tone.wav");
    home.writeMovie("Videos/clip.mp4");
    auto library = loadedLibrary();
    const auto root = loadedRoot(*library, library->iTunesMediaSource());
    ASSERT_TRUE(root);
    const auto music = loadedObjects(child(root, "Music"));
    ASSERT_EQ(music.size(), 1);
    EXPECT_EQ(music[0]->mediaType(), MLMediaTypeAudio);
    // The written sound and movie are checked to last one second, within 0.05 s.
    EXPECT_NEAR(music[0]->attributes().value(MLMediaObjectDurationKey).toDouble(), 1.0, 0.05);
    const auto videos = loadedObjects(child(root, "Videos"));
    ASSERT_EQ(videos.size(), 1);
    EXPECT_EQ(videos[0]->mediaType(), MLMediaTypeMovie);
    EXPECT_NEAR(videos[0]->attributes().value(MLMediaObjectDurationKey).toDouble(), 1.0, 0.05);
}

TEST(QVMediaLibraryTest, IdentifiersAreStableAcrossLibrariesAndResolveOnlyWhenLoaded)
{
    MediaLibraryHome home;
    home.writeImage("Pictures/a.png");
    home.writeSound("Music/a.wav");
    // The sources mediaObjectWithIdentifier searches, by identifier.
    const QStringList order { MLMediaSourceiPhotoIdentifier, MLMediaSourcePhotosIdentifier,
        MLMediaSourceiTunesIdentifier };

    QStringList first;
    {
        auto library = loadedLibrary();
        const auto pictures = child(loadedRoot(*library, library->photosMediaSource()), "Pictures");
        const auto music = child(loadedRoot(*library, library->iTunesMediaSource()), "Music");
        // Pictures is read first, so first[0] is the image and first[1] the sound.
        for (const auto& group : { pictures, music }) {
            for (const auto& object : loadedObjects(group))
                first << object->identifier();
        }
        ASSERT_EQ(first.size(), 2);
        EXPECT_NE(first[0], first[1]) << "same file name in two folders";
        EXPECT_EQ(library->mediaObjectWithIdentifier(first[0], order)->URL().toLocalFile(), home.path("Pictures/a.png"));
        EXPECT_EQ(library->mediaObjectWithIdentifier(first[1], order)->URL().toLocalFile(), home.path("Music/a.wav"));
        // Only the sources named are searched.
        EXPECT_EQ(library->mediaObjectWithIdentifier(first[1], { MLMediaSourcePhotosIdentifier }), nullptr);
        EXPECT_EQ(library->mediaObjectWithIdentifier("ML0000", order), nullptr);
        EXPECT_EQ(library->mediaObjectWithIdentifier(home.path("Pictures/a.png"), order), nullptr)
            << "a path is never an identifier";
    }

    // A second library made after the first is gone, to show that identifiers do not depend on one
    // instance.
    auto second = loadedLibrary();
    const auto pictures = child(loadedRoot(*second, second->photosMediaSource()), "Pictures");
    // A lookup only finds objects from groups that have been loaded in this library.
    EXPECT_EQ(second->mediaObjectWithIdentifier(first[0], order), nullptr) << "not loaded yet";
    const auto objects = loadedObjects(pictures);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0]->identifier(), first[0]);
    EXPECT_TRUE(second->mediaObjectWithIdentifier(first[0], order));
}

TEST(QVMediaLibraryTest, ALaterLibraryRequestReplacesTheEarlierBlockAndALoadedLibraryKeepsNone)
{
    MediaLibraryHome home;
    // No wait here: the handlers below are set while loading is still under way.
    auto library = QVMediaLibrary::init();
    int firstCalls = 0, secondCalls = 0;
    library->loadMediaLibraryCompleteHandler([&](bool) { ++firstCalls; });
    // The second block replaces the first. A true result adds 1 and a false one 100, so
    // secondCalls == 1 means exactly one successful call.
    library->loadMediaLibraryCompleteHandler([&](bool ok) { secondCalls += ok ? 1 : 100; });
    // Sources arrive asynchronously, so right after init there are none.
    EXPECT_EQ(library->numberOfMediaSource(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return secondCalls > 0; }));
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(secondCalls, 1);

    int lateCalls = 0;
    // Once the library is loaded, a new block is neither kept nor called.
    library->loadMediaLibraryCompleteHandler([&](bool) { ++lateCalls; });
    pumpFor(200);
    EXPECT_EQ(lateCalls, 0);
}

TEST(QVMediaLibraryTest, TheSourceSlotHoldsTheLatestBlockWhichGetsEachArrivingSource)
{
    MediaLibraryHome home;
    auto library = loadedLibrary();
    const auto a = library->photosMediaSource();
    const auto b = library->iTunesMediaSource();
    QList<MLMediaSourcePtr> toFirst, toSecond;
    // The second request replaces this block, which is then never called; the latest block gets
    // every source that arrives, so toSecond ends with both.
    library->loadMediaSource(a, [&](const MLMediaSourcePtr& s, bool) { toFirst << s; });
    library->loadMediaSource(b, [&](const MLMediaSourcePtr& s, bool) { toSecond << s; });
    ASSERT_TRUE(pumpUntil([&] { return toSecond.size() == 2; }));
    EXPECT_TRUE(toFirst.isEmpty());
    EXPECT_TRUE(toSecond.contains(a));
    EXPECT_TRUE(toSecond.contains(b));

    // A loaded root is neither observed nor reported again.
    library->loadMediaSource(a, [&](const MLMediaSourcePtr& s, bool) { toFirst << s; });
    pumpFor(200);
    EXPECT_TRUE(toFirst.isEmpty());
}

TEST(QVMediaLibraryTest, AGroupRequestedTwiceBeforeItLoadsIsReportedTwice)
{
    MediaLibraryHome home;
    home.writeImage("Pictures/a.png");
    auto library = loadedLibrary();
    const auto pictures = child(loadedRoot(*library, library->photosMediaSource()), "Pictures");
    ASSERT_TRUE(pictures);
    QList<MLMediaGroupPtr> arrived;
    // Group requests do not replace each other: each pending request is reported once the group
    // loads.
    library->loadMediaGroup(pictures, [&](const MLMediaGroupPtr& g, bool) { arrived << g; });
    library->loadMediaGroup(pictures, [&](const MLMediaGroupPtr& g, bool) { arrived << g; });
    ASSERT_TRUE(pumpUntil([&] { return arrived.size() == 2; }));
    EXPECT_EQ(arrived[0], pictures);
    EXPECT_EQ(arrived[1], pictures);
}

TEST(QVMediaLibraryTest, ObservationsOfAnotherContextAreIgnored)
{
    MediaLibraryHome home;
    auto library = QVMediaLibrary::init();
    int calls = 0;
    library->loadMediaLibraryCompleteHandler([&](bool) { ++calls; });
    // An observation under a foreign context must not reach the completion block.
    library->observeValueForKeyPath("mediaSources", std::monostate(), "another context");
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
    // Pumps a little longer so a late second call would still be caught.
    pumpFor(100);
    EXPECT_EQ(calls, 1) << "only the library's own arrival is reported";
}

TEST(QVMediaLibraryTest, TheVersionExportsHoldTheirValues)
{
    EXPECT_STREQ(QVMediaLibraryVersionString, "@(#)PROGRAM:QVMediaLibrary  PROJECT:Tessaroval-1\n");
    EXPECT_DOUBLE_EQ(QVMediaLibraryVersionNumber, 1.0);
    // shareMediaLibrary() gives the same object on every call.
    EXPECT_EQ(QVMediaLibrary::shareMediaLibrary(), QVMediaLibrary::shareMediaLibrary());
}
