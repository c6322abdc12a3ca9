/*
 * Tests how a slide is built from a library resource, a text or an annotation, how it is copied,
 * snapshotted and restored, how its sound is detached and put back, when its out-transition is
 * made, kept, replaced or dropped, and how it survives keyed archiving. SlideTest extends
 * LibraryTest and registers the track archive class before each test. Its static helpers turn a
 * slide into archive bytes and back, and list the keys the archive holds for its root object.
 * Tests build slides with the movie, photo and trackOf helpers and check messages through the
 * inherited log.
 */
#include "model/QVAnnotationAttribute.h"
#include "model/QVAudioAttribute.h"
#include "model/QVBaseFunction.h"
#include "model/QVSlideTransition.h"
#include "model/QVTextAttribute.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PlistPrivate.h"
#include "tests/model/SlideTestSupport.h"
#include "tests/support/GuiApplicationEnvironment.h"

namespace {

class SlideTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // ASSERT_TRUE stops the setup at once if registration fails, so no test runs against an
        // unregistered class.
        ASSERT_TRUE(QVTrack::registerArchiveClass());
    }

    // The slide is wrapped in mv::CodingPtr before it is handed to the archiver, which returns the
    // encoded bytes.
    static QByteArray archive(const std::shared_ptr<QVSlide>& slide)
    {
        return mv::KeyedArchiver::archivedData(mv::CodingPtr(slide));
    }
    // Gives an empty pointer when the bytes don't decode as a QVSlide, which
    // CorruptSlideArchivesFailCleanly depends on.
    static std::shared_ptr<QVSlide> unarchive(const QByteArray& data)
    {
        return mv::KeyedUnarchiver::unarchivedObjectOfClass<QVSlide>(data);
    }
    // The keys written for the archive's root object, sorted.
    static QStringList rootKeys(const QByteArray& data)
    {
        plist_t root = nullptr;
        // If the bytes aren't a binary plist, root stays null and the function returns an empty
        // list.
        plist_from_bin(data.constData(), uint32_t(data.size()), &root);
        QStringList keys;
        if (!root)
            return keys;
        // In a keyed archive, $top's "root" entry is a UID that indexes the $objects array, and
        // the dictionary at that index holds the coded keys along with $class.
        plist_t objects = plist_dict_get_item(root, "$objects");
        plist_t top = plist_dict_get_item(plist_dict_get_item(root, "$top"), "root");
        uint64_t uid = 0;
        plist_get_uid_val(top, &uid);
        plist_t object = plist_array_get_item(objects, uint32_t(uid));
        mv::plist::eachDictItem(object, [&](const char* key, plist_t) {
            // Each key becomes a QString before plist_free below frees the tree that owns the C
            // strings.
            keys.append(QString::fromUtf8(key));
            return true;
        });
        plist_free(root);
        // Sorting means the comparison doesn't depend on the order in which the archiver wrote the
        // keys.
        keys.sort();
        return keys;
    }
};

TEST_F(SlideTest, ResourceSlidesTakeTheirStreamsFromTheSource)
{
    // Judging by the assertions, the third argument gives the sound stream and the fourth the
    // picture stream: "sound" ends up with audio and no video.
    library->addMedia("both", sec(12), true, true);
    library->addMedia("sound", sec(30), true, false);
    library->addMedia("none", sec(30), false, false);
    library->addPhoto("still", 800, 600);

    auto both = QVSlide::initWithResourceID("both");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->videoIsExist());
    EXPECT_TRUE(both->audioIsExist());
    EXPECT_EQ(both->duration(), sec(12));
    // Media gets a 640 by 360 picture size and the duration the library reports, here 12 s.
    EXPECT_EQ(both->imageAttributes()->oriSize(), QSizeF(640, 360));
    EXPECT_EQ(both->audioAttributes()->volume(), 1.0);
    EXPECT_EQ(both->title(), "both.mov");

    auto sound = QVSlide::initWithResourceID("sound");
    ASSERT_TRUE(sound);
    EXPECT_FALSE(sound->videoIsExist());
    EXPECT_TRUE(sound->audioIsExist());

    auto still = QVSlide::initWithResourceID("still");
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->videoIsExist());
    EXPECT_FALSE(still->audioIsExist());
    // A still picture has no length of its own, so it takes the default slide duration.
    EXPECT_EQ(still->duration(), QVBaseFunction::defaultSlideDuration());
    EXPECT_EQ(still->imageAttributes()->oriSize(), QSizeF(800, 600));
    // The picture attributes point back to the slide that owns them.
    EXPECT_EQ(still->imageAttributes()->container().get(), still.get());

    // An unknown id, a call with no resource, and a resource with no stream all give null; only
    // the last one writes the log message checked below.
    EXPECT_FALSE(QVSlide::initWithResourceID("unknown"));
    EXPECT_FALSE(QVSlide::init());
    EXPECT_FALSE(QVSlide::initWithResourceID("none"));
    EXPECT_TRUE(log.contains(
        "Failed to create slide with resource id(none), because of none stream(audio&video) exist."));
}

