// Measures where a pan-and-zoom puts a photo's pictures: a grid photo (white lines on black at known
// places) zooms from 0.75 to 1.25 of its size across a 640 × 480 project; each picture's lines are
// found with sub-pixel accuracy (centroid of the line profile in linear light) and compared with the
// place worked out from the motion's start and end rectangles, in the composed picture and again in
// the exported MP4 as our decoder reads it back.
//   panzoom_offset WORKDIR [frames.csv [FROM TO [PHOTO_WIDTH [alpha]]]]
// FROM and TO are the photo's scale before and after the motion (0.75 and 1.25 by default), the
// photo 480 pixels wide by default (3:4), "alpha" gives it an alpha channel. Prints the mean offsets
// per stage and part of the motion; the CSV has one line per picture.

#include "TNCodec3/TNDemuxerContext.h"
#include "TNCodec3/TNVideoFrame2.h"
#include "media/QVExportControl.h"
#include "media/QVExportOptions.h"
#include "media/QVProjectExportSource.h"
#include "media/QVSlideSource.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVTrack.h"
#include "platform/imaging/ImageContext.h"
#include "tests/support/GridPhoto.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using mv::test::GridPhoto;
using mv::test::LineOffsets;

GridPhoto g_grid { 480, 360 };
constexpr int kProjectW = 640, kProjectH = 480;
constexpr double kFps = 30;
QRectF kStart, kEnd;
constexpr int64_t kSlideLength = 4'000'000, kMotionStart = 500'000, kMotionLength = 3'000'000;

class PhotoFile : public QVSlideResource {
public:
    explicit PhotoFile(std::shared_ptr<QVSlideSource> s)
        : m_source(std::move(s))
    {
    }
    QString name() const override { return m_source->name(); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return uint64_t(m_source->width()); }
    uint64_t height() const override { return uint64_t(m_source->height()); }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return m_source->ciimageSource(); }

private:
    std::shared_ptr<QVSlideSource> m_source;
};


int64_t frameTime(int64_t n)
{
    return int64_t(std::floor(double(n) * 1e6 / kFps));
}

