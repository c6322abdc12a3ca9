#pragma once
// Reading one folder level for the media library: its sub-folders and its media files, with the
// facts the library shows (kind, length, protection). Runs on a worker; touches no shared state.

#include "QVMediaLibrary/MLMediaLibrary.h"

#include <functional>

namespace ml {

struct SubFolder {
    QString name;
    QString path;
    QString key; // "<role>/<relative path>/"
    QString identifier;
};

struct FolderLevel {
    QList<SubFolder> subFolders; // by name
    QList<MLMediaObjectPtr> objects; // by name
};

// Entries of `folder` (not hidden): sub-folders become groups, regular files of a known kind
// become objects. `key` is the folder's own key; `identifierFor` turns an item's key into its
// identifier.
FolderLevel readFolderLevel(
    const QString& folder, const QString& key, const std::function<QString(const QString&)>& identifierFor);

// The kind of a file by its extension (any case), 0 for files the library does not show.
int mediaTypeForExtension(const QString& extension);

} // namespace ml
