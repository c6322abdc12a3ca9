#pragma once
// Writes integer linear PCM into an AIFF file: big-endian samples in one "SSND" chunk; the
// chunk sizes and frame count are filled in when the file is closed.

#include "TNAudioControl/TNAudioTypes.h"

#include <QString>
#include <cstdio>
#include <memory>

namespace tnaudio {

class AiffWriter {
public:
    // Creates (or truncates) the file; null when it cannot be made or AIFF cannot hold the format.
    static std::unique_ptr<AiffWriter> create(const QString& path, const AudioStreamBasicDescription& format);
    ~AiffWriter(); // closes
    AiffWriter(const AiffWriter&) = delete;
    AiffWriter& operator=(const AiffWriter&) = delete;

    // Appends whole packets (frames); false when the write fails.
    bool writePackets(const void* data, uint32_t packetCount);
    // Completes the header and closes; false when that fails.
    bool close();

private:
    AiffWriter() = default;
    bool writeHeader();

    std::FILE* m_file = nullptr;
    AudioStreamBasicDescription m_format {};
    uint32_t m_frames = 0;
};

} // namespace tnaudio
