#pragma once
// A span of a slide's time over which the sound level moves in a straight line from the level in
// force before it to this fade's own level. The start is stored relative to the owning slide, so
// a fade moves with its slide. Archived under the class name "QVAudioFade" (the attribute's keys,
// then "_timestamp", "_duration", "_identifier"); the owning slide is not archived.

#include "media/QVSampleData.h"
#include "model/QVAudioAttribute.h"
#include "model/QVRange.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

class QVAudioFade;
class QVSampleDescription;

// What a fade needs of the slide that owns it. The slide implements it; fades keep only a weak
// link to it.
class QVAudioFadeContainer {
public:
    virtual ~QVAudioFadeContainer() = default;
    // Start and length on the timeline, microseconds.
    virtual int64_t timestamp() const = 0;
    virtual int64_t duration() const = 0;
    // Neighbours of a fade in the slide's fade list; null for the first (last) fade and for a fade
    // that is not in the list.
    virtual std::shared_ptr<QVAudioFade> audioFadeBeforeAudioFade(const QVAudioFade* fade) const = 0;
    virtual std::shared_ptr<QVAudioFade> audioFadeAfterAudioFade(const QVAudioFade* fade) const = 0;
};

class QVAudioFade : public QVAudioAttribute {
public:
    // Absolute start and duration in microseconds; the start is stored relative to the container
    // (as given without one), the duration as given. Volume 1.0, not muted, a new identifier.
    static std::shared_ptr<QVAudioFade> initWithTimestamp(
        int64_t timestamp, int64_t duration, const std::shared_ptr<QVAudioFadeContainer>& container);
    // Start 0, defaultFadeDuration, no container.
    static std::shared_ptr<QVAudioFade> init();

    // Absolute start: the container's start plus the stored relative start.
    int64_t timestamp() const;
    // Held between the previous fade's end (the slide's start for the first fade) and the next
    // fade's start less the duration (the slide's end for the last); the upper limit wins.
    void setTimestamp(int64_t timestamp);
    // The start as given, unclamped: a saved state put back, which may reach past the bounds.
    void restoreTimestamp(int64_t timestamp);
    int64_t duration() const { return m_duration; }
    // The end is held at the next fade's start (the slide's end for the last fade); never below
    // minDurationSupported.
    void setDuration(int64_t duration);
    // Changes the duration keeping the end where the limits allow; the start stays after the
    // previous fade's end (the slide's start for the first fade).
    void fixedEndTimestampToSetDuration(int64_t duration);

    QString identifier() const { return m_identifier; }
    // The owning slide; null when it has none or it is gone. Read and written whole.
    std::shared_ptr<QVAudioFadeContainer> container() const;
    void setContainer(const std::shared_ptr<QVAudioFadeContainer>& container);

    // The fade's frames at the description's rate: first frame and count.
    QVRange filterSampleRangeWithDescription(const QVSampleDescription& description) const;

    // The frames of data inside range multiplied by volume, as a new block; the data itself when
    // the volume is 1 (within 1e-6), nothing overlaps or the format is unknown. Integer samples
    // are clamped to their format's range; unsigned 8-bit is centred on 127.
    static QVSampleDataPtr adjustSampleData(
        const QVSampleDataPtr& data, QVRange range, double volume, const QVSampleDescription& description);
    // The frames of data inside both range and this fade ramped from the level of stateBefore
    // (1.0 for none, 0 when muted) towards this fade's level, as a new block; the data itself when
    // nothing overlaps or the format is unknown.
    QVSampleDataPtr filterSampleData(const QVSampleDataPtr& data, QVRange range,
        const QVSampleDescription& description, const QVAudioAttribute* stateBefore) const;

    // Adds "timestamp" and "duration" (qint64, microseconds, set through the clamping setters) and
    // the read-only "identifier" to the attribute's keys. A nil value is ignored.
    QVariant valueForKey(const QString& key) const override;
    bool setValueForKey(const QString& key, const QVariant& value) override;

    // A fade with a new identifier, the same container, times, volume and mute flag.
    std::shared_ptr<QVAudioAttribute> copyWithZone() const override;
    std::shared_ptr<QVAudioFade> copyFade() const;
    // The same, keeping this fade's identifier: a record of its state for undo.
    std::shared_ptr<QVAudioFade> snapshotFade() const;

    QString archiveClassName() const override;
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Null when a value has the wrong type. A missing identifier is replaced by a fresh one.
    static std::shared_ptr<QVAudioFade> initWithCoder(mv::KeyedUnarchiver& coder);
    // Puts "QVAudioFade" (and "QVAudioAttribute") on the archive allow-list.
    static bool registerArchiveClass();

private:
    QVAudioFade() = default;
    // The container's start, or 0 without one.
    int64_t containerStart() const;

    int64_t m_timestamp = 0; // relative to the container's start
    int64_t m_duration = 0;
    QString m_identifier;
    mutable std::mutex m_containerLock;
    std::weak_ptr<QVAudioFadeContainer> m_container;
};
