/*
 * Tests the recorder sheet controller against a fake display and clock, a temporary defaults file
 * and a resource library built on that file. SetUp wires the sheet to these through its setters
 * before any test opens it. The fixture's stream factory gives each new live stream a fake
 * capturer and keeps it, so TearDown can release it before waiting for saves. Tests drive record,
 * pause, stop, ok, cancel and reject, and pump the event loop so delayed starts and captures can
 * happen. They then check the state, the status item, the main window, the alerts, and what the
 * library and the completion handler received.
 */
#include "views/QVRecorderWndCtrl.h"

#include "media/QVResourceMgr.h"
#include "media/QVVideoSource.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/StatusItem.h"
#include "tests/support/EnvOverride.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/EventPump.h"
#include "tests/support/FakeScreenCapturer.h"
#include "tests/support/LogCapture.h"
#include "views/LKRecoderView.h"
#include "views/LKRecoderWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using test_support::FakeDisplay;
using test_support::EnvOverride;
using test_support::FakeScreenCapturer;
using test_support::pumpFor;
using test_support::pumpUntil;

namespace {

using test_support::RecordingAlerts;

class QVRecorderWndCtrlTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        mv::StatusItem::setTrayAllowed(false);
        mv::setAlertPresenter(&m_alerts);
        // The process-wide provider is swapped for the library's own here and restored in
        // TearDown, so later tests see the original.
        m_savedProvider = QVResourceProvider::shareResourceMgr();
        m_defaults = std::make_unique<mv::UserDefaults>(m_dir.filePath("defaults.plist"));
        m_library = QVResourceMgr::initWithUserDefaults(*m_defaults);
        QVResourceProvider::setShareResourceMgr(m_library->resourceProvider());
        // The fake display takes the primary screen's size when there is one; the area test
        // derives its expected rectangle from this height.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            m_display->size = screen->geometry().size();

        m_main = std::make_unique<QWidget>();
        m_main->resize(400, 300);
        m_main->show();
        m_sheet = std::make_unique<QVRecorderWndCtrl>();
        m_sheet->setUserDefaults(m_defaults.get());
        // Tests set m_captureReason to make takes with video refuse to start; the reason then
        // appears as the alert's informative text.
        m_sheet->setScreenCaptureCheck([this] { return m_captureReason; });
        // Every stream captures from the shared fake display, reads time from its clock and saves
        // into the test library; m_streams keeps each one so TearDown decides when it is released.
        m_sheet->setLiveStreamFactory([this] {
            auto stream = QVLiveStream::init();
            stream->setCapturerFactory([d = m_display] { return std::make_unique<FakeScreenCapturer>(d); });
            stream->setClock([d = m_display] { return d->clock.load(); });
            stream->setResourceMgr(m_library);
            m_streams.push_back(stream);
            return stream;
        });
    }
    void TearDown() override
    {
        m_sheet.reset();
        m_main.reset();
        QVResourceProvider::setShareResourceMgr(m_savedProvider);
        mv::setAlertPresenter(nullptr);
        // Takes keep the library alive; its queued saves must land before the defaults go.
        m_handed.reset();
        m_streams.clear();
        m_library->waitForPendingSaves();
        m_library.reset();
        m_defaults.reset();
    }

    // Opens the sheet on the main window; the handler's calls are counted.
    void open()
    {
        // Counts handler calls and keeps the stream passed, which is null when ok() runs with no
        // finished take.
        m_sheet->startRecorder(m_main.get(), [this](const std::shared_ptr<QVLiveStream>& stream) {
            ++m_handlerCalls;
            m_handed = stream;
        });
    }
    void useOptions(bool video, bool audio, bool fullScreen)
    {
        m_sheet->setIsRecordVideo(video);
        m_sheet->setIsRecordAudio(audio);
        m_sheet->setIsRecordFullScreen(fullScreen);
    }

    QTemporaryDir m_dir;
    // Member initialisers run before SetUp, so the data directory and the unreachable sound server
    // are set before the library or any stream exists.
    EnvOverride m_data { "XDG_DATA_HOME", m_dir.filePath("data").toUtf8() };
    // A socket path that does not exist leaves sound takes with no input, which the sound-only
    // test relies on.
    EnvOverride m_pulse { "PULSE_SERVER", "unix:/nonexistent/mirovantel-test/native" };
    RecordingAlerts m_alerts;
    std::shared_ptr<QVResourceProvider> m_savedProvider;
    std::unique_ptr<mv::UserDefaults> m_defaults;
    std::shared_ptr<QVResourceMgr> m_library;
    std::shared_ptr<FakeDisplay> m_display = std::make_shared<FakeDisplay>();
    QString m_captureReason;
    std::vector<std::shared_ptr<QVLiveStream>> m_streams;
    std::unique_ptr<QWidget> m_main;
    std::unique_ptr<QVRecorderWndCtrl> m_sheet;
    int m_handlerCalls = 0;
    std::shared_ptr<QVLiveStream> m_handed;
};

} // namespace

