/*
 * Collects, in the order given, the paths of regular files with an accepted extension. It takes
 * these from local file URLs and from the direct entries of local folder URLs. Each candidate
 * passes the same importable test, and nothing is de-duplicated.
 */
#include "views/QVImportPathFilter.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool importable(const QFileInfo& info, const QStringList& extensions)
{
    // isFile() follows a link and is true only for a regular file.
    return info.isFile() && extensions.contains(info.suffix().toLower());
}

} // namespace

QStringList filterPathFile(const QList<QUrl>& urls, const QStringList& extensions)
{
    QStringList paths;
    for (const QUrl& url : urls) {
        // URLs that are not local files are skipped, and so are paths that no longer exist.
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (!info.exists())
            continue;
        if (info.isDir()) {
            const QDir folder(info.absoluteFilePath());
            // Lists only the folder's direct entries, sorted by name; each one is still checked
            // with importable, because the Files filter alone does not test the extension.
            const QStringList names = folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names) {
                const QFileInfo entry(folder.filePath(name));
                if (importable(entry, extensions))
                    paths << folder.filePath(name);
            }
        } else if (importable(info, extensions)) {
            paths << info.filePath();
        }
    }
    return paths;
}
