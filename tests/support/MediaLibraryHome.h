#pragma once
// A temporary home folder for the media library: HOME and the XDG variables point into it, and
// its user-dirs.dirs names Pictures, Music and Videos folders there. The variables are put back
// when it ends. Also makes the media files the library shows.

#include "tests/support/EventPump.h"
#include "tests/support/FfmpegFixtures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace test_support {

class MediaLibraryHome {
public:
    // `folders`: which of "Pictures", "Music", "Videos" user-dirs.dirs names (they are made too).
    explicit MediaLibraryHome(const QStringList& folders = { "Pictures", "Music", "Videos" })
    {
        for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
            m_saved[name] = qgetenv(name);
        const QString home = m_dir.path();
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", (home + "/.cache").toUtf8());
        QDir().mkpath(home + "/.config");
        QString dirs;
        const std::pair<const char*, const char*> keys[]
            = { { "Pictures", "XDG_PICTURES_DIR" }, { "Music", "XDG_MUSIC_DIR" }, { "Videos", "XDG_VIDEOS_DIR" } };
        for (const auto& [folder, key] : keys) {
            if (folders.contains(QLatin1String(folder))) {
                QDir().mkpath(home + '/' + folder);
                dirs += QStringLiteral("%1=\"$HOME/%2\"\n").arg(QLatin1String(key), QLatin1String(folder));
            } else {
                // Switched off: the folder is the home folder itself.
                dirs += QStringLiteral("%1=\"$HOME/\"\n").arg(QLatin1String(key));
            }
        }
        QFile file(home + "/.config/user-dirs.dirs");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dirs.toUtf8());
    }
    ~MediaLibraryHome()
    {
        for (const auto& [name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name.c_str());
            else
                qputenv(name.c_str(), value);
        }
    }
    MediaLibraryHome(const MediaLibraryHome&) = delete;
    MediaLibraryHome& operator=(const MediaLibraryHome&) = delete;

    QString home() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.path() + '/' + relative; }

    // A picture of one colour at `relative` (folders made as needed).
    QString writeImage(const QString& relative, QColor color = Qt::red, QSize size = { 64, 48 }) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        EXPECT_TRUE(image.save(file));
        return file;
    }
    // A one-second tone (or a one-second test movie) copied to `relative`.
    QString writeSound(const QString& relative) const
    {
        return copy(ffmpegfixtures::make("tone1s.wav",
                        { "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ac", "2", "-ar", "48000" }),
            relative);
    }
    QString writeMovie(const QString& relative) const
    {
        return copy(ffmpegfixtures::make("clip1s.mp4",
                        { "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=25", "-pix_fmt", "yuv420p" }),
            relative);
    }
    QString writeText(const QString& relative, const QByteArray& bytes = "not media") const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

private:
    QString copy(const QString& from, const QString& relative) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        EXPECT_TRUE(QFile::copy(from, file)) << from.toStdString();
        return file;
    }

    QTemporaryDir m_dir;
    std::map<std::string, QByteArray> m_saved;
};

} // namespace test_support
