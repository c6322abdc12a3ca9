/*
 * Exercises the cache side of QVVideoSource end to end: parsing a movie or WAV through
 * QVSourceParseTask writes compressed sound blocks to an "ares" file and one JPEG per picture to a
 * "vres" file, and block records hold each block's offset and length in those files. The tests
 * then read back through those records, archive and unarchive the source, and damage, truncate,
 * fill up or replace the files to check what readers and writers do. QVCacheFileWriter buffers
 * writes before they reach disk, and QVCacheFileReader caps open descriptors through a
 * process-wide limit. Alert output is captured by swapping the global alert presenter.
 */
#include "TNCodec3/TNAudioFrame2.h"
#include "VideoSourceFixtures.h"
#include "media/NSDataCompression.h"
#include "media/QVCacheFilePrivate.h"
#include "media/QVHashUtility.h"
#include "media/QVMutableSampleBuffer.h"
#include "media/QVSampleContext.h"
#include "media/QVSourceParseTask.h"
#include "media/QVVideoSource.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "tests/support/FifoGuard.h"
#include "tests/support/RecordingAlerts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Runs one parse to completion and returns its result code: 0 on success, 1 on failure (a full
// disk, or a file with no streams), 2 when cancelled before starting.
int parseInto(const std::shared_ptr<QVVideoSource>& source, const QString& path)
{
    auto task = QVSourceParseTask::init();
    task->setDataSource(source);
    return task->startParseSourceUntilComplete(QUrl::fromLocalFile(path));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // An unreadable file yields an empty array, so the comparisons below fail instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void overwrite(const QString& path, qint64 offset, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT_TRUE only returns from this void helper; the calling test keeps running after a
    // failed open.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(offset);
    file.write(bytes);
}

