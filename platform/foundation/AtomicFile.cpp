/*
 * Replaces a file's contents so that readers see either the old bytes or the new ones. The data
 * goes to a uniquely named hidden temporary beside the target, which is synced and closed, then
 * renamed over the target; the folder is synced last. Symbolic links are resolved first so that
 * the link survives, and an existing file's owner and mode are copied onto the temporary before
 * any bytes are written. Each failure after the temporary exists unlinks it and reports through
 * failWith.
 */
#include "platform/foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

namespace {

// Closes the descriptor on scope exit unless fd was reset to -1, as it is after an explicit close.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Fills error, when one is given, with the action, the path and the errno text, and always answers
// false so callers can return it directly.
bool failWith(QString* error, const QString& what, const QString& path, int code)
{
    if (error)
        *error = QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code)));
    return false;
}

// The file a path finally names: symbolic links are followed (also a dangling last one, whose
// target the write then creates) so that the link itself survives the save.
QString resolvedTarget(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    // At most 40 links are followed; a loop or a longer chain stops at the path last reached.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QByteArray name = QFile::encodeName(current);
        QByteArray link(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(name.constData(), link.data(), size_t(link.size()));
        // A failed read, or a target of 4096 bytes or more that may be cut off, ends the walk at
        // the link itself.
        if (length <= 0 || length >= link.size())
            return current;
        link.truncate(length);
        const QString target = QFile::decodeName(link);
        current = QDir::isAbsolutePath(target)
            ? QDir::cleanPath(target)
            : QDir::cleanPath(info.absolutePath() + QLatin1Char('/') + target);
    }
    return current;
}

} // namespace

bool writeFileAtomically(const QString& requested, const QByteArray& data, QString* error)
{
    const QString path = resolvedTarget(requested);
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // An existing file keeps its permissions; one without any write permission is read-only on
    // purpose and stays as it is (even for a user whom the system would let write it).
    struct stat existing { };
    const bool exists = ::stat(QFile::encodeName(path).constData(), &existing) == 0;
    if (exists) {
        if (!S_ISREG(existing.st_mode))
            return failWith(error, QStringLiteral("cannot replace"), path, EISDIR);
        if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0
            || ::access(QFile::encodeName(path).constData(), W_OK) != 0)
            return failWith(error, QStringLiteral("cannot open for updating"), path, EACCES);
    }
    const QString temporary = QStringLiteral("%1/.%2.tmp-%3-%4")
                                  .arg(folder, info.fileName())
                                  .arg(::getpid())
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray tempName = QFile::encodeName(temporary);
    Fd file;
    // O_EXCL refuses an existing name; a new file starts at 0666 less the umask, while a
    // replacement starts at 0600 until its own mode is copied.
    file.fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (file.fd < 0)
        return failWith(error, QStringLiteral("cannot create"), temporary, errno);
    if (exists) {
        // Owner first: changing it clears the set-id bits, which the mode then restores.
        if (::fchown(file.fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
            const int code = errno;
            ::unlink(tempName.constData());
            return failWith(error, QStringLiteral("cannot keep the owner of"), path, code);
        }
        if (::fchmod(file.fd, existing.st_mode & 07777) != 0) {
            const int code = errno;
            ::unlink(tempName.constData());
            return failWith(error, QStringLiteral("cannot keep the permissions of"), path, code);
        }
    }
    const char* bytes = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(file.fd, bytes, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that returns 0 with bytes still left is treated as a full disk (ENOSPC), so the
        // loop cannot spin.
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
    // Reset before the result is checked, so Fd's destructor never closes the same number a second
    // time.
    file.fd = -1;
    if (closed != 0) {
        const int code = errno;
        ::unlink(tempName.constData());
        return failWith(error, QStringLiteral("cannot close"), temporary, code);
    }
    if (::rename(tempName.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(tempName.constData());
        return failWith(error, QStringLiteral("cannot replace"), path, code);
    }
    // The rename itself is durable only once the folder is synced.
    Fd dir;
    dir.fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return true;
}

} // namespace mv
