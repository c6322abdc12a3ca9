#pragma once
// Turns chosen or dropped files and folders into the paths an import takes: local regular files
// whose lower-cased extension is in the list, and the direct regular files of folders (never
// their sub-folders). Order is kept; nothing is de-duplicated. Pipes, sockets, devices and remote
// addresses are passed over.

#include <QList>
#include <QStringList>
#include <QUrl>

QStringList filterPathFile(const QList<QUrl>& urls, const QStringList& extensions);
