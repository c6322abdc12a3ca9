#pragma once
// The shape of an annotation slide (an arrow, a line, a mask, a rectangle outline or an ellipse
// outline): its geometry and look, its path, and its rendering, cached until a setter changes
// something visible. Coordinates are project pixels, y up.
//
// Thread safety: edits come from the main thread while the composition reads `bitmap()` and
// `frame()` on its own thread; every field is guarded by one lock and the rendering works on a
// snapshot. Changes are announced (mv::Observable) after the lock is released.
//
// Observable keys: startPoint, endPoint, bounds, roundRadius, useDoubleArrow, color, opacity,
// lineWidth (bounds also changes with the points, color with opacity).

#include "model/QVRenderingCachePrivate.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Observable.h"
#include "platform/imaging/BezierPath.h"
#include "platform/imaging/Image.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>
#include <mutex>

enum QVAnnotationType {
    QVAnnotationTypeArrow = 0,
    QVAnnotationTypeLine = 1,
    QVAnnotationTypeMask = 2,
    QVAnnotationTypeRectangle = 3,
    QVAnnotationTypeEllipse = 4,
    QVAnnotationTypeUnknown = 5,
};

class QVAnnotationAttribute : public mv::Observable, public mv::Coding {
public:
    // Every field at its default: zero points and bounds, radius 8, opaque blue, line width 8.
    QVAnnotationAttribute();
    ~QVAnnotationAttribute() override;

    virtual QVAnnotationType type() const { return QVAnnotationTypeUnknown; }

    // "Arrow", "Line", "Mask", "Rectangle", "Ellipse", "Unknown"; an empty string for other values.
    static QString nameFromAnnotationType(int type);
    // Exact names only; anything else (letter case included) is QVAnnotationTypeUnknown.
    static QVAnnotationType nameToAnnotationType(const QString& name);

    static std::shared_ptr<QVAnnotationAttribute> arrowAnnotationWithStartPoint(QPointF start, QPointF end);
    static std::shared_ptr<QVAnnotationAttribute> lineAnnotationWithStartPoint(QPointF start, QPointF end);
    static std::shared_ptr<QVAnnotationAttribute> maskAnnotationWithRect(
        const QRectF& rect, double roundRadius);
    static std::shared_ptr<QVAnnotationAttribute> rectAnnotationWithRect(
        const QRectF& rect, double roundRadius);
    static std::shared_ptr<QVAnnotationAttribute> ellipseAnnotationWithRect(const QRectF& rect);

    QPointF startPoint() const;
    QPointF endPoint() const;
    QRectF bounds() const;
    double roundRadius() const;
    bool useDoubleArrow() const;
    // Invalid means no colour (nothing visible is drawn).
    QColor color() const;
    double lineWidth() const;
    // The colour's alpha; 0 without a colour.
    double opacity() const;

    // Each stores the value and drops the cached image.
    void setStartPoint(QPointF point);
    void setEndPoint(QPointF point);
    void setBounds(const QRectF& bounds);
    void setColor(const QColor& color);
    void setLineWidth(double width);
    // Nothing happens when the value is unchanged.
    void setUseDoubleArrow(bool value);
    // Nothing happens when the radius moves by no more than 1e-6.
    void setRoundRadius(double radius);
    // The colour with that alpha; a missing colour stays missing.
    void setOpacity(double opacity);

    QString title() const { return QStringLiteral("Annotations"); }
    bool canAdjustLineWidth() const { return type() != QVAnnotationTypeMask; }
    bool canUseDoubleArrow() const { return type() == QVAnnotationTypeArrow; }
    bool canAdjustRoundRadius() const
    {
        return type() == QVAnnotationTypeMask || type() == QVAnnotationTypeRectangle;
    }

    // The shape's path by type with its stroke settings (line width, caps and joins as the path
    // utilities give them; the rendering strokes with lineWidth); null when there is no shape.
    std::shared_ptr<mv::BezierPath> bezierPath() const;
    // The path's bounds grown by twice the line width each way; (0, 0, 0.5, 0.5) without a path.
    QRectF frame() const;
    // The rendering of the shape over frame() (y-up content, top row first as in any QImage);
    // null when there is no shape or the frame is below one pixel, not finite or oversized.
    // Callable from any thread.
    QImage bitmap() const;
    // The same rendering as an engine image with extent (0, 0, width, height), to be placed at
    // frame(); one object until the next change.
    mv::ImageRef image() const;

    // The icon of annotation slides ("annotations_face"), and a bitmap copy of it.
    static QImage nsImageOfFace();
    static QImage cgImageOfFace();

