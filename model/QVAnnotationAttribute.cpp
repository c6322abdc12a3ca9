/*
 * Annotation shapes (lines, arrows, masks, rectangles and ellipses) keep their geometry and style
 * in one State guarded by m_lock. Setters go through edit, which announces the key to observers,
 * changes the state under the lock and drops the cached rendering when something was stored;
 * getters read a locked snapshot. pathOf turns a State into a path for the object's type, frameOf
 * pads the path's bounds by the line width, and createAnnotationImage draws the path into a bitmap
 * that m_cache holds until a storing edit drops it. Key-value access, archiving and copying all
 * read and write that same State.
 */
#include "model/QVAnnotationAttribute.h"

#include "model/NSImageConversion.h"
#include "model/QVAttributeBitmapPrivate.h"
#include "model/QVBaseFunction.h"
#include "model/QVDecodedValuesPrivate.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ArchivedColor.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace {

const QString kStartPoint = QStringLiteral("startPoint");
const QString kEndPoint = QStringLiteral("endPoint");
const QString kBounds = QStringLiteral("bounds");
const QString kRoundRadius = QStringLiteral("roundRadius");
const QString kUseDoubleArrow = QStringLiteral("useDoubleArrow");
const QString kColor = QStringLiteral("color");
const QString kOpacity = QStringLiteral("opacity");
const QString kLineWidth = QStringLiteral("lineWidth");

// Written with negated comparisons, so a NaN width or height also counts as empty.
bool isEmptyRect(const QRectF& rect)
{
    return !(rect.width() > 0) || !(rect.height() > 0);
}

// Qt's paths refuse non-finite coordinates; such a shape has no path at all.
bool isFinite(double v)
{
    return std::isfinite(v);
}
bool isFinite(QPointF p)
{
    return isFinite(p.x()) && isFinite(p.y());
}
bool isFinite(const QRectF& r)
{
    return isFinite(r.topLeft()) && isFinite(r.width()) && isFinite(r.height());
}

} // namespace

// --- QVAnnotationAttribute ----------------------------------------------------------------------

QVAnnotationAttribute::QVAnnotationAttribute() = default;
QVAnnotationAttribute::~QVAnnotationAttribute() = default;

// Values outside the listed types give an empty name.
QString QVAnnotationAttribute::nameFromAnnotationType(int type)
{
    switch (type) {
    case QVAnnotationTypeArrow:
        return QStringLiteral("Arrow");
    case QVAnnotationTypeLine:
        return QStringLiteral("Line");
    case QVAnnotationTypeMask:
        return QStringLiteral("Mask");
    case QVAnnotationTypeRectangle:
        return QStringLiteral("Rectangle");
    case QVAnnotationTypeEllipse:
        return QStringLiteral("Ellipse");
    case QVAnnotationTypeUnknown:
        return QStringLiteral("Unknown");
    default:
        return {};
    }
}

QVAnnotationType QVAnnotationAttribute::nameToAnnotationType(const QString& name)
{
    // Only integer values from Arrow up to, but not including, Unknown are tried, so both the name
    // "Unknown" and any unmatched name give QVAnnotationTypeUnknown.
    for (int type = QVAnnotationTypeArrow; type < QVAnnotationTypeUnknown; ++type) {
        if (name == nameFromAnnotationType(type))
            return QVAnnotationType(type);
    }
    return QVAnnotationTypeUnknown;
}

std::shared_ptr<QVAnnotationAttribute> QVAnnotationAttribute::arrowAnnotationWithStartPoint(
    QPointF start, QPointF end)
{
    return std::make_shared<QVArrowAnnotationAttribute>(start, end);
}

std::shared_ptr<QVAnnotationAttribute> QVAnnotationAttribute::lineAnnotationWithStartPoint(
    QPointF start, QPointF end)
{
    return std::make_shared<QVLineAnnotationAttribute>(start, end);
}