TEST_F(SlideTest, TextAndShapeSlidesArePictureOnlyAndFollowTheirSourcesSize)
{
    auto text = QVTextAttribute::init();
    auto slide = QVSlide::initWithText(text);
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->text(), text);
    EXPECT_TRUE(slide->isTextSlide());
    EXPECT_FALSE(slide->audioIsExist());
    // A text slide starts at 7 s long and its source sets no length limit.
    EXPECT_EQ(slide->duration(), sec(7));
    EXPECT_EQ(slide->durationOfSource(), QVBaseFunction::noDurationLimited());
    EXPECT_TRUE(slide->validate());
    // Because the slide tracks the text, a longer title changes the text's size and the slide's
    // picture size follows it.
    text->setTitle("A much longer title than before");
    EXPECT_EQ(slide->imageAttributes()->oriSize(), text->size());

    auto shape = QVAnnotationAttribute::rectAnnotationWithRect(QRectF(10, 20, 100, 50), 4);
    auto shapeSlide = QVSlide::initWithAnnotations(shape);
    ASSERT_TRUE(shapeSlide);
    EXPECT_EQ(shapeSlide->imageAttributes()->oriSize(), shape->frame().size());
    // Moving the shape's bounds moves the slide's picture to the new frame origin.
    shape->setBounds(QRectF(200, 300, 100, 50));
    EXPECT_EQ(shapeSlide->imageAttributes()->x(), shape->frame().x());
    EXPECT_EQ(shapeSlide->imageAttributes()->y(), shape->frame().y());

    EXPECT_FALSE(QVSlide::initWithText(nullptr));
    EXPECT_FALSE(QVSlide::initWithAnnotations(nullptr));
}

TEST_F(SlideTest, ValidateAndTitleFollowTheLibrary)
{
    auto still = photo(0, 7, "gone");
    EXPECT_TRUE(still->validate());
    // Once the resource is gone from the library, the slide fails validation, its title becomes
    // null and it can't be copied.
    library->remove("gone");
    EXPECT_FALSE(still->validate());
    EXPECT_TRUE(still->title().isNull());
    EXPECT_FALSE(still->copyWithZone());
}

TEST_F(SlideTest, CopiesGetNewIdentifiersAndOwnTheirMotionsAndFades)
{
    auto clip = movie(10, 10, 60);
    clip->setTimestampOfSource(sec(3));
    clip->imageAttributes()->setOpacity(0.25);
    clip->audioAttributes()->setVolume(0.5);
    QVSlideMotionList originals;
    for (int i = 0; i < 3; ++i) {
        // Three motions of 1 s each, starting at 11, 13 and 15 s, all inside the clip's 10 to 20 s
        // span.
        auto motion = QVSlideMotion::initWithTimestamp(sec(11 + 2 * i), sec(1), QSizeF(640, 360), clip);
        ASSERT_EQ(clip->addSlideMotion(motion), 0);
        originals.append(motion);
    }
    ASSERT_EQ(clip->addAudioFade(QVAudioFade::initWithTimestamp(sec(12), sec(2), clip)), 0);

    auto copy = clip->copyWithZone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->identifier(), clip->identifier());
    EXPECT_EQ(copy->timeRange(), clip->timeRange());
    EXPECT_EQ(copy->timestampOfSource(), sec(3));
    EXPECT_EQ(copy->imageAttributes()->opacity(), 0.25);
    EXPECT_EQ(copy->audioAttributes()->volume(), 0.5);
    // A copy belongs to no track and has no stored out-transition.
    EXPECT_FALSE(copy->container());
    EXPECT_FALSE(copy->storedOutTransition());
    const auto motions = copy->motions();
    ASSERT_EQ(motions.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each motion in the copy is a new object with its own identifier and the same timing, and
        // its container is the copy.
        EXPECT_NE(motions[i]->identifier(), originals[i]->identifier());
        EXPECT_EQ(motions[i]->timestamp(), originals[i]->timestamp());
        EXPECT_EQ(motions[i]->container().get(), copy.get());
    }
    ASSERT_EQ(copy->countOfAudioFades(), 1);
    EXPECT_EQ(copy->audioFades().first()->container().get(), copy.get());

    // Moving the copy from 10 s to 20 s moves its motions by the same 10 s, so the first goes from
    // 11 to 21 s while the original motion stays at 11 s.
    copy->setTimestamp(sec(20));
    EXPECT_EQ(copy->motions().first()->timestamp(), sec(21));
    EXPECT_EQ(originals.first()->timestamp(), sec(11));
}

