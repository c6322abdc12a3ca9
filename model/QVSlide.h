#pragma once
// One timeline item: a photo, a movie or sound clip, a text or a shape placed on a track at a
// start time for a duration. The slide owns its attributes, motions, fades and the transition
// into the next slide of its track; its track and project are non-owning back links.
//
// Threads: edits run on the main thread. Composition and mixing read from their own threads; for
// them every stored value is read whole (times are atomic, lists and links are handed out as
// snapshots under a lock), and the `current...` readers answer what the writing getters would
// answer without changing anything. Observable keys: "timestamp", "duration", and the to-many
// keys "motions" and "audioFades": every list operation that changes a list (adds included)
// announces its insertion, removal or replacement with the indexes; replacing a whole list is a
// setting. Operations that change nothing announce nothing.

#include "model/QVAudioFade.h"
#include "model/QVImageAttribute.h"
#include "model/QVRange.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Shadow.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mv {
class ImageContext;
}

class QVAnnotationAttribute;
class QVFeatureSample;
class QVAudioAttribute;
class QVProject;
class QVSlideMotion;
class QVSlidePositionContext;
class QVSampleData;
class QVSampleDescription;
class QVMutableSampleBuffer;
class QVSampleContext;
class QVSlideResource;
class QVSlideTransition;
class QVTextAttribute;
class QVTrack;

// What a slide hands back when its sound is detached, for the undo of that detach.
struct QVDetachAudioInfo {
    std::shared_ptr<QVAudioAttribute> audioAttribute; // "_audioAttribute"
    // "_audioFades": the fades as they stood, when the slide had a fade list.
    std::optional<QList<std::shared_ptr<QVAudioFade>>> audioFades;
};

using QVSlideMotionList = QList<std::shared_ptr<QVSlideMotion>>;
using QVAudioFadeList = QList<std::shared_ptr<QVAudioFade>>;
// Index sets, ascending.
using QVIndexSet = QList<qsizetype>;

