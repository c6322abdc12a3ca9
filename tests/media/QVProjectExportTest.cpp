#include "ExportFixtures.h"
#include "TNCodec3/TNDemuxerContext.h"
#include "TNCodec3/TNVideoFrame2.h"
#include "TNCodec3/TNMuxerContext.h"
#include "TNCodec3/TNMuxerTask.h"
#include "media/QVExportControl.h"
#include "media/QVExportOptions.h"
#include "media/QVProjectExportSource.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVTrack.h"
#include "tests/support/GridPhoto.h"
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

// Exports the project to an MP4 file as the user does (progress sheet, closing alert) and answers
// the closing alert's text, empty when none came.
QString exportMovie(const std::shared_ptr<QVExportSource>& source, const QString& path)
{
    RecordingAlerts alerts;
    RecordingSheet sheet;
    mv::setAlertPresenter(&alerts);
    mv::setProgressSheet(&sheet);
    QVExportOptions::shareExportOptions().setCurrentFormat("MP4 Video");
    auto control = QVExportControl::initWithProject(source);
    const bool started = control->saveToLocalFileWithURL(path, nullptr);
    const bool ended = started && runUntil([&] { return sheet.ended > 0; });
    mv::setAlertPresenter(nullptr);
    mv::setProgressSheet(nullptr);
    return ended && !alerts.seen.empty() ? alerts.seen.back().messageText : QString();
}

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

    QTemporaryDir dir;
    const QString path = dir.filePath("project.mp4");
    const QString said = exportMovie(source, path);
    QVResourceProvider::setShareResourceMgr(previous);

    EXPECT_EQ(said, "Succeed to export movie.");
    EXPECT_EQ(greyThumbnails(path).size(), 76 * 48); // 3 s at 25 fps: 76 pictures
    auto colourAt = [&](double s) { return pictureAt(path, s).pixel(32, 24); };
    EXPECT_GT(qRed(colourAt(0.5)), 200);
    EXPECT_LT(qRed(colourAt(1.5)) + qGreen(colourAt(1.5)) + qBlue(colourAt(1.5)), 60); // black in the gap
    EXPECT_GT(qBlue(colourAt(2.5)), 200);
}

TEST(QVProjectExportSource, APanAndZoomExportsEveryPictureWhereTheMotionsRectanglesPutIt)
{
    // A grid photo zooming from 0.75 to 1.25 of its size, off the pixel grid, read back from the
    // movie by our own decoder: each picture's lines against the blend of the two rectangles.
    const mv::test::GridPhoto grid;
    auto library = std::make_shared<mv::test::PhotoLibrary>();
    library->photos.insert("grid", std::make_shared<mv::test::BitmapPhoto>(grid.image()));
    const auto previous = QVResourceProvider::shareResourceMgr();
    QVResourceProvider::setShareResourceMgr(library);

    constexpr double fps = 30;
    constexpr int64_t motionStart = 200'000, motionLength = 1'000'000;
    auto project = QVProject::init();
    project->setResolution(QSizeF(320, 240));
    project->setFrameRate(fps);
    project->setBackgroundColor(Qt::black);
    auto slide = QVSlide::initWithResourceID("grid");
    slide->setDuration(1'400'000);
    project->trackAtIndex(0)->addSlidesObject(slide);
    slide->setProject(project);
    const QRectF start(70.3, 52.7, 180, 135), end(10.1, 7.4, 300, 225);
    slide->imageAttributes()->setFrame(start);
    auto motion = QVSlideMotion::initWithTimestamp(motionStart, motionLength, QSizeF(240, 180), slide);
    motion->copyAttributeFromOther(slide->imageAttributes().get());
    motion->setFrame(end);
    ASSERT_EQ(slide->addSlideMotion(motion), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath("zoom.mp4");
    const QString said = exportMovie(QVProjectExportSource::withProject(project), path);
    QVResourceProvider::setShareResourceMgr(previous);
    ASSERT_EQ(said, "Succeed to export movie.");

    auto movie = TNDemuxerContext::initWithFilename(path);
    ASSERT_TRUE(movie);
    int shrunk = 0, enlarged = 0;
    while (const auto frame = movie->decodeNextVideoFrame()) {
        // The export asks for picture n at n / fps seconds, rounded down to the microsecond.
        const int64_t n = std::llround(double(frame->timeStamp()) * fps / 1e6);
        const int64_t t = int64_t(std::floor(double(n) * 1e6 / fps));
        if (t >= slide->duration())
            break; // the closing picture at the project's end shows nothing
        const double p = std::clamp(double(t - motionStart) / double(motionLength), 0.0, 1.0);
        const QRectF at(start.x() + (end.x() - start.x()) * p, start.y() + (end.y() - start.y()) * p,
            start.width() + (end.width() - start.width()) * p, start.height() + (end.height() - start.height()) * p);
        SCOPED_TRACE(testing::Message() << "picture " << n << ", scale " << at.width() / grid.width);
        const auto o = grid.offsets(frame->cgImage(), at);
        ASSERT_TRUE(o.valid());
        EXPECT_LT(std::fabs(o.dx), 0.1);
        EXPECT_LT(std::fabs(o.dy), 0.1);
        // A single line also carries the encoder's noise, which changes with its thread count (one
        // picture reads 0.206 px off on four cores); the mean above is what the placement must meet.
        EXPECT_LT(o.worst, 0.3);
        (at.width() < grid.width ? shrunk : enlarged) += 1;
    }
    EXPECT_GE(shrunk, 15);
    EXPECT_GE(enlarged, 15);
}