TEST(QVVideoSourceCacheTest, AParsedMovieTilesBothCacheFilesAndEndsAtItsLastPicture)
{
    const QString movie = avfixtures::movie();
    ASSERT_FALSE(movie.isEmpty());
    const auto source = QVVideoSource::initWithURL(QUrl::fromLocalFile(movie));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->identifier(), QVHashUtility::hashStringWithContentOfFile(movie));
    EXPECT_TRUE(source->audioValidate());
    EXPECT_TRUE(source->videoValidate());
    EXPECT_EQ(source->width(), 160u);
    EXPECT_EQ(source->height(), 120u);
    EXPECT_NEAR(source->duration(), 2000000, 1000); // the picture stream's length until parsed

    // Fresh UUID names under the support folder's "movie" folder.
    const QRegularExpression name(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    // Both cache files live in the same folder with fresh names. Only the suffix tells sound from
    // picture.
    for (const auto& [path, ext] : { std::pair { source->cacheAudioPathfile(), QStringLiteral("ares") },
             std::pair { source->cacheVideoPathfile(), QStringLiteral("vres") } }) {
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), QVBaseFunction::pathForResource() + QStringLiteral("/movie"));
        EXPECT_EQ(info.suffix(), ext);
        EXPECT_TRUE(name.match(info.completeBaseName()).hasMatch()) << path.toStdString();
    }

    ASSERT_EQ(parseInto(source, movie), 0);
    // A completed parse leaves no sound bytes waiting in memory; every block is already in the
    // file.
    EXPECT_EQ(source->cacheAudioDataLength(), 0); // flushed

    const auto audio = source->audioBlockInfos();
    ASSERT_FALSE(audio.isEmpty());
    uint64_t start = 0;
    int64_t offset = 0;
    // Blocks must tile the file with no gaps: each starts at the previous block's sample index
    // plus its sample count, and at the previous file offset plus its length. The sums must then
    // equal the source's total samples and the file size.
    for (const auto& info : audio) {
        EXPECT_EQ(info->indexOfStartSample(), start);
        EXPECT_EQ(info->offsetOfCacheBuffer(), offset);
        EXPECT_TRUE(info->isCompressed());
        start += info->numberOfSamples();
        offset += info->lengthOfCacheBuffer();
    }
    EXPECT_EQ(source->numberOfSamples(), start);
    // 2 s at 48 kHz is 96000 frames; the slack allows for the codec's frame padding.
    EXPECT_NEAR(double(start), 96000, 2048);
    EXPECT_EQ(QFileInfo(source->cacheAudioPathfile()).size(), offset);
    EXPECT_EQ(source->cacheAudioFileLength(), offset);

    // Each sound block is one level-9 zlib stream holding a keyed archive of one frame.
    const QByteArray ares = fileBytes(source->cacheAudioPathfile());
    // The first block occupies bytes 0 up to its recorded length, because offsets start at 0.
    const QByteArray first = ares.left(audio.first()->lengthOfCacheBuffer());
    EXPECT_EQ(uchar(first[0]), 0x78);
    EXPECT_EQ(uchar(first[1]), 0xDA);
    const auto inflated = zlibInflate(first);
    ASSERT_TRUE(inflated);
    const auto frame = mv::KeyedUnarchiver::unarchivedObjectOfClass<TNAudioFrame2>(*inflated);
    ASSERT_TRUE(frame);
    EXPECT_EQ(uint64_t(frame->numberOfSamples()), audio.first()->numberOfSamples());

    const auto video = source->videoBlockInfos();
    ASSERT_EQ(video.size(), 20);
    offset = 0;
    int64_t previous = -1;
    const QByteArray vres = fileBytes(source->cacheVideoPathfile());
    // Pictures are stored uncompressed, back to back, in strictly increasing timestamp order.
    for (const auto& info : video) {
        EXPECT_EQ(info->offsetOfCacheBuffer(), offset);
        EXPECT_FALSE(info->isCompressed());
        EXPECT_GT(info->timestamp(), previous);
        previous = info->timestamp();
        EXPECT_EQ(vres.mid(offset, 3), QByteArray::fromHex("FFD8FF")) << "a JPEG image per frame";
        offset += info->lengthOfCacheBuffer();
    }
    EXPECT_EQ(vres.size(), offset);
    EXPECT_EQ(source->duration(), video.last()->timestamp() + video.last()->duration());

    EXPECT_EQ(source->nsimageOfFace().size(), QSize(160, 120));
    EXPECT_EQ(source->cgimageOfSourceAtTimestamp(1500000).size(), QSize(160, 120));
    EXPECT_TRUE(source->ciimageOfSourceAtTimestamp(0));
    // Lookups outside the range from 0 up to the duration return no image. Asking at the duration
    // itself falls just past the last frame's end.
    EXPECT_TRUE(source->cgimageOfSourceAtTimestamp(source->duration() + 1).isNull());
    EXPECT_TRUE(source->cgimageOfSourceAtTimestamp(-1).isNull());
    EXPECT_TRUE(source->cgimageOfSourceAtTimestamp(source->duration()).isNull()); // the last frame's end

    // The archive brings back the facts and the records; the face is made again when asked for.
    const QByteArray archive = mv::KeyedArchiver::archivedData(mv::CodingPtr(source));
    ASSERT_FALSE(archive.isEmpty());
    const auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVVideoSource>(archive);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->url(), source->url());
    EXPECT_EQ(back->identifier(), source->identifier());
    // The unarchived note is the movie's file name without its suffix.
    EXPECT_EQ(back->note(), QFileInfo(movie).completeBaseName());
    EXPECT_EQ(back->duration(), source->duration());
    EXPECT_EQ(back->sampleRate(), 48000);
    EXPECT_EQ(back->numberOfChannel(), 2u);
    EXPECT_EQ(back->sampleFormat(), source->sampleFormat());
    EXPECT_EQ(back->channelLayout(), source->channelLayout());
    EXPECT_EQ(back->numberOfSamples(), source->numberOfSamples());
    EXPECT_EQ(back->videoBlockInfos().size(), 20);
    EXPECT_EQ(back->frameRate(), 10.0);
    EXPECT_EQ(back->nsimageOfFace().size(), QSize(160, 120));
    EXPECT_TRUE(back->validate());

    // Deleting one cache file is enough to make validate fail. recycCacheBuffer then removes the
    // remaining picture file as well.
    QFile::remove(source->cacheAudioPathfile());
    EXPECT_FALSE(back->validate());
    back->recycCacheBuffer();
    EXPECT_FALSE(QFile::exists(source->cacheVideoPathfile()));
}

