/*
 * Upper-case hex MD5 digests of bytes, of a text's UTF-8 bytes, and of a file's first
 * kIdentityPrefixBytes bytes, so a large file costs no more to hash than its prefix.
 */
#include "media/QVHashUtility.h"

#include <QCryptographicHash>
#include <QFile>

namespace {
constexpr qint64 kIdentityPrefixBytes = 20480;
}

QString QVHashUtility::md5StringWithData(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper());
}

QString QVHashUtility::md5StringWithString(const QString& string)
{
    return md5StringWithData(string.toUtf8());
}

QString QVHashUtility::hashStringWithContentOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray prefix(kIdentityPrefixBytes, Qt::Uninitialized);
    qint64 total = 0;
    // A read may return fewer bytes than asked, so this loops until the prefix is full or end of
    // file (0); an error answers a null string, and the truncate drops the unread tail.
    while (total < kIdentityPrefixBytes) {
        const qint64 got = file.read(prefix.data() + total, kIdentityPrefixBytes - total);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        total += got;
    }
    prefix.truncate(total);
    return md5StringWithData(prefix);
}
