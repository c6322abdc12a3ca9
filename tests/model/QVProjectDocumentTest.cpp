/*
 * Tests saving a project as a gzip-compressed keyed archive and reading it back. It covers round
 * trips, the keys and classes a separate Python reader finds, and how missing, out-of-range,
 * wrongly typed, damaged or oversized data is handled. The fixture gives each test a temporary
 * folder and registers the archive classes before any read. Its helpers write raw bytes or a
 * hand-built root dictionary as a document, so the reader can be fed exact values.
 * QVProject::initWithPath returns no project when the data cannot be a document and otherwise a
 * project with clamped or default values, and several tests also check the lines logged.
 */
#include "SlideTestSupport.h"
#include "media/NSDataCompression.h"
#include "model/QVTextAttribute.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ArchivedColor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <zlib.h>

namespace {

class ProjectDocumentTest : public LibraryTest {
protected:
    void SetUp() override
    {
        // If registration fails, the ASSERT ends SetUp and the test body does not run.
        LibraryTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QVProject::registerArchiveClasses());
    }
    QString path(const QString& name = QStringLiteral("movie.miroVantel")) const
    {
        return dir.filePath(name);
    }
    static void writeBytes(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // An ASSERT inside a void helper returns only from the helper, so the calling test carries
        // on after a failed or short write.
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray readBytes(const QString& file)
    {
        QFile f(file);
        // An unreadable file reads as an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A document made of the given root dictionary, as the keyed archiver writes it.
    void writeDocument(const QString& file, const QVariant& root)
    {
        // Deflate level 0 stores the archive bytes unchanged inside a gzip wrapper, so the reader
        // must still inflate them while the payload stays exactly as archived.
        const QByteArray archive = mv::KeyedArchiver::archivedData(root);
        ASSERT_FALSE(archive.isEmpty());
        writeBytes(file, *gzipDeflateWithLevel(archive, 0));
    }
    // Every setting key is present except self.backgroundColor, so documents built from this root
    // have no background colour; the frame rate is stored as a float and the track list is empty.
    static QVariantMap minimalRoot()
    {
        QVariantMap root;
        root.insert(QStringLiteral("self.resolution"), QSizeF(640, 360));
        root.insert(QStringLiteral("self.tracks"), QVariantList {});
        root.insert(QStringLiteral("kQVProjectVersion"), QStringLiteral("1.0.0"));
        root.insert(QStringLiteral("self.frameRate"), 25.0f);
        root.insert(QStringLiteral("self.timestampOfCursor"), qint64(0));
        root.insert(QStringLiteral("self.videoCodecID"), qint32(3));
        root.insert(QStringLiteral("self.audioCodecID"), qint32(102));
        return root;
    }

    QTemporaryDir dir;
};

TEST_F(ProjectDocumentTest, ANewProjectReadsBackWithItsDefaultsAndTheDefaultCodecs)
{
    auto project = QVProject::init();
    ASSERT_TRUE(project->saveToFile(path()));

    const QByteArray bytes = readBytes(path());
    ASSERT_GE(bytes.size(), 10);
    EXPECT_EQ(uint8_t(bytes[0]), 0x1f); // gzip
    EXPECT_EQ(uint8_t(bytes[1]), 0x8b);

    // The archive stores 0 for both codecs (see the Python test) and a fresh project holds 0 (see
    // the missing-file test). They read back as 1 and 100, so the reader replaces a stored 0 with
    // these defaults.
    auto read = QVProject::initWithPath(path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->projectFile(), path());
    EXPECT_EQ(read->countOfTracks(), 1);
    EXPECT_EQ(read->currentTracks().first()->countOfSlides(), 0);
    EXPECT_EQ(read->resolution(), QSizeF(1920, 1080));
    EXPECT_EQ(read->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(read->frameRate(), 30);
    EXPECT_EQ(read->timestampOfCursor(), 0);
    EXPECT_EQ(read->version(), QStringLiteral("1.0.0"));
    EXPECT_EQ(read->videoCodecID(), 1);
    EXPECT_EQ(read->audioCodecID(), 100);
}

TEST_F(ProjectDocumentTest, AProjectWithTracksAndSlidesReadsBackEqual)
{
    auto project = QVProject::init();
    project->setResolution(QSizeF(1280, 720));
    project->setBackgroundColor(QColor(200, 40, 10));
    project->setFrameRate(25);
    project->setTimestampOfCursor(sec(3.5));
    project->setVideoCodecID(7);
    project->setAudioCodecID(103);
    auto top = project->trackAtIndex(0);
    top->addSlidesObject(photo(0, 4, QStringLiteral("a")));
    top->addSlidesObject(photo(3, 4, QStringLiteral("b")));
    auto text = QVTextAttribute::init();
    auto textSlide = QVSlide::initWithText(text);
    ASSERT_TRUE(textSlide);
    // The second track is reached through trackAtIndex(1) on a project that starts with one track.
    auto lower = project->trackAtIndex(1);
    lower->addSlidesObject(textSlide);
    lower->setMuteAudio(true);

    ASSERT_TRUE(project->saveToFile(path()));
    auto read = QVProject::initWithPath(path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->resolution(), QSizeF(1280, 720));
    EXPECT_EQ(read->backgroundColor().rgb(), QColor(200, 40, 10).rgb());
    EXPECT_EQ(read->frameRate(), 25);
    EXPECT_EQ(read->timestampOfCursor(), sec(3.5));
    EXPECT_EQ(read->videoCodecID(), 7);
    EXPECT_EQ(read->audioCodecID(), 103);
    ASSERT_EQ(read->countOfTracks(), 2);
    const auto tracks = read->currentTracks();
    EXPECT_EQ(tracks[0]->identifier(), top->identifier());
    EXPECT_EQ(tracks[0]->slidesIdentifiers(), top->slidesIdentifiers());
    EXPECT_EQ(tracks[1]->slidesIdentifiers(), lower->slidesIdentifiers());
    EXPECT_TRUE(tracks[1]->muteAudio());
    // Each read slide must point back to the read project and to the track that holds it.
    for (const auto& track : tracks)
        for (const auto& slide : track->slides()) {
            EXPECT_EQ(slide->project(), read);
            EXPECT_EQ(slide->container(), track);
        }
    const auto second = tracks[0]->slideAtIndex(1);
    EXPECT_EQ(second->timestamp(), sec(3));
    EXPECT_EQ(second->duration(), sec(4));
    EXPECT_EQ(read->length(), project->length());

    // The read project is observed like a live one: moving a slide announces the length.
    int announced = 0;
    // Only the after-change notifications are counted. The token stays in scope so the observation
    // lasts to the end of the test.
    auto token = read->observe(QStringLiteral("length"),
        [&](mv::Observable&, const QString&, const mv::KeyChange& change, const QString&) {
            if (!change.isPrior)
                ++announced;
        });
    // Lengthening the second slide from 3–7 s to 3–8 s moves the project's end, so the length is
    // announced.
    second->setDuration(sec(5));
    EXPECT_GT(announced, 0);
}

TEST_F(ProjectDocumentTest, PythonReadsTheInflatedArchiveAsAKeyedArchiveWithOurKeysAndClasses)
{
    auto project = QVProject::init();
    project->trackAtIndex(0)->addSlidesObject(photo(0, 4, QStringLiteral("a")));
    ASSERT_TRUE(project->saveToFile(path()));
    // The saved file is gunzipped and the plain archive is written out for python3 to parse.
    const auto archive = gzipInflate(readBytes(path()));
    ASSERT_TRUE(archive);
    const QString plistPath = path(QStringLiteral("archive.plist"));
    writeBytes(plistPath, *archive);

    // The script checks the archiver marker and version, then follows the root's key and object
    // references into $objects. It prints the sorted key names, every class name present, and the
    // type and values of six settings.
    const QString script = QStringLiteral(R"(
import plistlib, sys
p = plistlib.load(open(sys.argv[1], 'rb'))
assert p['$archiver'] == 'NSKeyedArchiver' and p['$version'] == 100000
objs = p['$objects']
root = objs[p['$top']['root'].data]
keys = [objs[k.data] for k in root['NS.keys']]
vals = dict(zip(keys, [objs[v.data] for v in root['NS.objects']]))
names = set(o['$classname'] for o in objs if isinstance(o, dict) and '$classname' in o)
print(','.join(sorted(keys)))
print(','.join(sorted(names)))
print(type(vals['self.frameRate']).__name__, vals['self.frameRate'], vals['self.timestampOfCursor'],
      vals['kQVProjectVersion'], vals['self.videoCodecID'], vals['self.audioCodecID'])
)");
    QProcess python;
    // python3 must be on the path; a failing script reports its standard error through the ASSERT.
    python.start(QStringLiteral("python3"), { QStringLiteral("-c"), script, plistPath });
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0],
        QStringLiteral("kQVProjectVersion,self.audioCodecID,self.backgroundColor,self.frameRate,"
                       "self.resolution,self.timestampOfCursor,self.tracks,self.videoCodecID"));
    for (const char* name :
        { "NSColor", "NSDictionary", "NSArray", "NSValue", "QVTrack", "QVSlide", "QVImageAttribute" })
        EXPECT_TRUE(lines[1].split(',').contains(QString::fromLatin1(name))) << name;
    // The frame rate is stored as a float 30.0, the cursor as 0, the version as 1.0.0 and both
    // codec IDs as 0.
    EXPECT_EQ(lines[2], QStringLiteral("float 30.0 0 1.0.0 0 0"));
}

TEST_F(ProjectDocumentTest, NoBackgroundColourStaysAbsentAndAnUnclampedFrameRateIsKept)
{
    QVariantMap root = minimalRoot();
    // A rate of 5 is kept as stored; low but positive rates are not raised.
    root.insert(QStringLiteral("self.frameRate"), 5.0f);
    writeDocument(path(), root);
    auto read = QVProject::initWithPath(path());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->backgroundColor().isValid());
    EXPECT_EQ(read->frameRate(), 5);
    EXPECT_EQ(read->resolution(), QSizeF(640, 360));
    EXPECT_EQ(read->videoCodecID(), 3);
    EXPECT_EQ(read->audioCodecID(), 102);
    EXPECT_EQ(read->countOfTracks(), 1); // reading the tracks adds the empty first one
    EXPECT_FALSE(read->backgroundImage());

