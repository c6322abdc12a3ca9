/*
 * Tests mv::writeFileAtomically on real files in a fresh temporary folder. Replacing a file keeps
 * its permission bits, and a new file takes the umask. Symbolic links, whether relative, chained
 * or dangling, are followed and stay links, and read-only files or folders are refused without
 * change. Each test builds its files with the fixture's helpers, calls the writer, then checks
 * contents, lstat modes and folder listings. The listings show that no temporary file is left
 * beside the target.
 */
#include "platform/foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// m_dir is a QTemporaryDir made for each test and removed with the fixture, so every test starts
// in an empty folder.
class AtomicFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    static QByteArray contents(const QString& file)
    {
        QFile f(file);
        // A failed open yields "<unreadable>" rather than empty bytes, so it cannot pass for an
        // expected empty or unchanged file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        // A failed ASSERT here returns only from this helper, so the calling test keeps running
        // and fails later on its contents check.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static mode_t modeOf(const QString& file)
    {
        struct stat info { };
        // lstat, not stat: for a symbolic link this reports the link's own mode, which the link
        // tests need for S_ISLNK. On failure info stays zeroed and the expectation records it.
        EXPECT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
        return info.st_mode;
    }
    // Only the target and whatever the test made itself: no temporary file stays behind.
    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
};

TEST_F(AtomicFileTest, AReplacedFileKeepsItsPermissions)
{
    for (const mode_t mode : { mode_t(0644), mode_t(0600), mode_t(0664), mode_t(0640) }) {
        // Each mode gets its own file named by the mode in octal, so 0644 writes "doc-644".
        const QString file = path(QStringLiteral("doc-%1").arg(mode, 0, 8));
        write(file, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
        QString error;
        ASSERT_TRUE(mv::writeFileAtomically(file, "new", &error)) << error.toStdString();
        EXPECT_EQ(contents(file), "new");
        // Only the low twelve bits are compared, since st_mode also carries the file-type bits.
        EXPECT_EQ(modeOf(file) & 07777, mode) << std::oct << mode;
    }
}

TEST_F(AtomicFileTest, ANewFileGetsTheUsualPermissionsUnderTheUmask)
{
    // umask returns the previous mask, which is put back right after the write so later tests keep
    // the process's usual mask. The expected 0644 rests on the mask 022 set here.
    const mode_t mask = ::umask(022);
    const QString file = path("fresh");
    ASSERT_TRUE(mv::writeFileAtomically(file, "data"));
    ::umask(mask);
    EXPECT_EQ(modeOf(file) & 07777, mode_t(0644));
}

TEST_F(AtomicFileTest, ASymbolicLinkStaysALinkAndItsTargetIsReplacedInItsOwnFolder)
{
    ASSERT_TRUE(QDir().mkpath(path("real")));
    ASSERT_TRUE(QDir().mkpath(path("links")));
    const QString target = path("real/doc");
    write(target, "old");
    // A relative link, through a second link: both are followed.
    ASSERT_TRUE(QFile::link("../real/doc", path("links/first")));
    // links/doc points to "first", which points to "../real/doc". Each relative hop resolves
    // against the folder of the link that holds it.
    ASSERT_EQ(::symlink("first", QFile::encodeName(path("links/doc")).constData()), 0);

    QString error;
    ASSERT_TRUE(mv::writeFileAtomically(path("links/doc"), "new", &error)) << error.toStdString();
    EXPECT_TRUE(S_ISLNK(modeOf(path("links/doc"))));
    EXPECT_TRUE(S_ISLNK(modeOf(path("links/first"))));
    EXPECT_TRUE(S_ISREG(modeOf(target)));
    EXPECT_EQ(contents(target), "new");
    // Both listings are unchanged after the write, so no temporary file stays in either folder.
    EXPECT_EQ(entries(path("links")), QStringList({ "doc", "first" }));
    EXPECT_EQ(entries(path("real")), QStringList({ "doc" }));
}

TEST_F(AtomicFileTest, ADanglingLinkCreatesItsTarget)
{
    // The link holds an absolute path to a file that does not exist yet.
    ASSERT_TRUE(QFile::link(path("made-later"), path("link")));
    ASSERT_TRUE(mv::writeFileAtomically(path("link"), "data"));
    EXPECT_TRUE(S_ISLNK(modeOf(path("link"))));
    EXPECT_EQ(contents(path("made-later")), "data");
}

TEST_F(AtomicFileTest, AReadOnlyFileOrAFolderIsRefusedAndLeftAlone)
{
    const QString file = path("locked");
    write(file, "keep");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0444), 0);
    QString error;
    EXPECT_FALSE(mv::writeFileAtomically(file, "lost", &error));
    // The error text must name the refused path.
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    EXPECT_EQ(contents(file), "keep");
    EXPECT_EQ(modeOf(file) & 07777, mode_t(0444));

    ASSERT_TRUE(QDir().mkpath(path("folder")));
    EXPECT_FALSE(mv::writeFileAtomically(path("folder"), "lost", &error));
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());
    // Only the two entries the test made: neither refused write left a temporary file in the test
    // folder.
    EXPECT_EQ(entries(m_dir.path()), QStringList({ "folder", "locked" }));
}

} // namespace
