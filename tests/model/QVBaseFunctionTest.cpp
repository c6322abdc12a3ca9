/*
 * Tests QVBaseFunction's time arithmetic, text formatting, folder locations, disk-space queries
 * and alerts, and quick-look images. Times are integers at one million units per second. Several
 * tests push INT64_MAX and INT64_MIN through the conversions to check that they clamp instead of
 * overflowing. File tests work inside a QTemporaryDir and point the XDG variables there, unsetting
 * them afterwards. The alert test installs a recording presenter and clears it again, and
 * LogCapture collects log lines for exact comparison.
 */
#include "model/QVBaseFunction.h"

#include "platform/foundation/Alert.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingAlerts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using mv::test::LogCapture;

TEST(QVBaseFunctionTime, ConstantsFollowUnitsPerSecond)
{
    // The durations are 0.5 s, 7 s, 2 s and 2 s in these units, and INT64_MAX stands for no limit.
    EXPECT_EQ(QVBaseFunction::unitsPerSecond(), 1000000);
    EXPECT_EQ(QVBaseFunction::minDurationSupported(), 500000);
    EXPECT_EQ(QVBaseFunction::defaultSlideDuration(), 7000000);
    EXPECT_EQ(QVBaseFunction::defaultMotionDuration(), 2000000);
    EXPECT_EQ(QVBaseFunction::defaultFadeDuration(), 2000000);
    EXPECT_EQ(QVBaseFunction::noDurationLimited(), INT64_MAX);
}

TEST(QVBaseFunctionTime, SampleConversionsTruncateAndSaturateInsteadOfOverflowing)
{
    struct Case {
        int64_t t, rate, index;
    };
    // The index is t times rate over one million, truncated toward zero. 41 units at 48000 is
    // 1.968, giving 1; 20 units is 0.96, giving 0. The INT64_MAX row splits t into whole seconds
    // and a remainder so no product exceeds int64. A rate of 0 gives 0.
    const Case cases[] = {
        { 1000000, 48000, 48000 },
        { 20, 48000, 0 },
        { 41, 48000, 1 },
        { -41, 48000, -1 }, // truncation toward zero
        { 3600000000LL * 24 * 365, 48000, 3600LL * 24 * 365 * 48000 },
        { INT64_MAX, 48000, INT64_MAX / 1000000 * 48000 + (INT64_MAX % 1000000) * 48000 / 1000000 },
        { INT64_MAX, 0, 0 },
    };
    // One table serves both functions, so an index at a timestamp and a count over a duration come
    // out the same.
    for (const Case& c : cases) {
        EXPECT_EQ(QVBaseFunction::indexOfSamplesWithTimestamp(c.t, c.rate), c.index) << c.t;
        EXPECT_EQ(QVBaseFunction::numberOfSamplesWithDuration(c.t, c.rate), c.index) << c.t;
    }
    // Index 1 at 48000 per second is 1000000 / 48000 = 20.83 units, truncated to 20.
    EXPECT_EQ(QVBaseFunction::timestampOfSampleAtIndex(1, 48000), 20);
    EXPECT_EQ(QVBaseFunction::timestampOfSampleAtIndex(48000, 48000), 1000000);
    // 9223372036854 samples times one million, divided by 48000, still fits. The next lines exceed
    // int64, clamp to INT64_MAX or INT64_MIN, and a zero rate answers 0.
    EXPECT_EQ(QVBaseFunction::timestampOfSampleAtIndex(INT64_MAX / 1000000, 48000), 192153584101125);
    EXPECT_EQ(QVBaseFunction::timestampOfSampleAtIndex(INT64_MAX, 48000), INT64_MAX); // saturates
    EXPECT_EQ(QVBaseFunction::timestampOfSampleAtIndex(INT64_MAX, 1), INT64_MAX); // saturates
    EXPECT_EQ(QVBaseFunction::timestampOfSampleAtIndex(INT64_MIN, 1), INT64_MIN);
    EXPECT_EQ(QVBaseFunction::timestampOfSampleAtIndex(5, 0), 0);
}

TEST(QVBaseFunctionTime, TimebaseConversionsAreIdentityAtOneMillionUnits)
{
    // At one million units the timebase conversions are identities, even at both extremes.
    for (int64_t v : { int64_t(0), int64_t(-7), int64_t(123456789), INT64_MAX, INT64_MIN }) {
        EXPECT_EQ(QVBaseFunction::convertToTimebase(v), v);
        EXPECT_EQ(QVBaseFunction::convertFromTimebase(v), v);
    }
}

