#pragma once
// One row of the timeline: slides in order of their start times. Neighbours may overlap (the
// overlap is their transition); no slide covers or lies inside another, and none reaches into an
// existing transition, as long as callers ask canInsertSlide() first. Archived as "QVTrack"
// ("_identifier", "_slides", "_muteAudio").
//
// Observable keys: "length" (announced when the last slide moves or the list changes), "slides"
// (list changes), "muteAudio". Threads: the list is handed out as a snapshot under a lock, so the
// composing thread may read while the main thread edits; `currentSlideTransitions()` and the
// other `current...` readers change nothing.

#include "model/QVRange.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Shadow.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class QVSlide;
class QVSampleData;
class QVSampleDescription;
namespace mv {
class ImageContext;
}
class QVSlideTransition;

using QVSlideList = QList<std::shared_ptr<QVSlide>>;
using QVSlideTransitionList = QList<std::shared_ptr<QVSlideTransition>>;

// Undo record of a transition removal.
struct QVTransitionRemovalContext {
    std::shared_ptr<QVSlideTransition> transition; // "kQVTransitionObject"
    std::shared_ptr<QVSlide> slide; // "track.QVSlideObject": the later slide
    int64_t oldValue = 0; // "track.oldValue": its duration before
    int64_t newValue = 0; // "track.newValue": its duration after
};

class QVTrack : public mv::Observable, public mv::Coding, public std::enable_shared_from_this<QVTrack> {
    struct Private { };

public:
    explicit QVTrack(Private);
    ~QVTrack() override;
    QVTrack(const QVTrack&) = delete;
    QVTrack& operator=(const QVTrack&) = delete;

    // Empty, with a new identifier.
    static std::shared_ptr<QVTrack> init();

    QString identifier() const;
    bool muteAudio() const { return m_muteAudio.load(std::memory_order_relaxed); }
    void setMuteAudio(bool mute);
    // End of the last slide; 0 when empty.
    int64_t length() const;
    // Stores nothing: announces a change of length.
    void setLength(int64_t ignored = 0);

    // --- Insertion ---------------------------------------------------------------------------
    bool canInsertSlide(const std::shared_ptr<QVSlide>& slide);
    bool canInsertSlide(const std::shared_ptr<QVSlide>& slide, const QStringList& ignoredIdentifiers);
    static bool intersectTransition(const std::shared_ptr<QVSlideTransition>& transition, QVRange range);
    // Before the first slide starting strictly later; takes the slide as its own. No check.
    void addSlidesObject(const std::shared_ptr<QVSlide>& slide);
    // The same, but among slides that start when it starts it goes to the list index given (the
    // nearest one that keeps the start order): undo puts a slide back where it stood, not after
    // its namesakes in time. A negative index is addSlidesObject().
    void addSlidesObject(const std::shared_ptr<QVSlide>& slide, qsizetype index);

    // --- Lookups -----------------------------------------------------------------------------
    std::shared_ptr<QVSlide> slideWithIdentifier(const QString& identifier) const;
    QVSlideList slidesWithIdentifiers(const QStringList& identifiers) const;
    std::shared_ptr<QVSlide> slideAtIndex(qsizetype index) const;
    qsizetype indexOfSlide(const QVSlide* slide) const; // NSNotFound when absent
    qsizetype countOfSlides() const;
    std::shared_ptr<QVSlide> slideBeforeSlide(const QVSlide* slide) const;
    std::shared_ptr<QVSlide> slideAfterSlide(const QVSlide* slide) const;
    bool isLastSlide(const QVSlide* slide) const;
    std::shared_ptr<QVSlide> slideWithTimestamp(int64_t timestamp) const;
    // The slide covering t, then the next one when it covers t too; empty when none.
    QVSlideList slidesWithTimestamp(int64_t timestamp) const;
    std::shared_ptr<QVSlide> slideBeforeTimestamp(int64_t timestamp) const;
    QStringList slidesIdentifiers() const;
    // Identifiers from the first to the second slide, both included, in the direction given.
    // Empty (nil) when neither is given or one is not on this track.
    QStringList slideIDsFromID(const QString& fromID, const QString& toID) const;

    // Each slide's in-transition in list order (brings them in line: main thread).
    QVSlideTransitionList slideTransitions() const;
    // The same, changing nothing (composition).
    QVSlideTransitionList currentSlideTransitions() const;
    std::shared_ptr<QVSlideTransition> slideTransitionWithTimestamp(int64_t timestamp) const;
    std::shared_ptr<QVSlideTransition> currentSlideTransitionWithTimestamp(int64_t timestamp) const;
    std::shared_ptr<QVSlideTransition> slideTransitionWithIdentifier(const QString& identifier) const;
    std::shared_ptr<QVSlideTransition> slideTransitionAtIndex(qsizetype index) const;
    qsizetype indexOfSlideTransition(const QVSlideTransition* transition) const;
    std::shared_ptr<QVSlideTransition> transitionToSlide(const QVSlide* slide) const;
    std::shared_ptr<QVSlideTransition> transitionToSlideWithIdentifier(const QString& identifier) const;
    std::shared_ptr<QVSlideTransition> transitionFromSlide(const QVSlide* slide) const;
    std::shared_ptr<QVSlideTransition> transitionFromSlideWithIdentifier(const QString& identifier) const;