std::shared_ptr<QVAnnotationAttribute> QVAnnotationAttribute::maskAnnotationWithRect(
    const QRectF& rect, double radius)
{
    return std::make_shared<QVMaskAnnotationAttribute>(rect, radius);
}

std::shared_ptr<QVAnnotationAttribute> QVAnnotationAttribute::rectAnnotationWithRect(
    const QRectF& rect, double radius)
{
    return std::make_shared<QVRectAnnotationAttribute>(rect, radius);
}

std::shared_ptr<QVAnnotationAttribute> QVAnnotationAttribute::ellipseAnnotationWithRect(const QRectF& rect)
{
    return std::make_shared<QVEllipseAnnotationAttribute>(rect);
}

// Readers copy the whole state under the lock, so fields read from one snapshot belong together.
QVAnnotationAttribute::State QVAnnotationAttribute::snapshot() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

QPointF QVAnnotationAttribute::startPoint() const
{
    return snapshot().startPoint;
}
QPointF QVAnnotationAttribute::endPoint() const
{
    return snapshot().endPoint;
}
QRectF QVAnnotationAttribute::bounds() const
{
    return snapshot().bounds;
}
double QVAnnotationAttribute::roundRadius() const
{
    return snapshot().roundRadius;
}
bool QVAnnotationAttribute::useDoubleArrow() const
{
    return snapshot().useDoubleArrow;
}
QColor QVAnnotationAttribute::color() const
{
    return snapshot().color;
}
double QVAnnotationAttribute::lineWidth() const
{
    return snapshot().lineWidth;
}

double QVAnnotationAttribute::opacity() const
{
    const QColor c = color();
    return c.isValid() ? c.alphaF() : 0.0;
}

void QVAnnotationAttribute::dropCacheLocked()
{
    m_cache.dropLocked();
}

// Announces the key around a change made under the lock; the change answers whether it stored
// anything (and so whether the cached image goes).
template <class Change> void QVAnnotationAttribute::edit(const QString& key, Change change)
{
    ChangeScope announce(*this, key);
    std::lock_guard lock(m_lock);
    if (change(m_state))
        dropCacheLocked();
}

void QVAnnotationAttribute::setStartPoint(QPointF point)
{
    // The comma expression stores and answers true, so setting an equal point still drops the
    // cached image.
    edit(kStartPoint, [&](State& s) { return s.startPoint = point, true; });
}

void QVAnnotationAttribute::setEndPoint(QPointF point)
{
    edit(kEndPoint, [&](State& s) { return s.endPoint = point, true; });
}

void QVAnnotationAttribute::setBounds(const QRectF& bounds)
{
    edit(kBounds, [&](State& s) { return s.bounds = bounds, true; });
}

void QVAnnotationAttribute::setColor(const QColor& color)
{
    // An invalid colour is stored as a default QColor, which elsewhere means no colour: nothing is
    // drawn, no colour is archived and opacity reads 0.
    edit(kColor, [&](State& s) { return s.color = color.isValid() ? color : QColor(), true; });
}

void QVAnnotationAttribute::setLineWidth(double width)
{
    edit(kLineWidth, [&](State& s) { return s.lineWidth = width, true; });
}

void QVAnnotationAttribute::setUseDoubleArrow(bool value)
{
    edit(kUseDoubleArrow, [&](State& s) {
        // An unchanged value keeps the cached image.
        if (s.useDoubleArrow == value)
            return false;
        s.useDoubleArrow = value;
        return true;
    });
}

void QVAnnotationAttribute::setRoundRadius(double radius)
{
    edit(kRoundRadius, [&](State& s) {
        // Differences within QVBaseFunction::expression() are ignored, and the radius and cache
        // stay as they are.
        if (std::abs(radius - s.roundRadius) <= QVBaseFunction::expression())
            return false;
        s.roundRadius = radius;
        return true;
    });
}

