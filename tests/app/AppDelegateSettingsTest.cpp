/*
 * Tests the document settings sheet and saving a single frame. The preset table maps each preset
 * name to a size and codecs, and the size setters bound or ignore bad values. The settings box
 * stays centred in its view. Opening the sheet loads the project's values, Cancel changes nothing,
 * and Update records one `UpdateProjectProperties` command only when something differs.
 * `writeFrame` output is read back for every supported still type. `saveFrame` reports its result
 * through `frameSaved` and shows an alert when the write fails.
 */
#include "app/QVDocumentSettings.h"
#include "app/QVDocumentSettingsViewCtrl.h"
#include "media/QVSlideSource.h"
#include "platform/imaging/ImageIO.h"
#include "tests/app/MenuTestSupport.h"
#include "views/QVSaveFrameOptions.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <cmath>

using namespace app_test;

namespace {
// Reuses `MenuFixture` as it is, with its project, undo helpers, fake panels, alerts and temporary
// paths.
class SettingsTest : public MenuFixture { };
} // namespace

namespace {

// The view and the sheet are shared instances, so the current preset carries from test to test.
// Tests that change it set "1080p HD" back at the end.
QVDocumentSettingsViewCtrl* view()
{
    return QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl();
}

QVDocumentSettings* sheet()
{
    return QVDocumentSettings::shareDocumentSettings();
}

} // namespace

TEST(QVDocumentSettingsViewCtrlTest, PresetTable)
{
    // One row per preset holds its name, expected width and height, video codec id, and whether
    // custom sizes are enabled.
    struct Case {
        const char* preset;
        double width;
        double height;
        int video;
        bool custom;
    };
    const Case cases[] = {
        { "2160p 4K with AVC", 4096, 2160, 1, false }, { "2160p UHD with AVC", 3840, 2160, 1, false },
        { "2160p 4K with HEVC", 4096, 2160, 2, false }, { "2160p UHD with HEVC", 3840, 2160, 2, false },
        { "1080p HD", 1920, 1080, 1, false }, { "720p HD", 1280, 720, 1, false },
        { "Web", 640, 480, 1, false }, { "Custom", 640, 480, 1, true }, // keeps what the last preset set
    };
    ASSERT_EQ(QVDocumentSettingsViewCtrl::presets().size(), 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        EXPECT_EQ(
            QVDocumentSettingsViewCtrl::presets()[qsizetype(&c - cases)], QString::fromLatin1(c.preset));
        view()->setCurrentPreset(QString::fromLatin1(c.preset));
        EXPECT_EQ(view()->currentPreset(), QString::fromLatin1(c.preset));
        EXPECT_EQ(view()->width(), c.width);
        EXPECT_EQ(view()->height(), c.height);
        EXPECT_EQ(view()->videoCodecID(), c.video);
        // Every preset uses audio codec 100.
        EXPECT_EQ(view()->audioCodecID(), 100);
        EXPECT_EQ(view()->enableCustom(), c.custom);
    }
    // The size is bounded; what is not a number is ignored.
    view()->setWidth(0);
    EXPECT_EQ(view()->width(), QVDocumentSettingsViewCtrl::minimumSide());
    view()->setHeight(1e12);
    EXPECT_EQ(view()->height(), QVDocumentSettingsViewCtrl::maximumSide());
    view()->setWidth(std::nan(""));
    EXPECT_EQ(view()->width(), QVDocumentSettingsViewCtrl::minimumSide());
    view()->setCurrentPreset(QStringLiteral("1080p HD"));
}

TEST(QVDocumentSettingsViewCtrlTest, TheControlsStayCentredWhateverTheCanvasSize)
{
    QWidget host;
    host.resize(700, 500);
    // The shared view is moved into a local 700×500 host. A 4K canvas is far wider than the view,
    // yet the box centre must match the view centre exactly in x and within one pixel in y.
    view()->moveIntoHost(&host);
    view()->setCurrentPreset(QStringLiteral("2160p 4K with AVC")); // a canvas far wider than the view
    host.show();
    view()->resize(700, 500);
    QApplication::processEvents();
    const QRect box = view()->settingBoxs()->geometry();
    EXPECT_EQ(box.center().x(), view()->rect().center().x());
    EXPECT_NEAR(box.center().y(), view()->rect().center().y(), 1);
    view()->setCurrentPreset(QStringLiteral("1080p HD"));
    // The view is detached before the local host is destroyed, because a Qt parent deletes its
    // children and the shared view must survive.
    view()->setParent(nullptr);
}

