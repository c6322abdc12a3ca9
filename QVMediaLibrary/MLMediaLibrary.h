#pragma once
// The system media library as the desktop has it: the user's XDG Pictures, Music and Videos
// folders. The library, its sources and their groups load lazily, one level at a time: a level
// answers nil until it has loaded, its first read starts the load on a worker, and the loaded
// value arrives on the main thread, where the change of its key ("mediaSources",
// "rootMediaGroup", "mediaObjects") is announced to observers. Everything but construction is
// for the main thread.
//
// A media object's identifier is derived from its source and its path under the source's
// folder, so it stays the same across runs; a source resolves identifiers only through the
// objects it has loaded.

#include "platform/foundation/Observable.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <optional>

class MLMediaGroup;
class MLMediaSource;
class MLMediaLibrary;

// Source identifiers.
inline constexpr const char* MLMediaSourcePhotosIdentifier = "com.quembrix.medialibrary.photos";
inline constexpr const char* MLMediaSourceiPhotoIdentifier = "com.quembrix.medialibrary.iphoto";
inline constexpr const char* MLMediaSourceiTunesIdentifier = "com.quembrix.medialibrary.itunes";
inline constexpr const char* MLMediaSourcePhotoBoothIdentifier = "com.quembrix.medialibrary.photobooth";
inline constexpr const char* MLMediaSourceLogicIdentifier = "com.quembrix.medialibrary.logic";
inline constexpr const char* MLMediaSourceMoviesFolderIdentifier = "com.quembrix.medialibrary.moviesfolder";
inline constexpr const char* MLMediaSourceiMovieIdentifier = "com.quembrix.medialibrary.imovie";
inline constexpr const char* MLMediaSourceFinalCutIdentifier = "com.quembrix.medialibrary.finalcut";
inline constexpr const char* MLMediaSourceApertureIdentifier = "com.quembrix.medialibrary.aperture";
inline constexpr const char* MLMediaSourceGarageBandIdentifier = "com.quembrix.medialibrary.garageband";

// Load option: the source identifiers to include (QStringList).
inline constexpr const char* MLMediaLoadIncludeSourcesKey = "MLMediaLoadIncludeSourcesKey";

// Attribute keys of a media object: the length in seconds (double) and whether the file holds
// protected content that must not be imported (bool).
inline constexpr const char* MLMediaObjectDurationKey = "Duration";
inline constexpr const char* MLMediaObjectProtectedKey = "Protected";

enum MLMediaType : int {
    MLMediaTypeAudio = 1,
    MLMediaTypeImage = 2,
    MLMediaTypeMovie = 4,
};

// One photo, song or movie file. Immutable, so it may be read from any thread.
class MLMediaObject {
public:
    MLMediaObject(QString identifier, QString name, QUrl url, int mediaType, QVariantMap attributes)
        : m_identifier(std::move(identifier))
        , m_name(std::move(name))
        , m_url(std::move(url))
        , m_mediaType(mediaType)
        , m_attributes(std::move(attributes))
    {
    }

    QString identifier() const { return m_identifier; }
    // The file name without its extension.
    QString name() const { return m_name; }
    QUrl URL() const { return m_url; }
    // The folders keep no separate thumbnails or artwork.
    QUrl thumbnailURL() const { return {}; }
    QImage artworkImage() const { return {}; }
    int mediaType() const { return m_mediaType; }
    QVariantMap attributes() const { return m_attributes; }

private:
    QString m_identifier;
    QString m_name;
    QUrl m_url;
    int m_mediaType;
    QVariantMap m_attributes;
};

using MLMediaObjectPtr = std::shared_ptr<const MLMediaObject>;
using MLMediaGroupPtr = std::shared_ptr<MLMediaGroup>;
using MLMediaSourcePtr = std::shared_ptr<MLMediaSource>;

// A folder. Its child groups (its sub-folders) and its objects (its media files) arrive together
// when the folder has been read; a group that stands for no folder (a source's root) knows its
// children from the start and has no objects.
class MLMediaGroup : public mv::Observable, public std::enable_shared_from_this<MLMediaGroup> {
public:
    MLMediaGroup(std::weak_ptr<MLMediaSource> source, QString identifier, QString name, QString folderPath,
        QString key);

    QString identifier() const { return m_identifier; }
    QString name() const { return m_name; }
    QImage iconImage() const;
    QList<MLMediaGroupPtr> childGroups() const { return m_childGroups; }
    // Nil until the folder has been read; the first read starts reading it.
    std::optional<QList<MLMediaObjectPtr>> mediaObjects();
    // The folder, empty for a source's root group.
    QString folderPath() const { return m_folderPath; }

    QVariant valueForKey(const QString& key) const override;

    // Used by the source while building its root group.
    void setChildGroups(QList<MLMediaGroupPtr> groups) { m_childGroups = std::move(groups); }
    void setMediaObjects(QList<MLMediaObjectPtr> objects) { m_mediaObjects = std::move(objects); }

private:
    struct FolderLevel;
    void arrive(const FolderLevel& level);

    std::weak_ptr<MLMediaSource> m_source;
    QString m_identifier;
    QString m_name;
    QString m_folderPath;
    QString m_key; // the folder under the source: "<folder role>/<relative path>"
    QList<MLMediaGroupPtr> m_childGroups;
    std::optional<QList<MLMediaObjectPtr>> m_mediaObjects;
    bool m_loading = false;
};

// A library source: a named set of top folders under one root group.
class MLMediaSource : public mv::Observable, public std::enable_shared_from_this<MLMediaSource> {
public:
    struct Folder {
        QString role; // stable name of the folder in identifiers ("Pictures", "Music", "Videos")
        QString path;
    };
    MLMediaSource(QString identifier, QString rootName, QList<Folder> folders);

    QString mediaSourceIdentifier() const { return m_identifier; }
    // Nil until the source's folders have been checked; the first read starts that.
    MLMediaGroupPtr rootMediaGroup();
    // An object of a group of this source that has loaded; nil for any other identifier.
    MLMediaObjectPtr mediaObjectForIdentifier(const QString& identifier) const;

    QVariant valueForKey(const QString& key) const override;

    // The identifier of an object or group of this source at a key ("<role>/<relative path>").
    QString identifierForKey(const QString& key) const;
    // Adds loaded objects to the index.
    void indexObjects(const QList<MLMediaObjectPtr>& objects);

private:
    QString m_identifier;
    QString m_rootName;
    QList<Folder> m_folders;
    MLMediaGroupPtr m_rootGroup;
    QHash<QString, MLMediaObjectPtr> m_index;
    bool m_loading = false;
};

// The library: its sources load together on first read of mediaSources().
class MLMediaLibrary : public mv::Observable, public std::enable_shared_from_this<MLMediaLibrary> {
public:
    static std::shared_ptr<MLMediaLibrary> initWithOptions(const QVariantMap& options);

    // The sources in the order of the include option; nil until loaded (the first read starts
    // loading).
    std::optional<QList<MLMediaSourcePtr>> mediaSources();

    QVariant valueForKey(const QString& key) const override;

private:
    explicit MLMediaLibrary(QStringList includedSources);

    QStringList m_included;
    std::optional<QList<MLMediaSourcePtr>> m_sources;
    bool m_loading = false;
};
