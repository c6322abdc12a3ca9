#pragma once
// A timed change of a slide's picture: from its start to its end the picture moves from the
// values in force before it to the image values this motion holds, along a pacing curve. The
// start is stored relative to the owning slide, so a motion moves with its slide.

#include "model/QVImageAttribute.h"
#include "model/QVTimeFunction.h"

#include <QString>
#include <cstdint>
#include <memory>

class QVSlideMotion : public QVImageAttribute {
public:
    // Names of the pacing curves; nil (a null string) for a value outside the table.
    static QString nameFromTimeFunction(QVTimeFunction function);
    // QVTimeFunctionEaseIn for a name outside the table.
    static QVTimeFunction nameToTimeFunction(const QString& name);

    // Absolute start and duration in microseconds; null for the zero size. The duration is
    // stored as given; pacing linear; a new identifier.
    static std::shared_ptr<QVSlideMotion> initWithTimestamp(int64_t timestamp, int64_t duration,
        QSizeF oriSize, const std::shared_ptr<QVImageAttributeContainer>& container);
    // Start 0, defaultMotionDuration.
    static std::shared_ptr<QVSlideMotion> initWithSize(
        QSizeF size, const std::shared_ptr<QVImageAttributeContainer>& container);

    // Absolute start: the slide's start plus the stored relative start.
    int64_t timestamp() const;
    // Clamped against the previous motion's end and the next motion's start (or the slide's end).
    void setTimestamp(int64_t timestamp);
    // The start as given, unclamped: a saved state put back, which may reach past the bounds.
    void restoreTimestamp(int64_t timestamp);
    int64_t duration() const { return m_duration; }
    // Clamped to the next motion's start (or the slide's end), but never below minDurationSupported.
    void setDuration(int64_t duration);
    // Changes the duration keeping the end in place; the start stays after the previous motion's
    // end (the slide's start for the first motion).
    void fixedEndTimestampToSetDuration(int64_t duration);

    QVTimeFunction timeFunction() const { return m_timeFunction; }
    void setTimeFunction(QVTimeFunction function);
    QString identifier() const;

    // Paced progress at absolute time t: 0 before the start, 1 after the end.
    double percentWithTimestamp(int64_t timestamp) const;

    // Image values as the base class; then, when the other is a motion, its pacing, start and
    // duration through the clamping setters.
    void copyAttributeFromOther(const QVImageAttribute* other) override;
    // A QVSlideMotion with a new identifier, same container, values and times.
    std::shared_ptr<QVImageAttribute> copyWithZone() const override;
    // The same, keeping this motion's identifier: a record of its state for undo.
    std::shared_ptr<QVSlideMotion> snapshotCopy() const;

    QVariant valueForKey(const QString& key) const override;
    bool setValueForKey(const QString& key, const QVariant& value) override;

    // Archived as "QVSlideMotion": the image attribute's keys, then "_timestamp" (the stored
    // relative start), "_duration", "_timeFuntion" and "_identifier".
    QString archiveClassName() const override { return QStringLiteral("QVSlideMotion"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // No container: timestamp() answers the relative start until the slide sets itself.
    static std::shared_ptr<QVSlideMotion> initWithCoder(mv::KeyedUnarchiver& coder);
    static bool registerArchiveClass();

protected:
    QVSlideMotion();

private:
    struct Bounds;

    int64_t m_timestamp = 0; // relative to the container's start
    int64_t m_duration = 0;
    QVTimeFunction m_timeFunction = QVTimeFunctionLinear;
    QString m_identifier;
    mutable std::mutex m_identifierLock;
};