TEST_F(SlideTest, CopyAttributeFromOtherRestoresTimingPictureAndSoundButKeepsIdentity)
{
    auto clip = movie(10, 10, 60);
    auto stored = clip->copyWithZone();
    stored->setTimestamp(sec(2));
    stored->imageAttributes()->setRotateDegree(30);
    stored->audioAttributes()->setMuteAudio(true);
    ASSERT_EQ(
        stored->addSlideMotion(QVSlideMotion::initWithTimestamp(sec(3), sec(1), QSizeF(640, 360), stored)),
        0);

    const QString identity = clip->identifier();
    // The slide's identifier is kept, and its timing, rotation, mute state and motion list come
    // from the stored record.
    clip->copyAttributeFromOther(stored.get());
    EXPECT_EQ(clip->identifier(), identity);
    EXPECT_EQ(clip->timestamp(), sec(2));
    EXPECT_EQ(clip->imageAttributes()->rotateDegree(), 30);
    EXPECT_TRUE(clip->audioAttributes()->muteAudio());
    ASSERT_EQ(clip->countOfMotions(), 1);
    // A record put back keeps the motions' identities (edits after it name them), in copies of
    // its own.
    EXPECT_EQ(clip->motions().first()->identifier(), stored->motions().first()->identifier());
    EXPECT_NE(clip->motions().first(), stored->motions().first());
    EXPECT_EQ(clip->motions().first()->container().get(), clip.get());
    // A null source changes nothing, so the timestamp stays at 2 s.
    clip->copyAttributeFromOther(nullptr);
    EXPECT_EQ(clip->timestamp(), sec(2));
}

TEST_F(SlideTest, DetachAudioSplitsPictureAndSoundAndUndoGivesTheSameFadesBack)
{
    auto clip = movie(4, 10, 60);
    clip->audioAttributes()->setVolume(0.7);
    auto fade = QVAudioFade::initWithTimestamp(sec(5), sec(2), clip);
    ASSERT_EQ(clip->addAudioFade(fade), 0);
    ASSERT_EQ(
        clip->addSlideMotion(QVSlideMotion::initWithTimestamp(sec(5), sec(1), QSizeF(640, 360), clip)), 0);
    const auto sound = clip->audioAttributes();

    std::optional<QVDetachAudioInfo> info;
    // The returned slide holds only the sound, over the same time range, with the volume and a new
    // copy of the fade. The original keeps its picture and motion but loses its sound and fades.
    auto soundOnly = clip->detachAudio(&info);
    ASSERT_TRUE(soundOnly);
    ASSERT_TRUE(info);
    EXPECT_NE(soundOnly->identifier(), clip->identifier());
    EXPECT_EQ(soundOnly->timeRange(), clip->timeRange());
    EXPECT_FALSE(soundOnly->videoIsExist());
    EXPECT_EQ(soundOnly->countOfMotions(), 0);
    EXPECT_EQ(soundOnly->audioAttributes()->volume(), 0.7);
    ASSERT_EQ(soundOnly->countOfAudioFades(), 1);
    EXPECT_NE(soundOnly->audioFades().first(), fade);
    EXPECT_TRUE(clip->videoIsExist());
    EXPECT_FALSE(clip->audioIsExist());
    EXPECT_EQ(clip->countOfAudioFades(), 0);
    EXPECT_EQ(clip->countOfMotions(), 1);

    // Undo puts back the same audio attribute object and the same fade object, not copies, and
    // redo removes them again.
    clip->undoDetachAudioWithContext(*info);
    EXPECT_EQ(clip->audioAttributes(), sound);
    EXPECT_EQ(clip->audioFades(), QVAudioFadeList({ fade }));
    clip->redoDetachAudioWithContext(*info);
    EXPECT_FALSE(clip->audioIsExist());

    std::optional<QVDetachAudioInfo> untouched;
    // A still has no sound and the sound-only slide has no picture, so both refuse, and the info
    // stays empty.
    EXPECT_FALSE(photo(0, 5)->detachAudio(&untouched));
    EXPECT_FALSE(untouched);
    EXPECT_FALSE(soundOnly->detachAudio(&untouched));
}

