#pragma once
// What a path names, asked without opening it: opening a FIFO or a device blocks or never ends.

#include <QString>

namespace mv {

// True when the path (symbolic links followed) names a regular file.
bool isRegularFile(const QString& path);

// Opens a regular file for reading without ever blocking on what the path names; -1 (errno set)
// for anything else. The descriptor is blocking again and closed on exec.
int openRegularFileForReading(const QString& path);

} // namespace mv
