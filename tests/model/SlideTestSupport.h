/*
 * Slides, tracks and resources are timed in microseconds. Tests derive from LibraryTest, whose
 * SetUp installs a new FakeLibrary as the shared provider and whose TearDown removes it. photo,
 * movie and trackOf register a resource under an identifier before making a slide that refers to
 * it. Each library lookup and change takes one mutex, so they may run on different threads.
 */
#pragma once
// A resource library double (image and audio/video sources by identifier, added and removed at
// will), installed for each test, and helpers that lay out slides on a track in seconds.

#include "model/QVAudioFade.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVTrack.h"
#include "platform/imaging/Image.h"
#include "tests/support/LogCapture.h"

#include <QColor>
#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>

namespace {

constexpr int64_t kSecond = 1000000;

// The cast truncates toward zero: sec(1.5) is 1500000 and sec(0.0000005) is 0.
inline int64_t sec(double seconds)
{
    return int64_t(seconds * double(kSecond));
}

// FakeLibrary fills the public fields directly. imageAtSourceTimestamp ignores the timestamp and
// crops red to width by height, so a source without video gives a 0 x 0 crop.
class FakeResource : public QVSlideResource {
public:
    QString name() const override { return m_name; }
    QImage thumbnailImage() const override { return QImage(4, 4, QImage::Format_ARGB32); }
    uint64_t width() const override { return m_width; }
    uint64_t height() const override { return m_height; }
    int64_t duration() const override { return m_duration; }
    bool audioValidate() const override { return m_audio; }
    bool videoValidate() const override { return m_video; }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override
    {
        return mv::Image::withColor(QColor(Qt::red))
            ->cropped(QRectF(0, 0, double(m_width), double(m_height)));
    }

    QString m_name;
    uint64_t m_width = 0;
    uint64_t m_height = 0;
    int64_t m_duration = 0;
    bool m_audio = false;
    bool m_video = false;
};

class FakeLibrary : public QVResourceProvider {
public:
    // QHash::value returns an empty pointer for an identifier that was never added or has been
    // removed.
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString& identifier) const override
    {
        std::lock_guard lock(m_lock);
        return m_media.value(identifier);
    }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& identifier) const override
    {
        std::lock_guard lock(m_lock);
        return m_photos.value(identifier);
    }

    // The source is built before the lock is taken. insert replaces any earlier entry under the
    // same identifier.
    void addPhoto(const QString& identifier, uint64_t width = 400, uint64_t height = 300)
    {
        auto source = std::make_shared<FakeResource>();
        source->m_name = identifier + ".jpg";
        source->m_width = width;
        source->m_height = height;
        std::lock_guard lock(m_lock);
        m_photos.insert(identifier, source);
    }
    void addMedia(const QString& identifier, int64_t duration, bool audio, bool video)
    {
        auto source = std::make_shared<FakeResource>();
        source->m_name = identifier + ".mov";
        source->m_duration = duration;
        source->m_audio = audio;
        source->m_video = video;
        // Only sources with video get a picture size; audio-only ones stay 0 x 0.
        source->m_width = video ? 640 : 0;
        source->m_height = video ? 360 : 0;
        std::lock_guard lock(m_lock);
        m_media.insert(identifier, source);
    }
    // Both tables are cleared, so the identifier goes whichever kind it was registered as.
    void remove(const QString& identifier)
    {
        std::lock_guard lock(m_lock);
        m_photos.remove(identifier);
        m_media.remove(identifier);
    }

private:
    mutable std::mutex m_lock;
    QHash<QString, std::shared_ptr<FakeResource>> m_photos;
    QHash<QString, std::shared_ptr<FakeResource>> m_media;
};

// Installs a fresh library of the given kind for each test and collects log lines.
template <class Library> class LibraryFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // A fresh library each test keeps one test's resources from showing up in the next.
        library = std::make_shared<Library>();
        QVResourceProvider::setShareResourceMgr(library);
    }
    void TearDown() override { QVResourceProvider::setShareResourceMgr(nullptr); }

    std::shared_ptr<Library> library;
    mv::test::LogCapture log;
};

class LibraryTest : public LibraryFixture<FakeLibrary> {
protected:
    // A photo slide placed (without clamps, before it joins a track) at [start, start + length).
    std::shared_ptr<QVSlide> photo(
        double start, double length, const QString& resource = QStringLiteral("photo"))
    {
        // Each call re-registers the identifier with a fresh 400 x 300 source, so all slides made
        // with the default share one library entry.
        library->addPhoto(resource);
        auto slide = QVSlide::initWithResourceID(resource);
        slide->setTimestamp(sec(start));
        slide->setDuration(sec(length));
        return slide;
    }
    // A movie slide with picture and sound from a source of the given length.
    std::shared_ptr<QVSlide> movie(double start, double length, double sourceLength = 100,
        const QString& resource = QStringLiteral("movie"))
    {
        // The source has both sound and picture and is sourceLength seconds long, which may exceed
        // the slide's length.
        library->addMedia(resource, sec(sourceLength), true, true);
        auto slide = QVSlide::initWithResourceID(resource);
        slide->setTimestamp(sec(start));
        slide->setDuration(sec(length));
        return slide;
    }
    // A track holding photo slides at the given spans (seconds), added in order.
    std::shared_ptr<QVTrack> trackOf(std::initializer_list<std::pair<double, double>> spans)
    {
        auto track = QVTrack::init();
        // Spans are (start, end) in seconds: {1, 3} gives a slide at 1 s lasting 2 s.
        for (const auto& [start, end] : spans)
            track->addSlidesObject(photo(start, end - start));
        return track;
    }

    // The inverse of sec for a slide: a slide at 1500000 lasting 2000000 gives {1.5, 3.5}.
    static std::pair<double, double> span(const std::shared_ptr<QVSlide>& slide)
    {
        return { double(slide->timestamp()) / kSecond,
            double(slide->timestamp() + slide->duration()) / kSecond };
    }
};

} // namespace
