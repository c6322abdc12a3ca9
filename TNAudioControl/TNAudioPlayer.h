#pragma once
// Plays linear PCM through a sound-server playback stream, from its delegate buffer by buffer or
// from an audio file (WAV or AIFF). Call it, and receive every delegate message, on the thread
// that started play; that thread must run a Qt event loop (the application's main thread).

#include "TNAudioControl/TNAudioPlayerDelegate.h"
#include "TNAudioControl/TNAudioTypes.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tnaudio {
class AudioFileReader;
}
class QObject;

class TNAudioPlayer {
public:
    enum State { Idle = 0, Paused = 1, Playing = 2, Stopped = 3 };

    struct BufferLayout {
        uint32_t bufferByteSize;
        uint32_t packetsPerBuffer;
        bool packetDescriptions; // for formats without a constant packet size
    };
    // The buffer sizing for a format: largestPacketSize is a file's packet size bound, 0 without a file.
    static BufferLayout bufferLayout(const AudioStreamBasicDescription& format, uint32_t largestPacketSize);

    TNAudioPlayer();
    ~TNAudioPlayer(); // stop, then cleanUp
    TNAudioPlayer(const TNAudioPlayer&) = delete;
    TNAudioPlayer& operator=(const TNAudioPlayer&) = delete;

    // Releases an earlier play, then plays what the delegate fills in this format.
    bool playWithDataFormat(const AudioStreamBasicDescription* format);
    // Releases an earlier play, then plays the file.
    bool playWithFile(const QString& path);
    bool setAudioFile(const QString& path);
    // Opens the stream, fills three buffers on this thread, then starts.
    bool readToPlay();
    // Fills and queues one buffer (nothing unless playing).
    void handleOutputBuffer();
    void pause();
    void resume();
    // Stops at once, dropping what is queued; no delegate message.
    void stop();
    // 100 is full volume.
    void adjustVolume(unsigned volume);
    void cleanUp();

    int state() const { return m_state.load(); }
    QString audioPathFile() const { return m_audioPathFile; }
    uint32_t bufferByteSize() const { return m_bufferByteSize; }
    uint32_t numPacketsToRead() const { return m_numPacketsToRead; }
    int64_t currentPacket() const { return m_currentPacket; }
    uint32_t totalPacketCount() const { return m_totalPacketCount; }
    // Times the server ran out of sound to play since play started (any thread).
    uint64_t underflowCount() const { return m_underflows.load(std::memory_order_relaxed); }

    // Not owned.
    TNAudioPlayerDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(TNAudioPlayerDelegate* delegate) { m_delegate.store(delegate); }

private:
    // Asks the owner thread for as many fills as the stream has room for. Loop lock held.
    void scheduleFills();
    void fillRequested();
    bool cork(bool corked);
    void primeBuffers();

    std::atomic<int> m_state { Idle };
    std::atomic<TNAudioPlayerDelegate*> m_delegate { nullptr };
    std::atomic<uint64_t> m_underflows { 0 };
    AudioStreamBasicDescription m_format {};
    // The server connection and stream; libpulse stays out of this header.
    struct Pulse;
    std::unique_ptr<Pulse> m_pulse;
    std::unique_ptr<tnaudio::AudioFileReader> m_audioFile;
    std::vector<unsigned char> m_buffer;
    uint32_t m_bufferByteSize = 0;
    int64_t m_currentPacket = 0;
    uint32_t m_numPacketsToRead = 0;
    QString m_audioPathFile;
    uint32_t m_totalPacketCount = TNUnknownTotalPacketToPlay;

    // Routes fill requests to the thread that started play; posts stop with the play that made them.
    QObject* m_owner = nullptr;
    std::shared_ptr<int> m_playToken;
    bool m_primed = false;
    uint32_t m_pendingFills = 0;
};
