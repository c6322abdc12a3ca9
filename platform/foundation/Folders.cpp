#include "platform/foundation/Folders.h"

#include <QDir>

namespace mv {

namespace {
// Reads the XDG variable at each call so tests can point it at a private folder.
QString xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    QString base = qEnvironmentVariable(variable);
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + "/" + fallbackUnderHome;
    const QString path = base + "/" + kBundleIdentifier;
    QDir().mkpath(path); // a failure shows up in the caller's own file operations
    return path;
}
} // namespace

QString cachesFolder()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}
QString applicationSupportFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}
QString configFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

} // namespace mv
