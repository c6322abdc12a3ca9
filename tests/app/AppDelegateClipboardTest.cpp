/*
 * Tests the delegate's copy, cut and paste through the system clipboard, using slides, motions and
 * fades built by fixture helpers at given seconds. Copy puts exactly one kind on the clipboard:
 * motions first, then fades, then slides. Cut removes only what was copied. Paste decides by
 * clipboard content and selection: a picture comes before copied slides, motions need a selected
 * picture slide and fades a selected sound. Slides are laid end to end from the cursor and moved
 * to a new top track when they would overlap. Malformed or wrong-typed archives change nothing and
 * add no undo step. Pictures and HTML from other programs are read without fetching linked files.
 */
#include "tests/app/MenuTestSupport.h"

#include <QTemporaryFile>
#include <cmath>

using namespace app_test;

namespace {
// An empty subclass that gives these tests their own suite name over MenuFixture.
class ClipboardTest : public MenuFixture { };
} // namespace

namespace {

double startOf(const std::shared_ptr<QVSlide>& slide)
{
    // Converts the slide's start to seconds, so tests can compare it with plain numbers.
    return double(slide->timestamp()) / kSecond;
}

// The slides of the track at the index, by start.
QVSlideList slidesOn(const std::shared_ptr<QVProject>& project, int track)
{
    // Returns an empty list when the track does not exist, so tests can count track 1 before any
    // paste creates it.
    return project->currentTrackAtIndex(track) ? project->currentTrackAtIndex(track)->slides()
                                               : QVSlideList();
}

} // namespace

// --- Copy and cut ------------------------------------------------------------------------------------

TEST_F(ClipboardTest, CopyTakesMotionsBeforeFadesBeforeSlidesAndLeavesTheClipboardAloneWithNothingSelected)
{
    auto slide = movie(0, 0, 30);
    auto motion = QVSlideMotion::initWithTimestamp(sec(2), sec(2), QSizeF(640, 360), slide);
    ASSERT_EQ(slide->addSlideMotion(motion), 0);
    auto fade = QVAudioFade::initWithTimestamp(sec(5), sec(2), slide);
    ASSERT_EQ(slide->addAudioFade(fade), 0);

    QApplication::clipboard()->setText(QStringLiteral("kept"));
    // With nothing selected, copy returns false and the clipboard keeps its text.
    EXPECT_FALSE(delegate->copy());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));

    select({ slide });
    delegate->selectedMotionsIdentifiers = { slide, { motion->identifier() } };
    delegate->selectedFadesIdentifiers = { slide, { fade->identifier() } };
    ASSERT_TRUE(delegate->copy());
    EXPECT_TRUE(QVPasteboard::hasType(kQVMotionPasteboardType));
    EXPECT_FALSE(QVPasteboard::hasType(kQVFadePasteboardType));
    EXPECT_FALSE(QVPasteboard::hasType(kQVSlidePasteboardType));
    // Only the motion type is on the clipboard, and the earlier text is gone.
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasText()); // the copy replaced everything

    delegate->selectedMotionsIdentifiers.clear();
    ASSERT_TRUE(delegate->copy());
    // With motions deselected, fades win, and the clipboard holds that one format alone.
    EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList { kQVFadePasteboardType });

    delegate->selectedFadesIdentifiers.clear();
    ASSERT_TRUE(delegate->copy());
    EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList { kQVSlidePasteboardType });
}

TEST_F(ClipboardTest, CutRemovesOnlyWhatTheClipboardReceived)
{
    auto slide = text(0, 0, 5);
    int removed = 0;
    // The seam counts removal requests instead of performing them, so the test sees whether cut
    // tried to remove anything.
    delegate->seams.removeSlides = [&] { ++removed; };
    QApplication::clipboard()->setText(QStringLiteral("kept"));

    // The selection names a slide that is gone: nothing to copy, so nothing may be removed.
    delegate->selectedSlideIdentifiers = { QStringLiteral("gone") };
    delegate->cut();
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));

    select({ slide });
    delegate->cut();
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(QVPasteboard::hasType(kQVSlidePasteboardType));
}