    // Saving again does not invent a background colour key for a project that had none.
    ASSERT_TRUE(read->saveToFile(path(QStringLiteral("again.miroVantel"))));
    const QVariant again = mv::KeyedUnarchiver::unarchivedValue(
        *gzipInflate(readBytes(path(QStringLiteral("again.miroVantel")))));
    ASSERT_EQ(again.metaType().id(), QMetaType::QVariantMap);
    EXPECT_FALSE(again.toMap().contains(QStringLiteral("self.backgroundColor")));
    EXPECT_TRUE(again.toMap().contains(QStringLiteral("self.tracks")));
}

TEST_F(ProjectDocumentTest, OutOfRangeAndWronglyTypedSettingsAreClampedOrIgnored)
{
    QVariantMap root = minimalRoot();
    // Width 1e12 becomes 16384 and height −5 becomes 0, and 1e9 fps becomes 240. A negative cursor
    // becomes 0, and a string or a value wider than 32 bits for a codec falls back to 1 or 100. A
    // non-string version and a string colour are dropped.
    root.insert(QStringLiteral("self.resolution"), QSizeF(1e12, -5));
    root.insert(QStringLiteral("self.frameRate"), 1e9);
    root.insert(QStringLiteral("self.timestampOfCursor"), qint64(-40));
    root.insert(QStringLiteral("self.videoCodecID"), QStringLiteral("h264"));
    root.insert(QStringLiteral("self.audioCodecID"), qint64(1) << 40);
    root.insert(QStringLiteral("kQVProjectVersion"), 12);
    root.insert(QStringLiteral("self.backgroundColor"), QStringLiteral("red"));
    writeDocument(path(), root);
    auto read = QVProject::initWithPath(path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->resolution(), QSizeF(16384, 0));
    EXPECT_EQ(read->frameRate(), 240);
    EXPECT_EQ(read->timestampOfCursor(), 0);
    EXPECT_EQ(read->videoCodecID(), 1);
    EXPECT_EQ(read->audioCodecID(), 100);
    EXPECT_TRUE(read->version().isEmpty());
    EXPECT_FALSE(read->backgroundColor().isValid());

    // A document read without a version writes the current one.
    ASSERT_TRUE(read->saveToFile(path()));
    auto again = QVProject::initWithPath(path());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->version(), QStringLiteral("1.0.0"));
}