TEST(QVBaseFunctionText, FormatTimestampsTruncatesHundredthsAndNeverWrapsHours)
{
    struct Case {
        int64_t t;
        const char* text;
    };
    // The format is hours:minutes:seconds.hundredths with hundredths truncated. 3723456789 units
    // is 3723.456789 s, shown as 01:02:03.45. Hours are not reduced past 24, and negative times
    // show as zero. INT64_MAX is 9223372036854.78 s, which is 2562047788 hours plus 54.77 s.
    const Case cases[] = {
        { 0, "00:00:00.00" },
        { 3723456789, "01:02:03.45" },
        { 9999, "00:00:00.00" },
        { 10000, "00:00:00.01" },
        { 100LL * 3600 * 1000000, "100:00:00.00" },
        { -1, "00:00:00.00" },
        { INT64_MIN, "00:00:00.00" },
        { INT64_MAX, "2562047788:00:54.77" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVBaseFunction::formatTimestamps(c.t), QString::fromLatin1(c.text)) << c.t;
}

TEST(QVBaseFunctionText, IdentifiersAreFreshUpperCaseUuids)
{
    // Five upper-case hex groups of 8-4-4-4-12, and two calls must not repeat.
    const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    const QString a = QVBaseFunction::stringFromUUID();
    const QString b = QVBaseFunction::stringFromUUID();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(QVBaseFunctionText, DateStringUsesTheFixedPattern)
{
    // A fixed local time is used; the pattern puts "at" between the date and a time that uses
    // dashes instead of colons.
    const QDateTime date(QDate(2026, 3, 4), QTime(5, 6, 7), QTimeZone::systemTimeZone());
    EXPECT_EQ(QVBaseFunction::stringFromDate(date), QStringLiteral("2026-03-04 at 05-06-07"));
    // The current date can only be checked for shape.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} at \\d{2}-\\d{2}-\\d{2}$")
                    .match(QVBaseFunction::stringFromCurrentDate())
                    .hasMatch());
}

TEST(QVBaseFunctionFiles, FoldersAreCreatedOnceUnderTheXdgFolders)
{
    QTemporaryDir home;
    // Both XDG variables point inside the temporary folder, so anything created is removed with
    // it.
    qputenv("XDG_CACHE_HOME", (home.path() + "/cache").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    const QString cache = QVBaseFunction::pathForCache();
    // The first call creates the folder under XDG_CACHE_HOME, and a second call answers the same
    // path.
    EXPECT_EQ(cache, home.path() + "/cache/com.quembrix.mirovantel");
    EXPECT_TRUE(QDir(cache).exists());
    EXPECT_EQ(QVBaseFunction::pathForCache(), cache);
    EXPECT_EQ(QVBaseFunction::pathForResource(), home.path() + "/data/com.quembrix.mirovantel");
    // Unset so that later tests fall back to the usual locations.
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_DATA_HOME");
}

TEST(QVBaseFunctionFiles, SizeAndFreeSpaceQueries)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("ten"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();
    EXPECT_EQ(QVBaseFunction::fileSizeAtPath(file.fileName()), 10);
    // A missing file reads as size 0, not as an error.
    EXPECT_EQ(QVBaseFunction::fileSizeAtPath(dir.filePath("missing")), 0);

    const int64_t free = QVBaseFunction::freespaceOfFilesystemAtPath(dir.path());
    EXPECT_GT(free, 0);
    // INT64_MAX is what a failed query answers, so a real folder must report less.
    EXPECT_LT(free, INT64_MAX);

    LogCapture capture;
    // An unknown volume answers INT64_MAX as if space were unlimited, and logs exactly one line.
    EXPECT_EQ(QVBaseFunction::freespaceOfFilesystemAtPath("/no/such/volume/here"), INT64_MAX);
    EXPECT_EQ(capture.lines(), QStringList { "Failde get Filesystem free space." });
}

TEST(QVBaseFunctionFiles, LackOfSpaceAlertRoundsGigabytesUp)
{
    struct Case {
        int64_t bytes;
        int shown;
    };
    // The number shown is the whole gigabytes (1073741824 bytes each) plus one: 0 and 1 byte show
    // 1, exactly one gigabyte shows 2, and one byte short of five shows 5.
    const Case cases[] = { { 0, 1 }, { 1, 1 }, { 1073741824, 2 }, { 5 * 1073741824LL - 1, 5 } };
    for (const Case& c : cases)
        EXPECT_EQ(QVBaseFunction::lackOfSpaceInformativeText(c.bytes),
            QString("You should free up space up to %1G, and try again.").arg(c.shown));

    test_support::RecordingAlerts presenter;
    // While installed, the presenter records the alert instead of showing it, and it is cleared
    // right after the call.
    mv::setAlertPresenter(&presenter);
    QVBaseFunction::notifyLackOfSpace(1);
    mv::setAlertPresenter(nullptr);
    // Exactly one alert, with its title and a single OK button.
    ASSERT_EQ(presenter.requests.size(), 1);
    EXPECT_EQ(presenter.requests[0].messageText, "Lack of free disk space");
    EXPECT_EQ(presenter.requests[0].buttons, QStringList { "OK" });
}

TEST(QVBaseFunctionFiles, QuickLookScalesPicturesAndFallsBackToAnIcon)
{
    QTemporaryDir dir;
    QImage big(800, 400, QImage::Format_RGB32);
    big.fill(Qt::red);
    ASSERT_TRUE(big.save(dir.filePath("big.png")));
    const QImage thumb = QVBaseFunction::imageForQuickLook(QUrl::fromLocalFile(dir.filePath("big.png")));
    // 800x400 is scaled to fit 240 on the longer side while keeping 2:1, giving 240x120.
    EXPECT_EQ(thumb.size(), QSize(240, 120));

    QFile text(dir.filePath("notes.xyz"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain");
    text.close();
    // A file that is not a picture still yields an image, no wider than 240.
    const QImage icon = QVBaseFunction::imageForQuickLook(QUrl::fromLocalFile(text.fileName()));
    EXPECT_FALSE(icon.isNull());
    EXPECT_LE(icon.width(), 240);

    // A sound file's face is not the blank page of an unknown file.
    QFile sound(dir.filePath("song.mp3"));
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    sound.close();
    // The sound file is empty, so its different icon can only come from its name.
    const QImage soundIcon = QVBaseFunction::imageForQuickLook(QUrl::fromLocalFile(sound.fileName()));
    EXPECT_FALSE(soundIcon.isNull());
    EXPECT_NE(soundIcon, icon);
}

} // namespace
