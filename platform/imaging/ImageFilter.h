#pragma once
// Filters made by name with named inputs: make a filter, set its inputs, take its output image.
// Nothing renders here; the output is a recipe. The registry is open: other folders register
// further filters by name (registerFilter) with their defaults and a builder.

#include "platform/imaging/Image.h"

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace mv {

// Input and output keys, spelled as the filters know them.
inline const QString kCIInputImageKey = QStringLiteral("inputImage");
inline const QString kCIInputBackgroundImageKey = QStringLiteral("inputBackgroundImage");
inline const QString kCIInputTargetImageKey = QStringLiteral("inputTargetImage");
inline const QString kCIInputMaskImageKey = QStringLiteral("inputMaskImage");
inline const QString kCIInputTransformKey = QStringLiteral("inputTransform");
inline const QString kCIInputColorKey = QStringLiteral("inputColor");
inline const QString kCIInputRadiusKey = QStringLiteral("inputRadius");
inline const QString kCIInputBrightnessKey = QStringLiteral("inputBrightness");
inline const QString kCIInputContrastKey = QStringLiteral("inputContrast");
inline const QString kCIInputSaturationKey = QStringLiteral("inputSaturation");
inline const QString kCIInputScaleKey = QStringLiteral("inputScale");
inline const QString kCIInputAspectRatioKey = QStringLiteral("inputAspectRatio");
inline const QString kCIInputTimeKey = QStringLiteral("inputTime");
inline const QString kCIInputAngleKey = QStringLiteral("inputAngle");
inline const QString kCIInputWidthKey = QStringLiteral("inputWidth");
inline const QString kCIInputCenterKey = QStringLiteral("inputCenter");
inline const QString kCIInputExtentKey = QStringLiteral("inputExtent");
inline const QString kCIOutputImageKey = QStringLiteral("outputImage");

// A vector input of up to four doubles: a point (x, y) or a rectangle (x, y, width, height).
class FilterVector {
public:
    FilterVector() = default;
    FilterVector(double x, double y)
        : m_v { x, y, 0, 0 }
        , m_count(2)
    {
    }
    FilterVector(double x, double y, double z, double w)
        : m_v { x, y, z, w }
        , m_count(4)
    {
    }
    explicit FilterVector(const QPointF& p)
        : FilterVector(p.x(), p.y())
    {
    }
    explicit FilterVector(const QRectF& r)
        : FilterVector(r.x(), r.y(), r.width(), r.height())
    {
    }
    int count() const { return m_count; }
    double value(int i) const { return i >= 0 && i < 4 ? m_v[i] : 0.0; }
    double x() const { return m_v[0]; }
    double y() const { return m_v[1]; }
    double z() const { return m_v[2]; }
    double w() const { return m_v[3]; }
    QPointF point() const { return { m_v[0], m_v[1] }; }
    QRectF rect() const { return { m_v[0], m_v[1], m_v[2], m_v[3] }; }
    bool operator==(const FilterVector& o) const;

private:
    double m_v[4] = { 0, 0, 0, 0 };
    int m_count = 0;
};

class ImageFilter {
public:
    // Builds the output of a filter from its inputs; null when an input is missing or wrong.
    using Builder = std::function<ImageRef(const ImageFilter&)>;

    // A new filter of that name with its inputs at their defaults; null for an unknown name.
    static std::shared_ptr<ImageFilter> filterWithName(const QString& name);
    // Adds (or replaces) a filter kind. Thread-safe. Answers false for an empty name or builder.
    static bool registerFilter(const QString& name, const QVariantMap& defaults, Builder builder);
    static QStringList filterNames();

    QString name() const { return m_name; }
    QStringList inputKeys() const;
    // Resets every input to its default (images to none).
    void setDefaults();
    // setValue:forKey:. A null QVariant removes the input.
    void setValue(const QVariant& value, const QString& key);
    void setImage(const ImageRef& image, const QString& key = kCIInputImageKey);
    // valueForKey:. kCIOutputImageKey answers the output image (a QVariant holding an ImageRef).
    QVariant value(const QString& key) const;
    ImageRef outputImage() const;
    // Every input as set now, defaults included.
    QVariantMap values() const { return m_values; }

    // Typed reads for builders; a missing or unconvertible input gives the fallback.
    ImageRef imageValue(const QString& key) const;
    double doubleValue(const QString& key, double fallback = 0.0) const;
    FilterVector vectorValue(const QString& key) const;
    QTransform transformValue(const QString& key) const;
    QColor colorValue(const QString& key) const;

    ImageFilter(const QString& name, const QVariantMap& defaults, Builder builder);

private:
    QString m_name;
    QVariantMap m_defaults;
    QVariantMap m_values;
    Builder m_builder;
};

} // namespace mv

Q_DECLARE_METATYPE(mv::ImageRef)
Q_DECLARE_METATYPE(mv::FilterVector)