TEST_F(ProjectDocumentTest, EveryHonestFrameRateIsKeptAndOnlyAbsurdOnesAreReplacedWithALogLine)
{
    // Each case gives the stored value, the rate expected after reading, and whether exactly one
    // line mentioning the frame rate is logged.
    const struct {
        QVariant stored;
        double read;
        bool logged;
    } cases[] = {
        { 120.0f, 120, false },
        { 240.0, 240, false },
        { 23.976f, double(23.976f), false },
        { 0.0f, 30, true },
        { -24.0, 30, true },
        { double(NAN), 30, true },
        { double(INFINITY), 30, true },
        { 241.0, 240, true },
    };
    // Rates above 0 up to 240 are kept silently. 0, negatives, NaN and infinity become 30, and 241
    // is clamped to 240, each with one log line. 23.976f is compared as a double of the same
    // float, so the conversion is exact.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QVariantMap root = minimalRoot();
        root.insert(QStringLiteral("self.frameRate"), c.stored);
        writeDocument(path(), root);
        // The log is cleared each round so only this read's lines are counted.
        log.clear();
        auto read = QVProject::initWithPath(path());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->frameRate(), c.read);
        EXPECT_EQ(log.lines().filter(QStringLiteral("frame rate")).size(), c.logged ? 1 : 0)
            << log.lines().join('\n').toStdString();
    }
}

