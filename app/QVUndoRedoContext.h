#pragma once
// What one edit changed, as a tree: the whole edit (selection, project-wide values), one context
// per track it touched, and in each, one per slide and per slide transition. Contexts target the
// live model objects and hold copies taken before and after the change. Main thread only.

#include "app/QVSelection.h"
#include "model/QVProject.h"
#include "model/QVSlide.h"
#include "model/QVSlideTransition.h"
#include "model/QVTrack.h"

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <optional>

class QVSlideMotion;
class QVAudioFade;

// Undo records that model operations hand back, under their keys.
struct QVPrivateInfo {
    std::optional<QVSplitContext> split; // "kQVNewSlideObject" of a split
    std::optional<QVDetachContext> detach; // a sound detach
    // A transition removal: "kQVTransitionObject", "track.QVSlideObject", "track.oldValue",
    // "track.newValue".
    std::shared_ptr<QVSlideTransition> transition;
    std::shared_ptr<QVSlide> slideAfter;
    int64_t durationOld = 0;
    int64_t durationNew = 0;
    bool hasTransitionRecord = false;
};

class QVUndoRedoSlideContext {
public:
    // Null for a null slide.
    static std::shared_ptr<QVUndoRedoSlideContext> initWithTarget(const std::shared_ptr<QVSlide>& slide);
    explicit QVUndoRedoSlideContext(std::shared_ptr<QVSlide> slide)
        : m_targetSlide(std::move(slide))
    {
    }

    std::shared_ptr<QVSlide> targetSlide() const { return m_targetSlide; }
    std::shared_ptr<QVSlide> slideOld;
    std::shared_ptr<QVSlide> slideNew;
    QString trackIdentifierOld;
    QString trackIdentifierNew;
    std::shared_ptr<QVSlideTransition> inTransitionOld, outTransitionOld;
    std::shared_ptr<QVSlideTransition> inTransitionNew, outTransitionNew;
    // The slide's place in its track's list before and after the edit; -1 when it was on no
    // track or the edit did not note it. Slides may share a start, so the start alone cannot
    // say which of them came first.
    qsizetype placeOld = -1;
    qsizetype placeNew = -1;
    // The target's place on its track now (-1 when on none).
    qsizetype currentPlace() const;

    // Null until the first set or append.
    const std::optional<QList<std::shared_ptr<QVSlideMotion>>>& targetMotions() const { return m_targetMotions; }
    void setTargetMotions(const QList<std::shared_ptr<QVSlideMotion>>& motions) { m_targetMotions = motions; }
    const std::optional<QList<std::shared_ptr<QVAudioFade>>>& targetAudioFades() const { return m_targetFades; }
    void setTargetAudioFades(const QList<std::shared_ptr<QVAudioFade>>& fades) { m_targetFades = fades; }
    void appendTargetMotions(const QList<std::shared_ptr<QVSlideMotion>>& motions);
    void appendTargetMotion(const std::shared_ptr<QVSlideMotion>& motion) { appendTargetMotions({ motion }); }
    void appendTargetAudioFades(const QList<std::shared_ptr<QVAudioFade>>& fades);
    void appendTargetAudioFade(const std::shared_ptr<QVAudioFade>& fade) { appendTargetAudioFades({ fade }); }

    QVPrivateInfo privateInfo;

    // The target as it is now (an identity-keeping copy and its two transitions), before or
    // after the change.
    void recordOld()
    {
        slideOld = m_targetSlide->snapshotCopy();
        inTransitionOld = m_targetSlide->inTransition();
        outTransitionOld = m_targetSlide->outTransition();
        placeOld = currentPlace();
    }
    void recordNew()
    {
        slideNew = m_targetSlide->snapshotCopy();
        inTransitionNew = m_targetSlide->inTransition();
        outTransitionNew = m_targetSlide->outTransition();
        placeNew = currentPlace();
    }

private:
    std::shared_ptr<QVSlide> m_targetSlide;
    std::optional<QList<std::shared_ptr<QVSlideMotion>>> m_targetMotions;
    std::optional<QList<std::shared_ptr<QVAudioFade>>> m_targetFades;
};

