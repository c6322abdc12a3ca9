#include "platform/foundation/AtomicFile.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mv {

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool failWith(QString* error, const QString& what, const QString& path, int code)
{
    if (error)
        *error = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code)));
    return false;
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString temporary = QStringLiteral("%1/.%2.tmp-%3-%4")
                                  .arg(folder, info.fileName())
                                  .arg(::getpid())
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray tempName = temporary.toLocal8Bit();
    Fd file;
    file.fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file.fd < 0)
        return failWith(error, QStringLiteral("cannot create"), temporary, errno);
    const char* bytes = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(file.fd, bytes, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int code = written < 0 ? errno : ENOSPC;
            ::unlink(tempName.constData());
            return failWith(error, QStringLiteral("cannot write"), temporary, code);
        }
        bytes += written;
        left -= written;
    }
    if (::fsync(file.fd) != 0) {
        const int code = errno;
        ::unlink(tempName.constData());
        return failWith(error, QStringLiteral("cannot sync"), temporary, code);
    }
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (closed != 0) {
        const int code = errno;
        ::unlink(tempName.constData());
        return failWith(error, QStringLiteral("cannot close"), temporary, code);
    }
    if (::rename(tempName.constData(), path.toLocal8Bit().constData()) != 0) {
        const int code = errno;
        ::unlink(tempName.constData());
        return failWith(error, QStringLiteral("cannot replace"), path, code);
    }
    // The rename itself is durable only once the folder is synced.
    Fd dir;
    dir.fd = ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return true;
}

} // namespace mv
