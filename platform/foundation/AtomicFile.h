#pragma once
// Replacing a file so that a crash at any moment leaves either the old or the new content.

#include <QByteArray>
#include <QString>

namespace mv {

// Writes data to a temporary file in the same folder, flushes and syncs it, renames it over
// path and syncs the folder. On failure answers false, sets *error (naming the file and the
// system's reason), removes the temporary file and leaves path as it was.
// A symbolic link is followed and its target replaced; an existing file keeps its mode and
// owner; an existing file without write permission (or not a regular file) is refused untouched.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

} // namespace mv