TEST_F(QVRecorderWndCtrlTest, OptionsComeFromTheDefaultsAndAreWrittenAtOnce)
{
    // With the keys removed, the getters fall back to full screen off and to sound and video on.
    for (const char* key :
        { kQVRecorderIsRecordFullScreenKey, kQVRecorderIsRecordAudioKey, kQVRecorderIsRecordVideoKey })
        m_defaults->removeObjectForKey(QString::fromLatin1(key));
    EXPECT_FALSE(m_sheet->isRecordFullScreen());
    EXPECT_TRUE(m_sheet->isRecordAudio());
    EXPECT_TRUE(m_sheet->isRecordVideo());

    useOptions(false, false, true);
    // Already on disk: another reader of the file sees them.
    mv::UserDefaults reader(m_dir.filePath("defaults.plist"));
    EXPECT_FALSE(reader.boolForKey(QString::fromLatin1(kQVRecorderIsRecordVideoKey)));
    EXPECT_FALSE(reader.boolForKey(QString::fromLatin1(kQVRecorderIsRecordAudioKey)));
    EXPECT_TRUE(reader.boolForKey(QString::fromLatin1(kQVRecorderIsRecordFullScreenKey)));
    // Beyond reading false, the sound key must hold a stored value rather than be absent.
    EXPECT_TRUE(reader.objectForKey(QString::fromLatin1(kQVRecorderIsRecordAudioKey)).isValid());
}

TEST_F(QVRecorderWndCtrlTest, DerivedPropertiesFollowTheStateAndTheOptions)
{
    // Each row gives a state, the options and the expected derived flags; the later tests show 0
    // as idle, 1 as paused and 2 as recording. For example, state 2 with video only allows stop
    // alone, state 2 with sound only allows pause and stop, and state 1 with sound allows record
    // again to resume.
    struct Case {
        int state;
        bool video, audio;
        bool canRecord, canPause, canStop, editVideo, editAudio, ok;
    } const cases[] = {
        { 0, true, true, true, false, false, true, true, true },
        { 0, false, true, true, false, false, false, true, true },
        { 0, false, false, false, false, false, false, false, true },
        { 2, true, false, false, false, true, false, false, false },
        { 2, false, true, false, true, true, false, false, false },
        { 1, false, true, true, false, true, false, false, false },
    };
    for (const Case& c : cases) {
        useOptions(c.video, c.audio, false);
        m_sheet->setState(c.state);
        const std::string at = std::to_string(c.state) + (c.video ? " video" : "") + (c.audio ? " sound" : "");
        EXPECT_EQ(m_sheet->valueForKey(QStringLiteral("canRecord")).toBool(), c.canRecord) << at;
        EXPECT_EQ(m_sheet->canPause(), c.canPause) << at;
        EXPECT_EQ(m_sheet->canStop(), c.canStop) << at;
        EXPECT_EQ(m_sheet->allowedEditVideo(), c.editVideo) << at;
        EXPECT_EQ(m_sheet->allowedEditAudio(), c.editAudio) << at;
        EXPECT_EQ(m_sheet->allowedOK(), c.ok) << at;
        EXPECT_FALSE(m_sheet->canChooseDevices()) << at;
    }
    // Back to idle, so the announcements below come from the option change alone and not from the
    // last row's state.
    m_sheet->setState(0);

    // A change of an option is announced for the keys that depend on it.
    useOptions(true, true, false);
    QStringList announced;
    std::vector<mv::ObserverToken> tokens;
    for (const char* key : { "canRecord", "canPause", "allowedEditAudio", "allowedOK" })
        tokens.push_back(m_sheet->observe(QString::fromLatin1(key),
            [&](mv::Observable&, const QString& k, const mv::KeyChange&, const QString&) { announced << k; }));
    m_sheet->setIsRecordAudio(false);
    EXPECT_TRUE(announced.contains(QStringLiteral("canRecord")));
    EXPECT_TRUE(announced.contains(QStringLiteral("canPause")));
    EXPECT_TRUE(announced.contains(QStringLiteral("allowedEditAudio")));
    EXPECT_FALSE(announced.contains(QStringLiteral("allowedOK")));
}

