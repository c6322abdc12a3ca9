/*
 * Gives each library source a display name and a 32×32 icon, both chosen by matching the source
 * identifier. The name comes from a fixed table, with "Unknown" as the fallback. Icons are painted
 * with QPainter each time they are asked for. The movies-folder source borrows the folder picture
 * from a group.
 */
#include "QVMediaLibrary/QVMediaLibrary.h"

#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <cmath>

namespace {

constexpr int kIconSize = 32;

// The framework's own pictures, drawn anew on each call: a note for the music library, a
// blossom for the photo library and a camera for the old photo library.
QImage drawIcon(const QString& name)
{
    QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Each branch paints on the same transparent 32×32 canvas. The note is two ovals joined by
    // stems and a beam over a radial-gradient disc.
    if (name == QLatin1String("itunes")) {
        QRadialGradient disc(QPointF(12, 10), 20);
        disc.setColorAt(0, QColor(250, 120, 200));
        disc.setColorAt(1, QColor(120, 60, 220));
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QRectF(1, 1, 30, 30));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(8, 19, 7, 5.5));
        p.drawEllipse(QRectF(18, 17, 7, 5.5));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(14.2, 21), QPointF(14.2, 8.5));
        p.drawLine(QPointF(24.2, 19), QPointF(24.2, 6.5));
        p.drawLine(QPointF(14.2, 8.5), QPointF(24.2, 6.5));
    } else if (name == QLatin1String("photos")) {
        const QColor petals[] = { { 250, 180, 40 }, { 240, 110, 60 }, { 220, 70, 140 }, { 150, 90, 210 },
            { 60, 140, 230 }, { 60, 190, 200 }, { 100, 200, 100 }, { 200, 210, 60 } };
        p.setPen(Qt::NoPen);
        // Eight petals are each drawn as the same ellipse above the centre, after rotating by 45°
        // steps about (16,16). save and restore keep the rotations from adding up.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(16, 16);
            p.rotate(45.0 * i);
            QColor c = petals[i];
            // An alpha of 210 lets overlapping petals blend.
            c.setAlpha(210);
            p.setBrush(c);
            p.drawEllipse(QRectF(-4, -15, 8, 14));
            p.restore();
        }
    } else if (name == QLatin1String("iphoto")) {
        p.setPen(QPen(QColor(60, 60, 70), 1.5));
        p.setBrush(QColor(170, 180, 195));
        p.drawRoundedRect(QRectF(2, 8, 28, 19), 3, 3);
        p.drawRect(QRectF(10, 5, 10, 4));
        p.setBrush(QColor(60, 90, 140));
        p.drawEllipse(QPointF(16, 17.5), 6, 6);
    } else {
        // An unknown name gives a null image rather than the blank canvas.
        return {};
    }
    return image;
}

} // namespace

QString MLMediaSourceInformation::name(const MLMediaSource& source)
{
    struct Row {
        const char* identifier;
        const char* name;
    };
    // Looked up in order, so the first matching identifier wins. The stored strings are Latin-1.
    static const Row rows[] = {
        { MLMediaSourceiTunesIdentifier, "iTunes" },
        { MLMediaSourceiPhotoIdentifier, "iPhoto" },
        { MLMediaSourcePhotosIdentifier, "Photos" },
        { MLMediaSourcePhotoBoothIdentifier, "Photo Booth" },
        { MLMediaSourceLogicIdentifier, "Logic" },
        { MLMediaSourceMoviesFolderIdentifier, "Movies" },
        { MLMediaSourceiMovieIdentifier, "iMovie" },
        { MLMediaSourceFinalCutIdentifier, "Final Cut" },
        { MLMediaSourceApertureIdentifier, "Aperture" },
        { MLMediaSourceGarageBandIdentifier, "Garage Band" },
    };
    const QString identifier = source.mediaSourceIdentifier();
    for (const Row& row : rows) {
        if (identifier == QLatin1String(row.identifier))
            return QString::fromLatin1(row.name);
    }
    return QStringLiteral("Unknown");
}

QImage MLMediaSourceInformation::iconImage(const MLMediaSource& source)
{
    const QString identifier = source.mediaSourceIdentifier();
    if (identifier == QLatin1String(MLMediaSourceiTunesIdentifier))
        return drawIcon(QStringLiteral("itunes"));
    if (identifier == QLatin1String(MLMediaSourceiPhotoIdentifier))
        return drawIcon(QStringLiteral("iphoto"));
    if (identifier == QLatin1String(MLMediaSourcePhotosIdentifier))
        return drawIcon(QStringLiteral("photos"));
    if (identifier == QLatin1String(MLMediaSourceMoviesFolderIdentifier)) {
        // The movies folder shows as a folder: a group of the library has that picture.
        if (QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).isEmpty())
            return {};
        // A temporary group with empty fields is enough, because iconImage reads no group state
        // and returns the shared folder picture.
        return MLMediaGroup({}, {}, {}, {}, {}).iconImage();
    }
    // Any identifier without a branch above gets a null image.
    return {};
}