TEST_F(SlideTest, DetachOfASlideWhoseResourceIsGoneLeavesItsSound)
{
    auto clip = movie(0, 10, 60);
    library->remove("movie");
    std::optional<QVDetachAudioInfo> info;
    // With its resource gone the slide refuses to detach, fills no info, and still reports both
    // streams.
    EXPECT_FALSE(clip->detachAudio(&info));
    EXPECT_FALSE(info);
    EXPECT_TRUE(clip->audioIsExist());
    EXPECT_TRUE(clip->videoIsExist());
}

// The out-transition table: what reading it does for each state of the next slide.
TEST_F(SlideTest, OutTransitionIsMadeKeptReplacedAndDroppedWithTheTrack)
{
    // The spans 0 to 7 s and 5 to 12 s overlap from 5 to 7 s, so the first read creates a Fade
    // that links both slides.
    auto track = trackOf({ { 0, 7 }, { 5, 12 } });
    const auto first = track->slideAtIndex(0);
    const auto second = track->slideAtIndex(1);
    const auto made = first->outTransition();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->transitionName(), "Fade");
    EXPECT_EQ(made->inSlideID(), first->identifier());
    EXPECT_EQ(made->outSlideID(), second->identifier());
    EXPECT_EQ(second->inTransition(), made);
    EXPECT_EQ(first->outTransition(), made); // kept

    second->setTimestamp(sec(7)); // touching only: dropped
    EXPECT_FALSE(first->outTransition());
    second->setTimestamp(sec(6)); // overlapping again: a new one
    const auto remade = first->outTransition();
    ASSERT_TRUE(remade);
    EXPECT_NE(remade->identifier(), made->identifier());

    // The transition is renamed first so the check below can show that replacing the next slide
    // doesn't reuse it: the new one has the name Fade again.
    remade->setTransitionName("Push(Left)");
    track->removeSlide(second);
    auto other = photo(4, 8);
    track->addSlidesObject(other); // another next slide: replaced with the default effect
    const auto replaced = first->outTransition();
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, remade);
    EXPECT_EQ(replaced->transitionName(), "Fade");
    EXPECT_EQ(replaced->outSlideID(), other->identifier());
    track->removeSlide(other); // no next slide: dropped
    EXPECT_FALSE(first->outTransition());
}

TEST_F(SlideTest, CurrentTransitionReadersChangeNothing)
{
    auto track = trackOf({ { 0, 7 }, { 5, 12 } });
    const auto first = track->slideAtIndex(0);
    const auto second = track->slideAtIndex(1);
    ASSERT_FALSE(first->storedOutTransition());
    // currentOutTransition builds a transition for the 5 to 7 s overlap without storing it, so its
    // duration is 2 s and storedOutTransition stays null.
    const auto transient = first->currentOutTransition();
    ASSERT_TRUE(transient);
    EXPECT_EQ(transient->duration(), sec(2));
    EXPECT_FALSE(first->storedOutTransition());
    EXPECT_TRUE(second->currentInTransition());
    EXPECT_FALSE(first->storedOutTransition());

    const auto stored = first->outTransition();
    EXPECT_EQ(first->currentOutTransition(), stored);
    // At 8 s the second slide no longer overlaps the first, which ends at 7 s. The current reader
    // gives null, but the reader doesn't drop the stored transition.
    second->setTimestamp(sec(8));
    EXPECT_FALSE(first->currentOutTransition());
    EXPECT_EQ(first->storedOutTransition(), stored);
}