TEST_F(ProjectDocumentTest, OddNumbersInSlidesAreBroughtIntoRangeAndTheDocumentStillOpens)
{
    auto project = QVProject::init();
    auto late = photo(0, 4, QStringLiteral("a"));
    // The saved slide gets a negative start, the largest possible duration and a NaN opacity; the
    // clip below gets a NaN volume.
    late->setTimestamp(-sec(5));
    late->setDuration(INT64_MAX);
    late->imageAttributes()->setOpacity(std::nan(""));
    project->trackAtIndex(0)->addSlidesObject(late);
    library->addMedia(QStringLiteral("clip"), sec(100), true, true);
    auto clip = QVSlide::initWithResourceID(QStringLiteral("clip"));
    clip->setTimestamp(0);
    clip->setDuration(sec(3));
    clip->audioAttributes()->setVolume(std::nan(""));
    project->trackAtIndex(1)->addSlidesObject(clip);
    ASSERT_TRUE(project->saveToFile(path()));

    log.clear();
    auto read = QVProject::initWithPath(path());
    ASSERT_TRUE(read) << log.lines().join('\n').toStdString();
    const auto first = read->trackAtIndex(0)->slideAtIndex(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->timestamp(), 0);
    // On reading, the start becomes 0, the duration is capped at 1000 hours and the opacity falls
    // back to 1.
    EXPECT_EQ(first->duration(), int64_t(1000) * 3600 * kSecond);
    EXPECT_EQ(first->imageAttributes()->opacity(), 1.0);
    EXPECT_EQ(read->formatLength(), QStringLiteral("Duration: 1000:00:00.00"));
    const auto second = read->trackAtIndex(1)->slideAtIndex(0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->audioAttributes()->volume(), 1.0);
    // Replacing the NaN volume is logged with a line naming _volume.
    EXPECT_FALSE(log.lines().filter(QStringLiteral("_volume")).isEmpty());
}

TEST_F(ProjectDocumentTest, AMissingOrEmptyFileOpensAsANewProjectThatKeepsThePath)
{
    // A missing file and a zero-byte file both give a fresh project that keeps the path. Its codec
    // IDs stay 0, unlike a saved project read back.
    for (const bool create : { false, true }) {
        const QString file
            = path(create ? QStringLiteral("empty.miroVantel") : QStringLiteral("none.miroVantel"));
        if (create)
            writeBytes(file, {});
        auto project = QVProject::initWithPath(file);
        ASSERT_TRUE(project);
        EXPECT_EQ(project->projectFile(), file);
        EXPECT_EQ(project->resolution(), QSizeF(1920, 1080));
        EXPECT_EQ(project->videoCodecID(), 0);
        EXPECT_EQ(project->audioCodecID(), 0);
    }
    // An empty path gives a project with no project file.
    auto unnamed = QVProject::initWithPath(QString());
    ASSERT_TRUE(unnamed);
    EXPECT_TRUE(unnamed->projectFile().isEmpty());
}