void QVAnnotationAttribute::setOpacity(double opacity)
{
    edit(kOpacity, [&](State& s) {
        // Opacity lives in the colour's alpha, so without a colour it is dropped. NaN becomes 0
        // and other values are clamped, so 1.7 becomes 1 and -0.2 becomes 0. The cache is dropped
        // either way.
        if (s.color.isValid())
            s.color.setAlphaF(float(std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0)));
        return true;
    });
}

std::shared_ptr<mv::BezierPath> QVAnnotationAttribute::pathOf(QVAnnotationType type, const State& s)
{
    // Lines and arrows are drawn from the two points, the other kinds from bounds; only the fields
    // a kind uses must be finite, and arrows also need a finite line width.
    const bool usesPoints = type == QVAnnotationTypeLine || type == QVAnnotationTypeArrow;
    if (usesPoints ? !isFinite(s.startPoint) || !isFinite(s.endPoint) : !isFinite(s.bounds))
        return nullptr;
    if (type == QVAnnotationTypeArrow && !isFinite(s.lineWidth))
        return nullptr;
    switch (type) {
    case QVAnnotationTypeLine:
        // A line whose ends coincide has no path.
        if (s.startPoint == s.endPoint)
            return nullptr;
        return QVBaseFunction::lineWithStart(s.startPoint, s.endPoint);
    case QVAnnotationTypeArrow:
        return QVBaseFunction::arrowWithStart(s.startPoint, s.endPoint, s.lineWidth, s.useDoubleArrow);
    case QVAnnotationTypeEllipse: {
        if (isEmptyRect(s.bounds))
            return nullptr;
        auto oval = std::make_shared<mv::BezierPath>();
        oval->path.addEllipse(s.bounds);
        return oval;
    }
    case QVAnnotationTypeMask:
    // Mask and rectangle share the rounded-rectangle path; they differ only in
    // createAnnotationImage, which fills a mask and strokes a rectangle.
    case QVAnnotationTypeRectangle: {
        if (isEmptyRect(s.bounds))
            return nullptr;
        auto rect = std::make_shared<mv::BezierPath>();
        rect->path.addRoundedRect(s.bounds, s.roundRadius, s.roundRadius);
        return rect;
    }
    default:
        return nullptr;
    }
}

// Without a path, the frame is a square of QVBaseFunction::minSupportSourceSize() at the origin.
// Otherwise the path's bounds grow by twice the line width on every side: bounds (10, 10, 100, 50)
// with width 3 give (4, 4, 112, 62).
QRectF QVAnnotationAttribute::frameOf(const std::shared_ptr<mv::BezierPath>& path, const State& s)
{
    const double side = QVBaseFunction::minSupportSourceSize();
    if (!path)
        return QRectF(0, 0, side, side);
    const double grow = 2 * s.lineWidth;
    return path->path.boundingRect().adjusted(-grow, -grow, grow, grow);
}

std::shared_ptr<mv::BezierPath> QVAnnotationAttribute::bezierPath() const
{
    return pathOf(type(), snapshot());
}

QRectF QVAnnotationAttribute::frame() const
{
    const State s = snapshot();
    return frameOf(pathOf(type(), s), s);
}

// m_cache.get is handed the lock and the live state and renders through createAnnotationImage when
// it has no image; edits that store something drop that image.
qv_private::RenderingCache::Rendering QVAnnotationAttribute::cached() const
{
    return m_cache.get(
        m_lock, m_state, [this](const State& state) { return createAnnotationImage(type(), state); });
}

QImage QVAnnotationAttribute::bitmap() const
{
    return cached().bitmap;
}

mv::ImageRef QVAnnotationAttribute::image() const
{
    return cached().image;
}

