#pragma once
// The document the whole program edits: tracks (index 0 drawn on top) of slides, the canvas
// settings, the export codec identifiers, the cursor and the unsaved flag. The project owns its
// tracks and observes their lengths; slides link back to it without owning it.
//
// Observable keys: "tracks" (list changes), "length" (any track's length, the track list),
// "formatLength", "resolution", "width", "height", "frameRate", "backgroundColor",
// "timestampOfCursor", "needSaved", "projectFile".
//
// Threads: edits run on the main thread. Composition and mixing read from their own threads and
// use only readers that change nothing: `currentTracks()`, `currentFrameRate()` and the plain
// getters. Edits that cannot pause the preview and change what a composition reads inside
// attributes take `compositionLock()`, which composition holds for one frame or block.

#include "model/QVRange.h"
#include "model/QVSlide.h"
#include "model/QVTrack.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/imaging/Image.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

class QVSampleData;
class QVSampleDescription;
namespace mv {
class ImageContext;
}
class QVTrack;

using QVTrackList = QList<std::shared_ptr<QVTrack>>;

// Undo record of a split.
struct QVSplitContext {
    std::shared_ptr<QVSlide> newSlide; // "kQVNewSlideObject": the first part
};

// Undo record of a sound detach.
struct QVDetachContext {
    // Under the detached slide's identifier: its sound as it was.
    QHash<QString, QVDetachAudioInfo> detachInfo;
    std::shared_ptr<QVSlide> newSlide; // "kQVNewSlideObject": the sound-only slide
    // "kQVNewTrackObject": the track made to hold it, when one was made (inserted below the
    // slide's track, or appended below the last track).
    std::shared_ptr<QVTrack> newTrack;
};

class QVProject : public mv::Observable, public std::enable_shared_from_this<QVProject> {
    struct Private { };

public:
    explicit QVProject(Private);
    ~QVProject() override;
    QVProject(const QVProject&) = delete;
    QVProject& operator=(const QVProject&) = delete;

    // A new empty project: 1920 × 1080, black, 30 fps, cursor 0, codecs 0, no file.
    static std::shared_ptr<QVProject> init();
    // The document extension.
    static QString extension() { return QStringLiteral("miroVantel"); }

    // --- Tracks ------------------------------------------------------------------------------
    // Adds an empty first track when there is none, then answers a snapshot. Main thread.
    QVTrackList tracks();
    // The tracks as they are (possibly none), changing nothing.
    QVTrackList currentTracks() const;
    qsizetype countOfTracks() const;
    // The track at the index; at or past the count one new track is appended and answered.
    std::shared_ptr<QVTrack> trackAtIndex(qsizetype index);
    // The track at the index or null, changing nothing.
    std::shared_ptr<QVTrack> currentTrackAtIndex(qsizetype index) const;
    std::shared_ptr<QVTrack> insertTrackAtIndex(qsizetype index);
    std::shared_ptr<QVTrack> addTrackAtFirst();
    void insertObjectInTracksAtIndex(const std::shared_ptr<QVTrack>& track, qsizetype index);
    void insertTracksAtIndexes(const QVTrackList& tracks, const QList<qsizetype>& indexes);
    void removeObjectFromTracksAtIndex(qsizetype index);
    void removeTrack(const std::shared_ptr<QVTrack>& track);
    void removeTracks(const QVTrackList& tracks);
    void removeTracksAtIndexes(const QList<qsizetype>& indexes);
    void setTracks(const QVTrackList& tracks);
    // Swaps the track with its upper (lower) neighbour; NO at the edges and for a bad index.
    bool moveTrackWithIndex(qsizetype index, bool up);

    // --- Lookups -----------------------------------------------------------------------------
    std::shared_ptr<QVSlide> slideWithIdentifier(const QString& identifier) const;
    QVSlideList slidesWithIdentifiers(const QStringList& identifiers) const;
    std::shared_ptr<QVTrack> trackWithIdentifier(const QString& identifier) const;
    qsizetype indexOfTrackWithIdentifier(const QString& identifier) const; // NSNotFound when absent
    std::shared_ptr<QVTrack> trackWithSlideIdentifier(const QString& identifier) const;
    std::shared_ptr<QVTrack> trackWithSlide(const QVSlide* slide) const;
    qsizetype indexOfTrackWithSlideIdentifier(const QString& identifier) const;
    std::shared_ptr<QVTrack> trackWithSlideTransition(const QVSlideTransition* transition) const;
    QVSlideList slidesAtTimestamps(int64_t timestamp) const;
    QVSlideList slidesAtTimestampOfCursor() const { return slidesAtTimestamps(timestampOfCursor()); }
    // The range selection from one slide to another, across tracks; empty (nil) when neither is
    // given or either is not in the project.
    QStringList slidesIdentifiersFromID(const QString& fromID, const QString& toSlideID) const;

    // --- Moving slides between tracks ----------------------------------------------------------
    // Whether the slide could go to the track at the index. Asked for the empty row below the
    // last track it answers for an empty track without making one; a negative row answers NO.
    bool canMoveSlideWithIdentifier(
        const QString& identifier, qsizetype trackIndex, const QStringList& ignoredIdentifiers);
    // Takes the track at the index (appending one when at or past the count, even when the move
    // then fails) and moves the slide there when it fits.
    void moveSlideWithIdentifier(const QString& identifier, qsizetype trackIndex);

