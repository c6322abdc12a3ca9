/*
 * Sets up a composition test harness on LibraryFixture. CompositionLibrary hands out SolidPhoto
 * and RampSound resources by identifier, keeping photos and sounds in separate maps behind one
 * mutex. CompositionTest's helpers first register a new resource under a counter-numbered
 * identifier and then build a slide that refers to it. RampSound computes every sample from its
 * frame index and logs each requested range, so a test can tell from the output and from fills
 * which source frames were read. pixel renders an engine image over a canvas and reads one pixel,
 * with y measured from the bottom.
 */
#pragma once
// A library double for composition and mixing: photos of one solid colour each, and sound
// sources whose sample n (at any rate) is a known ramp, recording every fill they are asked for.

#include "SlideTestSupport.h"
#include "media/QVMutableSampleBuffer.h"
#include "media/QVSampleContext.h"
#include "media/QVSampleDescription.h"
#include "model/QVBaseFunction.h"
#include "platform/imaging/ImageContext.h"

#include <vector>

namespace {

// A photo resource whose image is one colour cropped to width × height from the origin, so its
// extent matches the size it reports.
class SolidPhoto : public QVSlideResource {
public:
    SolidPhoto(QColor color, uint64_t width, uint64_t height)
        : m_color(color)
        , m_width(width)
        , m_height(height)
    {
    }
    QString name() const override { return QStringLiteral("solid.png"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return m_width; }
    uint64_t height() const override { return m_height; }
    // The timestamp is ignored, so every time gives the same image.
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override
    {
        return mv::Image::withColor(m_color)->cropped(QRectF(0, 0, double(m_width), double(m_height)));
    }

    QColor m_color;
    uint64_t m_width;
    uint64_t m_height;
};

// Signed 16-bit or float sound: every channel of frame n holds rampValue(n).
class RampSound : public QVSlideResource {
public:
    explicit RampSound(int64_t duration)
        : m_duration(duration)
    {
    }
    // For frame ≥ 0 the value stays in 1000..20999, so no frame reads as silence; it repeats every
    // 20000 frames, e.g. frame 20005 gives 1005, just like frame 5.
    static int16_t rampValue(int64_t frame) { return int16_t(1000 + frame % 20000); }

    QString name() const override { return QStringLiteral("ramp.wav"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return 0; }
    uint64_t height() const override { return 0; }
    int64_t duration() const override { return m_duration; }
    bool audioValidate() const override { return true; }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return nullptr; }

    // Clamps the request to the source's frame count at the buffer's own rate and writes the ramp
    // for what is left; e.g. with 100 frames in total and range {90, 20}, end is 100, end of
    // source is set and 10 frames are written from location 90.
    void fillSamplesRange(QVRange range, const std::shared_ptr<QVMutableSampleBuffer>& buffer,
        QVSampleContext& context) const override
    {
        fills.push_back(range);
        const auto& d = *buffer->sampleDescription();
        const int64_t total
            = QVBaseFunction::numberOfSamplesWithDuration(m_duration, int64_t(d.samplerate()));
        const int64_t end = std::min(range.location + range.length, total);
        // End of source is flagged whenever the request reaches or passes the last frame, even
        // when nothing is written.
        if (end >= total)
            context.setEndOfSource(true);
        // A range that starts at or past the end returns here and leaves the buffer's data as it
        // was.
        if (end <= range.location)
            return;
        const int64_t frames = end - range.location;
        const int64_t channels = int64_t(d.numberOfChannel());
        // The buffer is zero-filled, so a format other than 1 or 3 yields silence; format 1 stores
        // s16 and format 3 stores float scaled by 1/32768 (1000 becomes about 0.0305).
        QByteArray bytes(qsizetype(frames * int64_t(d.bytesPerSample())), '\0');
        for (int64_t f = 0; f < frames; ++f)
            for (int64_t c = 0; c < channels; ++c) {
                const int16_t v = rampValue(range.location + f);
                if (d.format() == 1)
                    reinterpret_cast<int16_t*>(bytes.data())[f * channels + c] = v;
                else if (d.format() == 3)
                    reinterpret_cast<float*>(bytes.data())[f * channels + c] = float(v) / 32768.0f;
            }
        // Only the clamped frame count is handed over, so the buffer's range covers just the
        // frames that were produced.
        buffer->replaceData(bytes, { range.location, frames });
    }