QImage QVAnnotationAttribute::createAnnotationImage(QVAnnotationType type, const State& s)
{
    const std::shared_ptr<mv::BezierPath> path = pathOf(type, s);
    // No path, or a bitmap that cannot be made at the frame's size, gives a null picture.
    if (!path)
        return {};
    const QRectF frame = frameOf(path, s);
    QImage bitmap = qv_private::makeAttributeBitmap(frame.width(), frame.height());
    if (bitmap.isNull())
        return {};
    if (!s.color.isValid())
        return bitmap; // no colour: nothing visible
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // y up, with the frame's origin at the bitmap's bottom-left corner.
    painter.translate(0, bitmap.height());
    painter.scale(1, -1);
    // Example: frame (4, 4, 112, 62) maps the path point (4, 4) to the bitmap's bottom-left
    // corner, and (116, 66) to its top-right.
    painter.translate(-frame.x(), -frame.y());
    if (type == QVAnnotationTypeMask) {
        painter.fillPath(path->path, s.color);
    } else if (s.lineWidth >= 0) {
        QPen pen(s.color, s.lineWidth, Qt::SolidLine, path->lineCapStyle, path->lineJoinStyle);
        painter.strokePath(path->path, pen);
    }
    painter.end();
    return bitmap;
}

// Read from the application's resources on every call.
QImage QVAnnotationAttribute::nsImageOfFace()
{
    return QImage(QStringLiteral(":/images/annotations_face.png"));
}

QImage QVAnnotationAttribute::cgImageOfFace()
{
    return NSImageConversion::toCGImage(nsImageOfFace());
}

// Each kind is rebuilt through its constructor, which carries the geometry (and the radius for
// masks and rectangles). Then colour, double-arrow flag and line width are set; an unknown kind
// gives null.
std::shared_ptr<QVAnnotationAttribute> QVAnnotationAttribute::copyWithZone() const
{
    const State s = snapshot();
    std::shared_ptr<QVAnnotationAttribute> copy;
    switch (type()) {
    case QVAnnotationTypeArrow:
        copy = std::make_shared<QVArrowAnnotationAttribute>(s.startPoint, s.endPoint);
        break;
    case QVAnnotationTypeLine:
        copy = std::make_shared<QVLineAnnotationAttribute>(s.startPoint, s.endPoint);
        break;
    case QVAnnotationTypeMask:
        copy = std::make_shared<QVMaskAnnotationAttribute>(s.bounds, s.roundRadius);
        break;
    case QVAnnotationTypeRectangle:
        copy = std::make_shared<QVRectAnnotationAttribute>(s.bounds, s.roundRadius);
        break;
    case QVAnnotationTypeEllipse:
        copy = std::make_shared<QVEllipseAnnotationAttribute>(s.bounds);
        break;
    default:
        return nullptr;
    }
    copy->setColor(s.color);
    copy->setUseDoubleArrow(s.useDoubleArrow);
    copy->setLineWidth(s.lineWidth);
    return copy;
}

// Copies only the style: colour, double-arrow flag, line width and radius, each through its setter
// and so announced; the geometry stays. A null other changes nothing.
void QVAnnotationAttribute::copyFromOther(const QVAnnotationAttribute* other)
{
    if (!other)
        return;
    const State theirs = other->snapshot();
    setColor(theirs.color);
    setUseDoubleArrow(theirs.useDoubleArrow);
    setLineWidth(theirs.lineWidth);
    setRoundRadius(theirs.roundRadius);
}

// Observers of bounds are also told of start and end point changes, and observers of colour are
// told of opacity changes.
QStringList QVAnnotationAttribute::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == kBounds)
        return { kStartPoint, kEndPoint };
    if (key == kColor)
        return { kOpacity };
    return Observable::keyPathsForValuesAffectingValueForKey(key);
}

QVariant QVAnnotationAttribute::valueForKey(const QString& key) const
{
    const State s = snapshot();
    if (key == kStartPoint)
        return s.startPoint;
    if (key == kEndPoint)
        return s.endPoint;
    if (key == kBounds)
        return s.bounds;
    if (key == kRoundRadius)
        return s.roundRadius;
    if (key == kUseDoubleArrow)
        return s.useDoubleArrow;
    // No colour reads as a null value, and opacity then reads as 0.
    if (key == kColor)
        return s.color.isValid() ? QVariant(s.color) : QVariant();
    if (key == kOpacity)
        return s.color.isValid() ? s.color.alphaF() : 0.0;
    if (key == kLineWidth)
        return s.lineWidth;
    // frame and title are computed on reading; setValueForKey passes them on to Observable.
    if (key == u"frame")
        return frameOf(pathOf(type(), s), s);
    if (key == u"title")
        return title();
    return Observable::valueForKey(key);
}