// --- Paste of copied slides ------------------------------------------------------------------------

TEST_F(ClipboardTest, CopiedSlidesLieEndToEndFromTheCursorAndGoToANewTopTrackOnceOneDoesNotFit)
{
    auto a = text(0, 0, 5);
    auto b = text(0, 5, 7);
    auto c = text(0, 12, 3);
    // Copy orders the slides as they lie in the project, whatever order they were selected in.
    select({ c, a, b }); // copied in project order whatever the selection order
    ASSERT_TRUE(delegate->copy());

    project()->setTimestampOfCursor(sec(30));
    // Clearing the flag first shows that the paste itself marks the project as needing a save.
    project()->setNeedSaved(false);
    const auto before = undoCount();
    delegate->paste();
    // The three copies come after the three originals on track 0, which is ordered by start.
    auto pasted = slidesOn(project(), 0).mid(3);
    ASSERT_EQ(pasted.size(), 3);
    EXPECT_EQ(startOf(pasted[0]), 30);
    EXPECT_EQ(startOf(pasted[1]), 35);
    // The 5 s and 7 s lengths put the copies at 30, 30 + 5 = 35 and 35 + 7 = 42.
    EXPECT_EQ(startOf(pasted[2]), 42);
    for (const auto& slide : pasted)
        EXPECT_EQ(slide->project(), project()); // linked to the project like every other slide
    EXPECT_EQ(delegate->selectedSlideIdentifiers, idsOf(pasted));
    EXPECT_TRUE(project()->needSaved());
    EXPECT_EQ(undoCount(), before + 1);
    EXPECT_EQ(lastCommand()->commandType(), QVCommandTypeAddSlides);

    // At 15 s the first copy fits, the 7 s one would cover the slide at 22 s: it and the rest go
    // to a new top track.
    text(0, 22, 4);
    project()->setTimestampOfCursor(sec(15));
    delegate->paste();
    ASSERT_EQ(project()->countOfTracks(), 2);
    const auto top = slidesOn(project(), 0);
    ASSERT_EQ(top.size(), 2);
    // The new top track takes index 0 and holds the second and third copies, at 20 and 20 + 7 =
    // 27. The first copy stays at 15 on the old track, now at index 1.
    EXPECT_EQ(startOf(top[0]), 20);
    EXPECT_EQ(startOf(top[1]), 27);
    const auto first = project()->slideWithIdentifier(delegate->selectedSlideIdentifiers.value(0));
    ASSERT_TRUE(first);
    EXPECT_EQ(startOf(first), 15);
    EXPECT_EQ(project()->indexOfTrackWithSlideIdentifier(first->identifier()), 1);
    // In the command's track context, the first entry is the existing track and the second is the
    // new one.
    const auto& tracks = lastCommand()->context()->contextOfTracks();
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_FALSE(tracks[0]->isNew);
    EXPECT_TRUE(tracks[1]->isNew);
}

TEST_F(ClipboardTest, PastedSlidesWhoseMediaLeftTheLibraryAreLeftOutWithAMessage)
{
    auto kept = text(0, 0, 5);
    auto gone = photo(0, 5, 5, QStringLiteral("gone-photo"));
    select({ kept, gone });
    ASSERT_TRUE(delegate->copy());
    library->remove(QStringLiteral("gone-photo"));

    project()->setTimestampOfCursor(sec(20));
    delegate->paste();
    const auto slides = slidesOn(project(), 0);
    ASSERT_EQ(slides.size(), 3);
    // Only the text slide is pasted, at the cursor. The photo whose media was removed is left out
    // with an alert instead of an error.
    EXPECT_TRUE(slides[2]->isTextSlide());
    EXPECT_EQ(startOf(slides[2]), 20);
    EXPECT_TRUE(alerts.saw(QStringLiteral("could not be pasted")));

    // Nothing left to paste: no step.
    delegate->selectedSlideIdentifiers = { gone->identifier() };
    // The photo is put back just long enough for the copy to succeed, then removed again before
    // pasting.
    library->addPhoto(QStringLiteral("gone-photo"));
    ASSERT_TRUE(delegate->copy());
    library->remove(QStringLiteral("gone-photo"));
    const auto before = undoCount();
    delegate->paste();
    EXPECT_EQ(undoCount(), before);
}