TEST(QVVideoSourceCacheTest, AParsedRampWavIsServedFrameForFrame)
{
    // 96123 frames: two seconds plus a remainder that is not a whole block.
    const int64_t frames = 2 * 48000 + 123;
    const QString wav
        = avfixtures::writeWav(QStringLiteral("ramp.wav"), avfixtures::rampFrames(0, frames), 48000, 2);
    const auto source = QVVideoSource::initWithURL(QUrl::fromLocalFile(wav));
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->videoValidate());
    // A WAV has no picture stream, so no picture cache path is ever assigned.
    EXPECT_TRUE(source->cacheVideoPathfile().isEmpty());
    ASSERT_EQ(parseInto(source, wav), 0);
    EXPECT_EQ(source->numberOfSamples(), uint64_t(frames));
    // Integer microseconds: 96123 × 1000000 / 48000 = 2002562.5, truncated to 2002562.
    EXPECT_EQ(source->duration(), frames * 1000000 / 48000);

    auto buffer = QVMutableSampleBuffer::initWithSampleDescription(
        QVSampleDescription::initWithSampleRate(48000, 2, 1));
    QVSampleContext context;
    source->fillSamplesRange({ 0, 2400 }, buffer, context);
    // Each fill continues from the end of what the buffer already holds, until the context reports
    // the end of the source.
    for (int64_t at = 2400; !context.endOfSource(); at += 2400)
        source->fillSamplesRange({ QVMaxRange(buffer->lastDataRange()), 2400 }, buffer, context);
    EXPECT_EQ(buffer->lastDataRange(), (QVRange { 0, frames }));
    // The ramp fixture makes every frame distinct, so a byte comparison catches dropped, repeated
    // or shifted frames.
    EXPECT_EQ(buffer->cacheBuffer(), avfixtures::rampFrames(0, frames));
}

TEST(QVVideoSourceCacheTest, TheWriteBehindBufferHoldsExactlySixteenMebibytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.ares"));
    QVCacheFileWriter writer(path);
    // 16777216 bytes is 16 MiB. Filling the buffer exactly to that size writes nothing to disk.
    ASSERT_TRUE(writer.append(QByteArray(16777216 - 10, 'a')));
    ASSERT_TRUE(writer.append(QByteArray(10, 'b')));
    EXPECT_EQ(writer.bufferedBytes(), 16777216);
    EXPECT_FALSE(QFile::exists(path)); // nothing written yet
    // One byte past the limit makes the writer put everything on disk, the new byte included:
    // 16777216 + 1 = 16777217, with nothing left buffered.
    ASSERT_TRUE(writer.append(QByteArray(1, 'c')));
    EXPECT_EQ(writer.bufferedBytes(), 0);
    EXPECT_EQ(QFileInfo(path).size(), 16777217);
    ASSERT_TRUE(writer.append(QByteArray(5, 'd')));
    EXPECT_EQ(writer.bufferedBytes(), 5);
    // flush writes the remaining 5 bytes and closes the file.
    ASSERT_TRUE(writer.flush());
    EXPECT_FALSE(writer.isOpen());
    const QByteArray all = fileBytes(path);
    EXPECT_EQ(all.size(), 16777222);
    // The file is 16777206 'a', 10 'b', 1 'c' and 5 'd' (16777222 bytes). Its last 7 bytes are
    // therefore "bcddddd".
    EXPECT_EQ(all.right(7), QByteArray("bbbcddddd").right(7));
}

TEST(QVVideoSourceCacheTest, BlocksOfALiveSourceStayInMemoryUntilItEnds)
{
    auto source
        = QVVideoSource::initWithSampleDescription(QVSampleDescription::initWithSampleRate(48000, 2, 1));
    // A live source reports a fixed placeholder duration while it still holds no sound.
    EXPECT_EQ(source->duration(), 7000000); // until the first sound arrives
    EXPECT_EQ(source->nsimageOfFace().size(), QVVideoSource::soundFaceImage().size());
    source->appendSampleData(avfixtures::rampFrames(0, 4800));
    source->appendSampleData(avfixtures::rampFrames(4800, 4800));
    // 9600 frames at 48 kHz is 200000 µs.
    EXPECT_EQ(source->duration(), 200000);
    const auto blocks = source->audioBlockInfos();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[1]->indexOfStartSample(), 4800u);
    // Live blocks are laid out like file blocks, one after another, but the bytes stay in memory
    // until the stream ends.
    EXPECT_EQ(blocks[1]->offsetOfCacheBuffer(), blocks[0]->lengthOfCacheBuffer());
    EXPECT_EQ(
        source->cacheAudioDataLength(), blocks[0]->lengthOfCacheBuffer() + blocks[1]->lengthOfCacheBuffer());
    EXPECT_FALSE(QFile::exists(source->cacheAudioPathfile()));
    // Ending the stream writes the buffered blocks to the sound cache file, whose size then equals
    // the sum of the block lengths.
    source->endLiveStream();
    EXPECT_EQ(QFileInfo(source->cacheAudioPathfile()).size(),
        blocks[0]->lengthOfCacheBuffer() + blocks[1]->lengthOfCacheBuffer());

    // A recording without picture gets its sound face back from the archive.
    const auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVVideoSource>(
        mv::KeyedArchiver::archivedData(mv::CodingPtr(source)));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->url().isEmpty());
    // A source with no URL takes its name from its note.
    EXPECT_EQ(back->name(), source->note());
    EXPECT_EQ(back->nsimageOfFace().size(), QVVideoSource::soundFaceImage().size());
    back->recycCacheBuffer();
}

