#pragma once
// Media fixtures made with the ffmpeg CLI at test time, cached by their command line in a folder of
// the temp directory so the test processes of one run share them.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/FfmpegFixtures.h"

namespace fixtures {

using ffmpegfixtures::folder;
using ffmpegfixtures::make;

// Stream fields of a file as ffprobe reports them, "key=value" per line.
inline QString probe(const QString& path, const QString& entries)
{
    QProcess p;
    p.start(
        QStringLiteral("ffprobe"), { "-v", "error", "-show_entries", entries, "-of", "default=nw=1", path });
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Red, green, blue and white quadrants (top-left, top-right, bottom-left, bottom-right).
inline QString quadrantSource(int w, int h, double seconds, int rate = 25)
{
    return QStringLiteral("color=c=white:s=%1x%2:r=%5:d=%6,"
                          "drawbox=x=0:y=0:w=%3:h=%4:c=red:t=fill,"
                          "drawbox=x=%3:y=0:w=%3:h=%4:c=lime:t=fill,"
                          "drawbox=x=0:y=%4:w=%3:h=%4:c=blue:t=fill")
        .arg(w)
        .arg(h)
        .arg(w / 2)
        .arg(h / 2)
        .arg(rate)
        .arg(seconds);
}

} // namespace fixtures
