/*
 * These tests run ESSResumableUpload against a local UploadTestServer. Each test writes a movie of
 * known random bytes, points the uploader at the server with one-granularity chunks, and records
 * the finished, failed and progress signals into fields that run() waits on through the event
 * loop. Tests then compare the server's received bytes and its logged requests (the session POST,
 * the chunk PUTs and the status queries) with the file. A parameterized suite drives each failure
 * kind and checks that the file is left unchanged. Further tests cover empty or missing files,
 * cancelling mid-upload, and which endpoint addresses count as insecure.
 */
#include "ESSVideoShare/ESSResumableUpload.h"

#include "UploadFixtures.h"
#include "UploadTestServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace uploadtest;

namespace {

// The ranges checked below show this is 262144 bytes.
constexpr qint64 kChunk = ESSResumableUpload::ChunkGranularity;
// 2 × 262144 + 175000 = 699288, the total in every Content-Range below.
constexpr qint64 kSize = 2 * kChunk + 175000; // three chunks, the last a short one

class ResumableUploadTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Holiday.mp4"));
        bytes = writeMovie(path, kSize);
        ASSERT_EQ(bytes.size(), kSize);
        upload.setEndpoint(server.endpoint());
        // Chunks are one granularity unit each, so the size above splits into exactly three.
        upload.setChunkSize(kChunk);
        upload.setRetryPolicy(10, 3);
        upload.setTransferTimeout(5000);
        // Each handler only stores what it got; run() and runUntil poll these fields.
        QObject::connect(&upload, &ESSResumableUpload::finished, [this](const QString& id) { videoId = id; });
        QObject::connect(&upload, &ESSResumableUpload::failed,
            [this](ESSResumableUpload::Failure f, const QString& detail) {
                failure = f;
                failureDetail = detail;
            });
        QObject::connect(&upload, &ESSResumableUpload::progress, [this](double p) { percents << p; });
    }

    // Returns false if start() refuses. Otherwise it returns whether an id or a failure arrived
    // before runUntil gave up.
    bool run()
    {
        ESSResumableUpload::Details details;
        details.title = QStringLiteral("Our holiday");
        details.description = QStringLiteral("Two weeks by the sea");
        details.privacyStatus = QStringLiteral("unlisted");
        if (!upload.start(path, QStringLiteral("ya29.secret-token"), details))
            return false;
        return runUntil([&] { return !videoId.isEmpty() || failure.has_value(); });
    }

    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    UploadTestServer server;
    ESSResumableUpload upload;
    QString videoId;
    // Optional, so a test can tell no failure apart from any Failure value.
    std::optional<ESSResumableUpload::Failure> failure;
    QString failureDetail;
    QList<double> percents;
};

