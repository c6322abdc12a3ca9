/*
 * Tests a key/value store kept in a property-list file, with each test opening it on a path inside
 * its own temporary directory. Values set through one instance are read back through a fresh
 * instance on the same path, so they are checked in the file and not in memory. The cases cover
 * typed reads, changes written without a synchronize call, unreadable files copied aside under
 * defaults.plist.corrupt-* names, failed writes, a writer killed with SIGKILL while saving, and
 * many threads sharing one instance.
 */
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mv;
using namespace std::chrono_literals;

namespace {

// Each test gets a fresh temporary directory, removed when the fixture is destroyed, so files and
// aside copies from one test never reach another.
class UserDefaultsTest : public ::testing::Test {
protected:
    // An invalid temporary directory would leave every path below pointing nowhere, so the test
    // stops here.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path() const { return dir.filePath("defaults.plist"); }
    // Lists the copies the store made of files it could not read; tests expect exactly one after a
    // corrupt load and none otherwise.
    QStringList asideFiles() const
    {
        return QDir(dir.path()).entryList({ "defaults.plist.corrupt-*" }, QDir::Files);
    }
    QTemporaryDir dir;
};

} // namespace

// Every value kind is written in one scope, the instance is destroyed, and a second instance reads
// them, so each value must have passed through the file.
TEST_F(UserDefaultsTest, ValuesSurviveAReloadFromDisk)
{
    // The explicit length of eleven keeps the embedded zero bytes, which the char-pointer
    // constructor alone would stop at.
    const QByteArray archive("bplist00\x00\x01\xff", 11);
    {
        UserDefaults defaults(path());
        EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty()) << "a missing file reads as empty";
        defaults.setObject(archive, "kQVSlideResourceInfo");
        defaults.setObject(QStringLiteral("Zoë"), "name");
        // This value fits in 64 bits but not in 32, so it shows the integer is not narrowed on its
        // way to disk.
        defaults.setInteger(-9'000'000'000'000'000'000, "big");
        defaults.setDouble(0.1, "double");
        defaults.setFloat(0.3f, "float");
        defaults.setBool(true, "flag");
        defaults.setObject(QVariantList { 1, "two", QVariantMap { { "k", false } } }, "list");
        defaults.setObject(QStringLiteral("gone"), "removed");
        defaults.removeObjectForKey("removed");
        // A value the store cannot represent is refused with false, and the reload below shows no
        // key was left behind.
        EXPECT_FALSE(defaults.setObject(QVariant::fromValue(QDir()), "unstorable"));
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.dataForKey("kQVSlideResourceInfo"), archive);
    EXPECT_EQ(reloaded.stringForKey("name"), QStringLiteral("Zoë"));
    EXPECT_EQ(reloaded.integerForKey("big"), -9'000'000'000'000'000'000);
    EXPECT_EQ(reloaded.doubleForKey("double"), 0.1);
    EXPECT_EQ(reloaded.floatForKey("float"), 0.3f);
    EXPECT_TRUE(reloaded.boolForKey("flag"));
    // Integers come back as qint64 whatever type they were set with, so the expected list spells
    // out qint64(1); strings, nested maps and bools come back unchanged.
    EXPECT_EQ(
        reloaded.objectForKey("list"), (QVariantList { qint64(1), "two", QVariantMap { { "k", false } } }));
    EXPECT_FALSE(reloaded.objectForKey("removed").isValid());
    EXPECT_FALSE(reloaded.objectForKey("unstorable").isValid());
    // Typed reads of another type answer the empty value.
    EXPECT_TRUE(reloaded.dataForKey("name").isEmpty());
    EXPECT_TRUE(reloaded.stringForKey("big").isNull());
    EXPECT_EQ(reloaded.integerForKey("name"), 0);
    // A normal save and load must not copy anything aside.
    EXPECT_TRUE(asideFiles().isEmpty());
}

TEST_F(UserDefaultsTest, ChangesAreWrittenWithoutSynchronize)
{
    // With a 10 ms duration as the second argument the value must reach disk without synchronize;
    // the loop waits up to 500 × 10 ms = 5 s for the file before a separate instance reads it.
    UserDefaults defaults(path(), 10ms);
    defaults.setInteger(7, "seven");
    for (int i = 0; i < 500 && !QFile::exists(path()); ++i)
        std::this_thread::sleep_for(10ms);
    UserDefaults reader(path());
    EXPECT_EQ(reader.integerForKey("seven"), 7);
}

