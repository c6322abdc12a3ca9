#pragma once
// Helpers of the uploader tests: a movie-sized file of known bytes, and running the event loop
// until a condition holds.

#include "tests/support/RunUntil.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <functional>

namespace uploadtest {

inline QByteArray writeMovie(const QString& path, qint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    QRandomGenerator random(7);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(random.bounded(256));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return bytes;
}

using mv::test::runUntil;

} // namespace uploadtest
