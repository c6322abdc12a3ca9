/*
 * Builds a temporary tree holding photos, a sound, a nested folder, named pipes, a symbolic link
 * and a project file. It then checks which local paths filterPathFile keeps for the jpg and png
 * kinds. Kept are regular files and links whose extension matches in any case, plus the direct
 * files of a given folder. Results follow the order given, and duplicates are kept.
 */
#include "views/QVImportPathFilter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// Creates the parent folders first, then a one-byte file. A failed ASSERT returns from this helper
// only.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}
} // namespace

TEST(QVImportPathFilterTest, KeepsRegularFilesOfTheKindAndLooksOneLevelIntoFolders)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    touch(root + "/a.jpg");
    touch(root + "/B.JPG");
    touch(root + "/song.wav");
    touch(root + "/folder/c.png");
    touch(root + "/folder/notes.txt");
    touch(root + "/folder/sub/d.png");
    touch(root + "/project.miroVantel");
    // mkfifo makes a named pipe whose name ends in a photo extension, so a matching name alone
    // must not be enough.
    ASSERT_EQ(mkfifo((root + "/pipe.png").toLocal8Bit().constData(), 0600), 0);
    ASSERT_EQ(mkfifo((root + "/folder/pipe.jpg").toLocal8Bit().constData(), 0600), 0);
    // The link is kept under its own path, not the path it points to.
    ASSERT_TRUE(QFile::link(root + "/a.jpg", root + "/link.jpg"));

    const QStringList photos { "jpg", "png" };
    struct Case {
        const char* name;
        QList<QUrl> urls;
        QStringList expected;
    };
    const auto file = [&](const char* name) { return QUrl::fromLocalFile(root + '/' + name); };
    // folder/sub/d.png is two levels down and folder/pipe.jpg is not a regular file, so only c.png
    // comes from the folder.
    const Case cases[] = {
        { "a photo", { file("a.jpg") }, { root + "/a.jpg" } },
        { "capital extension", { file("B.JPG") }, { root + "/B.JPG" } },
        { "a sound among photos", { file("song.wav") }, {} },
        { "a folder: its direct files only", { file("folder") }, { root + "/folder/c.png" } },
        { "a pipe", { file("pipe.png") }, {} },
        { "a link to a photo", { file("link.jpg") }, { root + "/link.jpg" } },
        { "a project file", { file("project.miroVantel") }, {} },
        { "a missing file", { file("gone.jpg") }, {} },
        { "a remote address", { QUrl("https://example.com/a.jpg") }, {} },
        { "order kept, nothing merged", { file("a.jpg"), file("folder"), file("a.jpg") },
            { root + "/a.jpg", root + "/folder/c.png", root + "/a.jpg" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(filterPathFile(c.urls, photos), c.expected) << c.name;
}