class QVUndoRedoTransitionContext {
public:
    static std::shared_ptr<QVUndoRedoTransitionContext> initWithTarget(
        const std::shared_ptr<QVSlideTransition>& transition);
    explicit QVUndoRedoTransitionContext(std::shared_ptr<QVSlideTransition> transition)
        : m_targetTransition(std::move(transition))
    {
    }
    std::shared_ptr<QVSlideTransition> targetTransition() const { return m_targetTransition; }
    QString nameOld;
    QString nameNew;
    std::shared_ptr<QVSlideTransition> transitionOld;
    std::shared_ptr<QVSlideTransition> transitionNew;
    QVPrivateInfo privateInfo;

private:
    std::shared_ptr<QVSlideTransition> m_targetTransition;
};

class QVUndoRedoTrackContext {
public:
    // Null for a null track.
    static std::shared_ptr<QVUndoRedoTrackContext> initWithTarget(const std::shared_ptr<QVTrack>& track);
    explicit QVUndoRedoTrackContext(std::shared_ptr<QVTrack> track)
        : m_targetTrack(std::move(track))
    {
    }

    std::shared_ptr<QVTrack> targetTrack() const { return m_targetTrack; }
    bool isNew = false;
    uint64_t indexOld = 0;
    uint64_t indexNew = 0;
    bool muteOld = false;
    bool muteNew = false;

    // Find or make (null for a null target).
    std::shared_ptr<QVUndoRedoSlideContext> slideContextWithTarget(const std::shared_ptr<QVSlide>& slide);
    // Matched by the two slide identifiers of the transition.
    std::shared_ptr<QVUndoRedoTransitionContext> transitionContextWithTarget(
        const std::shared_ptr<QVSlideTransition>& transition);
    QVSlideList targetSlides() const;
    const QList<std::shared_ptr<QVUndoRedoSlideContext>>& contextOfSlides() const { return m_slides; }
    const QList<std::shared_ptr<QVUndoRedoTransitionContext>>& contextOfTransitions() const { return m_transitions; }

private:
    std::shared_ptr<QVTrack> m_targetTrack;
    QList<std::shared_ptr<QVUndoRedoSlideContext>> m_slides;
    QList<std::shared_ptr<QVUndoRedoTransitionContext>> m_transitions;
};

class QVUndoRedoContext {
public:
    // Selection before and after; an unset one reads as empty.
    QStringList oldSelectedSlides;
    QVItemSelection oldSelectedFades;
    QVItemSelection oldSelectedMotions;
    QStringList selectedSlidesNew;
    QVItemSelection selectedFadesNew;
    QVItemSelection selectedMotionsNew;

    int64_t timestampOld = 0;
    int64_t timestampNew = 0;
    std::shared_ptr<QVProject> projectOld;
    std::shared_ptr<QVProject> projectNew;
    QSizeF sizeOld, sizeNew;
    int videoCodecIDNew = 0, audioCodecIDNew = 0, videoCodecIDOld = 0, audioCodecIDOld = 0;
    QColor colorOld, colorNew;

    bool validate() const { return m_validate; }
    void setValidate(bool valid) { m_validate = valid; }

    // Find or make; a null track logs "Target Track can not be nil." and answers null.
    std::shared_ptr<QVUndoRedoTrackContext> trackContextWithTarget(const std::shared_ptr<QVTrack>& track);
    // Find only.
    std::shared_ptr<QVUndoRedoSlideContext> slideContextWithTargetIdentifier(const QString& identifier) const;
    const QList<std::shared_ptr<QVUndoRedoTrackContext>>& contextOfTracks() const { return m_tracks; }
    QVTrackList targetTracks() const;
    QVTrackList tracksOfNew() const;

    bool selectedChanged() const;
    bool timeChanged() const;

private:
    bool m_validate = false;
    QList<std::shared_ptr<QVUndoRedoTrackContext>> m_tracks;
};