TEST(QVVideoSourceCacheTest, BlockNavigationStopsAtBothEndsAndIgnoresTouchingRanges)
{
    // 3000 frames at 48 kHz split into three 1000-frame blocks.
    const auto source = avfixtures::rampSource(3000, 48000, 1000);
    const auto blocks = source->audioBlockInfos();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(source->nextAudioBlockWithAudioBlock(blocks[0]), blocks[1]);
    EXPECT_EQ(source->beforeAudioBlockWithAudioBlock(blocks[2]), blocks[1]);
    EXPECT_FALSE(source->nextAudioBlockWithAudioBlock(blocks[2]));
    EXPECT_FALSE(source->beforeAudioBlockWithAudioBlock(blocks[0]));
    // The stranger has the same start and length as block 1 but is not one of the source's
    // records. Navigation goes by identity, so it is neither last nor followed by anything.
    const auto stranger = QVAudioBlockInfo::initWithIndexOfStart(1000, 1000, 0, 0);
    EXPECT_FALSE(source->isLastAudioBlock(stranger));
    EXPECT_FALSE(source->nextAudioBlockWithAudioBlock(stranger));
    EXPECT_TRUE(source->isLastAudioBlock(blocks[2]));
    // Frames 500 up to 1000 end exactly where block 1 starts, so touching ranges do not count as
    // overlap.
    EXPECT_EQ(source->audioBlocksWithRange({ 500, 500 }),
        QList<QVAudioBlockInfoPtr> { blocks[0] }); // ends at block 1
    // Frames 999 and 1000 straddle the border between blocks 0 and 1.
    EXPECT_EQ(
        source->audioBlocksWithRange({ 999, 2 }), (QList<QVAudioBlockInfoPtr> { blocks[0], blocks[1] }));
    EXPECT_EQ(source->firstBlockWithRange({ 2500, 9999 }), blocks[2]);
    // A range starting at the last frame's end, or one of zero length, matches no block.
    EXPECT_TRUE(source->audioBlocksWithRange({ 3000, 10 }).isEmpty());
    EXPECT_TRUE(source->audioBlocksWithRange({ 0, 0 }).isEmpty());
}

TEST(QVVideoSourceCacheTest, ADamagedBlockIsSilenceOrNoPictureAndTheRestStaysInPlace)
{
    const auto source = avfixtures::rampSource(5000, 48000, 1000);
    const auto blocks = source->audioBlockInfos();
    // Forty bytes are overwritten 20 bytes into block 2, inside its compressed stream, so it no
    // longer inflates.
    overwrite(source->cacheAudioPathfile(), blocks[2]->offsetOfCacheBuffer() + 20, QByteArray(40, '\x55'));
    const auto frames = source->extractBlocksToAudioFrame(blocks);
    // Every requested block still yields a frame, so later frames keep their positions.
    ASSERT_EQ(frames.size(), 5);
    EXPECT_EQ(frames[1]->dataOfPackedSamples(), avfixtures::rampFrames(1000, 1000));
    // 1000 stereo 16-bit frames give 4000 bytes of silence in place of the damaged block.
    EXPECT_EQ(frames[2]->dataOfPackedSamples(), QByteArray(4000, 0));
    EXPECT_EQ(frames[3]->dataOfPackedSamples(), avfixtures::rampFrames(3000, 1000));

    // A truncated file: the missing block reads short and is silence too.
    QFile::resize(source->cacheAudioPathfile(), blocks[4]->offsetOfCacheBuffer() + 3);
    const auto truncated = source->extractBlocksToAudioFrame({ blocks[4] });
    ASSERT_EQ(truncated.size(), 1);
    EXPECT_EQ(truncated[0]->dataOfPackedSamples(), QByteArray(4000, 0));

    const QString movie = avfixtures::movie();
    const auto video = QVVideoSource::initWithURL(QUrl::fromLocalFile(movie));
    ASSERT_EQ(parseInto(video, movie), 0);
    const auto pictures = video->videoBlockInfos();
    // Zeroing the start of picture 5 ruins only that image; its neighbours are read from their own
    // offsets.
    overwrite(video->cacheVideoPathfile(), pictures[5]->offsetOfCacheBuffer(), QByteArray(64, '\0'));
    EXPECT_TRUE(video->cgimageOfSourceAtTimestamp(pictures[5]->timestamp()).isNull());
    EXPECT_FALSE(video->cgimageOfSourceAtTimestamp(pictures[6]->timestamp()).isNull());
    video->recycCacheBuffer();
    // After recycCacheBuffer the cache files are gone, so even a picture that was intact no longer
    // loads.
    EXPECT_TRUE(video->cgimageOfSourceAtTimestamp(pictures[6]->timestamp()).isNull());
}