TEST_F(ResumableUploadTest, SendsTheFileInWholeChunksAndAnswersTheVideoId)
{
    ASSERT_TRUE(run());
    EXPECT_FALSE(failure.has_value()) << failureDetail.toStdString();
    EXPECT_EQ(videoId, QStringLiteral("Vid_42-xyz"));
    EXPECT_EQ(server.received, bytes);
    EXPECT_FALSE(upload.isRunning());

    // The session: the details as JSON, the size and type of what follows, the token.
    ASSERT_FALSE(server.requests.isEmpty());
    const Request& open = server.requests.first();
    EXPECT_EQ(open.method, "POST");
    EXPECT_EQ(open.header("Authorization"), "Bearer ya29.secret-token");
    EXPECT_EQ(open.header("X-Upload-Content-Length"), QByteArray::number(kSize));
    EXPECT_EQ(open.header("X-Upload-Content-Type"), "video/mp4");
    EXPECT_TRUE(open.header("Content-Type").startsWith("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(open.body).object();
    EXPECT_EQ(body["snippet"]["title"].toString(), QStringLiteral("Our holiday"));
    EXPECT_EQ(body["snippet"]["description"].toString(), QStringLiteral("Two weeks by the sea"));
    EXPECT_EQ(body["status"]["privacyStatus"].toString(), QStringLiteral("unlisted"));

    // The chunks: whole multiples of 256 KiB but the last, in order, each with the token.
    const QList<Request> puts = server.chunkPuts();
    ASSERT_EQ(puts.size(), 3);
    // The last chunk, 524288 to 699287, is the short one: 175000 bytes.
    const QList<QByteArray> ranges { "bytes 0-262143/699288", "bytes 262144-524287/699288", "bytes 524288-699287/699288" };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(puts[i].header("Content-Range"), ranges[i]);
        EXPECT_EQ(puts[i].header("Authorization"), "Bearer ya29.secret-token");
    }
    // With true, count() counts the status-query PUTs, as the resume test shows.
    EXPECT_EQ(server.count("PUT", true), 0); // nothing to resume
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_DOUBLE_EQ(percents.last(), 100.0);
    // Progress never goes backward.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
}

TEST_F(ResumableUploadTest, ResumesFromWhatTheServerHoldsAfterADroppedConnection)
{
    // The second chunk starts at 262144. Keeping 100000 bytes of it means the server holds bytes 0
    // to 362143.
    server.dropChunk = 1; // the second chunk, and Qt's own resend of it: the server keeps
    server.keepOfDropped = 100000; // 100000 bytes of the first attempt
    ASSERT_TRUE(run());
    EXPECT_FALSE(failure.has_value()) << failureDetail.toStdString();
    EXPECT_EQ(videoId, QStringLiteral("Vid_42-xyz"));
    EXPECT_EQ(server.received, bytes);
    EXPECT_EQ(server.count("POST"), 1); // the same session goes on
    EXPECT_EQ(server.count("PUT", true), 1); // one status query
    // The next chunk starts at the byte after what the server said it holds, not at the
    // dropped chunk's start.
    const QList<Request> puts = server.chunkPuts();
    ASSERT_GE(puts.size(), 4);
    // puts[0] is the first chunk, puts[1] and puts[2] are the dropped attempts, and puts[3]
    // resumes at 262144 + 100000 = 362144.
    EXPECT_TRUE(puts[3].header("Content-Range").startsWith("bytes 362144-")) << puts[3].header("Content-Range").constData();
}

TEST_F(ResumableUploadTest, RetriesChunksTheServerFailedAndStartsOverWhenTheSessionExpired)
{
    server.chunkFailures = 2;
    server.sessionGoneAt = 3; // the chunk after the first one taken finds the session gone
    ASSERT_TRUE(run());
    EXPECT_FALSE(failure.has_value()) << failureDetail.toStdString();
    EXPECT_EQ(server.received, bytes);
    // Two POSTs: the original session and the one opened again after the session was gone.
    EXPECT_EQ(server.count("POST"), 2);
}

// One row of the failure suite: how to set up the server or uploader, and what failure must
// follow.
struct FailureCase {
    const char* name;
    std::function<void(UploadTestServer&, ESSResumableUpload&)> arrange;
    ESSResumableUpload::Failure expected;
    const char* detail; // part of the detail, or empty
    bool anyRequest; // the server heard from the client
};

// Lets googletest print a case by its name rather than its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResumableUploadFailureTest : public ResumableUploadTest, public testing::WithParamInterface<FailureCase> { };

TEST_P(ResumableUploadFailureTest, EndsWithTheFailureAndLeavesTheFile)
{
    const FailureCase& c = GetParam();
    c.arrange(server, upload);
    ASSERT_TRUE(run());
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, c.expected);
    EXPECT_TRUE(failureDetail.contains(QString::fromUtf8(c.detail))) << failureDetail.toStdString();
    EXPECT_TRUE(videoId.isEmpty());
    EXPECT_FALSE(upload.isRunning());
    // The server counts connections, so this tells a failure before any request from one after it.
    EXPECT_EQ(server.connections > 0, c.anyRequest);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A failed upload must leave the movie byte for byte as it was written.
    EXPECT_EQ(file.readAll(), bytes);
}