TEST_F(QVRecorderWndCtrlTest, NeitherVideoNorSoundRecordsNothingAndOKHandsOverNil)
{
    useOptions(false, false, false);
    open();
    mv::test::LogCapture log;
    m_sheet->record();
    EXPECT_TRUE(log.contains(QStringLiteral("None for recording....")));
    EXPECT_EQ(m_sheet->state(), 0);
    EXPECT_FALSE(m_sheet->liveStream());
    m_sheet->ok();
    EXPECT_EQ(m_handlerCalls, 1);
    EXPECT_FALSE(m_handed);
}

TEST_F(QVRecorderWndCtrlTest, StopOKOrCancelWithinTheStartDelayLeavesNoCaptureRunning)
{
    // Each way out runs on a reopened sheet with the handler count reset.
    for (const char* how : { "stop", "ok", "cancel" }) {
        m_handlerCalls = 0;
        useOptions(true, false, true);
        open();
        m_sheet->record();
        // State 2 and the status item appear at once, while the capture itself waits for
        // kStartDelayMilliseconds.
        EXPECT_EQ(m_sheet->state(), 2) << how;
        ASSERT_TRUE(m_sheet->statusItem()) << how;
        if (QLatin1String(how) == QLatin1String("stop"))
            m_sheet->stop();
        else if (QLatin1String(how) == QLatin1String("ok"))
            m_sheet->ok();
        else
            m_sheet->cancel();
        EXPECT_EQ(m_sheet->state(), 0) << how;
        EXPECT_FALSE(m_sheet->statusItem()) << how;
        // Waiting 300 ms past the start delay gives any start that is still scheduled time to run;
        // zero captures and no video source show that it was called off.
        pumpFor(QVRecorderWndCtrl::kStartDelayMilliseconds + 300);
        EXPECT_EQ(m_display->captures.load(), 0) << how;
        EXPECT_FALSE(m_sheet->liveStream()->videoSource()) << how;
        EXPECT_FALSE(m_main->windowState() & Qt::WindowMinimized) << how;
        if (QLatin1String(how) == QLatin1String("ok")) {
            EXPECT_EQ(m_handlerCalls, 1);
            EXPECT_FALSE(m_handed);
        } else if (QLatin1String(how) == QLatin1String("cancel")) {
            EXPECT_EQ(m_handlerCalls, 0);
        }
    }
    EXPECT_TRUE(m_library->videoSources().isEmpty());
    EXPECT_TRUE(m_alerts.requests.isEmpty());
}