bool QVAnnotationAttribute::setValueForKey(const QString& key, const QVariant& value)
{
    // A nil value for these keys goes to setNilValueForKey. Colour is not among them, so a nil
    // colour becomes an invalid QColor, meaning no colour.
    const bool scalar = key == kRoundRadius || key == kOpacity || key == kLineWidth || key == kUseDoubleArrow
        || key == kStartPoint || key == kEndPoint || key == kBounds;
    if (scalar && isNil(value)) {
        setNilValueForKey(key);
        return true;
    }
    if (key == kStartPoint)
        setStartPoint(value.toPointF());
    else if (key == kEndPoint)
        setEndPoint(value.toPointF());
    else if (key == kBounds)
        setBounds(value.toRectF());
    else if (key == kRoundRadius)
        setRoundRadius(value.toDouble());
    else if (key == kUseDoubleArrow)
        setUseDoubleArrow(value.toBool());
    else if (key == kColor)
        setColor(value.value<QColor>());
    else if (key == kOpacity)
        setOpacity(value.toDouble());
    else if (key == kLineWidth)
        setLineWidth(value.toDouble());
    else
        return Observable::setValueForKey(key, value);
    return true;
}

void QVAnnotationAttribute::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    const State s = snapshot();
    coder.encodePoint(s.startPoint, QStringLiteral("_startPoint"));
    coder.encodePoint(s.endPoint, QStringLiteral("_endPoint"));
    coder.encodeRect(s.bounds, QStringLiteral("_bounds"));
    // Radius and line width are archived as float, so double precision is lost on a round trip;
    // the colour key is left out when there is no colour.
    coder.encodeFloat(float(s.roundRadius), QStringLiteral("_roundRadius"));
    coder.encodeBool(s.useDoubleArrow, QStringLiteral("_useDoubleArrow"));
    if (s.color.isValid())
        coder.encodeObject(mv::ArchivedColor::object(s.color), QStringLiteral("_color"));
    coder.encodeFloat(float(s.lineWidth), QStringLiteral("_lineWidth"));
}

template <class T> std::shared_ptr<T> QVAnnotationAttribute::decode(mv::KeyedUnarchiver& coder)
{
    auto object = std::make_shared<T>();
    // The state is filled from the archive first and stored only if the coder reports no failure.
    // Radius and line width go through qvdecode::finiteFloat with the State defaults as fallback.
    // Storing m_state directly skips edit, so nothing is announced and no cache is dropped.
    State s;
    s.startPoint = coder.decodePoint(QStringLiteral("_startPoint"));
    s.endPoint = coder.decodePoint(QStringLiteral("_endPoint"));
    s.bounds = coder.decodeRect(QStringLiteral("_bounds"));
    s.roundRadius = qvdecode::finiteFloat(coder, QStringLiteral("_roundRadius"), State().roundRadius);
    s.useDoubleArrow = coder.decodeBool(QStringLiteral("_useDoubleArrow"));
    s.color
        = mv::ArchivedColor::colorOf(coder.decodeObjectOfClass<mv::ArchivedColor>(QStringLiteral("_color")));
    s.lineWidth = qvdecode::finiteFloat(coder, QStringLiteral("_lineWidth"), State().lineWidth);
    if (coder.failed())
        return nullptr;
    object->m_state = s; // nobody observes the new object yet
    return object;
}

std::shared_ptr<QVLineAnnotationAttribute> QVLineAnnotationAttribute::initWithCoder(
    mv::KeyedUnarchiver& coder)
{
    return decode<QVLineAnnotationAttribute>(coder);
}

