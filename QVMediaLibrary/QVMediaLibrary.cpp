/*
 * Wraps one shared MLMediaLibrary, set up with the iPhoto, Photos and iTunes identifiers, and
 * turns its key-change notices into completion callbacks. Each load call starts the lazy load and
 * stores one completion per kind: library, source or group. A later call of the same kind replaces
 * the stored completion. Observations tagged with the kSyncReady context lead to
 * observeValueForKeyPath, which queues the stored completion on the main queue. Lookups read the
 * library's current sources and return null while they are unloaded.
 */
#include "QVMediaLibrary/QVMediaLibrary.h"

#include "platform/foundation/Dispatch.h"

#include <mutex>

extern "C" {
const char QVMediaLibraryVersionString[] = "@(#)PROGRAM:QVMediaLibrary  PROJECT:Tessaroval-1\n";
const double QVMediaLibraryVersionNumber = 1.0;
}

namespace {
const QString kSyncReady = QString::fromLatin1(QVMediaLibrarySyncReady);
}

std::shared_ptr<QVMediaLibrary> QVMediaLibrary::shareMediaLibrary()
{
    static std::once_flag once;
    // The heap-held pointer is never deleted, so the shared instance stays alive through static
    // destruction.
    static std::shared_ptr<QVMediaLibrary>* shared = nullptr;
    std::call_once(once, [] { shared = new std::shared_ptr<QVMediaLibrary>(init()); });
    return *shared;
}

std::shared_ptr<QVMediaLibrary> QVMediaLibrary::init()
{
    std::shared_ptr<QVMediaLibrary> library(new QVMediaLibrary);
    const std::weak_ptr<QVMediaLibrary> weak = library;
    // The token is kept in a member, so the library's "mediaSources" observation lasts as long as
    // this object. It holds only a weak pointer back, so it does not keep the object alive.
    library->m_sourcesObservation = library->m_library->observe(
        QStringLiteral("mediaSources"),
        [weak](mv::Observable&, const QString& key, const mv::KeyChange&, const QString& context) {
            if (const auto self = weak.lock())
                self->observeValueForKeyPath(key, std::monostate(), context);
        },
        mv::ObserveNew, kSyncReady);
    return library;
}

QVMediaLibrary::QVMediaLibrary()
    : m_library(MLMediaLibrary::initWithOptions({ { QString::fromLatin1(MLMediaLoadIncludeSourcesKey),
          QStringList { QString::fromLatin1(MLMediaSourceiPhotoIdentifier),
              QString::fromLatin1(MLMediaSourcePhotosIdentifier),
              QString::fromLatin1(MLMediaSourceiTunesIdentifier) } } }))
{
}

QVMediaLibrary::~QVMediaLibrary() = default;

void QVMediaLibrary::loadMediaLibraryCompleteHandler(LibraryCompletion completion)
{
    // This read also starts the load. The completion is stored only while the sources are still
    // nil.
    if (!m_library->mediaSources())
        m_libraryCompletion = std::move(completion);
}

void QVMediaLibrary::observeOnce(mv::Observable& object, const QString& keyPath, ObservedObject observed)
{
    // Each registration gets its own serial, so several pending observations can coexist and each
    // one removes only itself.
    const uint64_t serial = m_nextObservation++;
    const std::weak_ptr<QVMediaLibrary> weak = weak_from_this();
    m_pendingObservations.emplace(serial,
        object.observe(
            keyPath,
            [weak, observed, serial](mv::Observable&, const QString& key, const mv::KeyChange&, const QString& context) {
                const auto self = weak.lock();
                if (!self)
                    return;
                self->observeValueForKeyPath(key, observed, context);
                // One arrival per request: this registration ends here.
                self->m_pendingObservations.erase(serial);
            },
            mv::ObserveNew, kSyncReady));
}

void QVMediaLibrary::loadMediaSource(const MLMediaSourcePtr& source, SourceCompletion completion)
{
    // For a null or already loaded source it returns at once, and the completion is not stored.
    // Otherwise the same read starts the root load.
    if (!source || source->rootMediaGroup())
        return;
    observeOnce(*source, QStringLiteral("rootMediaGroup"), source);
    m_sourceCompletion = std::move(completion);
}

