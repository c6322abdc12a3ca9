/*
 * Checks the cache block records: the not-found defaults each initializer leaves, and that audio
 * and video records keep every field through a keyed archive and back. It also checks that a
 * record with a negative offset or length does not come back from its archive.
 */
#include "media/QVBlockInfo.h"

#include "model/QVRange.h"

#include <gtest/gtest.h>

namespace {

template <class T> std::shared_ptr<T> roundTrip(const std::shared_ptr<T>& object)
{
    // Registration runs on every round trip, so each test works whatever order the tests run in.
    QVBlockInfo::registerArchiveClasses();
    const QByteArray data = mv::KeyedArchiver::archivedData(mv::CodingPtr(object));
    EXPECT_FALSE(data.isEmpty());
    // Answers null when the unarchiver refuses the data, which the refusal test depends on.
    return mv::KeyedUnarchiver::unarchivedObjectOfClass<T>(data);
}

TEST(QVBlockInfoTest, InitializersGiveTheNotFoundDefaults)
{
    QVBlockInfo base;
    EXPECT_EQ(base.offsetOfCacheBuffer(), NSNotFound);
    EXPECT_EQ(base.lengthOfCacheBuffer(), 0);
    // The offset-and-length initializer marks the block compressed.
    EXPECT_TRUE(QVBlockInfo::initWithOffset(5, 9)->isCompressed());

    QVAudioBlockInfo audio;
    // The start index is unsigned, so not-found is compared as NSNotFound cast to uint64_t.
    EXPECT_EQ(audio.indexOfStartSample(), uint64_t(NSNotFound));
    EXPECT_EQ(audio.offsetOfCacheBuffer(), NSNotFound);
    EXPECT_EQ(audio.numberOfSamples(), 0u);
    const auto audioAt = QVAudioBlockInfo::initWithOffset(10, 20);
    EXPECT_EQ(audioAt->indexOfStartSample(), uint64_t(NSNotFound));
    EXPECT_EQ(audioAt->offsetOfCacheBuffer(), 10);

    const auto video = QVVideoBlockInfo::initWithOffset(3, 4);
    EXPECT_EQ(video->timestamp(), NSNotFound);
    EXPECT_EQ(video->duration(), 0);
}

TEST(QVBlockInfoTest, RecordsKeepEveryFieldThroughTheirArchive)
{
    auto audio = QVAudioBlockInfo::initWithIndexOfStart(4096, 1024, 777, 333);
    const auto audioBack = roundTrip(audio);
    ASSERT_TRUE(audioBack);
    EXPECT_EQ(audioBack->indexOfStartSample(), 4096u);
    EXPECT_EQ(audioBack->numberOfSamples(), 1024u);
    EXPECT_EQ(audioBack->offsetOfCacheBuffer(), 777);
    EXPECT_EQ(audioBack->lengthOfCacheBuffer(), 333);
    EXPECT_TRUE(audioBack->isCompressed());

    auto video = QVVideoBlockInfo::initWithTimestamp(40000, 33366, 1 << 20, 5000);
    // Cleared before archiving, so the false state is shown to survive and not just the default.
    video->setIsCompressed(false);
    const auto videoBack = roundTrip(video);
    ASSERT_TRUE(videoBack);
    EXPECT_EQ(videoBack->timestamp(), 40000);
    EXPECT_EQ(videoBack->duration(), 33366);
    EXPECT_EQ(videoBack->offsetOfCacheBuffer(), 1 << 20);
    EXPECT_FALSE(videoBack->isCompressed());
}

TEST(QVBlockInfoTest, ARecordWithANegativeOffsetIsRefused)
{
    EXPECT_FALSE(roundTrip(QVVideoBlockInfo::initWithTimestamp(0, 1, -5, 10)));
    // This record has a valid offset of 0 and a length of -1, and it too must come back null.
    EXPECT_FALSE(roundTrip(QVAudioBlockInfo::initWithIndexOfStart(0, 1, 0, -1)));
}

} // namespace
