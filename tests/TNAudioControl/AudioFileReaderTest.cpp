/*
 * Writes hand-built WAV files to a temporary folder and checks, case by case, whether
 * AudioFileReader opens them, how many packets it counts and how many readPackets delivers,
 * including a read that starts past the end.
 */
#include "TNAudioControl/AudioFileReaderPrivate.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Copies the value's bytes in host order, so the output is little-endian only on a little-endian
// host.
QByteArray le32(uint32_t v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}
QByteArray le16(uint16_t v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
}

// Builds a 44-byte canonical header: the RIFF size is 36 plus the real data size, the fmt chunk is
// 16 bytes, and the data chunk's size field is taken from claimedDataSize so a case can make it
// lie.
QByteArray wave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const QByteArray& data,
    uint32_t claimedDataSize)
{
    // Bytes per frame: 16-bit stereo gives 2 * 2 = 4; 12-bit stereo gives 1 * 2 = 2, since 12 / 8
    // is 1 in integer division.
    const uint16_t align = uint16_t(bits / 8 * channels);
    return "RIFF" + le32(36 + uint32_t(data.size())) + "WAVEfmt " + le32(16) + le16(tag) + le16(channels)
        + le32(rate) + le32(rate * align) + le16(align) + le16(bits) + "data" + le32(claimedDataSize) + data;
}

} // namespace

TEST(AudioFileReaderTest, DamagedOrForeignFilesAreRefusedOrReadOnlyAsFarAsTheyGo)
{
    QTemporaryDir dir;
    // 400 bytes in 4-byte stereo frames make 100 packets.
    const QByteArray pcm(400, '\x11');
    const QByteArray good = wave(1, 2, 48000, 16, pcm, 400);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool opens;
        uint64_t packets;
    };
    // "good" is 444 bytes. Cutting 100 leaves 300 data bytes, so 75 packets; a data size far
    // beyond the file still gives the 100 packets that are there; 30 bytes cannot hold the 44-byte
    // header.
    const Case cases[] = {
        { "good", good, true, 100 },
        { "empty", QByteArray(), false, 0 },
        { "truncated header", good.left(30), false, 0 },
        { "data cut short", good.left(good.size() - 100), true, 75 },
        { "data size beyond the file", wave(1, 2, 48000, 16, pcm, 0xFFFFFFF0), true, 100 },
        { "compressed", wave(2, 2, 48000, 16, pcm, 400), false, 0 },
        { "zero channels", wave(1, 0, 48000, 16, pcm, 400), false, 0 },
        { "odd sample size", wave(1, 2, 48000, 12, pcm, 400), false, 0 },
        { "not audio", QByteArray("FORM\0\0\0\4AIFF", 12), false, 0 },
        { "random", QByteArray(1000, '\xA5'), false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        auto reader = tnaudio::AudioFileReader::open(path);
        ASSERT_EQ(bool(reader), c.opens);
        if (!reader)
            continue;
        EXPECT_EQ(reader->packetCount(), c.packets);
        // Room for 200 packets of 4 bytes; asking for 200 returns only as many as the file holds.
        QByteArray out(4 * 200, '\0');
        uint32_t packets = 200;
        uint32_t bytes = 0;
        ASSERT_TRUE(reader->readPackets(0, &packets, &bytes, out.data()));
        EXPECT_EQ(packets, c.packets);
        EXPECT_EQ(bytes, c.packets * 4);
        packets = 10;
        // Starting five packets past the end still succeeds, but delivers no packets.
        ASSERT_TRUE(reader->readPackets(int64_t(c.packets) + 5, &packets, &bytes, out.data()));
        EXPECT_EQ(packets, 0u);
    }
}
