#include "ExportFixtures.h"
#include "TNCodec3/TNMuxerContext.h"
#include "TNCodec3/TNMuxerTask.h"
#include "media/QVExportControl.h"
#include "media/QVExportOptions.h"
#include "media/QVProjectExportSource.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVTrack.h"
#include "tests/support/GuiApplicationEnvironment.h"

#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace exportfixtures;

namespace {

class ColourPhoto : public QVSlideResource {
public:
    explicit ColourPhoto(QColor colour)
    {
        QImage bitmap(64, 48, QImage::Format_RGB32);
        bitmap.fill(colour);
        m_image = mv::Image::withQImage(bitmap);
    }
    QString name() const override { return QStringLiteral("photo.png"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return 64; }
    uint64_t height() const override { return 48; }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return m_image; }

private:
    mv::ImageRef m_image;
};

class Photos : public QVResourceProvider {
public:
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString&) const override
    {
        return nullptr;
    }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& id) const override
    {
        return photos.value(id);
    }
    QHash<QString, std::shared_ptr<QVSlideResource>> photos;
};

} // namespace

TEST(QVProjectExportSource, ARealProjectExportsItsPicturesToTheEndAcrossAGap)
{
    auto library = std::make_shared<Photos>();
    library->photos.insert("red", std::make_shared<ColourPhoto>(Qt::red));
    library->photos.insert("blue", std::make_shared<ColourPhoto>(Qt::blue));
    const auto previous = QVResourceProvider::shareResourceMgr();
    QVResourceProvider::setShareResourceMgr(library);

    auto project = QVProject::init();
    project->setResolution(QSizeF(64, 48));
    project->setFrameRate(25);
    project->setBackgroundColor(QColor()); // no background: the gap shows nothing
    auto place = [&](const QString& id, int64_t start) {
        auto slide = QVSlide::initWithResourceID(id);
        slide->setTimestamp(start);
        slide->setDuration(1'000'000);
        project->trackAtIndex(0)->addSlidesObject(slide);
        slide->setProject(project);
        slide->imageAttributes()->setFrame(QRectF(0, 0, 64, 48));
    };
    place("red", 0);
    place("blue", 2'000'000); // a gap from 1 s to 2 s on the only track

    auto source = QVProjectExportSource::withProject(project);
    EXPECT_EQ(source->videoCodecID(), 1); // a new project's 0 exports as AVC
    EXPECT_EQ(source->audioCodecID(), 100); // and AAC
    EXPECT_EQ(QVProjectExportSource::withProject(nullptr), nullptr);

    RecordingAlerts alerts;
    RecordingSheet sheet;
    mv::setAlertPresenter(&alerts);
    mv::setProgressSheet(&sheet);
    QVExportOptions::shareExportOptions().setCurrentFormat("MP4 Video");
    QTemporaryDir dir;
    const QString path = dir.filePath("project.mp4");
    auto control = QVExportControl::initWithProject(source);
    ASSERT_TRUE(control->saveToLocalFileWithURL(path, nullptr));
    ASSERT_TRUE(runUntil([&] { return sheet.ended > 0; }));
    mv::setAlertPresenter(nullptr);
    mv::setProgressSheet(nullptr);
    QVResourceProvider::setShareResourceMgr(previous);

    ASSERT_FALSE(alerts.seen.empty());
    EXPECT_EQ(alerts.seen.back().messageText, "Succeed to export movie.");
    EXPECT_EQ(greyThumbnails(path).size(), 76 * 48); // 3 s at 25 fps: 76 pictures
    auto colourAt = [&](double s) { return pictureAt(path, s).pixel(32, 24); };
    EXPECT_GT(qRed(colourAt(0.5)), 200);
    EXPECT_LT(qRed(colourAt(1.5)) + qGreen(colourAt(1.5)) + qBlue(colourAt(1.5)), 60); // black in the gap
    EXPECT_GT(qBlue(colourAt(2.5)), 200);
}