    // --- Settings ----------------------------------------------------------------------------
    QSizeF resolution() const;
    void setResolution(const QSizeF& size);
    double width() const { return resolution().width(); }
    void setWidth(double width);
    double height() const { return resolution().height(); }
    void setHeight(double height);
    int32_t videoCodecID() const { return m_videoCodecID.load(); }
    void setVideoCodecID(int32_t codec);
    int32_t audioCodecID() const { return m_audioCodecID.load(); }
    void setAudioCodecID(int32_t codec);
    QString projectFile() const;
    void setProjectFile(const QString& path);
    QString version() const;
    // Replaced by the version read from a document.
    void setVersion(const QString& version);
    // Invalid means no colour.
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    bool needSaved() const { return m_needSaved.load(); }
    void setNeedSaved(bool value);
    int64_t timestampOfCursor() const { return m_timestampOfCursor.load(); }
    void setTimestampOfCursor(int64_t timestamp);
    // Frames per second. A stored rate near 0, negative or not finite reads as 30, and 30 is
    // stored back (main thread).
    double frameRate();
    // The same value, storing nothing.
    double currentFrameRate() const;
    // Clamped to 10..60; a value that is not a number becomes 30.
    void setFrameRate(double rate);
    // Stores the rate as a document holds it, unclamped (the reader of frameRate() corrects it).
    void restoreFrameRate(double rate);

    // --- Derived -------------------------------------------------------------------------------
    int64_t length() const;
    void setLength(int64_t ignored = 0); // announces a change of length only
    QString formatLength() const;
    QString title() const;
    int64_t unitsPerFrame() const;
    int64_t nextTimestampOfCursor() const;
    int64_t numberOfSamplesWithDescription(const QVSampleDescription& description) const;

    // --- Split and detach (undoable) ---------------------------------------------------------
    bool splitSlideWithIdentifier(
        const QString& identifier, int64_t timestamp, QVSplitContext* context = nullptr);
    void undoSplitSlideWithIdentifier(const QString& identifier, const QVSplitContext& context);
    void redoSplitSlideWithIdentifier(const QString& identifier, const QVSplitContext& context);
    bool detachAudioWithIdentifier(const QString& identifier, QVDetachContext* context = nullptr);
    void undoDetachAudioWithContext(const QVDetachContext& context, const QString& identifier);
    void redoDetachAudioWithContext(const QVDetachContext& context, const QString& identifier);

    // --- Document (".miroVantel": gzip, level 1, of a keyed archive of one dictionary) --------
    // A new project carrying the path; the document's content when the file holds data. Null
    // when the data cannot be read (not gzip or zlib, not a keyed archive of a dictionary, a
    // value of the wrong type where tracks are stored, more than the size limits). A missing or
    // empty file gives a new project with the path. Main thread.
    static std::shared_ptr<QVProject> initWithPath(const QString& path);
    // The resource identifiers of the slides that were dropped on reading because the library no
    // longer holds their media, one entry per slide.
    QStringList resourceIDsDroppedOnRead() const;
    // The document's bytes; empty (logged) when archiving or compressing fails.
    QByteArray documentData();
    // Writes the document atomically (temporary file in the same folder, synced, renamed). On
    // failure answers false, logs, and leaves any previous file as it was.
    bool saveToFile(const QString& path);
    // saveToFile(projectFile()); false (logged) without a project file.
    bool save();
    // Puts every class a document holds on the unarchiver's allow-list (idempotent).
    static bool registerArchiveClasses();

    // --- Composition (the composing thread; reads only) ---------------------------------------
    // The background colour over the canvas; null without a colour. Cached per size and colour.
    mv::ImageRef backgroundImage() const;
    // The project frame at t: the tracks, the top one (index 0) last, over the background.
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const;
    mv::ImageRef currentFrame() const { return compositeImageAtTimestamp(timestampOfCursor()); }
    // Draws the frame at t into the context's bitmap over its own extent; answers whether t lies
    // before the project's end, whether or not anything was drawn.
    bool drawFrameAtTimestamp(int64_t timestamp, mv::ImageContext& context) const;

    // --- Mixing (the player's or the export's thread; changes only the slides' decode caches) -
    // The mix of every track for the range of frames, with silence in front where sound starts
    // late; never padded at its end. Null at or past the project's length in frames.
    std::shared_ptr<QVSampleData> sampleDataWithDescription(
        const std::shared_ptr<const QVSampleDescription>& description, QVRange range) const;
    std::shared_ptr<QVSampleData> sampleDataWithDescription(
        const QVSampleDescription& description, QVRange range) const;

    // Held by composition for one frame or block, and by edits that change attributes while the
    // preview runs. Never held while waiting for the main thread.
    std::recursive_mutex& compositionLock() const { return m_compositionLock; }

    QVariant valueForKey(const QString& key) const override;
    bool setValueForKey(const QString& key, const QVariant& value) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    void observeTrack(const std::shared_ptr<QVTrack>& track);
    void stopObservingTrack(const QVTrack* track);

    mutable std::mutex m_lock;
    QVTrackList m_tracks;
    QSizeF m_resolution;
    QString m_projectFile;
    QString m_version;
    QColor m_backgroundColor;
    std::atomic<int32_t> m_videoCodecID { 0 };
    std::atomic<int32_t> m_audioCodecID { 0 };
    std::atomic<bool> m_needSaved { false };
    std::atomic<int64_t> m_timestampOfCursor { 0 };
    std::atomic<double> m_frameRate { 30 };
    std::unordered_map<const QVTrack*, mv::ObserverToken> m_observations; // main thread
    mutable std::recursive_mutex m_compositionLock;
    // The background image and what it was made for; set from the composing thread too.
    struct BackgroundCache {
        QSizeF size;
        QColor color;
        mv::ImageRef image;
    };
    mutable std::mutex m_backgroundLock;
    mutable BackgroundCache m_backgroudImgCache;
};
