/*
 * These tests drive ESSYouTube from the details sheet to the final report. The user interface is
 * replaced by ScriptedInteraction, which answers the sheet at once and records windows, progress
 * and messages. RecordingDelegate supplies the window and counts uploads and finish calls, and an
 * in-memory token store stands in for stored tokens. SetUp routes the uploader's session to the
 * local test server. upload() starts from a file URL and spins the event loop until the delegate
 * is told it finished. Tests then check the token used, what was stored or forgotten, the message
 * shown, and that the movie is kept.
 */
#include "ESSVideoShare/ESSYouTube.h"

#include "ESSVideoShare/ESSTokenStore.h"
#include "UploadFixtures.h"
#include "UploadTestServer.h"
#include "tests/support/LogCapture.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace uploadtest;

namespace {

// A distinctive token, so the log scan in the first test can spot any leak.
constexpr const char* kToken = "ya29.A0ARrdaM-very-secret";

// Answers the details sheet as told and records what the uploader showed.
struct ScriptedInteraction : ESSYouTubeInteraction {
    bool accept = true;
    QString typedToken;
    bool remember = true;
    QList<ESSYouTubeUploadForm> asked;
    QList<QPair<QString, QString>> messages;
    QObject* lastWindow = nullptr;
    int progressShown = 0, progressHidden = 0;

    // Calls done synchronously, before returning. asked keeps the form as the uploader filled it,
    // while the answer swaps in the title, the typed token and the remember choice.
    void askForUpload(QObject* window, const ESSYouTubeUploadForm& form,
        std::function<void(bool, const ESSYouTubeUploadForm&)> done) override
    {
        lastWindow = window;
        asked << form;
        ESSYouTubeUploadForm answer = form;
        answer.details.title = QStringLiteral("Our holiday");
        answer.token = typedToken;
        answer.rememberToken = remember;
        done(accept, answer);
    }
    void showProgress(QObject*, double, std::function<void()>) override { ++progressShown; }
    void hideProgress() override { ++progressHidden; }
    void showMessage(QObject*, const QString& message, const QString& informative) override
    {
        messages << qMakePair(message, informative);
    }
};

struct RecordingDelegate : ESSYouTubeDelegate {
    QObject window;
    QList<QUrl> uploaded;
    int finished = 0;
    // The same object is expected back at the interaction as the window for the sheet.
    QObject* ESSYouTubeNeedsWindowToAttachTo(ESSYouTube*) override { return &window; }
    void ESSYouTubeDidUploadVideoWithYouTubeURL(const QUrl& url) override { uploaded << url; }
    void ESSYouTubeDidFinish(ESSYouTube*) override { ++finished; }
};

class YouTubeTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Holiday.mp4"));
        // Three full chunks and a 1000-byte fourth.
        bytes = writeMovie(path, 3 * ESSResumableUpload::ChunkGranularity + 1000);
        youtube.setDelegate(&delegate);
        youtube.setInteraction(&interaction);
        youtube.setTokenStore(&store);
        // session() gives access to the resumable uploader underneath, so its endpoint, chunk size
        // and retries can be set.
        youtube.session().setEndpoint(server.endpoint());
        youtube.session().setChunkSize(ESSResumableUpload::ChunkGranularity);
        youtube.session().setRetryPolicy(10, 2);
    }

    bool upload()
    {
        youtube.uploadVideoAtURL(QUrl::fromLocalFile(path));
        return runUntil([&] { return delegate.finished > 0; });
    }

    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
    UploadTestServer server;
    ESSMemoryTokenStore store;
    ScriptedInteraction interaction;
    RecordingDelegate delegate;
    ESSYouTube youtube;
};

TEST_F(YouTubeTest, UploadsWithATypedTokenKeepsItAndHandsTheVideoAddressToTheDelegate)
{
    mv::test::LogCapture log;
    interaction.typedToken = QString::fromLatin1(kToken);
    ASSERT_TRUE(upload());
    EXPECT_EQ(delegate.finished, 1);
    ASSERT_EQ(delegate.uploaded.size(), 1);
    EXPECT_EQ(delegate.uploaded[0], QUrl(QStringLiteral("https://www.youtube.com/watch?v=Vid_42-xyz")));
    EXPECT_EQ(server.received, bytes);
    EXPECT_EQ(server.requests.first().header("Authorization"), QByteArray("Bearer ") + kToken);
    // With remember left true, the typed token ends up in the store.
    EXPECT_EQ(store.token(), QString::fromLatin1(kToken));

    ASSERT_EQ(interaction.asked.size(), 1);
    EXPECT_EQ(interaction.asked[0].fileName, QStringLiteral("Holiday.mp4"));
    // The title is pre-filled from the file name without its extension; the scripted answer
    // replaces it.
    EXPECT_EQ(interaction.asked[0].details.title, QStringLiteral("Holiday"));
    EXPECT_FALSE(interaction.asked[0].hasStoredToken);
    EXPECT_EQ(interaction.lastWindow, &delegate.window);
    EXPECT_GE(interaction.progressShown, 1);
    EXPECT_GE(interaction.progressHidden, 1);
    ASSERT_EQ(interaction.messages.size(), 1);
    // The success message carries the watch address as its informative text.
    EXPECT_EQ(interaction.messages[0].second, QStringLiteral("https://www.youtube.com/watch?v=Vid_42-xyz"));
    EXPECT_FALSE(youtube.isUploading());
    EXPECT_TRUE(QFileInfo::exists(path));

    // The token is never written to the log.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(kToken))) << line.toStdString();
}

