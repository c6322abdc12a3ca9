#pragma once
// Block records of the decoded-media cache files: where each block sits in its file and what
// stretch of the source it holds. Archived with their source.

#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <cstdint>
#include <memory>

class QVBlockInfo : public mv::Coding {
public:
    // Offset NSNotFound and length 0.
    QVBlockInfo();
    // isCompressed starts YES.
    QVBlockInfo(int64_t offset, int64_t length);
    static std::shared_ptr<QVBlockInfo> initWithOffset(int64_t offset, int64_t length);

    // Byte offset and byte length of the block in its file.
    int64_t offsetOfCacheBuffer() const { return _offsetOfCacheBuffer; }
    int64_t lengthOfCacheBuffer() const { return _lengthOfCacheBuffer; }
    // YES when the block is a zlib stream.
    bool isCompressed() const { return _isCompressed; }
    void setIsCompressed(bool compressed) { _isCompressed = compressed; }

    static std::shared_ptr<QVBlockInfo> initWithCoder(mv::KeyedUnarchiver& coder);
    QString archiveClassName() const override { return QStringLiteral("QVBlockInfo"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Puts the three record classes on the unarchiver's allow-list.
    static bool registerArchiveClasses();

protected:
    bool decodeBaseKeys(mv::KeyedUnarchiver& coder);

private:
    int64_t _offsetOfCacheBuffer;
    int64_t _lengthOfCacheBuffer;
    bool _isCompressed = true;
};

// One sound block: a run of sample frames in the source's own rate.
class QVAudioBlockInfo : public QVBlockInfo {
public:
    // Start and offset NSNotFound, count and length 0.
    QVAudioBlockInfo();
    QVAudioBlockInfo(uint64_t indexOfStart, uint64_t numberOfSamples, int64_t offset, int64_t length);
    static std::shared_ptr<QVAudioBlockInfo> initWithIndexOfStart(
        uint64_t indexOfStart, uint64_t numberOfSamples, int64_t offset, int64_t length);
    // Start NSNotFound, count 0.
    static std::shared_ptr<QVAudioBlockInfo> initWithOffset(int64_t offset, int64_t length);

    uint64_t indexOfStartSample() const { return _indexOfStartSample; }
    uint64_t numberOfSamples() const { return _numberOfSamples; }

    static std::shared_ptr<QVAudioBlockInfo> initWithCoder(mv::KeyedUnarchiver& coder);
    QString archiveClassName() const override { return QStringLiteral("QVAudioBlockInfo"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;

private:
    uint64_t _indexOfStartSample;
    uint64_t _numberOfSamples;
};

// One picture block: a frame's source time and duration, microseconds.
class QVVideoBlockInfo : public QVBlockInfo {
public:
    QVVideoBlockInfo(int64_t timestamp, int64_t duration, int64_t offset, int64_t length);
    static std::shared_ptr<QVVideoBlockInfo> initWithTimestamp(
        int64_t timestamp, int64_t duration, int64_t offset, int64_t length);
    // Time stamp NSNotFound, duration 0.
    static std::shared_ptr<QVVideoBlockInfo> initWithOffset(int64_t offset, int64_t length);

    int64_t timestamp() const { return _timestamp; }
    int64_t duration() const { return _duration; }

    static std::shared_ptr<QVVideoBlockInfo> initWithCoder(mv::KeyedUnarchiver& coder);
    QString archiveClassName() const override { return QStringLiteral("QVVideoBlockInfo"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;

private:
    int64_t _timestamp;
    int64_t _duration;
};

using QVBlockInfoPtr = std::shared_ptr<QVBlockInfo>;
using QVAudioBlockInfoPtr = std::shared_ptr<QVAudioBlockInfo>;
using QVVideoBlockInfoPtr = std::shared_ptr<QVVideoBlockInfo>;