std::shared_ptr<QVArrowAnnotationAttribute> QVArrowAnnotationAttribute::initWithCoder(
    mv::KeyedUnarchiver& coder)
{
    return decode<QVArrowAnnotationAttribute>(coder);
}

std::shared_ptr<QVMaskAnnotationAttribute> QVMaskAnnotationAttribute::initWithCoder(
    mv::KeyedUnarchiver& coder)
{
    return decode<QVMaskAnnotationAttribute>(coder);
}

std::shared_ptr<QVRectAnnotationAttribute> QVRectAnnotationAttribute::initWithCoder(
    mv::KeyedUnarchiver& coder)
{
    return decode<QVRectAnnotationAttribute>(coder);
}

std::shared_ptr<QVEllipseAnnotationAttribute> QVEllipseAnnotationAttribute::initWithCoder(
    mv::KeyedUnarchiver& coder)
{
    return decode<QVEllipseAnnotationAttribute>(coder);
}

bool QVAnnotationAttribute::registerArchiveClasses()
{
    // Each class is registered with its ancestor names, arrow under line and rectangle under mask;
    // the base name decodes as a plain QVAnnotationAttribute.
    const QString base = QStringLiteral("QVAnnotationAttribute");
    const QString line = QStringLiteral("QVLineAnnotationAttribute");
    const QString mask = QStringLiteral("QVMaskAnnotationAttribute");
    const QString object = QStringLiteral("NSObject");
    bool ok = mv::ArchivedColor::registerArchiveClass();
    // The registration call comes before && ok, so every registration runs even after a failure,
    // and the result is true only when all succeed.
    ok = mv::registerArchiveClass({ base, object }, [](mv::KeyedUnarchiver& coder) -> mv::CodingPtr {
        return decode<QVAnnotationAttribute>(coder);
    }) && ok;
    ok = mv::registerArchiveClass<QVLineAnnotationAttribute>({ line, base, object }) && ok;
    ok = mv::registerArchiveClass<QVArrowAnnotationAttribute>(
             { QStringLiteral("QVArrowAnnotationAttribute"), line, base, object })
        && ok;
    ok = mv::registerArchiveClass<QVMaskAnnotationAttribute>({ mask, base, object }) && ok;
    ok = mv::registerArchiveClass<QVRectAnnotationAttribute>(
             { QStringLiteral("QVRectAnnotationAttribute"), mask, base, object })
        && ok;
    ok = mv::registerArchiveClass<QVEllipseAnnotationAttribute>(
             { QStringLiteral("QVEllipseAnnotationAttribute"), base, object })
        && ok;
    return ok;
}

// --- The five kinds ---------------------------------------------------------------------------------

QVLineAnnotationAttribute::QVLineAnnotationAttribute()
    : QVLineAnnotationAttribute(QPointF(0, 0), QPointF(100, 100))
{
}

// Points are set through the setters, so construction announces them like any other edit.
QVLineAnnotationAttribute::QVLineAnnotationAttribute(QPointF start, QPointF end)
{
    setStartPoint(start);
    setEndPoint(end);
}

QVArrowAnnotationAttribute::QVArrowAnnotationAttribute(QPointF start, QPointF end)
    : QVLineAnnotationAttribute(start, end)
{
}

// The default mask has empty bounds, so pathOf gives it no path until bounds are set.
QVMaskAnnotationAttribute::QVMaskAnnotationAttribute()
    : QVMaskAnnotationAttribute(QRectF(), 0)
{
}

QVMaskAnnotationAttribute::QVMaskAnnotationAttribute(const QRectF& rect, double roundRadius)
{
    setBounds(rect);
    setRoundRadius(roundRadius);
}

QVRectAnnotationAttribute::QVRectAnnotationAttribute(const QRectF& rect, double roundRadius)
    : QVMaskAnnotationAttribute(rect, roundRadius)
{
}

// An ellipse uses bounds only; its radius stays at the State default.
QVEllipseAnnotationAttribute::QVEllipseAnnotationAttribute(const QRectF& rect)
{
    setBounds(rect);
}