// The last argument names each instance after its case, for example
// Cases/ResumableUploadFailureTest.TokenRefused.
INSTANTIATE_TEST_SUITE_P(Cases, ResumableUploadFailureTest,
    testing::Values(
        FailureCase { "TokenRefused", [](UploadTestServer& s, ESSResumableUpload&) {
                         // A 401 on session open maps to TokenRefused, and the server's message is
                         // carried into the detail.
                         s.openStatus = 401;
                         s.openBody = R"({"error":{"code":401,"message":"Invalid Credentials"}})";
                     },
            ESSResumableUpload::Failure::TokenRefused, "Invalid Credentials", true },
        FailureCase { "QuotaExceeded", [](UploadTestServer& s, ESSResumableUpload&) {
                         // A 403 maps to Refused rather than TokenRefused, again with the server's
                         // message.
                         s.openStatus = 403;
                         s.openBody = R"({"error":{"code":403,"message":"The request cannot be completed because you have exceeded your quota."}})";
                     },
            ESSResumableUpload::Failure::Refused, "exceeded your quota", true },
        FailureCase { "NoServer", [](UploadTestServer&, ESSResumableUpload& u) {
                         QTcpServer closed; // a port nobody listens on
                         closed.listen(QHostAddress::LocalHost);
                         const quint16 port = closed.serverPort();
                         closed.close();
                         // Connecting to a port that was just freed is refused, so nothing reaches
                         // the server.
                         u.setEndpoint(QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(port)));
                     },
            ESSResumableUpload::Failure::Network, "", false },
        FailureCase { "ServerKeepsFailing", [](UploadTestServer& s, ESSResumableUpload&) { s.chunkFailures = 100; },
            ESSResumableUpload::Failure::Server, "503", true },
        FailureCase { "SessionOnAnotherHost", [](UploadTestServer& s, ESSResumableUpload&) {
                         // The session answer sends the upload to a different host. The POST did
                         // reach the server, but the uploader must not follow to the other host.
                         s.location = "http://127.0.0.2:9/upload?upload_id=1";
                     },
            ESSResumableUpload::Failure::Insecure, "another host", true },
        FailureCase { "PlainHttpToTheInternet", [](UploadTestServer&, ESSResumableUpload& u) {
                         // Plain http to a host that is not loopback is rejected before any
                         // connection, and the host name appears in the detail.
                         u.setEndpoint(QUrl(QStringLiteral("http://www.googleapis.com/upload/youtube/v3/videos")));
                     },
            ESSResumableUpload::Failure::Insecure, "www.googleapis.com", false }),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ResumableUploadTest, AnEmptyOrMissingFileFailsWithoutSendingAnything)
{
    // First a path that does not exist, then a file written with zero bytes.
    for (const QString& missing : { dir.filePath(QStringLiteral("none.mp4")), dir.filePath(QStringLiteral("empty.mp4")) }) {
        if (missing.endsWith(QLatin1String("empty.mp4")))
            writeMovie(missing, 0);
        // The result is reset so the second pass waits for its own failure.
        failure.reset();
        // start() still accepts the file; NoFile arrives later as a signal.
        ASSERT_TRUE(upload.start(missing, QStringLiteral("t"), {}));
        ASSERT_TRUE(runUntil([&] { return failure.has_value(); }));
        EXPECT_EQ(*failure, ESSResumableUpload::Failure::NoFile);
    }
    EXPECT_EQ(server.connections, 0);
}

TEST_F(ResumableUploadTest, CancelStopsAtOnceWithNoSignalAndAllowsANewUpload)
{
    // With failures that do not stop and a generous retry policy, the upload is still running when
    // cancel() comes.
    server.chunkFailures = 100;
    upload.setRetryPolicy(200, 100);
    ASSERT_TRUE(upload.start(path, QStringLiteral("t"), {}));
    EXPECT_FALSE(upload.start(path, QStringLiteral("t"), {})); // one at a time
    ASSERT_TRUE(runUntil([&] { return server.chunkPuts().size() >= 1; }));
    upload.cancel();
    EXPECT_FALSE(upload.isRunning());
    const int heard = int(server.requests.size());
    // The condition is never true, so the loop runs for its full time, letting any pending timer
    // or reply fire. Neither a signal nor a request may follow the cancel.
    runUntil([] { return false; }, 600);
    EXPECT_FALSE(failure.has_value());
    EXPECT_TRUE(videoId.isEmpty());
    EXPECT_EQ(server.requests.size(), heard);

    // The same uploader must then finish a normal upload.
    server.chunkFailures = 0;
    upload.setRetryPolicy(10, 3);
    ASSERT_TRUE(run());
    EXPECT_EQ(server.received, bytes);
}

TEST(ResumableUploadAddress, OnlyHttpsOrTheLoopbackMayCarryTheToken)
{
    // Allowed: the default https endpoint and http on the IPv4 or IPv6 loopback. Refused: http to
    // other hosts, any other scheme even on loopback, and a relative URL.
    EXPECT_FALSE(ESSResumableUpload::isInsecure(ESSResumableUpload::defaultEndpoint()));
    EXPECT_FALSE(ESSResumableUpload::isInsecure(QUrl(QStringLiteral("http://127.0.0.1:8080/x"))));
    EXPECT_FALSE(ESSResumableUpload::isInsecure(QUrl(QStringLiteral("http://[::1]:8080/x"))));
    EXPECT_TRUE(ESSResumableUpload::isInsecure(QUrl(QStringLiteral("http://example.com/x"))));
    EXPECT_TRUE(ESSResumableUpload::isInsecure(QUrl(QStringLiteral("ftp://127.0.0.1/x"))));
    EXPECT_TRUE(ESSResumableUpload::isInsecure(QUrl(QStringLiteral("/relative"))));
}

} // namespace