TEST_F(YouTubeTest, AStoredTokenIsUsedWhenNoneIsTyped)
{
    // The no-op callback ignores the result of storing.
    store.store(QStringLiteral("stored-token"), [](const QString&) { });
    ASSERT_TRUE(upload());
    ASSERT_EQ(interaction.asked.size(), 1);
    EXPECT_TRUE(interaction.asked[0].hasStoredToken);
    EXPECT_EQ(server.requests.first().header("Authorization"), "Bearer stored-token");
    EXPECT_EQ(delegate.uploaded.size(), 1);
}

// With no typed token and an empty store, nothing is sent and the user is told, with the movie's
// path in the message.
TEST_F(YouTubeTest, NoTokenSaysSoSendsNothingAndKeepsTheFile)
{
    ASSERT_TRUE(upload());
    EXPECT_EQ(server.connections, 0);
    EXPECT_TRUE(delegate.uploaded.isEmpty());
    EXPECT_EQ(delegate.finished, 1);
    ASSERT_EQ(interaction.messages.size(), 1);
    EXPECT_EQ(interaction.messages[0].first, QStringLiteral("No YouTube access token."));
    EXPECT_TRUE(interaction.messages[0].second.contains(path));
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(YouTubeTest, ARefusedTokenIsForgottenAndReported)
{
    store.store(QStringLiteral("expired"), [](const QString&) { });
    server.openStatus = 401;
    server.openBody = R"({"error":{"code":401,"message":"Invalid Credentials"}})";
    ASSERT_TRUE(upload());
    EXPECT_TRUE(delegate.uploaded.isEmpty());
    ASSERT_EQ(interaction.messages.size(), 1);
    EXPECT_EQ(interaction.messages[0].first, QStringLiteral("YouTube refused the access token."));
    // A token the server refused with 401 is removed from the store.
    EXPECT_TRUE(store.token().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_F(YouTubeTest, NoNetworkIsReportedAfterTheRetries)
{
    interaction.typedToken = QStringLiteral("t");
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const quint16 port = closed.serverPort();
    closed.close();
    // Same refused-port setup as the uploader suite; the retry policy from SetUp runs out before
    // the message.
    youtube.session().setEndpoint(QUrl(QStringLiteral("http://127.0.0.1:%1/upload").arg(port)));
    ASSERT_TRUE(upload());
    ASSERT_EQ(interaction.messages.size(), 1);
    EXPECT_EQ(interaction.messages[0].first, QStringLiteral("YouTube cannot be reached."));
    EXPECT_TRUE(interaction.messages[0].second.contains(path));
    EXPECT_EQ(delegate.finished, 1);
}

TEST_F(YouTubeTest, CancellingTheSheetOrAMissingFileFinishesWithoutUploading)
{
    // Declining the sheet finishes quietly: no message and no connection.
    interaction.accept = false;
    ASSERT_TRUE(upload());
    EXPECT_TRUE(interaction.messages.isEmpty());
    EXPECT_EQ(server.connections, 0);

    delegate.finished = 0;
    youtube.uploadVideoAtURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.mp4"))));
    // It is checked right after the call, with no event loop, so a missing file finishes
    // synchronously, before the sheet is shown.
    EXPECT_EQ(delegate.finished, 1);
    ASSERT_EQ(interaction.messages.size(), 1);
    EXPECT_EQ(interaction.messages[0].first, QStringLiteral("The movie to upload cannot be read."));
    EXPECT_EQ(interaction.asked.size(), 1); // not asked again
}

TEST(YouTubeAddress, IsTheWatchPageOfTheVideo)
{
    EXPECT_EQ(ESSYouTube::videoURLForID(QStringLiteral("abc_DEF-12")).toString(),
        QStringLiteral("https://www.youtube.com/watch?v=abc_DEF-12"));
    // Two calls give results that compare equal.
    EXPECT_EQ(ESSYouTube::shareYoutube(), ESSYouTube::shareYoutube());
}

} // namespace