class QVSlide : public mv::Observable,
                public mv::Coding,
                public QVImageAttributeContainer,
                public QVAudioFadeContainer,
                public std::enable_shared_from_this<QVSlide> {
    struct Private { };

public:
    explicit QVSlide(Private);
    ~QVSlide() override;
    QVSlide(const QVSlide&) = delete;
    QVSlide& operator=(const QVSlide&) = delete;

    // --- Making a slide ----------------------------------------------------------------------
    // A media slide (the library's audio/video source) or a photo slide (its image source); null
    // when the library holds neither or the source has no stream.
    static std::shared_ptr<QVSlide> initWithResourceID(const QString& resourceID);
    static std::shared_ptr<QVSlide> init() { return initWithResourceID(QString()); }
    // Keeps the given object (not a copy); null for null. 7 s long.
    static std::shared_ptr<QVSlide> initWithText(const std::shared_ptr<QVTextAttribute>& text);
    static std::shared_ptr<QVSlide> initWithAnnotations(
        const std::shared_ptr<QVAnnotationAttribute>& annotations);

    // --- Fields ------------------------------------------------------------------------------
    QString resourceID() const;
    std::shared_ptr<QVAnnotationAttribute> annotations() const;
    std::shared_ptr<QVTextAttribute> text() const;
    std::shared_ptr<QVImageAttribute> imageAttributes() const override;
    void setImageAttributes(const std::shared_ptr<QVImageAttribute>& attributes);
    std::shared_ptr<QVAudioAttribute> audioAttributes() const;
    void setAudioAttributes(const std::shared_ptr<QVAudioAttribute>& attributes);
    QString identifier() const override;

    bool audioIsExist() const { return audioAttributes() != nullptr; }
    bool videoIsExist() const { return imageAttributes() != nullptr; }
    bool isTextSlide() const { return text() != nullptr; }
    bool isAnnotationSlide() const { return annotations() != nullptr; }
    // The library's audio/video source of a media slide; null otherwise.
    std::shared_ptr<QVSlideResource> videoSource() const;
    // Text and shape slides always; a resource slide while the library still holds its source.
    bool validate() const;
    QString title() const;
    QImage nsimageOfThumbnail() const;

    // --- Links -------------------------------------------------------------------------------
    std::shared_ptr<QVTrack> container() const;
    void setContainer(const std::shared_ptr<QVTrack>& track);
    std::shared_ptr<QVProject> project() const;
    void setProject(const std::shared_ptr<QVProject>& project);
    QSizeF projectResolution() const override;

    // Brings the out-transition in line with the track (creating, keeping, replacing or dropping
    // it), fills in its missing slide links and answers it. Main thread.
    std::shared_ptr<QVSlideTransition> outTransition();
    void setOutTransition(const std::shared_ptr<QVSlideTransition>& transition);
    // The previous slide's outTransition(); null for the first slide or without a track.
    std::shared_ptr<QVSlideTransition> inTransition();
    void setInTransition(const std::shared_ptr<QVSlideTransition>& transition);
    void updateTransitions();
    // Side-effect-free forms for composition: the transition outTransition() would answer now.
    // When the stored one is not in line (or lacks its links) a transient transition is answered
    // that is stored nowhere.
    std::shared_ptr<QVSlideTransition> currentOutTransition() const;
    std::shared_ptr<QVSlideTransition> currentInTransition() const;
    // The stored transition as it is, without any update.
    std::shared_ptr<QVSlideTransition> storedOutTransition() const;

    // --- Copying -----------------------------------------------------------------------------
    // A new slide of the same kind with a new identifier, same timing, copies of the attributes,
    // motions and fades (new identifiers); no track, project or transition. Null when the
    // resource left the library.
    std::shared_ptr<QVSlide> copyWithZone() const;
    // The same copy keeping the identifiers of the slide, its motions and its fades: a record of
    // the slide's state that undo puts back (fresh identifiers are for paste and split only).
    std::shared_ptr<QVSlide> snapshotCopy() const;
    // Shows what the other shows; identifier, track and project stay. The motions and fades
    // become copies of the other's under the other's identifiers, so a snapshot put back leaves
    // the same items the edits that follow name. Null does nothing.
    void copyAttributeFromOther(const QVSlide* other);

    // --- Detaching the sound -----------------------------------------------------------------
    // Only on a slide with both streams.
    void disableVideoStream();
    void disableAudioStream();
    std::optional<QVDetachAudioInfo> detachAudioInfo() const;
    // A sound-only copy of this slide, which itself loses its sound. Null (nothing changed, info
    // untouched) unless the slide has both streams and can be copied.
    std::shared_ptr<QVSlide> detachAudio(std::optional<QVDetachAudioInfo>* info = nullptr);
    void undoDetachAudioWithContext(const QVDetachAudioInfo& info);
    void redoDetachAudioWithContext(const QVDetachAudioInfo& info);

    // --- Timing (microseconds) ---------------------------------------------------------------
    int64_t timestamp() const override { return m_timestamp.load(std::memory_order_relaxed); }
    // Clamped against the track's neighbours (it may overlap one neighbour, never cover one).
    void setTimestamp(int64_t timestamp);
    int64_t duration() const override { return m_duration.load(std::memory_order_relaxed); }
    // Clamped between minDurationSupported (and the previous slide's end) and the end of the
    // source material and the next slides.
    void setDuration(int64_t duration);
    int64_t timestampOfSource() const { return m_timestampOfSource.load(std::memory_order_relaxed); }
    void setTimestampOfSource(int64_t timestamp);
    // noDurationLimited for photo, text and shape slides; the source's length for a media slide;
    // 0 (logged) when the source left the library.
    int64_t durationOfSource() const;
    QVRange timeRange() const { return { timestamp(), duration() }; }
    // Timeline time to source time; the in-point (logged) outside the slide.
    int64_t timestampToSourceTimestamp(int64_t timestamp) const;
    int64_t timestampFromSourceTimestamp(int64_t sourceTimestamp) const;
    // New duration keeping the end; a media slide's in-point follows; motions and fades keep
    // their timeline times.
    void fixedEndTimestampSetDuration(int64_t duration);
    QHash<QString, int64_t> saveEffectState() const;
    void restoreEffectState(const QHash<QString, int64_t>& state);
    // Back to a state saved from this very slide at its present start: every item at its saved
    // time exactly, past its neighbours' and the slide's bounds too.
    void restoreEffectStateExactly(const QHash<QString, int64_t>& state);
    // The new first part [start, t), this slide becoming [t, end); null when t is within 0.5 s of
    // an edge, or when the two parts could not lie on the track without breaking its rules (then
    // nothing changes).
    std::shared_ptr<QVSlide> splitAtTimestamp(int64_t timestamp);
    void clearInvalidateMotions();
    void clearInvalidateFades();

    // --- Motions and fades -------------------------------------------------------------------
    // Snapshots of the lists (empty when there is none).
    QVSlideMotionList motions() const;
    bool hasMotionList() const;
    void setMotions(const QVSlideMotionList& motions);
    qsizetype countOfMotions() const;
    void insertObjectInMotionsAtIndex(const std::shared_ptr<QVSlideMotion>& motion, qsizetype index);
    void removeObjectFromMotionsAtIndex(qsizetype index);
    void removeMotionAtIndex(qsizetype index) { removeObjectFromMotionsAtIndex(index); }
    void removeMotionsAtIndexes(const QVIndexSet& indexes);
    void replaceObjectInMotionsAtIndex(qsizetype index, const std::shared_ptr<QVSlideMotion>& motion);
    void clearMotions();
    bool isOverlaySlideMotion(const QVSlideMotion* motion) const;
    // 0 added, 1 overlaps a motion, 2 not inside the slide, 4 none given.
    int32_t addSlideMotion(const std::shared_ptr<QVSlideMotion>& motion);
    std::shared_ptr<QVSlideMotion> motionAtTimestamp(int64_t timestamp) const;
    std::shared_ptr<QVSlideMotion> motionBeforeTimestamp(int64_t timestamp) const;
    std::shared_ptr<QVSlideMotion> motionAfterTimestamp(int64_t timestamp) const;
    std::shared_ptr<QVSlideMotion> motionBeforeMotion(const QVSlideMotion* motion) const override;
    std::shared_ptr<QVSlideMotion> motionAfterMotion(const QVSlideMotion* motion) const override;
    QVIndexSet indexesOfMotionWithIdentifiers(const QStringList& identifiers) const;
    QVSlideMotionList motionsWithIdentifiers(const QStringList& identifiers) const;
    void removeMotionsWithIdentifiers(const QStringList& identifiers);
    QStringList motionIdentifierWithIndexes(const QVIndexSet& indexes) const;
    static QStringList motionIdentifiersWithMotions(const QVSlideMotionList& motions);
    // A free span ending at t, at most defaultMotionDuration; the not-found range (logged) when a
    // motion covers t or the gap is under minDurationSupported.
    QVRange rangeForMotionAtTimestamp(int64_t timestamp) const;

    QVAudioFadeList audioFades() const;
    bool hasAudioFadeList() const;
    void setAudioFades(const QVAudioFadeList& fades);
    qsizetype countOfAudioFades() const;
    void insertObjectInAudioFadesAtIndex(const std::shared_ptr<QVAudioFade>& fade, qsizetype index);
    void removeObjectFromAudioFadesAtIndex(qsizetype index);
    void removeAudioFadeAtIndex(qsizetype index) { removeObjectFromAudioFadesAtIndex(index); }
    void removeAudioFadesAtIndexes(const QVIndexSet& indexes);
    void replaceObjectInAudioFadesAtIndex(qsizetype index, const std::shared_ptr<QVAudioFade>& fade);
    void clearAudioFades();
    bool isOverlayAudioFade(const QVAudioFade* fade) const;
    int32_t addAudioFade(const std::shared_ptr<QVAudioFade>& fade);
    // The start of a fade is not part of it here: a fade is found for start < t <= end.
    std::shared_ptr<QVAudioFade> audioFadeAtTimestamp(int64_t timestamp) const;
    std::shared_ptr<QVAudioFade> audioFadeBeforeTimestamp(int64_t timestamp) const;
    std::shared_ptr<QVAudioFade> audioFadeAfterTimestamp(int64_t timestamp) const;
    std::shared_ptr<QVAudioFade> audioFadeBeforeAudioFade(const QVAudioFade* fade) const override;
    std::shared_ptr<QVAudioFade> audioFadeAfterAudioFade(const QVAudioFade* fade) const override;
    QVIndexSet indexesOfAudioFadesWithIdentifiers(const QStringList& identifiers) const;
    QVAudioFadeList audioFadesWithIdentifiers(const QStringList& identifiers) const;
    void removeFadesWithIdentifiers(const QStringList& identifiers);
    QStringList audioFadesIdentifierWithIndexes(const QVIndexSet& indexes) const;
    static QStringList audioFadeIdentifiersWithAudioFades(const QVAudioFadeList& fades);
    QVRange rangeForAudioFadeAtTimestamp(int64_t timestamp) const;

    // --- Picture values at a timeline time (what transitions and the track read) -------------
    // Inside [start, end] on a slide with a picture; the motion in force is blended by its
    // paced progress. Outside: the zero rectangle, opacity 1, rotation 0, no shadow.
    QRectF positionOfSourceAtTimestamp(int64_t timestamp) const;
    QRectF boundsOfSourceAtTimestamp(int64_t timestamp) const;
    double opacityOfSourceAtTimestamp(int64_t timestamp) const;
    double rotateDegressOfSourceAtTimestamp(int64_t timestamp) const;
    std::optional<mv::Shadow> shadowOfSourceAtTimestamp(int64_t timestamp) const;
    // The last motion ended before t, else the image attribute.
    std::shared_ptr<QVImageAttribute> imageAttributeBeforeTimestamp(int64_t timestamp) const;
    // The uncropped source picture at t; null outside the slide or without a picture.
    mv::ImageRef imageOfSourceAtTimestamp(int64_t timestamp) const;
    // The picture placed on the canvas at t (no opacity applied); null without one.
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const;
    // Draws the picture at t, with its opacity times alpha, over what the context holds (extent
    // onto extent). Stands in for drawing into the current graphics context.
    void drawFrameAtTimestamp(int64_t timestamp, double alpha, mv::ImageContext& context) const;
    void drawFrameAtTimestamp(int64_t timestamp, mv::ImageContext& context) const
    {
        drawFrameAtTimestamp(timestamp, 1.0, context);
    }

    // Colour controls in force at t; the defaults (0, 1, 1, off) outside the slide.
    double brightnessOfSourceAtTimestamp(int64_t timestamp) const;
    double contrastOfSourceAtTimestamp(int64_t timestamp) const;
    double saturationOfSourceAtTimestamp(int64_t timestamp) const;
    bool colorControlsValidateWithTimestamp(int64_t timestamp) const;
    // The image through "CIColorControls" with the values at t; unchanged outside the slide.
    mv::ImageRef colorControlImage(const mv::ImageRef& image, int64_t timestamp) const;

    // --- Direct manipulation on the preview (main thread) ------------------------------------
    // Makes the frame (rotation) shown at t the given one, by changing the running motion when t
    // is far enough into it, else the attribute in force before. Inside [start, end) only;
    // elsewhere nothing changes and *context is left alone. *context receives the undo record.
    void setPositionOfSource(
        const QRectF& frame, int64_t timestamp, std::shared_ptr<QVSlidePositionContext>* context = nullptr);
    void setRotateDegressOfSource(
        double degrees, int64_t timestamp, std::shared_ptr<QVSlidePositionContext>* context = nullptr);
    // Null does nothing.
    static void redoPositionWithContext(const std::shared_ptr<QVSlidePositionContext>& context);
    static void undoPositionWithContext(const std::shared_ptr<QVSlidePositionContext>& context);
    // The crop rectangle of a bitmap when the image attribute is cropped; the bitmap otherwise.
    QImage cropImage(const QImage& image) const;
    // A blurred solid of the shadow's colour over (0, 0, size); null without a shadow.
    static mv::ImageRef createImage(const QSizeF& size, const std::optional<mv::Shadow>& shadow);

    // --- Sound (the player's or the export's thread) ------------------------------------------
    QVRange samplesRangeWithDescription(const QVSampleDescription& description) const;
    QVRange sourceSamplesRangeWithDescription(const QVSampleDescription& description) const;
    QVRange sourceRangeFromSlide(QVRange range, const QVSampleDescription& description) const;
    QVRange sourceRangeToSlide(QVRange range, const QVSampleDescription& description) const;
    // The slide's sound for the part of the timeline range it covers, volume and fades applied;
    // null without sound, muted, outside, or when the source fails. Keeps a decode cache that
    // continues where the last request ended; one caller at a time per slide.
    std::shared_ptr<QVSampleData> samplesWithDescription(
        const std::shared_ptr<const QVSampleDescription>& description, QVRange range) const;
    std::shared_ptr<QVSampleData> filterSampleData(
        const std::shared_ptr<QVSampleData>& data, const QVSampleDescription& description) const;
    QVAudioFadeList audioFadesWithRanges(QVRange range, const QVSampleDescription& description) const;
    // Waveform points of the slide's sound for a timeline stretch, taken from its source at the
    // matching source time (the in-point applied); null list without sound. Main thread.
    QList<std::shared_ptr<QVFeatureSample>> featureSamplesWithTimestamp(int64_t timestamp, int64_t duration,
        int64_t unitsPerPixel, const std::function<void(bool finished, uint64_t index)>& progressHandler) const;
    // Timeline time of a waveform point index; 0 without an audio/video source.
    int64_t timestampWithIndexOfFeatureSamples(uint64_t index) const;
    // Frames the decode cache holds now (tests and diagnostics).
    QVRange decodedAudioRange() const;

    // --- Keyed archive -----------------------------------------------------------------------
    QString archiveClassName() const override { return QStringLiteral("QVSlide"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // No track or project; the transition's links are filled in when it is next handed out.
    static std::shared_ptr<QVSlide> initWithCoder(mv::KeyedUnarchiver& coder);
    // The slide with everything it holds (attributes, motions, fades, transition).
    static bool registerArchiveClass();

    QVariant valueForKey(const QString& key) const override;
    bool setValueForKey(const QString& key, const QVariant& value) override;

private:
    static std::shared_ptr<QVSlide> make();
    std::shared_ptr<QVSlide> copyKeepingIdentifiers(bool keep) const;
    // The library's source of the resource: the audio/video one where there is one, else the
    // picture (*isMovie tells which); null without a resource or library.
    std::shared_ptr<QVSlideResource> resourceSource(bool* isMovie = nullptr) const;
    void observeSources();
    struct Neighbours;
    Neighbours neighbours() const;
    void storeTimestamp(int64_t timestamp);
    void storeDuration(int64_t duration);
    int64_t clampedTimestamp(int64_t timestamp, int64_t duration, const Neighbours& n) const;
    int64_t clampedDuration(int64_t duration, int64_t start, const Neighbours& n) const;
    std::shared_ptr<QVSlideTransition> inLineTransition(
        const std::shared_ptr<QVSlide>& next, const std::shared_ptr<QVSlideTransition>& stored) const;

    mutable std::mutex m_lock; // everything below that is not atomic
    QString m_resourceID;
    std::shared_ptr<QVAnnotationAttribute> m_annotations;
    std::shared_ptr<QVTextAttribute> m_text;
    std::shared_ptr<QVImageAttribute> m_imageAttributes;
    std::shared_ptr<QVAudioAttribute> m_audioAttributes;
    std::atomic<int64_t> m_timestampOfSource { 0 };
    std::optional<QVSlideMotionList> m_motions;
    std::optional<QVAudioFadeList> m_audioFades;
    std::atomic<int64_t> m_timestamp { 0 };
    std::atomic<int64_t> m_duration { 0 };
    QString m_identifier;
    std::weak_ptr<QVTrack> m_container;
    std::weak_ptr<QVProject> m_project;
    std::shared_ptr<QVSlideTransition> m_outTransition;
    std::vector<mv::ObserverToken> m_sourceTokens; // text "size", shape "bounds"/"lineWidth"
    // Decoded sound kept between requests; never archived or copied.
    struct AudioCache {
        std::shared_ptr<QVMutableSampleBuffer> buffer;
        std::shared_ptr<QVSampleContext> context;
    };
    mutable std::mutex m_audioLock;
    mutable AudioCache m_audioCache;
};
