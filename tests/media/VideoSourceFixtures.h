#pragma once
// Shared helpers of the audio/video source tests: a private Application Support folder, media made
// with the ffmpeg CLI, ramp-coded sound whose every frame names its own index, and WAV writing.

#include "TNCodec3/TNAudioFrame2.h"
#include "media/QVSampleDescription.h"
#include "media/QVVideoSource.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/FfmpegFixtures.h"

namespace avfixtures {

// Points XDG_DATA_HOME at a folder of its own for the whole program and registers the archive
// classes once.
class SupportFolderEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
        QVVideoSource::registerArchiveClasses();
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
inline testing::Environment* const supportFolderEnvironment
    = testing::AddGlobalTestEnvironment(new SupportFolderEnvironment);


using ffmpegfixtures::folder;
using ffmpegfixtures::make;

// A 2 s movie: 160x120 test pattern at 10 fps, 48 kHz stereo sine.
inline QString movie()
{
    return make(QStringLiteral("movie.mp4"),
        { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=2", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=2",
            "-ac", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest" });
}

// Frame i of ramp-coded stereo s16: left = i mod 32768, right = (i / 32768) mod 32768.
inline QByteArray rampFrames(int64_t first, int64_t count)
{
    QByteArray bytes(qsizetype(count * 4), Qt::Uninitialized);
    auto* s = reinterpret_cast<int16_t*>(bytes.data());
    for (int64_t i = 0; i < count; ++i) {
        const int64_t n = first + i;
        s[2 * i] = int16_t(n & 0x7FFF);
        s[2 * i + 1] = int16_t((n >> 15) & 0x7FFF);
    }
    return bytes;
}

// A minimal PCM WAV file (signed 16-bit) holding the bytes.
inline QString writeWav(const QString& name, const QByteArray& pcm, int rate, int channels)
{
    const QString path = folder() + QChar('/') + name;
    QByteArray h;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    h.append("RIFF");
    u32(quint32(36 + pcm.size()));
    h.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    h.append("data");
    u32(quint32(pcm.size()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(h + pcm) != h.size() + pcm.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// A finished live sound source of ramp-coded s16 stereo at the rate, fed in pieces of `piece` frames.
inline std::shared_ptr<QVVideoSource> rampSource(int64_t frames, int rate = 48000, int piece = 1024)
{
    auto description = QVSampleDescription::initWithSampleRate(uint64_t(rate), 2, 1);
    auto source = QVVideoSource::initWithSampleDescription(description);
    for (int64_t i = 0; i < frames; i += piece)
        source->appendSampleData(rampFrames(i, std::min<int64_t>(piece, frames - i)));
    source->endLiveStream();
    return source;
}

} // namespace avfixtures
