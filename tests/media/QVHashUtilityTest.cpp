/*
 * Checks the hash helper: MD5 digests come as 32 upper-case hex digits and strings are hashed
 * through UTF-8. A file's identity is the MD5 of at most its first 20480 bytes, and anything
 * unreadable gets a null string.
 */
#include "media/QVHashUtility.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes the bytes into the temporary folder and returns the full path for the hash calls.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

TEST(QVHashUtility, KnownDigestsInUpperCaseHex)
{
    EXPECT_EQ(QVHashUtility::md5StringWithData({}), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(QVHashUtility::md5StringWithData("abc"), "900150983CD24FB0D6963F7D28E17F72");
    const QString text = QString::fromUtf8("Grüße 1");
    EXPECT_EQ(QVHashUtility::md5StringWithString(text), QVHashUtility::md5StringWithData(text.toUtf8()));
    EXPECT_TRUE(
        QRegularExpression("^[0-9A-F]{32}$").match(QVHashUtility::md5StringWithString("x")).hasMatch());
}

TEST(QVHashUtility, FileIdentityIsTheFirst20480Bytes)
{
    QTemporaryDir dir;
    // A file shorter than the prefix is hashed whole.
    EXPECT_EQ(QVHashUtility::hashStringWithContentOfFile(writeFile(dir, "small", "0123456789")),
        QVHashUtility::md5StringWithData("0123456789"));

    QByteArray big(1 << 20, 'a');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    QByteArray other = big;
    other[30000] = char(other[30000] + 1); // differs only after the identity prefix
    const QString a = QVHashUtility::hashStringWithContentOfFile(writeFile(dir, "a", big));
    EXPECT_EQ(a, QVHashUtility::md5StringWithData(big.left(20480)));
    EXPECT_EQ(QVHashUtility::hashStringWithContentOfFile(writeFile(dir, "b", other)), a);
}

TEST(QVHashUtility, UnreadableFilesHaveNoIdentity)
{
    QTemporaryDir dir;
    EXPECT_TRUE(QVHashUtility::hashStringWithContentOfFile(dir.filePath("missing")).isNull());
    EXPECT_TRUE(QVHashUtility::hashStringWithContentOfFile(dir.path()).isNull()); // a folder
}

} // namespace
