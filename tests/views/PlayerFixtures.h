#pragma once
// Stand-ins that drive the preview player in tests: a queue whose work runs when the test says and
// whose delayed work waits on a clock the test sets, a sound output that fills on demand, and a
// data source that records what it is asked.

#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "platform/foundation/Dispatch.h"
#include "views/QVPlayerAudioOutput.h"
#include "views/QVPlayerContrlDataSource.h"
#include "views/QVPlayerController.h"

#include <QColor>
#include <QCoreApplication>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace playertest {

// Work runs only in run(); delayed work once the fake clock reaches its time.
class ManualQueue : public mv::DispatchQueue {
public:
    explicit ManualQueue(const int64_t* clockMicroseconds)
        : m_clock(clockMicroseconds)
    {
    }
    struct Item {
        int64_t due;
        int64_t delayNanoseconds; // -1 for plain async
        Work work;
    };
    QString label() const override { return QStringLiteral("manual"); }
    void async(Work work) override { m_items.push_back({ *m_clock, -1, std::move(work) }); }
    void sync(Work work) override { work(); }
    void after(int64_t delayNanoseconds, Work work) override
    {
        m_items.push_back({ *m_clock + delayNanoseconds / 1000, delayNanoseconds, std::move(work) });
    }
    bool isCurrent() const override { return m_running; }

    // Runs the work due now, in order; answers how many ran. Stops after `limit` items, so a loop
    // that keeps scheduling itself at once cannot hang the test.
    int run(int limit = 1000)
    {
        int ran = 0;
        for (bool any = true; any && ran < limit;) {
            any = false;
            for (size_t i = 0; i < m_items.size(); ++i) {
                if (m_items[i].due <= *m_clock) {
                    Work work = std::move(m_items[i].work);
                    m_items.erase(m_items.begin() + qsizetype(i));
                    m_running = true;
                    work();
                    m_running = false;
                    ++ran;
                    any = true;
                    break;
                }
            }
        }
        return ran;
    }
    const std::vector<Item>& pending() const { return m_items; }

private:
    const int64_t* m_clock;
    std::vector<Item> m_items;
    bool m_running = false;
};

// Fills the way the audio framework does: three buffers inside play, later ones when asked.
class FakeAudioOutput : public QVPlayerAudioOutput {
public:
    bool refuse = false;
    int plays = 0, stops = 0;
    bool playing = false;
    std::vector<std::vector<unsigned char>> buffers;
    std::vector<uint32_t> packets;

    bool playWithDataFormat(const AudioStreamBasicDescription* format) override
    {
        ++plays;
        if (refuse)
            return false;
        m_format = *format;
        playing = true;
        for (int i = 0; i < 3 && playing; ++i)
            fill();
        return true;
    }
    void stop() override
    {
        ++stops;
        playing = false;
    }
    void setDelegate(TNAudioPlayerDelegate* delegate) override { m_delegate = delegate; }

    // One more buffer (2,400 packets of 4 bytes, with guard bytes after it); false when the
    // delegate ended the sound.
    bool fill()
    {
        if (!playing)
            return false;
        uint32_t count = 2400, bytes = 0;
        std::vector<unsigned char> buffer(9600 + 64, 0xEE);
        m_delegate->TNAudioPlayerFillBuffer(nullptr, buffer.data(), 0, &count, &bytes, &m_format);
        buffers.push_back(buffer);
        packets.push_back(count);
        if (count == 0)
            playing = false;
        return count > 0;
    }

private:
    TNAudioPlayerDelegate* m_delegate = nullptr;
    AudioStreamBasicDescription m_format {};
};

// A project of `length` µs whose frame at t is a flat colour; sound is a ramp of sample frames.
class FakeDataSource : public QVPlayerContrlDataSource {
public:
    std::atomic<int64_t> length { 1000000 };
    std::atomic<int64_t> durationPerFrame { 33333 };
    std::atomic<int64_t> current { 0 };
    std::atomic<int> completions { 0 };
    bool hasAudio = true;
    QSizeF videoSize { 1920, 1080 };
    // Sample frames answered per request: -1 all asked; the bytes may be cut shorter.
    int64_t answerFrames = -1;
    int64_t answerBytesFrames = -1;
    int64_t soundFrames = INT64_MAX;
    QColor colour = QColor(200, 40, 40);

    mutable std::mutex mutex;
    std::vector<int64_t> frames; // timestamps composed, in order
    std::vector<int64_t> setCurrents; // seeks applied
    std::vector<QVRange> sampleRanges;
    QVPlayerController* autoPause = nullptr; // pause on completion like the application

    std::vector<int64_t> framesAsked() const
    {
        std::lock_guard lock(mutex);
        return frames;
    }

    bool playerVideoStreamExist(QVPlayerController*) override { return true; }
    bool playerAudioStreamExist(QVPlayerController*) override { return hasAudio; }
    int64_t playerLengthOfStream(QVPlayerController*) override { return length.load(); }
    std::shared_ptr<QVSampleData> playerNextSampleDataWithRange(
        QVPlayerController*, QVRange range, const QVSampleDescription& description) override
    {
        sampleRanges.push_back(range);
        if (range.location >= soundFrames)
            return nullptr;
        int64_t n = answerFrames < 0 ? range.length : answerFrames;
        n = std::min(n, soundFrames - range.location);
        const int64_t bytesFrames = answerBytesFrames < 0 ? n : answerBytesFrames;
        QByteArray bytes(qsizetype(bytesFrames * 4), '\0');
        auto* s = reinterpret_cast<int16_t*>(bytes.data());
        for (int64_t i = 0; i < bytesFrames; ++i)
            s[2 * i] = s[2 * i + 1] = int16_t((range.location + i) % 30000 + 1);
        return std::make_shared<QVSampleData>(bytes, QVRange { range.location, n });
    }
    int64_t playerDurationPerFrame(QVPlayerController*) override { return durationPerFrame.load(); }
    int64_t playerCurrentFrameTimestamp(QVPlayerController*) override { return current.load(); }
    void playerSetCurrentFrameTimestamp(QVPlayerController*, int64_t timestamp) override
    {
        std::lock_guard lock(mutex);
        setCurrents.push_back(timestamp);
        current.store(timestamp);
    }
    mv::ImageRef playerFrameAtTimestamp(QVPlayerController*, int64_t timestamp) override
    {
        {
            std::lock_guard lock(mutex);
            frames.push_back(timestamp);
        }
        current.store(timestamp);
        return mv::Image::withColor(colour)->cropped(QRectF(QPointF(0, 0), videoSize));
    }
    QSizeF playerVideoSize(QVPlayerController*) override { return videoSize; }
    void playerCompleted(QVPlayerController* player) override
    {
        ++completions;
        if (autoPause)
            autoPause->pause();
        else
            player->pause();
    }

    bool playerAllowScaleBoundsAtIndex(QVPlayerController*, qsizetype) override { return true; }
    bool playerAllowRotateBoundsAtIndex(QVPlayerController*, qsizetype) override { return true; }
};

} // namespace playertest
