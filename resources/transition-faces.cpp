// Draws the thumbnails of the transition menu with the effects themselves, the shading image of
// the page-curl and ripple effects, and a resource file listing them:
//     transition-faces <output folder>
// An effect this program does not build yet gets a neutral face.

#include "model/QVTransition.h"
#include "model/QVTransitionBase.h"
#include "platform/imaging/ImageContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Every face is 160 by 90, a 16:9 frame, and the two pictures and the neutral face are drawn at
// the same size.
constexpr int kFaceWidth = 160;
constexpr int kFaceHeight = 90;
constexpr int kShadingSize = 256;

// Two pictures that tell apart at a glance: a blue sky with a sun leaves, an orange field with a
// dark hill arrives.
QImage earlierPicture()
{
    // Premultiplied ARGB lets the image go into mv::Image and be painted onto without conversion.
    QImage image(kFaceWidth, kFaceHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, kFaceHeight);
    sky.setColorAt(0, QColor(40, 90, 190));
    sky.setColorAt(1, QColor(120, 180, 240));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 235, 140));
    p.drawEllipse(QPointF(kFaceWidth * 0.3, kFaceHeight * 0.4), 18, 18);
    return image;
}

QImage laterPicture()
{
    QImage image(kFaceWidth, kFaceHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(240, 150, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 60, 30));
    p.drawEllipse(QPointF(kFaceWidth * 0.7, kFaceHeight * 1.1), 70, 50);
    return image;
}

// The data source always hands back the same two pictures at full opacity, whatever the timestamp,
// so only the effect's own progress shapes the face.
class FacePictures : public QVTransitionDataSource {
public:
    mv::ImageRef inputImageAtTimestamp(int64_t) const override { return m_earlier; }
    mv::ImageRef outputImageAtTimestamp(int64_t) const override { return m_later; }
    double alphaOfInputImageAtTimestamp(int64_t) const override { return 1; }
    double alphaOfOutputImageAtTimestamp(int64_t) const override { return 1; }

private:
    // Built once, when the object is made; main shares one instance across every effect.
    mv::ImageRef m_earlier = mv::Image::withQImage(earlierPicture());
    mv::ImageRef m_later = mv::Image::withQImage(laterPicture());
};

// A diagonal grey gradient. Any effect that cannot give a picture gets this face, so every name
// still gets a file.
QImage neutralFace()
{
    QImage image(kFaceWidth, kFaceHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient shade(0, 0, kFaceWidth, kFaceHeight);
    shade.setColorAt(0, QColor(150, 150, 150));
    shade.setColorAt(1, QColor(90, 90, 90));
    p.fillRect(image.rect(), shade);
    return image;
}

// The effect half-way through its overlap, on the black of an empty project.
QImage effectFace(const QString& name, const std::shared_ptr<FacePictures>& pictures)
{
    // If the lookup answers with an effect whose name differs from the one asked for, the face is
    // neutral rather than a picture of the wrong effect.
    const auto effect = QVTransition::transitionWithName(name);
    if (effect->name() != name)
        return neutralFace();
    // A timestamp of 500000 against this duration of 1000000 is the midpoint of the overlap.
    effect->setDuration(1000000);
    effect->setDataSource(pictures);
    const QRectF frame(0, 0, kFaceWidth, kFaceHeight);
    const mv::ImageRef picture = effect->compositeImageAtTimestamp(500000);
    if (!picture)
        return neutralFace();
    // Laying the result over a black frame fills whatever the effect leaves transparent, as an
    // empty project would show it.
    const mv::ImageRef face
        = QVTransitionBase::sourceOverImage(picture, QVTransitionBase::colorImage(Qt::black, frame));
    const QImage image = mv::ImageContext(1).render(face, frame);
    // A failed render gives a null image, which also falls back to the neutral face.
    return image.isNull() ? neutralFace() : image;
}

// A lit sphere filling the square: diffuse light from the upper left and a soft highlight;
// transparent outside the sphere.
QImage shadingPicture()
{
    // This is plain, not premultiplied, ARGB, so the grey level and the alpha below are stored
    // independently.
    QImage image(kShadingSize, kShadingSize, QImage::Format_ARGB32);
    // The light vector has unit length. lz = sqrt(1 - 0.2025 - 0.3025), about 0.704; negative x
    // and positive y point to the upper left.
    const double lx = -0.45, ly = 0.55, lz = std::sqrt(1 - lx * lx - ly * ly);
    for (int row = 0; row < kShadingSize; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < kShadingSize; ++col) {
            // Pixel centres are mapped to the range -1 to 1, with y growing upward. Column 0 gives
            // x = 1/256 - 1, about -0.996.
            const double x = (col + 0.5) / kShadingSize * 2 - 1;
            const double y = 1 - (row + 0.5) / kShadingSize * 2;
            const double rr = x * x + y * y;
            if (rr >= 1) {
                line[col] = qRgba(0, 0, 0, 0);
                continue;
            }
            // z is the height of the unit sphere above this point, so (x, y, z) is also the
            // surface normal.
            const double z = std::sqrt(1 - rr);
            // Lambert term: the cosine between the normal and the light, zero on the side turned
            // away.
            const double diffuse = std::max(0.0, x * lx + y * ly + z * lz);
            // 2·diffuse·z − lz is the z part of the light reflected about the normal, that is, how
            // much of it points at the viewer. At the centre it is 0.704, and 0.704^24 is about
            // 0.0002.
            const double highlight = std::pow(std::max(0.0, 2 * diffuse * z - lz), 24);
            // Centre: 255 × (0.15 + 0.7 × 0.704) ≈ 164. Where the normal bisects the light and the
            // view, the sum is about 0.15 + 0.65 + 0.5 = 1.3, which the clamp cuts to 255.
            const int v
                = std::clamp(int(std::lround(255 * (0.15 + 0.7 * diffuse + 0.5 * highlight))), 0, 255);
            // A soft rim instead of a hard edge.
            const int a = std::clamp(int(std::lround(255 * std::min(1.0, (1 - std::sqrt(rr)) * 40))), 0, 255);
            // The alpha is 255 up to 97.5% of the radius and falls to 0 over the last 2.5%, about
            // three pixels at a radius of 128.
            line[col] = qRgba(v, v, v, a);
        }
    }
    return image;
}