    int64_t m_duration;
    // Mutable because the ranges are recorded from a const method; tests read it to see which
    // ranges were requested.
    mutable std::vector<QVRange> fills;
};

// videoSourceWithIdentifier looks only at sounds and slideSourceWithIdentifier only at photos; an
// unknown identifier gives an empty pointer.
class CompositionLibrary : public QVResourceProvider {
public:
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString& identifier) const override
    {
        // Every access takes the lock, so lookups and changes made from different threads do not
        // race on the maps.
        std::lock_guard lock(m_lock);
        return m_sounds.value(identifier);
    }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& identifier) const override
    {
        std::lock_guard lock(m_lock);
        return m_photos.value(identifier);
    }
    void addPhoto(const QString& identifier, QColor color, uint64_t width, uint64_t height)
    {
        std::lock_guard lock(m_lock);
        m_photos.insert(identifier, std::make_shared<SolidPhoto>(color, width, height));
    }
    // Returns the RampSound so a test can inspect its fills; adding an identifier that already
    // exists replaces the earlier sound.
    std::shared_ptr<RampSound> addSound(const QString& identifier, int64_t duration)
    {
        auto sound = std::make_shared<RampSound>(duration);
        std::lock_guard lock(m_lock);
        m_sounds.insert(identifier, sound);
        return sound;
    }
    // Removes the identifier from both maps, so later lookups of it give null.
    void remove(const QString& identifier)
    {
        std::lock_guard lock(m_lock);
        m_photos.remove(identifier);
        m_sounds.remove(identifier);
    }

private:
    mutable std::mutex m_lock;
    QHash<QString, std::shared_ptr<SolidPhoto>> m_photos;
    QHash<QString, std::shared_ptr<RampSound>> m_sounds;
};

class CompositionTest : public LibraryFixture<CompositionLibrary> {
protected:
    // A photo slide of one colour at [start, start + length) seconds, framed at `frame`.
    std::shared_ptr<QVSlide> solid(QColor color, double start, double length, const QRectF& frame)
    {
        // One counter serves photos and sounds alike, so every identifier in a test is unique.
        const QString id = QStringLiteral("photo-%1").arg(++m_count);
        // The photo is always 40×30; the slide's frame sets where it is placed and how big it
        // appears.
        library->addPhoto(id, color, 40, 30);
        auto slide = QVSlide::initWithResourceID(id);
        slide->setTimestamp(sec(start));
        slide->setDuration(sec(length));
        slide->imageAttributes()->setFrame(frame);
        return slide;
    }
    // A sound-only slide at [start, start + length) seconds playing the source from `inPoint`.
    std::shared_ptr<QVSlide> sound(double start, double length, double inPoint = 0, double sourceLength = 600,
        std::shared_ptr<RampSound>* source = nullptr)
    {
        // sourceLength defaults to 600 s so the source outlasts the slide; pass source to receive
        // the RampSound and check which ranges were read.
        const QString id = QStringLiteral("sound-%1").arg(++m_count);
        auto made = library->addSound(id, sec(sourceLength));
        if (source)
            *source = made;
        auto slide = QVSlide::initWithResourceID(id);
        slide->setTimestamp(sec(start));
        slide->setDuration(sec(length));
        slide->setTimestampOfSource(sec(inPoint));
        return slide;
    }

    // The pixel at (x, y), y up, of the image rendered over the canvas.
    static QColor pixel(const mv::ImageRef& image, double x, double y, QSizeF canvas = { 160, 90 })
    {
        mv::ImageContext context(1);
        const QImage bitmap = context.render(image, QRectF(QPointF(0, 0), canvas));
        // A failed render gives an invalid colour.
        if (bitmap.isNull())
            return {};
        // Bitmap rows run top-down, so y is flipped; with the default 90-high canvas, y = 0 reads
        // row 89.
        return bitmap.pixelColor(int(x), int(canvas.height() - 1 - y));
    }

    int m_count = 0;
};

} // namespace