TEST_F(QVRecorderWndCtrlTest, AnAreaTakeStoppedFromTheStatusItemIsHandedOverByOK)
{
    // Video only and not full screen, so opening shows the framing window, and the take captures
    // the area inside it.
    useOptions(true, false, false);
    open();
    ASSERT_TRUE(m_sheet->recordWnd());
    EXPECT_TRUE(m_sheet->recordWnd()->isVisible());
    m_sheet->recordWnd()->setFrameUp(QRectF(100, 100, 400, 300));
    m_sheet->record();
    // While recording, the main window is minimized and the record view is made transparent;
    // stopping undoes both.
    EXPECT_TRUE(m_main->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(m_sheet->recordView()->canTransparent());
    ASSERT_TRUE(m_sheet->statusItem());
    EXPECT_EQ(m_sheet->statusItem()->title(), QStringLiteral("00:00:00.00"));
    EXPECT_FALSE(m_sheet->canPause());

    ASSERT_TRUE(pumpUntil([&] { return m_display->captures.load() >= 3; }));
    ASSERT_TRUE(pumpUntil([&] { return m_sheet->statusItem()->title() != QStringLiteral("00:00:00.00"); }));
    // Pictures come 100 ms apart on the fake clock and each lasts 40 ms.
    EXPECT_TRUE(m_sheet->statusItem()->title().startsWith(QStringLiteral("00:00:00.")));

    // Clicking the status item stops the take; the state reaches 0 only after the event loop has
    // run.
    m_sheet->statusItem()->click();
    ASSERT_TRUE(pumpUntil([&] { return m_sheet->state() == 0; }));
    EXPECT_FALSE(m_sheet->statusItem());
    EXPECT_FALSE(m_main->windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(m_sheet->recordView()->canTransparent());
    EXPECT_TRUE(m_sheet->isVisible()); // the sheet stays open

    // The area inside the frame, captured from the top left of the display.
    const int displayHeight = m_display->size.height();
    ASSERT_FALSE(m_display->seen().empty());
    // The frame at 100,100, sized 400 by 300, is shrunk by 8 on every side to 384 by 284 at
    // 108,108. Its y counts from the bottom of the display, so the top edge becomes displayHeight
    // minus 108 minus 284.
    EXPECT_EQ(m_display->seen().front(), QRect(108, displayHeight - 108 - 284, 384, 284));

    // The sheet keeps the stopped take with its slide; ok() hands that same stream over, hides the
    // framing window and leaves one source in the library.
    const auto take = m_sheet->liveStream();
    ASSERT_TRUE(take && take->slide());
    m_sheet->ok();
    EXPECT_EQ(m_handlerCalls, 1);
    EXPECT_EQ(m_handed, take);
    EXPECT_FALSE(m_sheet->recordWnd()->isVisible());
    EXPECT_EQ(m_library->videoSources().size(), 1);
}

TEST_F(QVRecorderWndCtrlTest, OKWhileRecordingStopsFirstAndOnlyTheLastTakeIsHandedOver)
{
    useOptions(true, false, true);
    open();
    m_sheet->record();
    ASSERT_TRUE(pumpUntil([&] { return m_display->captures.load() >= 1; }));
    m_sheet->stop();
    // Kept to show that the second record() starts a different stream.
    const auto first = m_sheet->liveStream();
    m_sheet->record();
    const int before = m_display->captures.load();
    ASSERT_TRUE(pumpUntil([&] { return m_display->captures.load() > before; }));
    // ok() while recording stops the second take and then calls the handler once.
    m_sheet->ok();
    EXPECT_EQ(m_sheet->state(), 0);
    ASSERT_EQ(m_handlerCalls, 1);
    ASSERT_TRUE(m_handed);
    EXPECT_NE(m_handed, first);
    EXPECT_TRUE(m_handed->slide());
    // Both stopped takes stay in the library.
    EXPECT_EQ(m_library->videoSources().size(), 2);
    // The whole display was asked for.
    EXPECT_TRUE(m_display->seen().front().isNull());
}

TEST_F(QVRecorderWndCtrlTest, EscapeCancelsAndStopsTheTake)
{
    useOptions(true, false, true);
    open();
    m_sheet->record();
    ASSERT_TRUE(pumpUntil([&] { return m_display->captures.load() >= 1; }));
    m_sheet->reject(); // Escape and the close box
    EXPECT_EQ(m_sheet->state(), 0);
    EXPECT_EQ(m_handlerCalls, 0);
    // The capture count holding still over 200 ms shows that reject() really stopped the capturer.
    const int after = m_display->captures.load();
    pumpFor(200);
    EXPECT_EQ(m_display->captures.load(), after);
    // The finished take stays in the library; the caller is not told.
    EXPECT_EQ(m_library->videoSources().size(), 1);
}

TEST_F(QVRecorderWndCtrlTest, WithoutScreenCaptureTheSheetSaysSoAndSoundOnlyTakesStillRun)
{
    // With a reason from the capture check, this take with video ends before a stream exists, and
    // the reason becomes the alert's informative text.
    m_captureReason = QStringLiteral("Screen capture is not available in a Wayland session. Sound can still be recorded.");
    useOptions(true, true, false);
    open();
    m_sheet->record();
    EXPECT_EQ(m_sheet->state(), 0);
    EXPECT_FALSE(m_sheet->liveStream());
    ASSERT_EQ(m_alerts.requests.size(), 1);
    EXPECT_EQ(m_alerts.requests.first().informativeText, m_captureReason);
    EXPECT_FALSE(m_sheet->statusItem());

    // Sound only: the take runs (here without a sound server, so nothing arrives and it is discarded
    // with a message rather than kept as a source of nothing).
    m_sheet->setIsRecordVideo(false);
    // With video off, the capture check does not block the take, and unlike a take with video it
    // can be paused.
    m_sheet->record();
    EXPECT_EQ(m_sheet->state(), 2);
    EXPECT_TRUE(m_sheet->canPause());
    m_sheet->pause();
    EXPECT_EQ(m_sheet->state(), 1);
    EXPECT_TRUE(m_sheet->canRecord());
    m_sheet->record(); // resumes
    EXPECT_EQ(m_sheet->state(), 2);
    m_sheet->stop();
    EXPECT_EQ(m_sheet->state(), 0);
    // Stopping a take that received no sound raises a second alert and adds nothing to the
    // library.
    ASSERT_EQ(m_alerts.requests.size(), 2);
    EXPECT_EQ(m_alerts.requests.last().messageText, QStringLiteral("Nothing was recorded."));
    EXPECT_TRUE(m_library->videoSources().isEmpty());
    m_sheet->ok();
    EXPECT_FALSE(m_handed);
}

TEST_F(QVRecorderWndCtrlTest, ADisplayThatFailsAtTheDelayedStartEndsTheTakeWithAMessage)
{
    useOptions(true, false, true);
    // The capturer factory yields null, so the failure shows only when the delayed start tries to
    // capture; this stream gets no clock and is not kept in m_streams.
    m_sheet->setLiveStreamFactory([this] {
        auto stream = QVLiveStream::init();
        stream->setCapturerFactory([] { return std::unique_ptr<mv::ScreenCapturer>(); });
        stream->setResourceMgr(m_library);
        return stream;
    });
    open();
    m_sheet->record();
    // Allows up to 3000 ms for the failed start to return the sheet to idle, restore the main
    // window and drop the status item.
    ASSERT_TRUE(pumpUntil([&] { return m_sheet->state() == 0; }, 3000));
    EXPECT_FALSE(m_sheet->statusItem());
    EXPECT_FALSE(m_main->windowState() & Qt::WindowMinimized);
    ASSERT_EQ(m_alerts.requests.size(), 1);
    EXPECT_EQ(m_alerts.requests.first().messageText, QStringLiteral("Screen capture is not available."));
}

TEST_F(QVRecorderWndCtrlTest, TheSheetLooksRight)
{
    useOptions(true, true, false);
    m_captureReason = QStringLiteral("Screen capture is not available: there is no X display. Sound can still be recorded.");
    open();
    const QImage picture = m_sheet->grab().toImage();
    EXPECT_GE(picture.width(), 300);
    // Only the width is checked; with MV_GRAB_DIR set, the picture is saved as recorder-sheet.png
    // for a person to view.
    if (qEnvironmentVariableIsSet("MV_GRAB_DIR"))
        picture.save(qEnvironmentVariable("MV_GRAB_DIR") + QStringLiteral("/recorder-sheet.png"));
    EXPECT_TRUE(m_sheet->findChild<QPushButton*>(QStringLiteral("recordButton"))->isEnabled());
    EXPECT_FALSE(m_sheet->findChild<QPushButton*>(QStringLiteral("stopButton"))->isEnabled());
    m_sheet->cancel();
}