// Reports the writer's own error on stderr. main stops at the first false, so earlier images stay
// on disk and no resource list is written.
bool write(const QImage& image, const QString& path, const char* format)
{
    QImageWriter writer(path, format);
    if (!writer.write(image)) {
        std::fprintf(stderr, "transition-faces: cannot write %s: %s\n", qPrintable(path),
            qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

// The faces of text and annotation slides: a letter T and an arrow on a light tile. Drawn as
// paths, since this build step runs without a font database.
QImage slideKindFace(bool text)
{
    // It is filled transparent first, so the corners outside the rounded tile stay clear.
    QImage image(kFaceWidth, kFaceHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(236, 240, 246));
    // The tile is inset 2 pixels on every side.
    painter.drawRoundedRect(QRectF(2, 2, kFaceWidth - 4, kFaceHeight - 4), 8, 8);
    const QColor ink(52, 92, 160);
    if (text) {
        painter.setBrush(ink);
        // The bar spans x 50 to 110 and the stem x 74 to 86, both centred on 80, half the face
        // width.
        painter.drawRect(QRectF(50, 16, 60, 12));
        painter.drawRect(QRectF(74, 16, 12, 58));
    } else {
        painter.setPen(QPen(ink, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The shaft runs up to the tip at (112, 30); the two lines after it are the barbs.
        painter.drawLine(QPointF(36, 66), QPointF(112, 30));
        painter.drawLine(QPointF(112, 30), QPointF(86, 28));
        painter.drawLine(QPointF(112, 30), QPointF(100, 54));
    }
    return image;
}

// The small pictures of the media library panel, 32 pixels square: the project library (a star on
// a box), its photos (a landscape), its sounds and movies (a film strip with a note), the sort
// arrows of the list header and the pictures of the two browser modes.
QImage panelIcon(const QString& name)
{
    constexpr int size = 32;
    // A name that matches no branch returns this fully transparent 32-pixel square.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(52, 92, 160);
    if (name == QLatin1String("user_define")) {
        p.setPen(QPen(QColor(90, 70, 40), 1.2));
        p.setBrush(QColor(214, 168, 96));
        p.drawRoundedRect(QRectF(3.5, 9.5, 25, 19), 2, 2);
        p.drawLine(QPointF(3.5, 15.5), QPointF(28.5, 15.5));
        QPainterPath star;
        // Ten points alternate between the outer radius 7.5 and the inner radius 3.2, 36 degrees
        // apart. They start at −π/2, straight up because y grows downward, around the centre (16,
        // 12).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 3.2 : 7.5;
            const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            const QPointF point(16 + r * std::cos(a), 12 + r * std::sin(a));
            // The first point starts the path and the rest extend it.
            i ? star.lineTo(point) : star.moveTo(point);
        }
        star.closeSubpath();
        p.setPen(QPen(QColor(170, 120, 0), 1));
        p.setBrush(QColor(255, 214, 60));
        p.drawPath(star);
    } else if (name == QLatin1String("image")) {
        p.setPen(QPen(QColor(70, 70, 70), 1.2));
        p.setBrush(QColor(150, 200, 245));
        p.drawRect(QRectF(3.5, 6.5, 25, 19));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 220, 90));
        p.drawEllipse(QPointF(10, 12), 3, 3);
        p.setBrush(QColor(70, 150, 70));
        QPolygonF hills { { 4, 25 }, { 13, 15 }, { 19, 21 }, { 23, 17 }, { 28, 25 } };
        p.drawPolygon(hills);
    } else if (name == QLatin1String("video")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 60, 66));
        p.drawRoundedRect(QRectF(3, 5, 26, 22), 2, 2);
        p.setBrush(QColor(235, 235, 235));
        for (int i = 0; i < 5; ++i) {
            p.drawRect(QRectF(5 + i * 5, 6.5, 2.5, 2.5));
            p.drawRect(QRectF(5 + i * 5, 23, 2.5, 2.5));
        }
        p.setBrush(QColor(255, 190, 70));
        p.drawEllipse(QRectF(10, 17, 5, 4));
        p.setPen(QPen(QColor(255, 190, 70), 1.6));
        p.drawLine(QPointF(14.4, 19), QPointF(14.4, 11));
        p.drawLine(QPointF(14.4, 11), QPointF(20, 13));
    } else if (name == QLatin1String("ascend") || name == QLatin1String("descend")) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 30, 30));
        const bool up = name == QLatin1String("ascend");
        // Both arrows are the same triangle, pointing up for ascend and down otherwise.
        QPolygonF arrow = up ? QPolygonF { { 16, 7 }, { 27, 25 }, { 5, 25 } } : QPolygonF { { 5, 7 }, { 27, 7 }, { 16, 25 } };
        p.drawPolygon(arrow);
    } else if (name == QLatin1String("iconMode")) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // A 2 by 2 grid of 10-pixel tiles, 12 pixels apart, so 2-pixel gaps.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col)
                p.drawRoundedRect(QRectF(5 + col * 12, 5 + row * 12, 10, 10), 1.5, 1.5);
    } else if (name == QLatin1String("listMode")) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Four rows 6 pixels apart, each a square bullet and a bar.
        for (int row = 0; row < 4; ++row) {
            p.drawRect(QRectF(4, 6 + row * 6, 4, 3.5));
            p.drawRect(QRectF(10, 6 + row * 6, 18, 3.5));
        }
    }
    return image;
}

