// Renders every transition at t = 0, 0.25, 0.5, 0.75 and 1 of its overlap on two generated photos
// into one PNG, a row per transition with its name, for looking the effects over:
//     transition_sheet <output.png> [cell width]

#include "model/QVTransition.h"
#include "model/QVTransitionBase.h"
#include "platform/imaging/ImageContext.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cstdio>

namespace {

constexpr int kRatioW = 16, kRatioH = 9;

// A landscape: sky, sun, hills and a few trees.
QImage earlierPhoto(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(30, 80, 170));
    sky.setColorAt(0.6, QColor(150, 200, 240));
    sky.setColorAt(1, QColor(80, 140, 60));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 230, 120));
    p.drawEllipse(QPointF(w * 0.25, h * 0.25), h * 0.12, h * 0.12);
    p.setBrush(QColor(40, 110, 50));
    p.drawEllipse(QPointF(w * 0.3, h * 1.2), w * 0.5, h * 0.55);
    p.setBrush(QColor(60, 130, 60));
    p.drawEllipse(QPointF(w * 0.85, h * 1.25), w * 0.45, h * 0.6);
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor(20, 70 + 10 * i, 30));
        p.drawEllipse(QPointF(w * (0.1 + 0.15 * i), h * 0.72), h * 0.05, h * 0.1);
    }
    return image;
}

// A portrait-like picture: warm background, a face-like disc and stripes.
QImage laterPhoto(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient warm(QPointF(w * 0.5, h * 0.4), w * 0.7);
    warm.setColorAt(0, QColor(250, 190, 90));
    warm.setColorAt(1, QColor(150, 40, 40));
    p.fillRect(image.rect(), warm);
    p.setPen(QPen(QColor(255, 255, 255, 90), h * 0.02));
    for (int i = 0; i < 12; ++i)
        p.drawLine(QPointF(w * i / 12.0, 0), QPointF(w * i / 12.0 + w * 0.2, h));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 50, 30));
    p.drawEllipse(QPointF(w * 0.5, h * 0.45), h * 0.22, h * 0.27);
    p.setBrush(QColor(240, 200, 160));
    p.drawEllipse(QPointF(w * 0.5, h * 0.47), h * 0.17, h * 0.22);
    return image;
}

// Gives the same two images at every timestamp, both fully opaque, so the cells of a row differ
// only by the transition's progress.
class Photos : public QVTransitionDataSource {
public:
    Photos(int w, int h)
        : m_earlier(mv::Image::withQImage(earlierPhoto(w, h)))
        , m_later(mv::Image::withQImage(laterPhoto(w, h)))
    {
    }
    mv::ImageRef inputImageAtTimestamp(int64_t) const override { return m_earlier; }
    mv::ImageRef outputImageAtTimestamp(int64_t) const override { return m_later; }
    double alphaOfInputImageAtTimestamp(int64_t) const override { return 1; }
    double alphaOfOutputImageAtTimestamp(int64_t) const override { return 1; }

private:
    mv::ImageRef m_earlier, m_later;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: transition_sheet <output.png> [cell width]\n");
        return 2;
    }
    // The cell width is at least 64 and 320 by default; the height follows 16:9 in integer
    // division, so 100 gives 900 / 16 = 56.
    const int cellW = argc > 2 ? std::max(64, std::atoi(argv[2])) : 320;
    const int cellH = cellW * kRatioH / kRatioW;
    const int label = 230, gap = 6;
    const QStringList names = QVTransition::supportTransitions();
    const auto photos = std::make_shared<Photos>(cellW, cellH);
    const double times[] = { 0, 0.25, 0.5, 0.75, 1 };
    const QRectF frame(0, 0, cellW, cellH);
    const mv::ImageContext context(2);

    // A label column plus five cells with gaps: at a width of 320 the sheet is 230 + 5 × 326 =
    // 1,860 wide, and each row takes 186 of height plus the top gap.
    QImage sheet(label + 5 * (cellW + gap), int(names.size()) * (cellH + gap) + gap, QImage::Format_RGB32);
    sheet.fill(QColor(40, 40, 40));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    int row = 0;
    for (const QString& name : names) {
        const auto effect = QVTransition::transitionWithName(name);
        // With a duration of 1,000,000 µs each fraction maps straight to a timestamp: 0.25 gives
        // 250,000.
        effect->setDuration(1000000);
        effect->setDataSource(photos);
        const int y = gap + row * (cellH + gap);
        painter.drawText(QRect(8, y, label - 16, cellH), Qt::AlignVCenter | Qt::AlignLeft,
            effect->name() == name ? name : name + QStringLiteral(" (not built)"));
        for (int i = 0; i < 5; ++i) {
            const mv::ImageRef picture = effect->compositeImageAtTimestamp(int64_t(times[i] * 1000000));
            const mv::ImageRef over
                = QVTransitionBase::sourceOverImage(picture, QVTransitionBase::colorImage(Qt::black, frame));
            // A null composite or render leaves that cell in the sheet's grey.
            const QImage cell = over ? context.render(over, frame) : QImage();
            if (!cell.isNull())
                painter.drawImage(label + i * (cellW + gap), y, cell);
        }
        ++row;
    }
    // Painting on the sheet is ended before the sheet is saved.
    painter.end();
    // A failed write gives exit status 1; a missing argument gives 2.
    if (!sheet.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "transition_sheet: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
