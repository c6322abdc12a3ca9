/*
 * Checks that TNAudioRecorderData survives a keyed-archive round trip with its PCM bytes and its
 * stream format intact. It also checks that a format entry longer than the struct is read as its
 * first 40 bytes, and that a null format is stored as zeros. registerArchiveClass runs before each
 * unarchive so that the class name in the archive resolves to the type.
 */
#include "TNAudioControl/TNAudioRecorderData.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

AudioStreamBasicDescription stereo48k()
{
    // Fields in struct order: 48 kHz, linear PCM, signed packed, 4 bytes per packet, 1 frame per
    // packet, 4 bytes per frame, 2 channels, 16 bits and a reserved 0.
    return { 48000.0, kAudioFormatLinearPCM, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 4, 1,
        4, 2, 16, 0 };
}

// Writes a record the way another writer might: a format entry longer than the record.
class LongFormatRecord : public mv::Coding {
public:
    // Writing under the real class name makes the unarchiver build a TNAudioRecorderData from
    // these entries.
    QString archiveClassName() const override { return QStringLiteral("TNAudioRecorderData"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override
    {
        const AudioStreamBasicDescription f = stereo48k();
        QByteArray bytes(reinterpret_cast<const char*>(&f), sizeof f);
        // Eight bytes are appended after the 40-byte struct, and the test expects the reader to
        // ignore them.
        bytes += QByteArray(8, '\x7f');
        coder.encodeBytes(bytes, QStringLiteral("AudioStreamBasicDescription"));
        coder.encodeObject(QVariant(QByteArray("pcm")), QStringLiteral("kTNAudioRecorderData"));
    }
};

} // namespace

TEST(TNAudioRecorderDataTest, AnArchiveRoundTripKeepsTheBytesAndTheFormat)
{
    TNAudioRecorderData::registerArchiveClass();
    const AudioStreamBasicDescription f = stereo48k();
    const auto record = std::make_shared<TNAudioRecorderData>(QByteArray("\x01\x02\x03\x04", 4), &f);
    const QByteArray archive = mv::KeyedArchiver::archivedData(mv::CodingPtr(record));
    ASSERT_FALSE(archive.isEmpty());
    const auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<TNAudioRecorderData>(archive);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data(), record->data());
    EXPECT_EQ(std::memcmp(back->dataFormat(), &f, sizeof f), 0);
}

TEST(TNAudioRecorderDataTest, AFormatEntryLongerThanTheRecordIsCutToItsFortyBytes)
{
    TNAudioRecorderData::registerArchiveClass();
    const QByteArray archive
        = mv::KeyedArchiver::archivedData(mv::CodingPtr(std::make_shared<LongFormatRecord>()));
    const auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<TNAudioRecorderData>(archive);
    ASSERT_TRUE(back);
    const AudioStreamBasicDescription f = stereo48k();
    EXPECT_EQ(std::memcmp(back->dataFormat(), &f, sizeof f), 0);
    EXPECT_EQ(back->data(), QByteArray("pcm"));
}

TEST(TNAudioRecorderDataTest, ANullFormatIsAllZero)
{
    const TNAudioRecorderData record(QByteArray("x"), nullptr);
    const AudioStreamBasicDescription zero {};
    EXPECT_EQ(std::memcmp(record.dataFormat(), &zero, sizeof zero), 0);
}