TEST(QVVideoSourceCacheTest, AFullDiskFailsTheParseAndLeavesNoPartialFiles)
{
    // Tests that need /dev/full are skipped on systems that lack it.
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        GTEST_SKIP() << "no /dev/full";
    const QString movie = avfixtures::movie();
    const auto source = QVVideoSource::initWithURL(QUrl::fromLocalFile(movie));
    ASSERT_TRUE(source);
    // Every write to the picture file lands on a device that is always full.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), source->cacheVideoPathfile()));
    // Result code 1 means the write failure aborted the parse.
    EXPECT_EQ(parseInto(source, movie), 1);
    EXPECT_TRUE(source->cacheWriteFailed());
    // After a failed write, the cache paths are cleared of what was there (the symlink), and no
    // partial sound file is left behind.
    EXPECT_FALSE(QFileInfo(source->cacheVideoPathfile()).isSymLink());
    EXPECT_FALSE(QFile::exists(source->cacheAudioPathfile()));

    // A recording's final flush fails the same way.
    auto live
        = QVVideoSource::initWithSampleDescription(QVSampleDescription::initWithSampleRate(48000, 2, 1));
    // Here the sound file is the one linked to /dev/full, because a live source writes only sound,
    // and only when the stream ends.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), live->cacheAudioPathfile()));
    live->appendSampleData(avfixtures::rampFrames(0, 4800));
    live->endLiveStream();
    EXPECT_TRUE(live->cacheWriteFailed());
    // Removes the symlink, which the failed flush does not remove here.
    QFile::remove(live->cacheAudioPathfile());
}

TEST(QVVideoSourceCacheTest, IdleReadersGiveBackTheirDescriptors)
{
    // Three descriptors shared by six sources means reading them in turn has to close idle readers
    // to open new ones.
    QVCacheFileReader::setMaximumOpenReaders(3);
    std::vector<std::shared_ptr<QVVideoSource>> sources;
    for (int i = 0; i < 6; ++i)
        sources.push_back(avfixtures::rampSource(2000, 48000, 1000));
    for (int round = 0; round < 2; ++round) {
        for (const auto& source : sources) {
            const auto buffer = source->sampleBufferWithRange({ 0, 2000 });
            ASSERT_TRUE(buffer);
            // Every read must still return the right bytes, even for a source whose descriptor was
            // taken back.
            EXPECT_EQ(buffer->cacheBuffer(), avfixtures::rampFrames(0, 2000));
            EXPECT_LE(QVCacheFileReader::openReaderCount(), 3);
        }
    }
    // Readers on several threads keep getting their bytes while descriptors change hands.
    QVCacheFileReader::setMaximumOpenReaders(2);
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                // Offsetting by t makes the threads hit different sources at the same moment.
                const auto& source = sources[size_t((i + t) % 6)];
                const auto buffer = source->sampleBufferWithRange({ 1000, 10 });
                // A raw request returns the whole overlapping block, so {1000, 10} returns all of
                // frames 1000 to 1999.
                if (!buffer || buffer->cacheBuffer() != avfixtures::rampFrames(1000, 1000))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    // The reader limit is process-wide, so it is raised again before later tests run.
    QVCacheFileReader::setMaximumOpenReaders(64);
    for (const auto& source : sources)
        source->recycCacheBuffer();
}

