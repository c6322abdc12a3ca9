#pragma once
// A stand-in project for export tests: quadrant pictures (red, green, blue, white from the top
// left), a white flash frame and a 1 kHz beep at the same time, optional gaps and empty sound
// blocks. Counts what the export asks for.

#include "media/QVExportSource.h"
#include "media/QVSampleData.h"
#include "media/QVSampleDescription.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/ProgressSheet.h"
#include "tests/support/RunUntil.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

namespace exportfixtures {

struct FakeProject : QVExportSource {
    QSizeF size { 64, 48 };
    double fps = 25;
    int64_t len = 10'000'000;
    int32_t video = 1;
    int32_t audio = 100;
    int64_t flashAt = 4'000'000; // one frame of white, and a 100 ms beep from here
    int64_t gapFrom = -1, gapTo = -1; // no picture in [gapFrom, gapTo)
    int64_t emptyBlockAt = -1; // the mix answers a 0-frame block for the range starting here
    std::function<void(int64_t)> onPicture; // called with each asked time
    mutable std::atomic<int> pictures { 0 };
    mutable std::atomic<int> blocks { 0 };
    mutable std::atomic<int> emptyBlocks { 0 };
    QImage quadrants, flash;

    FakeProject() { makePictures(); }
    void makePictures()
    {
        const int w = int(size.width()), h = int(size.height());
        quadrants = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        quadrants.fill(Qt::white);
        QPainter p(&quadrants);
        p.fillRect(0, 0, w / 2, h / 2, Qt::red);
        p.fillRect(w / 2, 0, w - w / 2, h / 2, Qt::green);
        p.fillRect(0, h / 2, w / 2, h - h / 2, Qt::blue);
        p.end();
        flash = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
        flash.fill(Qt::white);
    }

    QSizeF resolution() const override { return size; }
    double frameRate() const override { return fps; }
    int32_t videoCodecID() const override { return video; }
    int32_t audioCodecID() const override { return audio; }
    int64_t length() const override { return len; }
    int64_t unitsPerFrame() const override { return int64_t(1'000'000.0 / fps); }
    QString title() const override { return QStringLiteral("Holiday"); }

    mv::ImageRef compositeImageAtTimestamp(int64_t t) const override
    {
        ++pictures;
        if (onPicture)
            onPicture(t);
        if (t >= gapFrom && t < gapTo)
            return nullptr;
        if (t >= flashAt && t < flashAt + unitsPerFrame())
            return mv::Image::withQImage(flash, true);
        return mv::Image::withQImage(quadrants, true);
    }

    std::shared_ptr<QVSampleData> sampleDataWithDescription(
        const QVSampleDescription& d, QVRange range) const override
    {
        const int64_t rate = int64_t(d.samplerate());
        const int64_t total = QVBaseFunction::indexOfSamplesWithTimestamp(len, rate);
        if (range.location >= total)
            return nullptr;
        ++blocks;
        if (range.location == emptyBlockAt) {
            ++emptyBlocks;
            return std::make_shared<QVSampleData>(QByteArray(), QVRange { range.location, 0 });
        }
        const int64_t n = std::min(range.length, total - range.location);
        QByteArray bytes(qsizetype(n * 4), 0);
        auto* s = reinterpret_cast<int16_t*>(bytes.data());
        const int64_t beepFrom = QVBaseFunction::indexOfSamplesWithTimestamp(flashAt, rate);
        const int64_t beepTo = beepFrom + rate / 10;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t k = range.location + i;
            const int16_t v = (k >= beepFrom && k < beepTo)
                ? int16_t(12000 * std::sin(2 * M_PI * 1000.0 * double(k - beepFrom) / double(rate)))
                : 0;
            s[2 * i] = s[2 * i + 1] = v;
        }
        return std::make_shared<QVSampleData>(bytes, QVRange { range.location, n });
    }
};

// Records every alert and answers with a fixed button.
struct RecordingAlerts : mv::AlertPresenter {
    std::vector<mv::AlertRequest> seen;
    int answer = 1;
    int runModal(const mv::AlertRequest& r) override
    {
        seen.push_back(r);
        return answer;
    }
};

struct RecordingSheet : mv::PlainProgressSheet {
    int begun = 0, ended = 0;
    std::vector<double> percents;
    void beginSheet() override
    {
        ++begun;
        PlainProgressSheet::beginSheet();
    }
    void endSheet() override
    {
        ++ended;
        PlainProgressSheet::endSheet();
    }
    void setPercent(double p) override
    {
        percents.push_back(p);
        PlainProgressSheet::setPercent(p);
    }
};

// Work queued behind the end report (the closing alert) runs too.
using mv::test::runUntil;

inline QByteArray runTool(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(120000);
    return p.readAllStandardOutput();
}

inline QString probe(const QString& path, const QString& streams, const QString& entries)
{
    return QString::fromUtf8(runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-select_streams", streams, "-show_entries", entries, "-of", "default=nw=1",
            path }));
}

// All pictures, each scaled to 8 × 6 grey bytes.
inline QByteArray greyThumbnails(const QString& path)
{
    return runTool(QStringLiteral("ffmpeg"),
        { "-v", "error", "-i", path, "-map", "0:v:0", "-vf", "scale=8:6", "-pix_fmt", "gray", "-f",
            "rawvideo", "-" });
}

// The picture nearest the time, as RGB bytes at the file's size.
inline QImage pictureAt(const QString& path, double seconds)
{
    const QString w = probe(path, "v:0", "stream=width").section('=', 1).trimmed();
    const QString h = probe(path, "v:0", "stream=height").section('=', 1).trimmed();
    const QByteArray rgb = runTool(QStringLiteral("ffmpeg"),
        { "-v", "error", "-i", path, "-ss", QString::number(seconds), "-frames:v", "1", "-pix_fmt", "rgb24",
            "-f", "rawvideo", "-" });
    QImage img(w.toInt(), h.toInt(), QImage::Format_RGB888);
    if (img.isNull() || rgb.size() != img.sizeInBytes())
        return {};
    for (int y = 0; y < img.height(); ++y)
        memcpy(img.scanLine(y), rgb.constData() + y * img.width() * 3, size_t(img.width()) * 3);
    return img;
}

// The decoded sound as interleaved signed 16-bit stereo at 48000 Hz.
inline QByteArray decodedSound(const QString& path)
{
    return runTool(QStringLiteral("ffmpeg"),
        { "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "2", "-ar", "48000", "-f", "s16le", "-" });
}

} // namespace exportfixtures
