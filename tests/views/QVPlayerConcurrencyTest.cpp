// The preview composes on its frame queue while the main thread edits what does not pause it
// (track mute and order). Built with -fsanitize=thread this shows data races; a watchdog turns a
// deadlock into a failure.

#include "PlayerFixtures.h"
#include "media/QVMutableSampleBuffer.h"
#include "media/QVSampleContext.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVTrack.h"
#include "tests/TNAudioControl/PulseDaemon.h"

#include <QElapsedTimer>
#include <QHash>
#include <gtest/gtest.h>

namespace {

// An image resource that returns the same 320x240 solid-colour image, built once in the
// constructor, for every timestamp.
class Photo : public QVSlideResource {
public:
    Photo()
    {
        QImage bitmap(320, 240, QImage::Format_RGB32);
        bitmap.fill(QColor(30, 120, 200));
        m_image = mv::Image::withQImage(bitmap);
    }
    QString name() const override { return QStringLiteral("photo.png"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return 320; }
    uint64_t height() const override { return 240; }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return m_image; }

private:
    mv::ImageRef m_image;
};

// A sound-only resource: zero size, no image, duration 10 * 1000000, and audio reported as valid.
class Tone : public QVSlideResource {
public:
    QString name() const override { return QStringLiteral("tone.wav"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return 0; }
    uint64_t height() const override { return 0; }
    int64_t duration() const override { return 10 * 1000000; }
    bool audioValidate() const override { return true; }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return nullptr; }
    // The source holds 480000 sample frames, and the requested range is clipped to that end. Each
    // frame gets 4 bytes of 0x11. For range {479000, 2400}, end is 480000, so end of source is
    // flagged and 1000 frames (4000 bytes) are written at 479000. A range starting at 480000
    // writes nothing but still flags the end.
    void fillSamplesRange(QVRange range, const std::shared_ptr<QVMutableSampleBuffer>& buffer,
        QVSampleContext& context) const override
    {
        const int64_t total = 480000;
        const int64_t end = std::min(range.location + range.length, total);
        if (end >= total)
            context.setEndOfSource(true);
        if (end <= range.location)
            return;
        buffer->replaceData(QByteArray(qsizetype((end - range.location) * 4), '\x11'),
            { range.location, end - range.location });
    }
};

// Resolves "photo" as a slide source and "tone" as a video source. Any other identifier, or the
// wrong kind, gives nullptr.
class Library : public QVResourceProvider {
public:
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString& id) const override
    {
        return id == "tone" ? m_tone : nullptr;
    }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& id) const override
    {
        return id == "photo" ? m_photo : nullptr;
    }

private:
    std::shared_ptr<QVSlideResource> m_photo = std::make_shared<Photo>();
    std::shared_ptr<QVSlideResource> m_tone = std::make_shared<Tone>();
};

// Answers the player from a real project, as the application does.
class ProjectSource : public playertest::FakeDataSource {
public:
    // Must be set before the controller first asks the source for anything.
    std::shared_ptr<QVProject> project;

    int64_t playerLengthOfStream(QVPlayerController*) override { return project->length(); }
    int64_t playerDurationPerFrame(QVPlayerController*) override { return project->unitsPerFrame(); }
    int64_t playerCurrentFrameTimestamp(QVPlayerController*) override { return project->timestampOfCursor(); }
    void playerSetCurrentFrameTimestamp(QVPlayerController*, int64_t t) override
    {
        project->setTimestampOfCursor(t);
    }
    // Moves the cursor and then composites. The controller calls this while playing, with the main
    // thread editing tracks at the same time.
    mv::ImageRef playerFrameAtTimestamp(QVPlayerController*, int64_t t) override
    {
        project->setTimestampOfCursor(t);
        return project->compositeImageAtTimestamp(t);
    }
    QSizeF playerVideoSize(QVPlayerController*) override { return project->resolution(); }
    std::shared_ptr<QVSampleData> playerNextSampleDataWithRange(
        QVPlayerController*, QVRange range, const QVSampleDescription& description) override
    {
        return project->sampleDataWithDescription(description, range);
    }
};

// Puts a photo on tracks 0 to 2 and a tone on tracks 3 to 5, each from 0 for 1000000, and then
// plays. The main thread keeps editing until the first completion or until 30000 ms have passed.
TEST(PlayerConcurrency, PlaysWhileTheMainThreadMutesAndMovesTracks)
{
    auto library = std::make_shared<Library>();
    // The project resolves resource identifiers through this process-wide provider. It is cleared
    // at the end of the test.
    QVResourceProvider::setShareResourceMgr(library);
    auto project = QVProject::init();
    project->setResolution(QSizeF(640, 360));
    for (int track = 0; track < 3; ++track) {
        auto photo = QVSlide::initWithResourceID(QStringLiteral("photo"));
        photo->setTimestamp(0);
        photo->setDuration(1000000);
        project->trackAtIndex(track)->addSlidesObject(photo);
        photo->setProject(project);
        auto tone = QVSlide::initWithResourceID(QStringLiteral("tone"));
        tone->setTimestamp(0);
        tone->setDuration(1000000);
        project->trackAtIndex(track + 3)->addSlidesObject(tone);
        tone->setProject(project);
    }
    ProjectSource source;
    source.project = project;
    QVPlayerController controller;
    controller.view()->resize(400, 260);
    controller.setDataSource(&source);
    auto audio = std::make_unique<playertest::FakeAudioOutput>();
    auto* sound = audio.get();
    controller.setAudioPlayer(std::move(audio));
    controller.play();

    QElapsedTimer watchdog;
    watchdog.start();
    int edits = 0;
    // Each pass fills the fake output, which drives the audio side, then makes one mute change and
    // one track move, then pumps events for 2 ms.
    while (source.completions.load() == 0 && watchdog.elapsed() < 30000) {
        sound->fill();
        {
            // The edits are made while holding the project's composition lock.
            std::lock_guard lock(project->compositionLock());
            const auto track = project->currentTrackAtIndex(edits % project->countOfTracks());
            track->setMuteAudio(!track->muteAudio());
            // Taking the index modulo count - 1 keeps it between 0 and count - 2.
            project->moveTrackWithIndex(edits % (project->countOfTracks() - 1), false);
        }
        ++edits;
        testaudio::pumpFor(2);
    }
    // The loop may also end by timeout. Exactly one completion proves playback ended, and ended
    // once.
    EXPECT_EQ(source.completions.load(), 1) << "the preview did not complete within 30 s";
    // More than 10 edits means the edits overlapped the playback rather than coming before or
    // after it.
    EXPECT_GT(edits, 10);
    EXPECT_FALSE(controller.isPlaying());
    // Lets queued work finish before the shared provider is cleared.
    testaudio::pumpFor(50);
    QVResourceProvider::setShareResourceMgr(nullptr);
}

} // namespace