TEST(QVVideoSourceCacheTest, OpeningFailsWithTheImportAlertOrNilForNoURL)
{
    // A source needs a URL or a sample description; the bare factory and an empty URL both give
    // null.
    EXPECT_FALSE(QVVideoSource::init());
    EXPECT_FALSE(QVVideoSource::initWithURL(QUrl()));
    test_support::RecordingAlerts alerts;
    mv::setAlertPresenter(&alerts);
    QTemporaryDir dir;
    const QString junk = dir.filePath(QStringLiteral("junk.mov"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'z'));
    file.close();
    EXPECT_FALSE(QVVideoSource::initWithURL(QUrl::fromLocalFile(junk)));
    ASSERT_EQ(alerts.requests.size(), 1);
    // A failed open raises exactly one alert naming the file.
    EXPECT_EQ(alerts.requests[0].messageText, QStringLiteral("You can not import file(%1)").arg(junk));
    EXPECT_EQ(alerts.requests[0].informativeText, QStringLiteral("File is corrupted or unsupport format."));

    // Opened on an import thread, the alert still comes up on the main thread.
    std::unique_ptr<QCoreApplication> app;
    // QCoreApplication keeps references to argc and argv, so they are static and outlive the
    // application object.
    static int argc = 1;
    static char name[] = "media_tests";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    std::shared_ptr<QVVideoSource> fromWorker = QVVideoSource::init();
    // The open runs on a worker thread, which is joined at once. Its alert has to be posted to the
    // main thread and can only arrive through the event loop below.
    std::thread([&] { fromWorker = QVVideoSource::initWithURL(QUrl::fromLocalFile(junk)); }).join();
    EXPECT_FALSE(fromWorker);
    QElapsedTimer timer;
    timer.start();
    // Events are processed for up to 5 s, until the second alert has been presented.
    while (alerts.requests.size() < 2 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    mv::setAlertPresenter(nullptr);
    EXPECT_EQ(alerts.requests.size(), 2);
    EXPECT_TRUE(alerts.onMain);
}

TEST(QVVideoSourceCacheTest, AFileWithoutStreamsOrAParseWithoutFramesGivesAnEmptySource)
{
    // Subtitles only: the file opens but has neither sound nor picture.
    QTemporaryDir dir;
    const QString srt = dir.filePath(QStringLiteral("s.srt"));
    QFile file(srt);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1\n00:00:00,000 --> 00:00:01,000\nhello\n");
    file.close();
    // The fixture builds a container from these arguments; it holds only a subtitle stream.
    const QString subtitles = avfixtures::make(QStringLiteral("subtitles.mkv"), { "-i", srt, "-c:s", "srt" });
    const auto bare = QVVideoSource::initWithURL(QUrl::fromLocalFile(subtitles));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->audioValidate());
    EXPECT_FALSE(bare->videoValidate());
    EXPECT_TRUE(bare->cacheAudioPathfile().isEmpty());
    EXPECT_TRUE(bare->cacheVideoPathfile().isEmpty());
    // With neither stream present there is no cache file to check, so validate succeeds. Parsing
    // still fails, with result 1.
    EXPECT_TRUE(bare->validate());
    EXPECT_EQ(parseInto(bare, subtitles), 1);

    // Cancelled before the first frame: nothing decoded, the duration is 0.
    const QString movie = avfixtures::movie();
    const auto source = QVVideoSource::initWithURL(QUrl::fromLocalFile(movie));
    auto task = QVSourceParseTask::init();
    task->setDataSource(source);
    // Cancelling before the parse starts returns code 2 and decodes nothing.
    task->setIsCancelled(true);
    EXPECT_EQ(task->startParseSourceUntilComplete(source->url()), 2);
    // With no picture decoded, the duration is 0 instead of the stream's length from the
    // container.
    EXPECT_EQ(source->duration(), 0);
    EXPECT_TRUE(source->videoBlockInfos().isEmpty());
    source->recycCacheBuffer();
}