TEST_F(ProjectDocumentTest, DataThatIsNotADocumentYieldsNoProject)
{
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // 4096 deterministic filler bytes that are not any known format.
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) & 0xff);
    // An archive whose root is a list rather than a dictionary.
    const QByteArray arrayRoot = mv::KeyedArchiver::archivedData(QVariant(QVariantList { 1, 2 }));
    QVariantMap badTracks = minimalRoot();
    badTracks.insert(QStringLiteral("self.tracks"), QStringLiteral("not a list"));
    QVariantMap foreignTracks = minimalRoot();
    foreignTracks.insert(QStringLiteral("self.tracks"), QVariantList { QStringLiteral("track") });
    // documentData gives the same bytes saveToFile writes, so its first half stands for a
    // truncated file.
    const QByteArray good = [] {
        auto project = QVProject::init();
        return project->documentData();
    }();
    // Every case must make initWithPath return no project. The cases are a plain file, gzip and
    // zlib wrappers of non-archives, a bare property list header, a wrong root type, badly typed
    // tracks and half a document.
    const Case cases[] = {
        { "not compressed", noise },
        { "gzip of garbage", *gzipDeflateWithLevel(noise, 0) },
        { "zlib of garbage", *zlibDeflate(noise) },
        { "a plain property list", *gzipDeflateWithLevel(QByteArray("bplist00garbage"), 0) },
        { "an archive whose root is an array", *gzipDeflateWithLevel(arrayRoot, 0) },
        { "tracks that are not a list",
            *gzipDeflateWithLevel(mv::KeyedArchiver::archivedData(QVariant(badTracks)), 0) },
        { "tracks that are not tracks",
            *gzipDeflateWithLevel(mv::KeyedArchiver::archivedData(QVariant(foreignTracks)), 0) },
        { "a truncated document", good.left(good.size() / 2) },
    };
    for (const auto& c : cases) {
        const QString file = path(QStringLiteral("bad.miroVantel"));
        writeBytes(file, c.bytes);
        EXPECT_FALSE(QVProject::initWithPath(file)) << c.what;
    }
}