TEST_F(ClipboardTest, UnacceptableClipboardArchivesPasteNothing)
{
    auto slide = movie(0, 0, 30);
    auto motion = QVSlideMotion::initWithTimestamp(sec(2), sec(2), QSizeF(640, 360), slide);
    const QByteArray motions = archiveOf(listOf<QVSlideMotion>({ motion }));
    const QByteArray slides = archiveOf(listOf<QVSlide>({ text(1, 0, 5) }));
    auto negative = QVSlideMotion::initWithTimestamp(0, -sec(2), QSizeF(640, 360), nullptr);
    auto notFinite = QVSlideMotion::initWithTimestamp(0, sec(2), QSizeF(640, 360), nullptr);
    // NaN in the frame's width makes the motion's size non-finite.
    notFinite->setFrame(QRectF(0, 0, std::nan(""), 10));
    auto endless = QVAudioFade::initWithTimestamp(0, std::numeric_limits<int64_t>::max(), nullptr);

    struct Case {
        const char* name;
        QString type;
        QByteArray data;
    };
    // Each case is malformed or wrong-typed clipboard data: cut short, not an archive, the wrong
    // kind under a type, a single object instead of a list, or values out of range.
    const Case cases[] = {
        { "truncated slides", kQVSlidePasteboardType, slides.left(slides.size() / 2) },
        { "truncated motions", kQVMotionPasteboardType, motions.left(motions.size() - 7) },
        { "bytes that are no archive", kQVSlidePasteboardType,
            QByteArray("bplist00\xff\xff\xff garbage", 20) },
        { "motions under the slide type", kQVSlidePasteboardType, motions },
        { "slides under the motion type", kQVMotionPasteboardType, slides },
        { "a single motion, not a list", kQVMotionPasteboardType,
            mv::KeyedArchiver::archivedData(mv::CodingPtr(motion)) },
        { "a motion of negative length", kQVMotionPasteboardType,
            archiveOf(listOf<QVSlideMotion>({ negative })) },
        { "a motion of no finite size", kQVMotionPasteboardType,
            archiveOf(listOf<QVSlideMotion>({ notFinite })) },
        { "a fade without end", kQVFadePasteboardType, archiveOf(listOf<QVAudioFade>({ endless })) },
    };
    select({ slide });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putOnClipboard(c.type, c.data);
        const auto before = undoCount();
        const auto motionsBefore = slide->countOfMotions();
        const auto fadesBefore = slide->countOfAudioFades();
        // Tracks 0 and 1 are counted together, so a slide pasted onto a new track would still
        // show.
        const auto slidesBefore = slidesOn(project(), 0).size() + slidesOn(project(), 1).size();
        delegate->paste();
        EXPECT_EQ(undoCount(), before);
        EXPECT_EQ(slide->countOfMotions(), motionsBefore);
        EXPECT_EQ(slide->countOfAudioFades(), fadesBefore);
        EXPECT_EQ(slidesOn(project(), 0).size() + slidesOn(project(), 1).size(), slidesBefore);
        // A refused paste must also keep the selection.
        EXPECT_EQ(delegate->selectedSlideIdentifiers, QStringList { slide->identifier() });
    }
}

// --- Paste priority -----------------------------------------------------------------------------------

