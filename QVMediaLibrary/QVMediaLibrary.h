#pragma once
// The application's access to the system media library (the XDG Pictures, Music and Videos
// folders, see MLMediaLibrary.h), restricted to the iPhoto, Photos and iTunes sources. Loads
// are started on request and their arrival is handed to completion blocks on the main queue;
// queries answer by index and by identifier. Main thread.
//
// Each completion kind has one slot: a later request replaces the block of an earlier one, and
// a completion is called with the object whose level arrived, which need not be the object of
// the latest request. Callers compare what they are handed with what they asked for.

#include "QVMediaLibrary/MLMediaLibrary.h"
#include "platform/foundation/ObserverToken.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <variant>

extern "C" {
extern const char QVMediaLibraryVersionString[];
extern const double QVMediaLibraryVersionNumber;
}

// The context of every observation the framework registers.
inline constexpr const char* QVMediaLibrarySyncReady = "QVMediaLibrarySyncReady";

class QVMediaLibrary : public std::enable_shared_from_this<QVMediaLibrary> {
public:
    using LibraryCompletion = std::function<void(bool)>;
    using SourceCompletion = std::function<void(const MLMediaSourcePtr& source, bool)>;
    using GroupCompletion = std::function<void(const MLMediaGroupPtr& group, bool)>;
    using ObservedObject = std::variant<std::monostate, MLMediaSourcePtr, MLMediaGroupPtr>;

    // The one instance of the process, made on first use (thread-safe) and never released.
    static std::shared_ptr<QVMediaLibrary> shareMediaLibrary();
    // A library of its own (tests); the shared one is made the same way.
    static std::shared_ptr<QVMediaLibrary> init();
    ~QVMediaLibrary();
    QVMediaLibrary(const QVMediaLibrary&) = delete;
    QVMediaLibrary& operator=(const QVMediaLibrary&) = delete;

    std::shared_ptr<MLMediaLibrary> mediaLirary() const { return m_library; }

    // Starts loading the sources. While they are not there, the block is kept (replacing an
    // earlier one) and called on the main queue at every change of the source list; when they
    // are there already, it is neither kept nor called.
    void loadMediaLibraryCompleteHandler(LibraryCompletion completion);
    // The same for a source's root group and for a group's objects; the completion gets the
    // object whose level arrived.
    void loadMediaSource(const MLMediaSourcePtr& source, SourceCompletion completion);
    void loadMediaGroup(const MLMediaGroupPtr& group, GroupCompletion completion);

    uint64_t numberOfMediaSource() const;
    // Nil before loading and at or past numberOfMediaSource().
    MLMediaSourcePtr mediaSourceAtIndex(uint64_t index) const;
    MLMediaSourcePtr mediaSourceWithIdentifier(const QString& identifier) const;
    MLMediaSourcePtr iTunesMediaSource() const;
    MLMediaSourcePtr photosMediaSource() const;
    MLMediaSourcePtr iPhotoMediaSource() const;
    // The first loaded object with the identifier in the named sources, searched in list order.
    MLMediaObjectPtr mediaObjectWithIdentifier(const QString& identifier, const QStringList& sources) const;

    // Where the observed objects report; acts only on the framework's own context.
    void observeValueForKeyPath(const QString& keyPath, const ObservedObject& object, const QString& context);

private:
    QVMediaLibrary();
    void observeOnce(mv::Observable& object, const QString& keyPath, ObservedObject observed);

    std::shared_ptr<MLMediaLibrary> m_library;
    LibraryCompletion m_libraryCompletion;
    SourceCompletion m_sourceCompletion;
    GroupCompletion m_groupCompletion;
    mv::ObserverToken m_sourcesObservation;
    std::map<uint64_t, mv::ObserverToken> m_pendingObservations;
    uint64_t m_nextObservation = 0;
};

// The display name and icon of a source, by its identifier.
struct MLMediaSourceInformation {
    static QString name(const MLMediaSource& source);
    static QImage iconImage(const MLMediaSource& source);
};