TEST_F(SettingsTest, ProjectSettingsStartFromTheProjectAndRecordEveryChangeAsOneStep)
{
    window->show();
    project()->setResolution(QSizeF(1280, 720));
    project()->setVideoCodecID(2);
    project()->setAudioCodecID(100);
    project()->setBackgroundColor(Qt::black);
    project()->setNeedSaved(false);
    // The sheet keeps the last preset's name while loading the project's own 1280×720 size, as the
    // checks after opening show.
    view()->setCurrentPreset(QStringLiteral("1080p HD"));

    // Shown with the project's values under the last preset; Update without a change changes
    // nothing, the codec included.
    const auto before = undoCount();
    delegate->documentSettings();
    ASSERT_TRUE(sheet()->isShowing());
    EXPECT_EQ(view()->width(), 1280);
    EXPECT_EQ(view()->height(), 720);
    EXPECT_EQ(view()->currentPreset(), QStringLiteral("1080p HD"));
    // Update with no edit leaves video codec 2 in place, even though the shown "1080p HD" preset
    // uses codec 1, and records no step.
    sheet()->updateAction();
    EXPECT_EQ(project()->videoCodecID(), 2);
    EXPECT_EQ(undoCount(), before);
    EXPECT_FALSE(project()->needSaved());

    // Cancel changes nothing.
    delegate->documentSettings();
    view()->setBackgroundColor(Qt::red);
    sheet()->cancelAction();
    EXPECT_EQ(project()->backgroundColor(), QColor(Qt::black));
    EXPECT_EQ(undoCount(), before);

    // A colour alone is one step holding old and new.
    delegate->documentSettings();
    view()->setBackgroundColor(Qt::red);
    sheet()->updateAction();
    EXPECT_EQ(project()->backgroundColor(), QColor(Qt::red));
    ASSERT_EQ(undoCount(), before + 1);
    auto context = lastCommand()->context();
    EXPECT_EQ(lastCommand()->commandType(), QVCommandTypeUpdateProjectProperties);
    EXPECT_EQ(context->colorOld, QColor(Qt::black));
    EXPECT_EQ(context->colorNew, QColor(Qt::red));
    EXPECT_TRUE(project()->needSaved());

    // A codec alone is a step too, so it can be undone.
    project()->setResolution(QSizeF(4096, 2160));
    project()->setVideoCodecID(1);
    delegate->documentSettings();
    view()->setCurrentPreset(QStringLiteral("2160p 4K with HEVC"));
    sheet()->updateAction();
    EXPECT_EQ(project()->videoCodecID(), 2);
    ASSERT_EQ(undoCount(), before + 2);
    context = lastCommand()->context();
    EXPECT_EQ(context->videoCodecIDOld, 1);
    EXPECT_EQ(context->videoCodecIDNew, 2);
    EXPECT_EQ(context->sizeOld, context->sizeNew);

    // A width still being typed counts when Update is pressed.
    delegate->documentSettings();
    // "Custom" enables the size fields. The width text is typed straight into the spin box's line
    // edit without being committed, and Update must still read it.
    view()->setCurrentPreset(QStringLiteral("Custom"));
    auto* width = view()->findChild<QSpinBox*>(QStringLiteral("widthField"));
    ASSERT_TRUE(width);
    auto* field = width->findChild<QLineEdit*>();
    field->selectAll();
    field->insert(QStringLiteral("1000"));
    sheet()->updateAction();
    EXPECT_EQ(project()->width(), 1000);
    view()->setCurrentPreset(QStringLiteral("1080p HD"));
}

TEST_F(SettingsTest, SaveFrameWritesEverySupportedStillType)
{
    // A 64×48 frame filled with the background colour (200, 40, 40) is written in each still type
    // and read back. The tolerance of 12 per channel allows for lossy types.
    project()->setResolution(QSizeF(64, 48));
    project()->setBackgroundColor(QColor(200, 40, 40));
    const auto types = { mv::kUTTypePNG, mv::kUTTypeJPEG, mv::kUTTypeJPEG2000, mv::kUTTypeBMP, mv::kUTTypeGIF,
        mv::kUTTypeTIFF };
    for (const char* type : types) {
        SCOPED_TRACE(type);
        const QString file = path(QStringLiteral("frame-%1").arg(QString::fromLatin1(type)));
        ASSERT_TRUE(AppDelegate::writeFrame(*project(), file, QString::fromLatin1(type)));
        const QImage back = QVSlideSource::CGImageFromContentOfFile(QUrl::fromLocalFile(file));
        ASSERT_EQ(back.size(), QSize(64, 48));
        // A corner shows the background (lossy types come close).
        const QColor corner = back.pixelColor(1, 1);
        EXPECT_NEAR(corner.red(), 200, 12);
        EXPECT_NEAR(corner.green(), 40, 12);
        EXPECT_NEAR(corner.blue(), 40, 12);
    }
}

TEST_F(SettingsTest, SaveFrameRunsAfterThePanelAndReportsAFailedWrite)
{
    project()->setResolution(QSizeF(32, 24));
    project()->setBackgroundColor(Qt::blue);
    // Index 3 of the supported types is BMP, so "still" is written as "still.bmp".
    QVSaveFrameOptions::shareSaveFrameOptions()->setCurrentType(
        QVSaveFrameOptions::supportPhotoTypes().at(3)); // BMP
    std::optional<std::pair<bool, QString>> result;
    // The `frameSaved` hook captures the result. Saving completes later, so the test pumps events
    // until the result is set.
    delegate->frameSaved = [&](bool written, const QString& file) { result = { written, file }; };

    panels.savePath = path(QStringLiteral("still"));
    delegate->saveFrame();
    ASSERT_TRUE(test_support::pumpUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->first);
    EXPECT_EQ(result->second, path(QStringLiteral("still.bmp")));
    EXPECT_EQ(
        QVSlideSource::CGImageFromContentOfFile(QUrl::fromLocalFile(result->second)).size(), QSize(32, 24));

    result.reset();
    // The folder does not exist, so the write fails, the hook reports false, and the failure alert
    // is shown.
    panels.savePath = path(QStringLiteral("missing-folder/still.bmp"));
    delegate->saveFrame();
    ASSERT_TRUE(test_support::pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->first);
    EXPECT_TRUE(alerts.saw(QStringLiteral("Failed to save the frame.")));

    // Cancelled panel: nothing.
    result.reset();
    // With an empty save path, `saveFrame` does nothing. After 50 ms of pumping, no result has
    // arrived.
    panels.savePath.clear();
    delegate->saveFrame();
    test_support::pumpFor(50);
    EXPECT_FALSE(result.has_value());
    // The save type is shared, so it is set back to the first supported type for later tests.
    QVSaveFrameOptions::shareSaveFrameOptions()->setCurrentType(
        QVSaveFrameOptions::supportPhotoTypes().at(0));
}