TEST_F(ClipboardTest, PastePriorityTable)
{
    auto source = movie(0, 0, 30);
    auto sound = movie(1, 0, 30, true, false);
    auto motion = QVSlideMotion::initWithTimestamp(sec(1), sec(2), QSizeF(640, 360), source);
    auto fade = QVAudioFade::initWithTimestamp(sec(1), sec(2), source);
    const QByteArray motionData = archiveOf(listOf<QVSlideMotion>({ motion }));
    const QByteArray fadeData = archiveOf(listOf<QVAudioFade>({ fade }));
    const QByteArray slideData
        = archiveOf(listOf<QVSlide>({ QVSlide::initWithText(QVTextAttribute::init()) }));

    enum Expect { Nothing, ImageSlide, Motion, Fade, CopiedSlide };
    struct Case {
        const char* name;
        bool image;
        QString type;
        QByteArray data;
        QVSlideList selection;
        Expect expect;
    };
    // Each case gives a clipboard, a selection and the one outcome expected: no change, a picture
    // slide, a motion, a fade or a copied slide.
    const Case cases[] = {
        { "a picture beats copied slides", true, kQVSlidePasteboardType, slideData, {}, ImageSlide },
        { "motions onto the selected picture", false, kQVMotionPasteboardType, motionData, { sound, source },
            Motion },
        { "motions with only sound selected: nothing", false, kQVMotionPasteboardType, motionData, { sound },
            Nothing },
        { "motions with nothing selected: nothing", false, kQVMotionPasteboardType, motionData, {}, Nothing },
        { "fades onto the selected sound", false, kQVFadePasteboardType, fadeData, { sound }, Fade },
        { "fades with nothing selected: nothing", false, kQVFadePasteboardType, fadeData, {}, Nothing },
        { "copied slides at the cursor", false, kQVSlidePasteboardType, slideData, { source }, CopiedSlide },
    };
    // The first case's picture needs the real library, which is also restored inside the loop
    // after each switch to the fake one.
    QVResourceProvider::setShareResourceMgr(previousLibrary); // pasted pictures join the real library
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFakeLibrary();
        project()->setTimestampOfCursor(sec(20));
        auto* mime = new QMimeData;
        if (c.image) {
            QImage picture(32, 24, QImage::Format_ARGB32);
            picture.fill(Qt::green);
            mime->setImageData(picture);
            QVResourceProvider::setShareResourceMgr(previousLibrary);
        }
        putOnClipboard(c.type, c.data, mime);
        select(c.selection);
        const int motions = int(source->countOfMotions());
        const int fades = int(sound->countOfAudioFades());
        const auto before = undoCount();
        delegate->paste();
        if (c.expect == ImageSlide) {
            // A pasted picture is added asynchronously, so events are pumped until its undo step
            // appears.
            ASSERT_TRUE(test_support::pumpUntil([&] { return undoCount() > before; }));
        }
        EXPECT_EQ(undoCount(), before + (c.expect == Nothing ? 0 : 1));
        EXPECT_EQ(source->countOfMotions(), motions + (c.expect == Motion ? 1 : 0));
        EXPECT_EQ(sound->countOfAudioFades(), fades + (c.expect == Fade ? 1 : 0));
        if (c.expect == ImageSlide || c.expect == CopiedSlide) {
            ASSERT_EQ(delegate->selectedSlideIdentifiers.size(), 1);
            auto pasted = project()->slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
            ASSERT_TRUE(pasted);
            EXPECT_EQ(pasted->isTextSlide(), c.expect == CopiedSlide);
            EXPECT_EQ(pasted->timestamp(), sec(20));
            EXPECT_EQ(pasted->project(), project());
            // Removes the pasted slide so the next case finds 20 s free again.
            project()->trackWithSlide(pasted.get())->removeSlide(pasted);
        }
    }
}

TEST_F(ClipboardTest, PastedMotionsEndAtTheCursorOneAfterAnother)
{
    auto slide = movie(0, 0, 30);
    auto first = QVSlideMotion::initWithTimestamp(0, sec(2), QSizeF(640, 360), nullptr);
    auto second = QVSlideMotion::initWithTimestamp(sec(3), sec(2), QSizeF(640, 360), nullptr);
    // The copied motions are 2 s long, at 0 and 3 s, with a 1 s gap between them.
    putOnClipboard(kQVMotionPasteboardType, archiveOf(listOf<QVSlideMotion>({ first, second })));
    select({ slide });
    project()->setTimestampOfCursor(sec(10));
    project()->setNeedSaved(false);
    delegate->paste();
    const auto motions = slide->motions();
    ASSERT_EQ(motions.size(), 2);
    EXPECT_EQ(motions[0]->timestamp(), sec(8));
    // The first copy ends at the cursor, 8 to 10 s, and the second follows straight after at 10 s;
    // the 1 s gap is not kept.
    EXPECT_EQ(motions[1]->timestamp(), sec(10));
    EXPECT_EQ(motions[1]->duration(), sec(2));
    EXPECT_EQ(delegate->selectedMotionsIdentifiers.identifiers, idsOf(motions));
    EXPECT_EQ(lastCommand()->commandType(), QVCommandTypeMotionAdd);
    EXPECT_TRUE(project()->needSaved());

    // The same again overlaps both: refused, no step, the selection stays.
    const auto before = undoCount();
    const auto selection = delegate->selectedMotionsIdentifiers;
    delegate->paste();
    EXPECT_EQ(slide->countOfMotions(), 2);
    EXPECT_EQ(undoCount(), before);
    EXPECT_EQ(delegate->selectedMotionsIdentifiers, selection);
}

