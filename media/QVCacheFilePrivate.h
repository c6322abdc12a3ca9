#pragma once
// Files behind the decoded-media cache: a write-behind writer, a reader whose descriptor is closed
// when too many are open, and the JPEG coding of picture blocks.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// Appends blocks to one file through an in-memory buffer. Writes go to the end of the file; the
// first failure is kept and later writes are refused. One thread at a time.
class QVCacheFileWriter {
public:
    explicit QVCacheFileWriter(QString path, int64_t threshold = 16777216);
    ~QVCacheFileWriter();

    // Buffers the block while buffered + block stays within the threshold; otherwise writes the
    // buffer, then the block, and syncs. False once writing has failed.
    bool append(const QByteArray& block);
    // Writes what is buffered, syncs and closes the file (creating it when nothing was written yet).
    bool flush();
    int64_t bufferedBytes() const { return _buffer.size(); }
    bool failed() const { return !_error.isEmpty(); }
    QString errorString() const { return _error; }
    bool isOpen() const { return _fd >= 0; }

private:
    bool open();
    bool writeAll(const char* data, int64_t size);
    bool sync();
    void close();

    QString _path;
    int64_t _threshold;
    QByteArray _buffer;
    int _fd = -1;
    QString _error;
};

// Reads byte ranges of one file. Thread-safe. Open descriptors of all readers are capped
// process-wide: the least recently used reader closes its file and reopens it on its next read.
class QVCacheFileReader : public std::enable_shared_from_this<QVCacheFileReader> {
public:
    static std::shared_ptr<QVCacheFileReader> make(const QString& path);
    ~QVCacheFileReader();

    // Up to length bytes at offset (fewer at the end of the file); nil when the file cannot be opened.
    std::optional<QByteArray> read(int64_t offset, uint64_t length);
    // The file's length; nil when it cannot be opened.
    std::optional<int64_t> fileLength();
    void close();
    bool isOpen() const;

    // How many readers may hold a descriptor at once (tests lower it).
    static void setMaximumOpenReaders(int count);
    static int openReaderCount();

    explicit QVCacheFileReader(QString path);

private:
    bool ensureOpen(); // holds _mutex
    void touch();

    QString _path;
    mutable std::mutex _mutex;
    int _fd = -1;
};

// One picture as a baseline JPEG (quality 75) through TurboJPEG; empty when it cannot be encoded.
QByteArray qvEncodeJpeg(const QImage& image);
// The first JPEG image of the bytes as Format_RGB32; null when they do not decode.
QImage qvDecodeJpeg(const QByteArray& bytes);