class Waiter : public QVExportControlDelegate {
public:
    void startExport(QVExportControl*) override { }
    void exportAtProgress(double, QVExportControl*) override { }
    void endExport(int32_t c, QVExportControl*) override
    {
        code = c;
        done = true;
        loop.quit();
    }
    QEventLoop loop;
    bool done = false;
    int32_t code = -100;
};

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir work(QString::fromLocal8Bit(argv[1]));
    const double from = argc > 4 ? std::atof(argv[3]) : 0.75, to = argc > 4 ? std::atof(argv[4]) : 1.25;
    if (argc > 5) {
        g_grid.width = std::atoi(argv[5]);
        g_grid.height = g_grid.width * 3 / 4;
    }
    const bool alpha = argc > 6 && QByteArray(argv[6]) == "alpha";
    if (!(from > 0) || !(to > 0) || g_grid.width < 16)
        return 2;
    // Centred, a little off the pixel grid.
    auto placed = [](double scale) {
        const double w = g_grid.width * scale, h = g_grid.height * scale;
        return QRectF((kProjectW - w) / 2 + 0.3, (kProjectH - h) / 2 + 0.7, w, h);
    };
    kStart = placed(from);
    kEnd = placed(to);
    const QString photoPath = work.filePath("grid.png");
    if (!g_grid.image(alpha).save(photoPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(photoPath));
        return 1;
    }
    auto source = QVSlideSource::initWithPathFile(QUrl::fromLocalFile(photoPath));
    if (!source) {
        std::fprintf(stderr, "the photo did not open\n");
        return 1;
    }
    auto library = std::make_shared<mv::test::PhotoLibrary>();
    library->photos.insert(source->identifier(), std::make_shared<PhotoFile>(source));
    QVResourceProvider::setShareResourceMgr(library);

    auto project = QVProject::init();
    project->setResolution(QSizeF(kProjectW, kProjectH));
    project->setFrameRate(kFps);
    project->setBackgroundColor(Qt::black);
    auto slide = QVSlide::initWithResourceID(source->identifier());
    slide->setTimestamp(0);
    slide->setDuration(kSlideLength);
    project->trackAtIndex(0)->addSlidesObject(slide);
    slide->setProject(project);
    slide->imageAttributes()->setFrame(kStart);
    auto motion = QVSlideMotion::initWithTimestamp(
        kMotionStart, kMotionLength, QSizeF(g_grid.width, g_grid.height), slide);
    motion->copyAttributeFromOther(slide->imageAttributes().get());
    motion->setTimestamp(kMotionStart);
    motion->setDuration(kMotionLength);
    motion->setFrame(kEnd);
    if (slide->addSlideMotion(motion) != 0) {
        std::fprintf(stderr, "the motion was refused\n");
        return 1;
    }

    // Expected rectangle at t: the blend of the two rectangles by the motion's progress.
    auto expected = [&](int64_t t) {
        const double p = t < kMotionStart ? 0 : motion->percentWithTimestamp(t);
        auto mix = [p](double a, double b) { return a + (b - a) * p; };
        return QRectF(mix(kStart.x(), kEnd.x()), mix(kStart.y(), kEnd.y()), mix(kStart.width(), kEnd.width()),
            mix(kStart.height(), kEnd.height()));
    };

    const int64_t frames = int64_t(std::ceil(double(kSlideLength) * kFps / 1e6));
    struct Row {
        int64_t t = 0;
        QRectF d;
        LineOffsets composed, exported;
    };
    std::map<int64_t, Row> rows;
    mv::ImageContext context;
    for (int64_t n = 0; n < frames; ++n) {
        Row r;
        r.t = frameTime(n);
        r.d = expected(r.t);
        const QImage picture = context.render(
            project->compositeImageAtTimestamp(r.t), QRectF(0, 0, kProjectW, kProjectH), 1.0);
        r.composed = g_grid.offsets(picture, r.d);
        rows[n] = r;
    }

    QVExportOptions::shareExportOptions().setCurrentFormat(QStringLiteral("MP4 Video"));
    const QString movie = work.filePath("panzoom.mp4");
    QFile::remove(movie);
    auto control = QVExportControl::initWithProject(QVProjectExportSource::withProject(project));
    auto waiter = std::make_shared<Waiter>();
    if (!control->saveToLocalFileWithURL(movie, waiter)) {
        std::fprintf(stderr, "the export did not start\n");
        return 1;
    }
    if (!waiter->done)
        waiter->loop.exec();
    if (waiter->code != 0) {
        std::fprintf(stderr, "the export ended with %d\n", int(waiter->code));
        return 1;
    }
    auto demuxer = TNDemuxerContext::initWithFilename(movie);
    if (!demuxer) {
        std::fprintf(stderr, "the movie did not open\n");
        return 1;
    }
    while (auto frame = demuxer->decodeNextVideoFrame()) {
        const int64_t n = std::llround(double(frame->timeStamp()) * kFps / 1e6);
        if (auto it = rows.find(n); it != rows.end())
            it->second.exported = g_grid.offsets(frame->cgImage(), it->second.d);
    }

    if (argc > 2) {
        QFile csv(QString::fromLocal8Bit(argv[2]));
        if (csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream out(&csv);
            out << "frame,t_us,scale,composed_dx,composed_dy,exported_dx,exported_dy\n";
            for (const auto& [n, r] : rows)
                out << n << ',' << r.t << ',' << r.d.width() / g_grid.width << ',' << r.composed.dx << ','
                    << r.composed.dy << ',' << r.exported.dx << ',' << r.exported.dy << '\n';
        }
    }
    // Means before the motion (still), inside it below and above a scale of 1.
    struct Mean {
        double cx = 0, cy = 0, ex = 0, ey = 0;
        int n = 0;
    } parts[3];
    for (const auto& [n, r] : rows) {
        const int k = r.t < kMotionStart ? 0 : r.d.width() < g_grid.width ? 1 : 2;
        if (r.t > kMotionStart + kMotionLength || std::isnan(r.exported.dx))
            continue;
        parts[k].cx += r.composed.dx;
        parts[k].cy += r.composed.dy;
        parts[k].ex += r.exported.dx;
        parts[k].ey += r.exported.dy;
        ++parts[k].n;
    }
    const char* names[3] = { "still, before", "zooming, scale < 1", "zooming, scale >= 1" };
    std::printf("%-20s %6s %12s %12s %12s %12s\n", "part", "frames", "composed dx", "composed dy",
        "exported dx", "exported dy");
    for (int k = 0; k < 3; ++k) {
        const Mean& m = parts[k];
        if (!m.n)
            continue;
        std::printf("%-20s %6d %+12.3f %+12.3f %+12.3f %+12.3f\n", names[k], m.n, m.cx / m.n, m.cy / m.n,
            m.ex / m.n, m.ey / m.n);
    }
    // The largest step between neighbouring pictures, inside the zoom and across its ends (a
    // smooth zoom moves every line by the same small amount each picture, as the expected place
    // does, so the offset stays put).
    auto largestStep = [&](bool inside) {
        double jump = 0;
        int64_t at = -1;
        for (auto it = rows.begin(); std::next(it) != rows.end(); ++it) {
            const auto& a = it->second;
            const auto& b = std::next(it)->second;
            if (inside && (a.t < kMotionStart || b.t > kMotionStart + kMotionLength))
                continue;
            const double step = std::hypot(b.composed.dx - a.composed.dx, b.composed.dy - a.composed.dy);
            if (step > jump) {
                jump = step;
                at = std::next(it)->first;
            }
        }
        std::printf("largest change of the composed offset between neighbouring pictures %s: %.3f px at "
                    "picture %lld\n",
            inside ? "inside the zoom" : "of the slide", jump, static_cast<long long>(at));
    };
    largestStep(true);
    largestStep(false);
    QVResourceProvider::setShareResourceMgr(nullptr);
    return 0;
}
