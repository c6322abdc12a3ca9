/*
 * Tests screen capture against a private Xvfb server painted with a known scene. A parameter table
 * covers each capture path: shared memory, plain capture by choice, plain capture when the server
 * lacks the extension, and a 16-bit display. Separate tests check rectangle capture and clamping,
 * capture failing after the display goes away, detection of a compositing manager, and the reason
 * given when X capture is not available. Tests that need Xvfb are skipped when it is not
 * installed.
 */
#include "platform/capture/DisplayCapture.h"

#include "tests/support/EnvOverride.h"
#include "tests/support/LogCapture.h"
#include "tests/support/XvfbServer.h"

#include <QImage>
#include <gtest/gtest.h>

using mv::DisplayCapture;
using test_support::XvfbServer;

namespace {

// Opaque ARGB values, compared directly against QImage::pixel results.
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// Four quadrants of known colours on a 320 x 240 screen, and a 100 x 50 yellow patch at (40, 30).
void paintScene(XvfbServer& server)
{
    server.fill(QRect(0, 0, 160, 120), kRed);
    server.fill(QRect(160, 0, 160, 120), kGreen);
    server.fill(QRect(0, 120, 160, 120), kBlue);
    server.fill(QRect(160, 120, 160, 120), kWhite);
    // The patch covers x 40 to 139 and y 30 to 79, all of it inside the red quadrant.
    server.fill(QRect(40, 30, 100, 50), 0xFFFFFF00);
}

// One capture path per row: the Xvfb arguments, whether shared memory may be used, the path open
// is expected to pick, and the screen depth.
struct PathCase {
    const char* name;
    QStringList serverArguments;
    bool allowSharedMemory;
    DisplayCapture::Path expected;
    int depth;
};

class DisplayCapturePaths : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override
    {
        if (!XvfbServer::installed())
            GTEST_SKIP() << "Xvfb is not installed";
        server = XvfbServer::start(QSize(320, 240), GetParam().depth, GetParam().serverArguments);
        ASSERT_TRUE(server) << "Xvfb did not start";
        paintScene(*server);
        // The capturer chooses its path at open time, based on what the server offers and on
        // allowSharedMemory.
        capture = DisplayCapture::open(server->displayName(), GetParam().allowSharedMemory);
        ASSERT_TRUE(capture);
    }
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<DisplayCapture> capture;
};

} // namespace

TEST_P(DisplayCapturePaths, TheWholeDisplayComesBackWithItsColoursInPlace)
{
    EXPECT_EQ(capture->path(), GetParam().expected);
    EXPECT_EQ(capture->displaySize(), QSize(320, 240));
    const QImage image = capture->captureDisplay();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(320, 240));
    EXPECT_EQ(image.pixel(5, 5), kRed);
    EXPECT_EQ(image.pixel(315, 5), kGreen);
    EXPECT_EQ(image.pixel(5, 235), kBlue);
    EXPECT_EQ(image.pixel(315, 235), kWhite);
    EXPECT_EQ(image.pixel(40, 30), 0xFFFFFF00u);
    // (139, 79) is the patch's last pixel and (140, 80) is the first pixel past it, which is back
    // in red.
    EXPECT_EQ(image.pixel(139, 79), 0xFFFFFF00u);
    EXPECT_EQ(image.pixel(140, 80), kRed);
    // A second capture on the same path sees what changed in between.
    server->fill(QRect(0, 0, 10, 10), kBlack);
    // The same capturer sees the black square painted after its first capture.
    EXPECT_EQ(capture->captureDisplay().pixel(5, 5), kBlack);
    EXPECT_EQ(capture->path(), GetParam().expected);
}

TEST_P(DisplayCapturePaths, AnAreaIsCapturedFromTheTopLeftOfTheDisplay)
{
    // The patch itself, exactly.
    const QImage patch = capture->captureRect(QRect(40, 30, 100, 50));
    ASSERT_EQ(patch.size(), QSize(100, 50));
    for (const QPoint p : { QPoint(0, 0), QPoint(99, 0), QPoint(0, 49), QPoint(99, 49), QPoint(50, 25) })
        EXPECT_EQ(patch.pixel(p), 0xFFFFFF00u) << p.x() << "," << p.y();

    // A rectangle across the middle sees all four quadrants in their places.
    const QImage middle = capture->captureRect(QRect(150, 110, 20, 20));
    ASSERT_EQ(middle.size(), QSize(20, 20));
    EXPECT_EQ(middle.pixel(0, 0), kRed);
    EXPECT_EQ(middle.pixel(19, 0), kGreen);
    EXPECT_EQ(middle.pixel(0, 19), kBlue);
    EXPECT_EQ(middle.pixel(19, 19), kWhite);
}

