#pragma once
// MD5 strings of bytes, texts and files: 32 upper-case hexadecimal digits. Stateless, thread-safe.

#include <QByteArray>
#include <QString>

class QVHashUtility {
public:
    QVHashUtility() = delete;

    static QString md5StringWithData(const QByteArray& data);
    // MD5 of the UTF-8 bytes.
    static QString md5StringWithString(const QString& string);
    // MD5 of the file's first 20480 bytes (the whole file when shorter): a resource's identity.
    // A file that cannot be read answers a null string, so the caller fails that item.
    static QString hashStringWithContentOfFile(const QString& path);
};