// Three unreadable files (plain text, a truncated binary list, and a well-formed list whose root
// is an array) must each load as empty, be copied aside byte for byte, and then be replaced at the
// original path by a normal save.
TEST_F(UserDefaultsTest, ACorruptFileIsKeptAsideAndNotOverwritten)
{
    const QByteArray garbage[]
        = { QByteArray("not a property list at all"), QByteArray("bplist00\x00\x00\x00", 11), // truncated
              [] { // a valid property list that is not a dictionary
                  plist_t array = plist_new_array();
                  char* bytes = nullptr;
                  uint32_t length = 0;
                  // libplist allocates the output buffer, so it is copied into a QByteArray and
                  // released with plist_to_bin_free.
                  plist_to_bin(array, &bytes, &length);
                  QByteArray result(bytes, length);
                  plist_to_bin_free(bytes);
                  plist_free(array);
                  return result;
              }() };
    for (const QByteArray& bytes : garbage) {
        // Aside copies from the previous round are removed so the count of one below refers to
        // this round's file only.
        for (const QString& name : asideFiles())
            QFile::remove(dir.filePath(name));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        {
            UserDefaults defaults(path());
            EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
            const QStringList aside = asideFiles();
            // Exactly one aside copy holding the original bytes shows the unreadable file was
            // neither deleted nor overwritten.
            ASSERT_EQ(aside.size(), 1);
            QFile kept(dir.filePath(aside.first()));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), bytes);
            defaults.setInteger(1, "fresh");
            EXPECT_TRUE(defaults.synchronize());
        }
        EXPECT_EQ(UserDefaults(path()).integerForKey("fresh"), 1);
    }
}

TEST_F(UserDefaultsTest, SynchronizeReportsAFailedWrite)
{
    // The parent folder does not exist, so the write fails and synchronize must report false.
    UserDefaults defaults(dir.filePath("missing-folder/defaults.plist"));
    defaults.setInteger(1, "one");
    EXPECT_FALSE(defaults.synchronize());
}

// A writer killed at any moment leaves a file that reads whole: the old values or the new.
TEST_F(UserDefaultsTest, AKillDuringWritesLeavesAReadableFile)
{
    {
        // The seed gives both keys the value 0 before any writer starts.
        UserDefaults seed(path());
        seed.setInteger(0, "a");
        seed.setInteger(0, "b");
        ASSERT_TRUE(seed.synchronize());
    }
    qint64 latest = 0;
    for (int round = 0; round < 4; ++round) {
        // The child says when its first write is on disk and the next ones have begun; the kill
        // then lands among those, however slowly the child started.
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            // In the child, 1h keeps the timed write out of the way, so only synchronize saves;
            // each save holds a and b equal with a 64 KiB blob between them, so a file mixing two
            // saves would show a != b or a blob of the wrong byte.
            UserDefaults defaults(path(), 1h);
            for (qint64 i = 1;; ++i) {
                defaults.setInteger(i, "a");
                defaults.setObject(QByteArray(64 * 1024, char(i & 0x7f)), "blob");
                defaults.setInteger(i, "b");
                defaults.synchronize();
                if (i == 1) {
                    const char go = 1;
                    (void)!::write(started[1], &go, 1);
                    ::close(started[1]);
                }
            }
        }
        ::close(started[1]);
        pollfd ready { started[0], POLLIN, 0 };
        // Waits at most 120 seconds for the child's first completed save.
        const bool heard = ::poll(&ready, 1, 120000) == 1;
        ::close(started[0]);
        // Rounds 0 to 3 sleep 0, 7, 14 and 21 ms, spreading the kill over different points of
        // later saves.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * round));
        // The kill comes before the assertion so a failed wait never leaves the child running.
        kill(child, SIGKILL);
        ASSERT_TRUE(heard) << "the writer never finished its first write";
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        UserDefaults after(path());
        EXPECT_TRUE(asideFiles().isEmpty()) << "round " << round;
        const qint64 a = after.integerForKey("a");
        EXPECT_EQ(after.integerForKey("b"), a);
        // a is 0 only for the seed file, which has no blob; otherwise the blob byte must be a
        // masked to seven bits, as the child wrote it.
        if (a > 0) {
            EXPECT_EQ(after.dataForKey("blob"), QByteArray(64 * 1024, char(a & 0x7f)));
        }
        latest = std::max(latest, a);
    }
    // At least one round must have read a save made by the child, else the test only ever saw the
    // seed.
    EXPECT_GT(latest, 0) << "the writer never finished a write before it was killed";
}

TEST_F(UserDefaultsTest, ConcurrentReadersAndWritersKeepEveryValue)
{
    // Eight threads each run steps 0 to 300 against one shared instance, with a 1 ms duration so
    // timed writes overlap their calls.
    constexpr int threads = 8, steps = 300;
    {
        UserDefaults defaults(path(), 1ms);
        std::atomic<bool> syncFailed { false };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const QString key = QStringLiteral("thread-%1").arg(t);
                for (int i = 0; i <= steps; ++i) {
                    defaults.setInteger(i, key);
                    defaults.setObject(QStringLiteral("%1-%2").arg(t).arg(i), "shared");
                    (void)defaults.stringForKey("shared");
                    // No other thread writes this thread's key, so reading back anything but i
                    // means a lost or reordered write.
                    if (defaults.integerForKey(key) != i)
                        syncFailed = true;
                    // At i = 0, 100, 200 and 300 each thread also forces a save, racing the timed
                    // writes and the other threads.
                    if (i % 100 == 0 && !defaults.synchronize())
                        syncFailed = true;
                }
            });
        }
        for (auto& worker : workers)
            worker.join();
        EXPECT_FALSE(syncFailed);
    }
    UserDefaults reloaded(path());
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(reloaded.integerForKey(QStringLiteral("thread-%1").arg(t)), steps);
    // Every thread's last write to "shared" is its step 300, so whichever thread wrote last, the
    // value ends in "-300".
    EXPECT_TRUE(reloaded.stringForKey("shared").endsWith(QStringLiteral("-%1").arg(steps)));
}