TEST_P(DisplayCapturePaths, RectanglesAreClampedToTheDisplay)
{
    const QImage corner = capture->captureRect(QRect(300, 200, 100, 100));
    // 300 plus 100 is clamped to 320 and 200 plus 100 to 240, which gives 20 by 40; the last pixel
    // is display pixel (319, 239), in the white quadrant.
    ASSERT_EQ(corner.size(), QSize(20, 40));
    EXPECT_EQ(corner.pixel(19, 39), kWhite);
    const QImage above = capture->captureRect(QRect(-10, -10, 30, 30));
    // (-10, -10) is clamped to (0, 0) and the far edge stays at 20, which gives 20 by 20.
    ASSERT_EQ(above.size(), QSize(20, 20));
    EXPECT_EQ(above.pixel(0, 0), kRed);

    mv::test::LogCapture log;
    // A rectangle entirely right of the 320-wide display, or one of zero width, gives a null
    // image; the log capture takes the lines these failures write.
    EXPECT_TRUE(capture->captureRect(QRect(400, 10, 20, 20)).isNull());
    EXPECT_TRUE(capture->captureRect(QRect(10, 10, 0, 20)).isNull());
}

INSTANTIATE_TEST_SUITE_P(Capture, DisplayCapturePaths,
    testing::Values(PathCase { "SharedMemory", {}, true, DisplayCapture::Path::SharedMemory, 24 },
        PathCase { "PlainByChoice", {}, false, DisplayCapture::Path::Plain, 24 },
        PathCase { "PlainWithoutTheExtension", { "-extension", "MIT-SHM" }, true, DisplayCapture::Path::Plain, 24 },
        // 16-bit pixels go through the mask-driven conversion; pure colours survive it exactly.
        PathCase { "SixteenBitDisplay", {}, true, DisplayCapture::Path::SharedMemory, 16 }),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(DisplayCapture, ANamedDisplayThatDoesNotAnswerGivesNoCapturerAndALogLine)
{
    mv::test::LogCapture log;
    // Nothing answers on this display, so open returns no capturer, and the log line names the
    // display.
    EXPECT_FALSE(DisplayCapture::open(QStringLiteral(":4093")));
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().first().contains(QStringLiteral(":4093")));
}

TEST(DisplayCapture, TheDisplayIsLostMidTakeAndCapturesFailCleanly)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    auto server = XvfbServer::start();
    ASSERT_TRUE(server);
    auto capture = DisplayCapture::open(server->displayName());
    ASSERT_TRUE(capture);
    ASSERT_FALSE(capture->captureDisplay().isNull());
    // Destroying the server removes the display while the capturer still holds it open.
    server.reset();
    mv::test::LogCapture log;
    EXPECT_TRUE(capture->captureDisplay().isNull());
    EXPECT_TRUE(capture->captureRect(QRect(0, 0, 10, 10)).isNull());
    EXPECT_FALSE(log.lines().isEmpty());
}

TEST(DisplayCapture, ACompositingManagerIsKnownByTheSelectionItOwns)
{
    if (!XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    auto server = XvfbServer::start();
    ASSERT_TRUE(server);
    EXPECT_FALSE(mv::compositingManagerRunning(server->displayName()));
    // A compositing manager is recognised by the owner of this selection, so taking ownership of
    // it turns the answer to true.
    server->ownSelection("_NET_WM_CM_S0");
    EXPECT_TRUE(mv::compositingManagerRunning(server->displayName()));
    EXPECT_FALSE(mv::compositingManagerRunning(QStringLiteral(":4093")));
}

using test_support::EnvOverride;

TEST(DisplayCapture, WaylandSessionsAndMissingDisplaysAreNamedPlainly)
{
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        const char* display;
        const char* expectedWord; // nullptr: capture is available
    } const cases[] = {
        { "x11", nullptr, ":0", nullptr },
        { nullptr, nullptr, ":0", nullptr },
        { "wayland", nullptr, ":0", "Wayland" },
        { "x11", "wayland-0", ":0", "Wayland" },
        { "x11", nullptr, nullptr, "no X display" },
        { "tty", nullptr, "", "no X display" },
    };
    // Wayland is reported whenever the session type is wayland or WAYLAND_DISPLAY is set, even
    // when DISPLAY is also set; an unset or empty DISPLAY gives "no X display" instead.
    for (const Case& c : cases) {
        EnvOverride session("XDG_SESSION_TYPE", c.sessionType);
        EnvOverride wayland("WAYLAND_DISPLAY", c.waylandDisplay);
        EnvOverride display("DISPLAY", c.display);
        const QString reason = mv::screenCaptureUnavailableReason();
        if (!c.expectedWord) {
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        } else {
            EXPECT_TRUE(reason.contains(QLatin1String(c.expectedWord))) << reason.toStdString();
            // Every reason for unavailable capture also says that sound can still be recorded.
            EXPECT_TRUE(reason.contains(QStringLiteral("Sound can still be recorded"))) << reason.toStdString();
        }
    }
}