// An object of a class the reader does not know.
class Stranger : public mv::Coding {
public:
    // The reader has no registration for this class name.
    QString archiveClassName() const override { return QStringLiteral("QVStranger"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override
    {
        coder.encodeInt32(1, QStringLiteral("x"));
    }
};

TEST_F(ProjectDocumentTest, UnknownClassesAndHugeInflatedSizesYieldNoProject)
{
    // One unregistered object inside the tracks list makes the whole document unreadable, rather
    // than just dropping that track.
    QVariantMap root = minimalRoot();
    root.insert(QStringLiteral("self.tracks"),
        QVariantList { mv::archivedObjectVariant(std::make_shared<Stranger>()) });
    writeDocument(path(), root);
    EXPECT_FALSE(QVProject::initWithPath(path()));

    // 300 MiB of zeros deflate to a few hundred kilobytes; reading stops at the size limit.
    z_stream stream {};
    // Level 1 with window bits 15 + 16 makes zlib write a gzip header and trailer, as saved
    // documents have.
    ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> zeros(1 << 20, 0);
    QByteArray bomb;
    std::vector<unsigned char> out(1 << 16);
    // 300 chunks of 1 MiB of zeros are fed in, and only the last call finishes the stream.
    for (int i = 0; i < 300; ++i) {
        stream.next_in = zeros.data();
        stream.avail_in = uInt(zeros.size());
        const int flush = i == 299 ? Z_FINISH : Z_NO_FLUSH;
        // Output is drained 64 KiB at a time until deflate leaves room in the buffer, so none of
        // the compressed stream is lost.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            bomb.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // The compressed file stays under 2 MiB while it inflates to 300 MiB.
    ASSERT_LT(bomb.size(), 2 << 20);
    writeBytes(path(), bomb);
    EXPECT_FALSE(QVProject::initWithPath(path()));
}

TEST_F(ProjectDocumentTest, ASlideWhoseResourceLeftTheLibraryIsDroppedAndTheOthersKeepTheirOrder)
{
    auto project = QVProject::init();
    auto track = project->trackAtIndex(0);
    track->addSlidesObject(photo(0, 3, QStringLiteral("a")));
    track->addSlidesObject(photo(3, 3, QStringLiteral("b")));
    track->addSlidesObject(photo(6, 3, QStringLiteral("c")));
    const QStringList ids = track->slidesIdentifiers();
    ASSERT_TRUE(project->saveToFile(path()));

    // Removing resource b from the library before reading makes the reader drop the one slide that
    // used it.
    library->remove(QStringLiteral("b"));
    auto read = QVProject::initWithPath(path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->currentTracks().first()->slidesIdentifiers(), (QStringList { ids[0], ids[2] }));
}

TEST_F(ProjectDocumentTest, SavingReplacesTheFileWholeAndAFailedSaveLeavesWhatWasThere)
{
    // An existing longer file keeps none of its old bytes.
    writeBytes(path(), QByteArray(1 << 20, 'x'));
    auto project = QVProject::init();
    ASSERT_TRUE(project->saveToFile(path()));
    // The file equals documentData exactly, so none of the older, longer file's tail remains.
    EXPECT_EQ(readBytes(path()), project->documentData());
    EXPECT_TRUE(QVProject::initWithPath(path()));

    // A folder that does not exist, and a name held by a folder: failures, reported and logged.
    EXPECT_FALSE(project->saveToFile(dir.filePath(QStringLiteral("missing/doc.miroVantel"))));
    const QString occupied = path(QStringLiteral("occupied.miroVantel"));
    // A folder with something inside takes the document's name, so writing a file there must fail.
    ASSERT_TRUE(QDir(dir.path()).mkpath(occupied + QStringLiteral("/inside")));
    log.clear();
    EXPECT_FALSE(project->saveToFile(occupied));
    EXPECT_TRUE(log.contains(QStringLiteral("failed to save file to path %1 ").arg(occupied)));
    // The failed save leaves the occupying folder and its content in place.
    EXPECT_TRUE(QFileInfo(occupied + QStringLiteral("/inside")).isDir());
    // No temporary file is left behind.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList { QStringLiteral("movie.miroVantel") });

    // save() needs a project file.
    log.clear();
    EXPECT_FALSE(project->save());
    EXPECT_TRUE(log.contains(QStringLiteral("Please using @saveToFile:, because project file don't exist.")));
    // Once a project file is set, save writes to that path.
    project->setProjectFile(path());
    EXPECT_TRUE(project->save());
}

} // namespace

namespace {

TEST_F(ProjectDocumentTest, DamagedArchivesOfARealDocumentNeverCrashTheReader)
{
    auto project = QVProject::init();
    auto track = project->trackAtIndex(0);
    track->addSlidesObject(photo(0, 3, QStringLiteral("a")));
    track->addSlidesObject(photo(2, 3, QStringLiteral("b")));
    track->addSlidesObject(QVSlide::initWithText(QVTextAttribute::init()));
    // The damage is applied to the inflated archive of a real document with two photo slides and a
    // text slide, so it reaches the archive reader rather than the gzip check.
    const QByteArray archive = *gzipInflate(project->documentData());
    // A fixed seed makes the 300 rounds repeat identically on every run.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The state is returned without its low 8 bits.
        return seed >> 8;
    };
    int opened = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = archive;
        // Each round overwrites 1 to 8 bytes at random positions with random values.
        const int flips = 1 + int(next() % 8);
        for (int i = 0; i < flips; ++i)
            damaged[qsizetype(next() % uint32_t(damaged.size()))] = char(next() & 0xff);
        // Every tenth round also truncates the archive at a random length.
        if (round % 10 == 0)
            damaged.truncate(qsizetype(next() % uint32_t(damaged.size())));
        // The damaged archive is re-wrapped at level 0 so the gzip layer is intact and the archive
        // parser meets the damage.
        writeBytes(path(), *gzipDeflateWithLevel(damaged, 0));
        // Any damaged document that still opens must have at least one track and a frame rate that
        // is not negative.
        if (auto read = QVProject::initWithPath(path())) {
            ++opened;
            EXPECT_GE(read->countOfTracks(), 1);
            EXPECT_GE(read->frameRate(), 0);
        }
    }
    // Most damage is caught; what opens is a usable project.
    EXPECT_LT(opened, 300);
}

} // namespace
