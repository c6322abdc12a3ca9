/*
 * Builds the benchmark project. slideshow() registers one FilePhoto per photo and one WavSound in
 * the caller's BenchLibrary under string identifiers. It lays the slides out with place() and
 * gives each photo its start and end frames from coverRect(). FilePhoto decodes its image once in
 * the constructor, and WavSound keeps its PCM bytes. Both serve every later request from memory.
 */
#pragma once
// The 60 s 1080p benchmark slideshow of the shared fixtures (12 photos with pan and zoom as
// motions, 1 s "Fade" transitions, the music) built as a project, for the export and playback
// benchmarks. Photos and music are read into memory first.

#include "media/QVMutableSampleBuffer.h"
#include "media/QVSampleContext.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVSlideTransition.h"
#include "model/QVTrack.h"

#include <QFile>
#include <QHash>
#include <QImageReader>

namespace benchslideshow {

// These are frame counts. A photo lasts 178 frames and starts 148 after the previous one, so
// neighbours overlap by 30 frames (one second). The last lasts 172, so it ends at 11 × 148 + 172 =
// 1800 frames, which is 60 s.
inline constexpr int kFps = 30, kPhotos = 12, kLen = 178, kStep = 148, kLast = 172;
// Anchors used by coverRect's zoom. For x, 0 keeps the left edge at 0 and 1 keeps the right edge
// at 1920. At 0.5 the zoomed photo is centred both ways.
inline const double kAX[kPhotos] = { 0.5, 0, 1, 0.3, 0.7, 0, 1, 0.5, 0.2, 0.8, 0, 1 };
inline const double kAY[kPhotos] = { 0.5, 0, 1, 0.7, 0.3, 1, 0, 0, 0.8, 0.2, 0.5, 0.5 };

// Converts frames to millionths of a second, truncating: frames(30) = 1000000 and frames(1) =
// 33333.
inline int64_t frames(int64_t n)
{
    return n * 1000000 / kFps;
}

class FilePhoto : public QVSlideResource {
public:
    explicit FilePhoto(const QString& path)
    {
        // Auto-transform applies the file's orientation, so width and height give the upright size
        // the motion uses.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage bitmap = reader.read();
        m_size = bitmap.size();
        m_image = mv::Image::withQImage(bitmap);
    }
    QString name() const override { return QStringLiteral("photo.jpg"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return uint64_t(m_size.width()); }
    uint64_t height() const override { return uint64_t(m_size.height()); }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return m_image; }

private:
    QSize m_size;
    mv::ImageRef m_image;
};

// The music WAV (48 kHz stereo 16-bit) held in memory.
class WavSound : public QVSlideResource {
public:
    explicit WavSound(const QString& path)
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray all = file.readAll();
            // The PCM is everything after the first "data" tag and its four-byte length. Frames
            // are bytes / 4, so 1920000 bytes give 480000 frames, or 10 s at 48 kHz.
            const qsizetype data = all.indexOf("data");
            if (data >= 0)
                m_pcm = all.mid(data + 8);
        }
    }
    QString name() const override { return QStringLiteral("music.wav"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return 0; }
    uint64_t height() const override { return 0; }
    int64_t duration() const override { return int64_t(m_pcm.size() / 4) * 1000000 / 48000; }
    bool audioValidate() const override { return true; }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return nullptr; }
    void fillSamplesRange(QVRange range, const std::shared_ptr<QVMutableSampleBuffer>& buffer,
        QVSampleContext& context) const override
    {
        // Ranges count four-byte stereo frames. The end is clamped to the data, end-of-source is
        // flagged once a range reaches it, and a range wholly past the end fills nothing.
        const int64_t total = m_pcm.size() / 4;
        const int64_t end = std::min(range.location + range.length, total);
        if (end >= total)
            context.setEndOfSource(true);
        if (end <= range.location)
            return;
        buffer->replaceData(m_pcm.mid(qsizetype(range.location * 4), qsizetype((end - range.location) * 4)),
            { range.location, end - range.location });
    }

private:
    QByteArray m_pcm;
};

class BenchLibrary : public QVResourceProvider {
public:
    // Sounds are served through the video lookup and photos through the slide lookup. An unknown
    // identifier gives null.
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString& id) const override
    {
        return sounds.value(id);
    }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& id) const override
    {
        return photos.value(id);
    }
    QHash<QString, std::shared_ptr<QVSlideResource>> photos, sounds;
};

inline void place(const std::shared_ptr<QVProject>& project, qsizetype track,
    const std::shared_ptr<QVSlide>& slide, int64_t start, int64_t length)
{
    slide->setTimestamp(start);
    slide->setDuration(length);
    project->trackAtIndex(track)->addSlidesObject(slide);
    slide->setProject(project);
}

// The photo fitted to 1920 × 1440 and centred (a 16:9 cover), then zoomed to 1.15 towards the
// anchor; rectangles y-up in project pixels.
inline QRectF coverRect(double zoom, double ax, double ay)
{
    // At zoom 1 with anchor (0.5, 0.5) this gives QRectF(0, -180, 1920, 1440), the photo trimmed
    // evenly at top and bottom. At 1.15 it gives 2208 × 1656 at (-144, -288).
    const double w = 1920 * zoom, h = 1440 * zoom;
    const double x = -(w - 1920) * ax;
    const double yDown = -(1080 * zoom - 1080) * ay - 180 * zoom;
    // Flips top-down y to y-up: the bottom edge, yDown + h from the top, becomes 1080 minus that.
    return QRectF(x, 1080 - (yDown + h), w, h);
}

inline std::shared_ptr<QVProject> slideshow(const QString& dir, BenchLibrary& library)
{
    auto project = QVProject::init();
    project->setResolution(QSizeF(1920, 1080));
    project->setFrameRate(kFps);
    for (int i = 0; i < kPhotos; ++i) {
        const QString id = QStringLiteral("photo-%1").arg(i);
        // Photo i reads photoNN.jpg with a two-digit number from 01, so i = 0 reads photo01.jpg.
        library.photos.insert(id,
            std::make_shared<FilePhoto>(
                QStringLiteral("%1/photo%2.jpg").arg(dir).arg(i + 1, 2, 10, QChar('0'))));
        auto slide = QVSlide::initWithResourceID(id);
        const int len = i == kPhotos - 1 ? kLast : kLen;
        place(project, 0, slide, frames(i * kStep), frames(len));
        slide->imageAttributes()->setFrame(coverRect(1.0, kAX[i], kAY[i]));
        // One motion spans the whole slide, is sized from the decoded photo and carries the zoomed
        // frame.
        auto motion = QVSlideMotion::initWithTimestamp(slide->timestamp(), slide->duration(),
            QSizeF(library.photos[id]->width(), library.photos[id]->height()), slide);
        motion->setFrame(coverRect(1.15, kAX[i], kAY[i]));
        slide->addSlideMotion(motion);
    }
    for (const auto& track : project->tracks())
        for (const auto& transition : track->slideTransitions())
            transition->setTransitionName(QStringLiteral("Fade"));
    library.sounds.insert(
        QStringLiteral("music"), std::make_shared<WavSound>(dir + QStringLiteral("/music.wav")));
    // The music runs on track 1 from 0 for 1800 frames, the full 60 s.
    place(project, 1, QVSlide::initWithResourceID(QStringLiteral("music")), 0, frames(1800));
    return project;
}

} // namespace benchslideshow
