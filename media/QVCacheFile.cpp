/*
 * Stores and reads the decoded-media cache files and codes picture blocks as JPEG. The writer
 * keeps appended blocks in memory until the next block would push the buffer past its threshold.
 * It then opens the file for appending, writes the buffer and then the block, and syncs; flush
 * writes the rest and closes. Readers share one mutex-guarded, least-recently-used list of weak
 * pointers. A read or length query that had to open its descriptor calls touch, which closes the
 * oldest readers past the cap unless they are mid-read. Each thread keeps its own TurboJPEG
 * handles, and pixels travel as 32-bit BGRX.
 */
#include "media/QVCacheFilePrivate.h"
#include "platform/foundation/FileKind.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// --- Writer ------------------------------------------------------------------------------------

QVCacheFileWriter::QVCacheFileWriter(QString path, int64_t threshold)
    : _path(std::move(path))
    , _threshold(threshold)
{
}

QVCacheFileWriter::~QVCacheFileWriter()
{
    // Only releases the descriptor: bytes still in _buffer are dropped unless flush ran first.
    close();
}

bool QVCacheFileWriter::open()
{
    // The descriptor stays open between spills, so only the first spill pays for the open and the
    // regular-file check.
    if (_fd >= 0)
        return true;
    const QByteArray name = QFile::encodeName(_path);
    // Not blocking on a FIFO that took the file's place; only a regular file is written.
    _fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
    if (_fd < 0) {
        // The first error is kept in _error, which makes failed() true, so append and flush refuse
        // from then on.
        _error = QStringLiteral("cannot open %1: %2").arg(_path, errnoText(errno));
        return false;
    }
    struct stat info { };
    // fstat on the open descriptor checks the very file that was opened, not whatever the path
    // names now.
    if (::fstat(_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(_fd);
        _fd = -1;
        _error = QStringLiteral("cannot open %1: not a regular file").arg(_path);
        return false;
    }
    // Once the file is known to be regular, O_NONBLOCK is cleared so later writes block normally;
    // if F_GETFL fails the flag stays set.
    const int flags = ::fcntl(_fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(_fd, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool QVCacheFileWriter::writeAll(const char* data, int64_t size)
{
    while (size > 0) {
        // Each write call is capped at 1 GiB, e.g. 1.5 GiB goes as 1 GiB then 0.5 GiB; a short
        // write advances data and loops, and EINTR retries the same range.
        const ssize_t n = ::write(_fd, data, size_t(std::min<int64_t>(size, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            _error = QStringLiteral("cannot write %1: %2").arg(_path, errnoText(errno));
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool QVCacheFileWriter::sync()
{
    // EINVAL means this file cannot be synced, which is taken as success rather than a failure.
    if (::fdatasync(_fd) != 0 && errno != EINVAL) {
        _error = QStringLiteral("cannot sync %1: %2").arg(_path, errnoText(errno));
        return false;
    }
    return true;
}

void QVCacheFileWriter::close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

bool QVCacheFileWriter::append(const QByteArray& block)
{
    if (failed())
        return false;
    // With the 16 MiB default, a 10 MiB buffer plus a 6 MiB block equals the threshold and is
    // still buffered; a 7 MiB block spills.
    if (_buffer.size() + block.size() <= _threshold) {
        _buffer.append(block);
        return true;
    }
    if (!open())
        return false;
    // The buffer goes out before the block so blocks land in the file in append order; squeeze
    // returns its capacity.
    if (!_buffer.isEmpty()) {
        if (!writeAll(_buffer.constData(), _buffer.size()))
            return false;
        _buffer.clear();
        _buffer.squeeze();
    }
    // After a spill the block itself is written directly, never buffered, then synced.
    return writeAll(block.constData(), block.size()) && sync();
}

bool QVCacheFileWriter::flush()
{
    if (failed()) {
        close();
        return false;
    }
    // open runs even with an empty buffer, so the file exists after a flush.
    bool ok = open();
    if (ok && !_buffer.isEmpty())
        ok = writeAll(_buffer.constData(), _buffer.size());
    if (ok)
        ok = sync();
    // The buffer is discarded whether or not writing succeeded.
    _buffer = QByteArray();
    close();
    return ok;
}

// --- Reader ------------------------------------------------------------------------------------

namespace {

// Readers that hold a descriptor, most recently used last.
struct OpenReaders {
    // Guards list and maximum; entries are weak so listing a reader never keeps it alive.
    std::mutex mutex;
    std::list<std::weak_ptr<QVCacheFileReader>> list;
    int maximum = 64;
};

OpenReaders& openReaders()
{
    // Built on first use; C++ makes this initialisation thread-safe.
    static OpenReaders readers;
    return readers;
}

} // namespace

QVCacheFileReader::QVCacheFileReader(QString path)
    : _path(std::move(path))
{
}

// touch relies on weak_from_this, which is only non-empty for a reader owned by a shared_ptr, as
// make_shared ensures.
std::shared_ptr<QVCacheFileReader> QVCacheFileReader::make(const QString& path)
{
    return std::make_shared<QVCacheFileReader>(path);
}

QVCacheFileReader::~QVCacheFileReader()
{
    if (_fd >= 0)
        ::close(_fd);
    OpenReaders& readers = openReaders();
    std::lock_guard lock(readers.mutex);
    // This reader's own entry is already expired here, so it is removed along with any other dead
    // ones.
    readers.list.remove_if([](const std::weak_ptr<QVCacheFileReader>& w) { return w.expired(); });
}

void QVCacheFileReader::setMaximumOpenReaders(int count)
{
    OpenReaders& readers = openReaders();
    std::lock_guard lock(readers.mutex);
    // Floored at 1; readers over a lowered cap are closed only at a later touch.
    readers.maximum = std::max(1, count);
}

int QVCacheFileReader::openReaderCount()
{
    OpenReaders& readers = openReaders();
    std::lock_guard lock(readers.mutex);
    int count = 0;
    for (const auto& w : readers.list) {
        // The list mutex is taken before a reader's mutex, never the other way round.
        if (auto reader = w.lock(); reader && reader->isOpen())
            ++count;
    }
    return count;
}

bool QVCacheFileReader::isOpen() const
{
    std::lock_guard lock(_mutex);
    return _fd >= 0;
}

void QVCacheFileReader::close()
{
    std::lock_guard lock(_mutex);
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

bool QVCacheFileReader::ensureOpen()
{
    if (_fd >= 0)
        return true;
    // A failed open leaves _fd negative, so the next call tries again.
    _fd = mv::openRegularFileForReading(_path);
    return _fd >= 0;
}

// Moves this reader to the most recent end and closes the oldest ones over the cap. Called
// without this reader's lock held; victims are closed only when they are not busy.
void QVCacheFileReader::touch()
{
    // Victims are gathered under the list lock but closed after it is released.
    std::vector<std::shared_ptr<QVCacheFileReader>> victims;
    {
        OpenReaders& readers = openReaders();
        std::lock_guard lock(readers.mutex);
        const auto self = weak_from_this();
        readers.list.remove_if([&](const std::weak_ptr<QVCacheFileReader>& w) {
            // owner_before false both ways means the same control block: this reader's earlier
            // entry is dropped so it appears once.
            return w.expired() || (!w.owner_before(self) && !self.owner_before(w));
        });
        readers.list.push_back(self);
        // This reader sits at the back and maximum is at least 1, so it is never its own victim;
        // dead entries are popped without counting as victims.
        while (int(readers.list.size()) > readers.maximum) {
            if (auto victim = readers.list.front().lock())
                victims.push_back(std::move(victim));
            readers.list.pop_front();
        }
    }
    std::vector<std::shared_ptr<QVCacheFileReader>> busy;
    for (const auto& victim : victims) {
        // try_to_lock skips a reader that is mid-read instead of waiting on it.
        std::unique_lock lock(victim->_mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            busy.push_back(victim); // reading right now: it stays listed and goes next time
            continue;
        }
        if (victim->_fd >= 0)
            ::close(victim->_fd);
        victim->_fd = -1;
    }
    if (!busy.empty()) {
        OpenReaders& readers = openReaders();
        std::lock_guard lock(readers.mutex);
        for (const auto& reader : busy)
            readers.list.push_front(reader);
    }
}

std::optional<QByteArray> QVCacheFileReader::read(int64_t offset, uint64_t length)
{
    if (offset < 0)
        return std::nullopt;
    std::optional<QByteArray> result;
    bool opened = false;
    {
        std::lock_guard lock(_mutex);
        // Only a call that opened the descriptor updates the list, so reads on an open file skip
        // the global lock; recency therefore reflects opening, not the last read.
        opened = _fd < 0;
        if (!ensureOpen())
            return std::nullopt;
        // Never trust a record's length beyond the file's end.
        const off_t size = ::lseek(_fd, 0, SEEK_END);
        if (size < 0)
            return std::nullopt;
        // A 100-byte file read at offset 90 for 50 bytes gives 10 bytes; at offset 120, an empty
        // array rather than nullopt.
        const uint64_t available = offset >= size ? 0 : uint64_t(size - offset);
        const uint64_t want = std::min<uint64_t>(length, available);
        QByteArray bytes(qsizetype(want), Qt::Uninitialized);
        uint64_t done = 0;
        while (done < want) {
            const ssize_t n = ::pread(_fd, bytes.data() + done, want - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            // Zero (the file shrank) or an error ends the loop; the bytes read so far are
            // returned, truncated to what arrived.
            if (n <= 0)
                break;
            done += uint64_t(n);
        }
        bytes.truncate(qsizetype(done));
        result = std::move(bytes);
    }
    // Called after _mutex is released because touch locks the list and try-locks other readers.
    if (opened)
        touch();
    return result;
}

std::optional<int64_t> QVCacheFileReader::fileLength()
{
    bool opened = false;
    int64_t size = -1;
    {
        std::lock_guard lock(_mutex);
        opened = _fd < 0;
        if (!ensureOpen())
            return std::nullopt;
        // pread ignores the file position, so moving it to the end here does not disturb reads.
        size = ::lseek(_fd, 0, SEEK_END);
    }
    if (opened)
        touch();
    if (size < 0)
        return std::nullopt;
    return size;
}

// --- JPEG ----------------------------------------------------------------------------------------

namespace {

struct TjHandle {
    tjhandle handle;
    explicit TjHandle(bool compress)
        : handle(compress ? tjInitCompress() : tjInitDecompress())
    {
    }
    ~TjHandle()
    {
        if (handle)
            tjDestroy(handle);
    }
};

} // namespace

QByteArray qvEncodeJpeg(const QImage& source)
{
    if (source.isNull())
        return {};
    // One compressor per thread, created on first use and destroyed at thread exit.
    thread_local TjHandle compressor(true);
    if (!compressor.handle)
        return {};
    // Opaque 32-bit pixels go straight in; anything else is flattened once.
    QImage image = source;
    // Qt's 32-bit formats lie in memory as B, G, R, then alpha on little-endian hosts; TJPF_BGRX
    // ignores the fourth byte, so alpha is dropped without flattening.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_RGB32);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int ret = tjCompress2(compressor.handle, image.constBits(), image.width(),
        int(image.bytesPerLine()), image.height(), TJPF_BGRX, &out, &size, TJSAMP_420, 75, TJFLAG_FASTDCT);
    QByteArray bytes;
    if (ret == 0 && out)
        bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    return bytes;
}

QImage qvDecodeJpeg(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    thread_local TjHandle decompressor(false);
    if (!decompressor.handle)
        return {};
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    // Reads only the dimensions, before any pixel buffer is allocated.
    if (tjDecompressHeader3(decompressor.handle, data, (unsigned long)bytes.size(), &width, &height,
            &subsampling, &colorspace)
        != 0)
        return {};
    // A record of a movie frame is never larger than this; a corrupt header must not allocate wildly.
    if (width <= 0 || height <= 0 || int64_t(width) * height > 16384LL * 16384)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    if (tjDecompress2(decompressor.handle, data, (unsigned long)bytes.size(), image.bits(), width,
            int(image.bytesPerLine()), height, TJPF_BGRX, TJFLAG_FASTDCT)
        != 0)
        return {}; // a damaged block shows no picture rather than a half-grey one
    return image;
}
