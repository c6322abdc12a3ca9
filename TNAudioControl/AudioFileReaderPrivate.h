#pragma once
// Reads the linear PCM packets of a WAV or AIFF file, in the file's own sample layout (AIFF's
// 8-bit signed samples are handed out as unsigned, the only 8-bit form the server plays).

#include "TNAudioControl/TNAudioTypes.h"

#include <QFile>
#include <QString>
#include <memory>

namespace tnaudio {

class AudioFileReader {
public:
    // Null when the file cannot be read or holds no PCM this reader understands.
    static std::unique_ptr<AudioFileReader> open(const QString& path);

    const AudioStreamBasicDescription& format() const { return m_format; }
    uint64_t packetCount() const { return uint64_t(m_dataBytes) / m_format.mBytesPerPacket; }
    uint32_t packetSizeUpperBound() const { return m_format.mBytesPerPacket; }
    // Reads up to *ioPackets packets from packet index start; stores the packets and bytes read.
    bool readPackets(int64_t start, uint32_t* ioPackets, uint32_t* outBytes, void* out);

private:
    AudioFileReader() = default;
    bool parseWave();
    bool parseAiff();

    QFile m_file;
    AudioStreamBasicDescription m_format {};
    qint64 m_dataOffset = 0;
    qint64 m_dataBytes = 0;
    bool m_flipSign = false;
};

} // namespace tnaudio