    // A new shape of the same kind and geometry with this colour, double-arrow flag and line
    // width; null for the base class.
    std::shared_ptr<QVAnnotationAttribute> copyWithZone() const;
    // Takes the other's colour, double-arrow flag, line width and radius; the geometry stays.
    void copyFromOther(const QVAnnotationAttribute* other);

    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;
    QVariant valueForKey(const QString& key) const override;
    bool setValueForKey(const QString& key, const QVariant& value) override;

    // Keyed archive, in this order: "_startPoint", "_endPoint", "_bounds", "_roundRadius"
    // (float), "_useDoubleArrow", "_color" (only with a colour), "_lineWidth" (float). The class
    // name tells the kind.
    QString archiveClassName() const override { return QStringLiteral("QVAnnotationAttribute"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // The base and the five kinds, with the colour form they hold.
    static bool registerArchiveClasses();

protected:
    struct State {
        QPointF startPoint;
        QPointF endPoint;
        QRectF bounds;
        double roundRadius = 8;
        bool useDoubleArrow = false;
        QColor color = QColor(Qt::blue);
        double lineWidth = 8;
    };
    // Reads the keys into a new object of kind T (made empty: every missing key is 0, NO or nil).
    template <class T> static std::shared_ptr<T> decode(mv::KeyedUnarchiver& coder);

private:
    static std::shared_ptr<mv::BezierPath> pathOf(QVAnnotationType type, const State& state);
    static QRectF frameOf(const std::shared_ptr<mv::BezierPath>& path, const State& state);
    static QImage createAnnotationImage(QVAnnotationType type, const State& state);
    State snapshot() const;
    template <class Change> void edit(const QString& key, Change change);
    void dropCacheLocked();

    mutable std::mutex m_lock;
    State m_state;
    qv_private::RenderingCache::Rendering cached() const;
    mutable qv_private::RenderingCache m_cache;
};

class QVLineAnnotationAttribute : public QVAnnotationAttribute {
public:
    // From (0, 0) to (100, 100).
    QVLineAnnotationAttribute();
    QVLineAnnotationAttribute(QPointF start, QPointF end);
    QVAnnotationType type() const override { return QVAnnotationTypeLine; }
    QString archiveClassName() const override { return QStringLiteral("QVLineAnnotationAttribute"); }
    static std::shared_ptr<QVLineAnnotationAttribute> initWithCoder(mv::KeyedUnarchiver& coder);
};

class QVArrowAnnotationAttribute : public QVLineAnnotationAttribute {
public:
    QVArrowAnnotationAttribute() = default;
    QVArrowAnnotationAttribute(QPointF start, QPointF end);
    QVAnnotationType type() const override { return QVAnnotationTypeArrow; }
    QString archiveClassName() const override { return QStringLiteral("QVArrowAnnotationAttribute"); }
    static std::shared_ptr<QVArrowAnnotationAttribute> initWithCoder(mv::KeyedUnarchiver& coder);
};

class QVMaskAnnotationAttribute : public QVAnnotationAttribute {
public:
    // The zero rectangle with radius 0.
    QVMaskAnnotationAttribute();
    QVMaskAnnotationAttribute(const QRectF& rect, double roundRadius);
    QVAnnotationType type() const override { return QVAnnotationTypeMask; }
    QString archiveClassName() const override { return QStringLiteral("QVMaskAnnotationAttribute"); }
    static std::shared_ptr<QVMaskAnnotationAttribute> initWithCoder(mv::KeyedUnarchiver& coder);
};

class QVRectAnnotationAttribute : public QVMaskAnnotationAttribute {
public:
    QVRectAnnotationAttribute() = default;
    QVRectAnnotationAttribute(const QRectF& rect, double roundRadius);
    QVAnnotationType type() const override { return QVAnnotationTypeRectangle; }
    QString archiveClassName() const override { return QStringLiteral("QVRectAnnotationAttribute"); }
    static std::shared_ptr<QVRectAnnotationAttribute> initWithCoder(mv::KeyedUnarchiver& coder);
};

class QVEllipseAnnotationAttribute : public QVAnnotationAttribute {
public:
    // The zero rectangle.
    QVEllipseAnnotationAttribute() = default;
    explicit QVEllipseAnnotationAttribute(const QRectF& rect);
    QVAnnotationType type() const override { return QVAnnotationTypeEllipse; }
    QString archiveClassName() const override { return QStringLiteral("QVEllipseAnnotationAttribute"); }
    static std::shared_ptr<QVEllipseAnnotationAttribute> initWithCoder(mv::KeyedUnarchiver& coder);
};