// A record naming a file outside the cache folder (of any name) is damaged: it reads as a source
// whose sound cache is unknown, which the library drops without touching the named file.
TEST(QVVideoSourceCacheTest, AnArchiveWithACachePathOutsideTheCacheFolderNamesNoFile)
{
    const auto source = avfixtures::rampSource(1000);
    const QByteArray archive = mv::KeyedArchiver::archivedData(mv::CodingPtr(source));
    const QByteArray path = source->cacheAudioPathfile().toUtf8();
    // Same length as the real path: the archive's strings are replaced in place.
    const QString name = QFileInfo(source->cacheAudioPathfile()).fileName();
    // The padding count keeps the length equal to the real path's: 5 characters for "/tmp/", 1 for
    // the separator and the file name, leaving path.size() − 6 − name.size() 'x' characters.
    const QString tmp = "/tmp/" + QString(path.size() - 6 - name.size(), 'x') + "/" + name;
    QString sibling = source->cacheAudioPathfile();
    // A sibling folder one letter off keeps both the length and the file name but sits outside the
    // cache folder.
    sibling.replace("/movie/", "/movix/");
    // A path outside the cache folder, padded with 't' to the real path's length.
    const QByteArray victims[] = { QByteArray("/home/someone/notes.txt").leftJustified(path.size(), 't'),
        tmp.toUtf8(), sibling.toUtf8() };
    for (const QByteArray& victim : victims) {
        SCOPED_TRACE(victim.toStdString());
        ASSERT_EQ(victim.size(), path.size());
        QByteArray changed = archive;
        changed.replace(path, victim);
        const auto back = mv::KeyedUnarchiver::unarchivedObjectOfClass<QVVideoSource>(changed);
        ASSERT_TRUE(back);
        // Each tampered archive still decodes, but its sound cache path comes back empty, so
        // validate fails and no file is named for later removal.
        EXPECT_TRUE(back->cacheAudioPathfile().isEmpty());
        EXPECT_FALSE(back->validate());
    }
    source->recycCacheBuffer();
}

} // namespace

namespace {

// A picture stream of which no frame decoded is treated as absent: the movie becomes a sound.
TEST(QVVideoSourceCacheTest, AMovieWhosePictureStreamGaveNoFrameBecomesASound)
{
    // A live source declared with a picture size and frame rate gets a picture cache path at once.
    auto source = QVVideoSource::initWithSampleDescriptionVideoSizeFrameRate(
        QVSampleDescription::initWithSampleRate(48000, 2, 1), QSizeF(64, 48), 30);
    ASSERT_TRUE(source->videoValidate());
    const QString pictures = source->cacheVideoPathfile();
    source->appendSampleData(avfixtures::rampFrames(0, 4800));
    auto task = QVSourceParseTask::init();
    // Completing a parse that added sound but no picture drops the picture stream: its cache file
    // is deleted, and the face becomes the sound image.
    source->sourceParseTaskComplete(*task);
    EXPECT_FALSE(source->videoValidate());
    EXPECT_TRUE(source->audioValidate());
    EXPECT_TRUE(source->cacheVideoPathfile().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pictures));
    EXPECT_EQ(source->nsimageOfFace().size(), QVVideoSource::soundFaceImage().size());
    // 4800 frames at 48 kHz is 100000 µs, now taken from the sound, since there is no picture.
    EXPECT_EQ(source->duration(), 100000);
    EXPECT_TRUE(source->validate());
}

// A cache file that became a FIFO is never opened: reads answer nothing at once.
TEST(QVVideoSourceCacheTest, ACacheReaderNeverOpensAFifo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pipe.vres"));
    // Opening a FIFO for reading blocks until a writer appears, so the reader has to refuse it
    // before opening it.
    ASSERT_TRUE(mv::test::makeFifo(path));
    auto reader = QVCacheFileReader::make(path);
    std::optional<QByteArray> bytes;
    std::optional<int64_t> length;
    // The helper's check passes only if the calls inside the lambda return. Both the read and the
    // length query then come back empty.
    EXPECT_TRUE(mv::test::finishesWithoutBlockingOn(path, [&] {
        bytes = reader->read(0, 16);
        length = reader->fileLength();
    }));
    EXPECT_FALSE(bytes);
    EXPECT_FALSE(length);
    // The writer also refuses the FIFO: appending buffers the bytes, and the flush reports failure
    // instead of blocking.
    QVCacheFileWriter writer(path);
    EXPECT_TRUE(mv::test::finishesWithoutBlockingOn(path, [&] {
        writer.append(QByteArray(10, 'x'));
        EXPECT_FALSE(writer.flush());
    }));
}

} // namespace
