#pragma once
// A grid photo for placement checks: white lines of a Gaussian profile (in linear light) on black,
// centred at known places that fall on different fractions of a pixel, and a measure of where a
// picture shows them to a small fraction of a pixel: the centroid of each line's profile in linear
// light, which resampling of any phase keeps where it belongs.

#include "model/QVResourceProvider.h"
#include "platform/imaging/Image.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace mv::test {

struct LineOffsets {
    double dx = NAN; // mean of the vertical lines: measured minus expected, positive to the right
    double dy = NAN; // mean of the horizontal lines: positive upwards
    double worst = NAN; // the largest single line's offset, either way
    bool valid() const { return !std::isnan(dx) && !std::isnan(dy); }
};

struct GridPhoto {
    int width = 240;
    int height = 180;
    double sigma = 1.5; // photo pixels

    // Seven line centres across a length, in photo pixels from the left or from the bottom.
    static std::vector<double> centres(int length)
    {
        std::vector<double> c;
        for (int k = 1; k < 8; ++k)
            c.push_back(std::round(length * k / 8.0) + 0.137 * k);
        return c;
    }

    // Opaque, or with a transparent 2 × 2 corner (far from the lines) so that it has alpha.
    QImage image(bool withAlpha = false) const
    {
        const auto xs = centres(width), ys = centres(height);
        auto profile = [this](double d) { return std::exp(-d * d / (2 * sigma * sigma)); };
        QImage photo(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int r = 0; r < height; ++r) {
            const double y = height - r - 0.5;
            auto* line = reinterpret_cast<QRgb*>(photo.scanLine(r));
            for (int i = 0; i < width; ++i) {
                double v = 0;
                for (double c : xs)
                    v = std::max(v, profile(i + 0.5 - c));
                for (double c : ys)
                    v = std::max(v, profile(y - c));
                const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
                const int g = int(std::lround(std::clamp(e, 0.0, 1.0) * 255));
                line[i] = qRgba(g, g, g, 255);
            }
        }
        if (withAlpha)
            for (int r = 0; r < 2; ++r)
                for (int i = 0; i < 2; ++i)
                    photo.setPixel(i, r, qRgba(0, 0, 0, 0));
        return photo;
    }

    // Where a top-down picture of a canvas shows the lines, against where placing the whole photo
    // into `dest` (canvas pixels, y up from the canvas's bottom) puts them.
    LineOffsets offsets(const QImage& picture, const QRectF& dest) const
    {
        const int canvasHeight = picture.height();
        const double kx = dest.width() / width, ky = dest.height() / height;
        std::vector<double> colX, rowY; // expected centres: x from the left, y from the top
        for (double c : centres(width))
            colX.push_back(dest.x() + kx * c);
        for (double c : centres(height))
            rowY.push_back(canvasHeight - (dest.y() + ky * c));
        const double reach = 4 * sigma * std::max(kx, ky) + 2; // half a line's window
        const double top = canvasHeight - dest.y() - dest.height(), bottom = canvasHeight - dest.y();
        const double left = dest.x(), right = dest.x() + dest.width();
        auto farFrom = [reach](double c, const std::vector<double>& lines) {
            return std::none_of(lines.begin(), lines.end(), [&](double l) { return std::fabs(c - l) < reach; });
        };
        auto linear = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
                return 0.0;
            const double v = qGreen(picture.pixel(x, y)) / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // A line's centroid from the pixels whose centres lie within reach of where it belongs,
        // along the stretch [from, to] away from the crossing lines.
        auto centroid = [&](double e, bool vertical, double from, double to, const std::vector<double>& crossing) {
            double w = 0, m = 0;
            for (int i = int(std::floor(e - reach)); i <= int(std::ceil(e + reach)); ++i) {
                if (std::fabs(i + 0.5 - e) > reach)
                    continue;
                for (int k = int(std::ceil(from)) + 2; k < int(std::floor(to)) - 2; ++k)
                    if (farFrom(k + 0.5, crossing)) {
                        const double v = vertical ? linear(i, k) : linear(k, i);
                        w += v;
                        m += v * (i + 0.5);
                    }
            }
            return w > 0 ? m / w : NAN;
        };
        LineOffsets o;
        o.worst = 0;
        double sum = 0;
        for (double e : colX) {
            const double d = centroid(e, true, top, bottom, rowY) - e;
            sum += d;
            o.worst = std::max(o.worst, std::fabs(d));
        }
        o.dx = sum / double(colX.size());
        sum = 0;
        for (double e : rowY) {
            const double d = e - centroid(e, false, left, right, colX); // rows count down
            sum += d;
            o.worst = std::max(o.worst, std::fabs(d));
        }
        o.dy = sum / double(rowY.size());
        if (std::isnan(o.dx) || std::isnan(o.dy))
            o.worst = NAN;
        return o;
    }
};

// A photo of the library: a bitmap, decoded once, as an image source keeps its page.
class BitmapPhoto : public QVSlideResource {
public:
    explicit BitmapPhoto(const QImage& bitmap)
        : m_image(mv::Image::withQImage(bitmap))
        , m_size(bitmap.size())
    {
    }
    QString name() const override { return QStringLiteral("grid.png"); }
    QImage thumbnailImage() const override { return {}; }
    uint64_t width() const override { return uint64_t(m_size.width()); }
    uint64_t height() const override { return uint64_t(m_size.height()); }
    mv::ImageRef imageAtSourceTimestamp(int64_t) const override { return m_image; }

private:
    mv::ImageRef m_image;
    QSize m_size;
};

// Photos by identifier; no movies.
class PhotoLibrary : public QVResourceProvider {
public:
    std::shared_ptr<QVSlideResource> videoSourceWithIdentifier(const QString&) const override { return nullptr; }
    std::shared_ptr<QVSlideResource> slideSourceWithIdentifier(const QString& identifier) const override
    {
        return photos.value(identifier);
    }
    // Filled before the library is installed; read only after.
    QHash<QString, std::shared_ptr<QVSlideResource>> photos;
};

} // namespace mv::test