TEST_F(SlideTest, ArchiveRoundTripKeepsEveryFieldAndTheOutTransition)
{
    auto track = QVTrack::init();
    auto clip = movie(2, 10, 60);
    clip->setTimestampOfSource(sec(1));
    clip->imageAttributes()->setRotateDegree(15);
    clip->audioAttributes()->setVolume(0.5);
    ASSERT_EQ(
        clip->addSlideMotion(QVSlideMotion::initWithTimestamp(sec(3), sec(2), QSizeF(640, 360), clip)), 0);
    ASSERT_EQ(clip->addAudioFade(QVAudioFade::initWithTimestamp(sec(4), sec(1), clip)), 0);
    track->addSlidesObject(clip);
    // The photo starts at 10 s and so overlaps the clip's span of 2 to 12 s, which gives the clip
    // an out-transition to rename.
    track->addSlidesObject(photo(10, 5));
    clip->outTransition()->setTransitionName("Reveal(Top)");

    const QByteArray data = archive(clip);
    ASSERT_FALSE(data.isEmpty());
    // There is no outTransition key: the stored out-transition is written under self.inTransition
    // and comes back through storedOutTransition.
    EXPECT_EQ(rootKeys(data),
        QStringList({ "$class", "_duration", "_identifier", "_timestamp", "_timestampOfSource",
            "self.audioAttributes", "self.audioFades", "self.imageAttributes", "self.inTransition",
            "self.motions", "self.resourceID" }));
    auto back = unarchive(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->identifier(), clip->identifier());
    EXPECT_EQ(back->resourceID(), "movie");
    EXPECT_EQ(back->timeRange(), clip->timeRange());
    EXPECT_EQ(back->timestampOfSource(), sec(1));
    // Values are compared as floats so that small precision changes in the round trip don't fail
    // the test.
    EXPECT_FLOAT_EQ(float(back->imageAttributes()->rotateDegree()), 15.0f);
    EXPECT_EQ(back->imageAttributes()->container().get(), back.get());
    EXPECT_FLOAT_EQ(float(back->audioAttributes()->volume()), 0.5f);
    ASSERT_EQ(back->countOfMotions(), 1);
    EXPECT_EQ(back->motions().first()->timestamp(), sec(3));
    EXPECT_EQ(back->motions().first()->container().get(), back.get());
    ASSERT_EQ(back->countOfAudioFades(), 1);
    EXPECT_EQ(back->audioFades().first()->timestamp(), sec(4));
    const auto transition = back->storedOutTransition();
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->transitionName(), "Reveal(Top)");
    EXPECT_EQ(transition->identifier(), clip->storedOutTransition()->identifier());
    // Only slide identifiers are restored, not links, so the transition has no slide until a slide
    // reads it again.
    EXPECT_FALSE(transition->inSlide());
}

TEST_F(SlideTest, ArchiveOfASlideWithoutMotionsHasNoMotionKeyAndGetsAListOnInsertion)
{
    auto text = QVSlide::initWithText(QVTextAttribute::init());
    text->setTimestamp(sec(1));
    const QByteArray data = archive(text);
    const QStringList keys = rootKeys(data);
    // With no motions, no transition and no resource, those keys are left out, and the text is
    // written instead.
    EXPECT_FALSE(keys.contains("self.motions"));
    EXPECT_FALSE(keys.contains("self.inTransition"));
    EXPECT_FALSE(keys.contains("self.resourceID"));
    EXPECT_TRUE(keys.contains("self.text"));
    auto back = unarchive(data);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isTextSlide());
    // A slide read back without motions has no motion list until the first insertion creates one.
    // Insertion returns 0, as every first insertion in these tests does.
    EXPECT_FALSE(back->hasMotionList());
    EXPECT_EQ(
        back->addSlideMotion(QVSlideMotion::initWithTimestamp(sec(2), sec(1), QSizeF(10, 10), back)), 0);
    EXPECT_TRUE(back->hasMotionList());
    // The text is still observed after reading.
    back->text()->setTitle("Another, longer text after reading");
    EXPECT_EQ(back->imageAttributes()->oriSize(), back->text()->size());
}

TEST_F(SlideTest, CorruptSlideArchivesFailCleanly)
{
    const QByteArray data = archive(photo(0, 3));
    // Both a truncated archive and bytes that aren't an archive give null.
    EXPECT_FALSE(unarchive(data.left(data.size() / 2)));
    EXPECT_FALSE(unarchive(QByteArray("not an archive")));
}

} // namespace

TEST_F(SlideTest, ASnapshotKeepsEveryIdentifierAndAFreshCopyNone)
{
    auto clip = movie(10, 10, 60);
    ASSERT_EQ(clip->addSlideMotion(QVSlideMotion::initWithTimestamp(sec(11), sec(1), QSizeF(640, 360), clip)), 0);
    ASSERT_EQ(clip->addAudioFade(QVAudioFade::initWithTimestamp(sec(12), sec(1), clip)), 0);
    // A snapshot keeps the identifiers of the slide, its motions and its fades, but holds its own
    // motion objects. copyWithZone gives all of them new identifiers.
    const auto snapshot = clip->snapshotCopy();
    const auto fresh = clip->copyWithZone();
    EXPECT_EQ(snapshot->identifier(), clip->identifier());
    EXPECT_EQ(snapshot->motions().first()->identifier(), clip->motions().first()->identifier());
    EXPECT_EQ(snapshot->audioFades().first()->identifier(), clip->audioFades().first()->identifier());
    EXPECT_NE(snapshot->motions().first(), clip->motions().first());
    EXPECT_NE(fresh->identifier(), clip->identifier());
    EXPECT_NE(fresh->motions().first()->identifier(), clip->motions().first()->identifier());
    EXPECT_NE(fresh->audioFades().first()->identifier(), clip->audioFades().first()->identifier());
}