    // --- Removal (the removed slides keep their container link) ------------------------------
    void removeSlide(const std::shared_ptr<QVSlide>& slide);
    void removeSlides(const QVSlideList& slides);
    void removeSlidesWithIdentifiers(const QStringList& identifiers);
    QVSlideList removeAllSlideWithResourceIDs(const QStringList& resourceIDs);
    QVSlideList removeAllSlideWithResourceID(const QString& resourceID);

    // --- The list (change it and the observation, nothing else) ------------------------------
    QVSlideList slides() const; // a snapshot
    void setSlides(const QVSlideList& slides);
    void insertObjectInSlidesAtIndex(const std::shared_ptr<QVSlide>& slide, qsizetype index);
    void insertSlidesAtIndexes(const QVSlideList& slides, const QList<qsizetype>& indexes);
    void removeObjectFromSlidesAtIndex(qsizetype index);
    void removeSlidesAtIndexes(const QList<qsizetype>& indexes);
    void replaceObjectInSlidesAtIndex(qsizetype index, const std::shared_ptr<QVSlide>& slide);

    // --- Transitions -------------------------------------------------------------------------
    // Removes the slide's out-transition by moving the later slide's start to the slide's end
    // (its end stays). Nothing (context untouched) when the slide has no out-transition.
    void removeSlideTransition(
        const std::shared_ptr<QVSlide>& slide, QVTransitionRemovalContext* context = nullptr);
    void undoRemoveSlideTransitionWithContext(const QVTransitionRemovalContext& context);
    void redoRemoveSlideTransitionWithContext(const QVTransitionRemovalContext& context);

    // --- Composition (the composing thread; reads only) ---------------------------------------
    // The picture of the slide or transition covering t, the slide's opacity applied; null when
    // nothing covers t.
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const;
    void drawFrameAtTimestamp(int64_t timestamp, mv::ImageContext& context) const;
    // What the transition covering t answers, else the slide covering t (the size is not used
    // for a slide), else the zero rectangle.
    QRectF positionOfSourceAtTimestamp(int64_t timestamp, const QSizeF& size) const;
    std::optional<mv::Shadow> shadowOfSourceAtTimestamp(int64_t timestamp) const;
    double opacityOfSourceAtTimestamp(int64_t timestamp) const; // 1 when nothing covers t
    int64_t rotateDegreeAtTimestamp(int64_t timestamp) const; // truncated toward zero

    // --- Mixing ---------------------------------------------------------------------------------
    // The mix of the slides' sound in the range; null when muted or silent there.
    std::shared_ptr<QVSampleData> samplesWithDescription(
        const std::shared_ptr<const QVSampleDescription>& description, QVRange range) const;
    // Null (logged "no input sample data") for an empty list.
    static std::shared_ptr<QVSampleData> mixSampleDatas(
        const QList<std::shared_ptr<QVSampleData>>& datas, const QVSampleDescription& description);
    // Either may be null. Overlapping frames are mixed; apart, they are joined with silence.
    static std::shared_ptr<QVSampleData> mixSampleData(const std::shared_ptr<QVSampleData>& first,
        const std::shared_ptr<QVSampleData>& second, const QVSampleDescription& description);
    // In place over count frames of interleaved samples: same-sign sums soften toward the limit.
    static void mixFloatSamples(float* destination, const float* source, int64_t count, int64_t channels);
    static void mixDoubleSamples(double* destination, const double* source, int64_t count, int64_t channels);
    static void mixS16Samples(int16_t* destination, const int16_t* source, int64_t count, int64_t channels);
    static void mixS32Samples(int32_t* destination, const int32_t* source, int64_t count, int64_t channels);
    static void mixU8Samples(uint8_t* destination, const uint8_t* source, int64_t count, int64_t channels);

    // --- Keyed archive -----------------------------------------------------------------------
    QString archiveClassName() const override { return QStringLiteral("QVTrack"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Drops slides that fail validate(); keeps the stored order.
    static std::shared_ptr<QVTrack> initWithCoder(mv::KeyedUnarchiver& coder);
    // The resource identifiers of the slides dropped on reading, one entry per slide.
    QStringList resourceIDsDroppedOnRead() const { return m_droppedResourceIDs; }
    static bool registerArchiveClass();

    QVariant valueForKey(const QString& key) const override;
    bool setValueForKey(const QString& key, const QVariant& value) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    QStringList m_droppedResourceIDs;
    void observeSlide(const std::shared_ptr<QVSlide>& slide);
    void stopObservingSlide(const QVSlide* slide);
    void slideTimeChanged(const QVSlide* slide);
    void removeSlidesDirectly(const QVSlideList& slides);

    mutable std::mutex m_lock;
    QString m_identifier;
    QVSlideList m_slides;
    std::atomic<bool> m_muteAudio { false };
    std::unordered_map<const QVSlide*, std::pair<mv::ObserverToken, mv::ObserverToken>> m_observations;
};