void QVMediaLibrary::loadMediaGroup(const MLMediaGroupPtr& group, GroupCompletion completion)
{
    // Same rule as for sources: the read that tests for objects also starts the folder read.
    if (!group || group->mediaObjects())
        return;
    observeOnce(*group, QStringLiteral("mediaObjects"), group);
    m_groupCompletion = std::move(completion);
}

void QVMediaLibrary::observeValueForKeyPath(
    const QString& keyPath, const ObservedObject& object, const QString& context)
{
    // Notices without this context come from some other registration and are ignored.
    if (context != kSyncReady)
        return;
    const std::weak_ptr<QVMediaLibrary> weak = weak_from_this();
    // Each queued block calls the completion stored when it runs.
    if (keyPath == QLatin1String("mediaSources")) {
        if (m_libraryCompletion) {
            mv::DispatchQueue::main().async([weak] {
                const auto self = weak.lock();
                if (self && self->m_libraryCompletion)
                    self->m_libraryCompletion(true);
            });
        }
    } else if (keyPath == QLatin1String("rootMediaGroup")) {
        const auto* source = std::get_if<MLMediaSourcePtr>(&object);
        if (source && m_sourceCompletion) {
            // The source is copied into the block, so it stays alive until the completion runs.
            mv::DispatchQueue::main().async([weak, s = *source] {
                const auto self = weak.lock();
                if (self && self->m_sourceCompletion)
                    self->m_sourceCompletion(s, true);
            });
        }
    } else if (keyPath == QLatin1String("mediaObjects")) {
        const auto* group = std::get_if<MLMediaGroupPtr>(&object);
        if (group && m_groupCompletion) {
            mv::DispatchQueue::main().async([weak, g = *group] {
                const auto self = weak.lock();
                if (self && self->m_groupCompletion)
                    self->m_groupCompletion(g, true);
            });
        }
    }
}

uint64_t QVMediaLibrary::numberOfMediaSource() const
{
    // Calling this also starts the source load if it has not begun, and gives 0 meanwhile.
    const auto sources = m_library->mediaSources();
    return sources ? uint64_t(sources->size()) : 0;
}

MLMediaSourcePtr QVMediaLibrary::mediaSourceAtIndex(uint64_t index) const
{
    const auto sources = m_library->mediaSources();
    // An index past the end, or any index before loading, gives null rather than failing.
    if (!sources || index >= uint64_t(sources->size()))
        return nullptr;
    return sources->at(qsizetype(index));
}

MLMediaSourcePtr QVMediaLibrary::mediaSourceWithIdentifier(const QString& identifier) const
{
    const auto sources = m_library->mediaSources();
    if (!sources)
        return nullptr;
    for (const MLMediaSourcePtr& source : *sources) {
        if (source->mediaSourceIdentifier() == identifier)
            return source;
    }
    return nullptr;
}

MLMediaSourcePtr QVMediaLibrary::iTunesMediaSource() const
{
    return mediaSourceWithIdentifier(QString::fromLatin1(MLMediaSourceiTunesIdentifier));
}

MLMediaSourcePtr QVMediaLibrary::photosMediaSource() const
{
    return mediaSourceWithIdentifier(QString::fromLatin1(MLMediaSourcePhotosIdentifier));
}

MLMediaSourcePtr QVMediaLibrary::iPhotoMediaSource() const
{
    // MLMediaLibrary makes no source for the iPhoto identifier, so this finds none.
    return mediaSourceWithIdentifier(QString::fromLatin1(MLMediaSourceiPhotoIdentifier));
}

MLMediaObjectPtr QVMediaLibrary::mediaObjectWithIdentifier(const QString& identifier, const QStringList& sources) const
{
    // Sources are searched in the given order, and only objects already loaded into a source's
    // index can be found.
    for (const QString& sourceIdentifier : sources) {
        const MLMediaSourcePtr source = mediaSourceWithIdentifier(sourceIdentifier);
        if (!source)
            continue;
        if (MLMediaObjectPtr object = source->mediaObjectForIdentifier(identifier))
            return object;
    }
    return nullptr;
}