// --- Pictures and texts from other programs ----------------------------------------------------------

TEST_F(ClipboardTest, PastedPicturesFollowEachOtherFromTheCursorAsOneStep)
{
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    project()->setTimestampOfCursor(sec(10));
    const auto before = undoCount();
    ASSERT_TRUE(delegate->addSlidesAtTimestamp(
        sec(10), { QVPasteObject::withImage(picture), QVPasteObject::withImage(picture) }));
    ASSERT_TRUE(test_support::pumpUntil([&] { return undoCount() > before; }));
    const auto slides = slidesOn(project(), 0);
    ASSERT_EQ(slides.size(), 2);
    EXPECT_EQ(startOf(slides[0]), 10);
    // The second picture starts 7 s after the first, and both are added in a single undo step.
    EXPECT_EQ(startOf(slides[1]), 17);
    EXPECT_EQ(delegate->selectedSlideIdentifiers, idsOf(slides));
    EXPECT_EQ(undoCount(), before + 1);
    // An empty list of objects is refused.
    EXPECT_FALSE(delegate->addSlidesAtTimestamp(0, {}));
}

TEST_F(ClipboardTest, PastedMarkupKeepsItsStylesAndFetchesNothing)
{
    QTemporaryFile sheet(QDir::temp().filePath(QStringLiteral("XXXXXX.css")));
    ASSERT_TRUE(sheet.open());
    sheet.write("span { color: #00ff00; font-size: 40pt; }");
    sheet.close();
    // The sheet is both a linked stylesheet and an image source, so reading either one would show
    // up in the result.
    const QString html = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body>"
                                        "<b>Bold</b> <span style=\"color:#ff0000\">red</span>"
                                        "<img src=\"%2\"></body></html>")
                             .arg(QUrl::fromLocalFile(sheet.fileName()).toString(),
                                 QUrl::fromLocalFile(sheet.fileName()).toString());
    const mv::TextAttributes defaults = QVTextAttribute::defaultAttributes();
    const mv::StyledText text = QVPasteboard::styledTextFromHtml(html, defaults);
    EXPECT_EQ(text.string(), QStringLiteral("Bold red"));
    EXPECT_TRUE(text.attributesAt(0).font.bold());
    // Position 5 is the first letter of "red", which takes its colour from the inline style.
    EXPECT_EQ(text.attributesAt(5).color, QColor(Qt::red));
    EXPECT_NE(text.attributesAt(5).color, QColor(0, 255, 0)); // the linked sheet was never read
    // The font size stays at the default, because the 40pt from the linked sheet was never
    // applied.
    EXPECT_EQ(text.attributesAt(5).font.pointSizeF(), defaults.font.pointSizeF());

    // Plain text becomes a text slide in the default style; a picture comes before text.
    QMimeData plain;
    plain.setText(QStringLiteral("hello"));
    auto objects = QVPasteboard::readImagesAndStyledTexts(&plain, defaults);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0].text->string(), QStringLiteral("hello"));
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    // With both a picture and text on the clipboard, only the picture comes back as a single
    // object.
    plain.setImageData(picture);
    objects = QVPasteboard::readImagesAndStyledTexts(&plain, defaults);
    ASSERT_EQ(objects.size(), 1);
    EXPECT_FALSE(objects[0].image.isNull());
}
