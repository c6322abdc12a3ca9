#pragma once
// Media fixtures made with the ffmpeg CLI at test time, cached by their command line in a folder of
// the temp directory so the test programs of one run share them.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ffmpegfixtures {

inline QString folder()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/mv-media-fixtures-%1").arg(getuid());
    QDir().mkpath(dir);
    return dir;
}

// Runs ffmpeg with `args` writing to the returned path (the output path is appended). A failure
// fails the calling test and answers an empty path.
inline QString make(const QString& name, const QStringList& args)
{
    const QByteArray key
        = QCryptographicHash::hash(args.join(QChar(' ')).toUtf8(), QCryptographicHash::Sha1).toHex().left(10);
    const QString ext = name.section(QChar('.'), -1);
    const QString path = folder() + QChar('/') + name.section(QChar('.'), 0, -2) + QChar('-')
        + QString::fromLatin1(key) + QChar('.') + ext;
    if (QFile::exists(path))
        return path;
    // Written under a private name first, so a concurrent program never reads a half-made file.
    const QString temp = path + QStringLiteral(".part%1.").arg(getpid()) + ext;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
        QStringList { "-hide_banner", "-loglevel", "error", "-y" } + args + QStringList { temp });
    p.waitForFinished(120000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed for " << name.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        QFile::remove(temp);
        return {};
    }
    QFile::rename(temp, path);
    return path;
}

} // namespace ffmpegfixtures