QString xmlEscaped(const QString& text)
{
    // Escapes <, >, & and the double quote, so names and paths can sit inside the quoted alias
    // attribute and the element text.
    return text.toHtmlEscaped();
}

} // namespace

int main(int argc, char** argv)
{
    // A core application is enough, since all drawing goes into QImage.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: transition-faces <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "transition-faces: cannot make %s\n", argv[1]);
        return 1;
    }

    // The list is built in memory and written only after every image has been written.
    QString qrc = QStringLiteral("<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/images\">\n");
    // The alias is the file name relative to the /images prefix, and the element holds the full
    // output path for the resource compiler.
    const auto entry = [&](const QString& file) {
        qrc += QStringLiteral("  <file alias=\"%1\">%2</file>\n")
                   .arg(xmlEscaped(file), xmlEscaped(out.filePath(file)));
    };

    if (!write(shadingPicture(), out.filePath(QStringLiteral("shadingImage.tiff")), "tiff"))
        return 1;
    entry(QStringLiteral("shadingImage.tiff"));
    // The ripple and page-curl faces shade with the image just drawn (not compiled in yet).
    QDir::setSearchPaths(QStringLiteral("images"), { out.absolutePath() });

    // One shared picture source is handed to every effect through setDataSource.
    const auto pictures = std::make_shared<FacePictures>();
    // One PNG per supported effect, named after the effect.
    for (const QString& name : QVTransition::supportTransitions()) {
        const QString file = name + QStringLiteral(".png");
        if (!write(effectFace(name, pictures), out.filePath(file), "png"))
            return 1;
        entry(file);
    }
    for (const bool text : { true, false }) {
        const QString file = text ? QStringLiteral("text_face.png") : QStringLiteral("annotations_face.png");
        if (!write(slideKindFace(text), out.filePath(file), "png"))
            return 1;
        entry(file);
    }
    // Looked up by bare name.
    for (const char* name : { "user_define", "image", "video", "ascend", "descend", "iconMode", "listMode" }) {
        const QString file = QLatin1String(name) + QStringLiteral(".png");
        if (!write(panelIcon(QLatin1String(name)), out.filePath(file), "png"))
            return 1;
        // Unlike the entries above, the alias drops the .png suffix, while the file on disk keeps
        // it.
        qrc += QStringLiteral("  <file alias=\"%1\">%2</file>\n")
                   .arg(xmlEscaped(QLatin1String(name)), xmlEscaped(out.filePath(file)));
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");

    // QSaveFile writes to a temporary file and replaces the list only on commit, so a failed write
    // keeps any earlier list.
    QSaveFile list(out.filePath(QStringLiteral("transition-faces.qrc")));
    if (!list.open(QIODevice::WriteOnly) || list.write(qrc.toUtf8()) < 0 || !list.commit()) {
        std::fprintf(stderr, "transition-faces: cannot write the resource list\n");
        return 1;
    }
    return 0;
}
