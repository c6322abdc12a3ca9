/*
 * Implements QVImageAttribute, the layout and look of one picture: a frame rectangle, a source
 * rectangle inside the picture's original size (oriSize), shadow and colour-control values,
 * opacity and rotation. Every setter brackets its write with
 * willChangeValueForKey/didChangeValueForKey. Writes of srcRect and shadowColor, including the
 * crop setters that move srcRect and frame together, hold m_valueLock. Crop margins are derived
 * from srcRect and oriSize, and a crop rescales the frame by the current frame-to-source ratio.
 * Values also travel by string key, with a dependency table for observers, and through a keyed
 * archive that narrows floats to single precision.
 */
#include "model/QVImageAttribute.h"

#include "model/QVBaseFunction.h"
#include "model/QVDecodedValuesPrivate.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ArchivedColor.h"

#include <QHash>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>

namespace {

bool isZeroSize(QSizeF size)
{
    // Zero only when both sides are exactly zero; a 0 × 100 size counts as non-zero here.
    return size.width() == 0.0 && size.height() == 0.0;
}

bool sameRect(const QRectF& a, const QRectF& b)
{
    // Exact comparison, unlike QRectF's operator==, which compares with a fuzzy tolerance.
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// Frame-to-source scale of one axis; 0 when the source extent is (nearly) empty.
double scaleOf(double frameExtent, double sourceExtent)
{
    // Example: a frame 200 wide over a source 400 wide gives 0.5. A source narrower than 1e-6
    // gives 0, so the crop setters multiply by 0 instead of dividing by zero.
    return std::fabs(sourceExtent) < QVBaseFunction::expression() ? 0.0 : frameExtent / sourceExtent;
}

// C's (int) truncation without the undefined cases (NaN, out of range).
int truncatedInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    // Truncates toward zero: 1919.9 gives 1919 and -0.5 gives 0.
    return static_cast<int>(value);
}

double atLeastZero(double value)
{
    return value > 0.0 ? value : 0.0; // NaN becomes 0 too
}

const mv::KeyDependencies& dependencyTable()
{
    // Each row links a group of keys to the keys that change with it. The crop setters move
    // srcRect and frame together and setX..setHeight move frame, so the crops, srcRect, frame and
    // x/y/width/height are linked in both directions. Each maximum crop follows srcRect and the
    // opposite margin.
    static const mv::KeyDependencies table {
        { { "frame" }, { "x", "y", "width", "height" } },
        { { "x", "y", "width", "height" }, { "frame", "cropLeft", "cropBottom", "cropTop", "cropRight" } },
        { { "cropLeft", "cropRight", "cropTop", "cropBottom" }, { "srcRect" } },
        { { "srcRect" }, { "cropLeft", "cropRight", "cropTop", "cropBottom" } },
        { { "maxCropLeft" }, { "srcRect", "cropRight" } },
        { { "maxCropRight" }, { "srcRect", "cropLeft" } },
        { { "maxCropTop" }, { "srcRect", "cropBottom" } },
        { { "maxCropBottom" }, { "srcRect", "cropTop" } },
    };
    return table;
}

// Archives keep single precision; a value beyond its range becomes an infinity of that sign.
float narrowed(double value)
{
    if (value > FLT_MAX)
        return INFINITY;
    if (value < -FLT_MAX)
        return -INFINITY;
    // A NaN fails both tests above and stays NaN as a float.
    return static_cast<float>(value);
}

// Numbers by key accept anything that converts to a double (as a panel's text or number would).
bool toDouble(const QVariant& value, double* out)
{
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        return false;
    *out = d;
    return true;
}

} // namespace

QVImageAttribute::QVImageAttribute() = default;
QVImageAttribute::~QVImageAttribute() = default;

std::shared_ptr<QVImageAttribute> QVImageAttribute::initWithSize(
    QSizeF size, const std::shared_ptr<QVImageAttributeContainer>& container)
{
    // A zero size builds nothing, so init(), which passes the zero size, always answers null.
    if (isZeroSize(size))
        return nullptr;
    std::shared_ptr<QVImageAttribute> attribute(new QVImageAttribute());
    attribute->initFields(size, container);
    return attribute;
}

std::shared_ptr<QVImageAttribute> QVImageAttribute::init()
{
    return initWithSize(QSizeF(0, 0), nullptr);
}

void QVImageAttribute::initFields(QSizeF size, const std::shared_ptr<QVImageAttributeContainer>& container)
{
    // A new attribute shows the whole picture at its own size at the origin: frame and srcRect
    // both equal (0, 0, w, h).
    m_frame = QRectF(QPointF(0, 0), size);
    m_srcRect = m_frame;
    m_oriSize = size;
    // These defaults reappear as the fallbacks in decodeFields, so the two must change together.
    m_shadowValidate = false;
    m_shadowOffsetX = 4;
    m_shadowOffsetY = -4;
    m_blurRadius = 8;
    m_shadowColor = QColor::fromRgbF(0, 0, 0, 1);
    m_useColorControls = false;
    m_brightness = 0;
    m_contrast = 1;
    m_saturation = 1;
    m_opacity = 1;
    m_rotateDegree = 0;
    m_container = container;
}

// Notifies, writes, notifies. The write takes no lock, so change() serves only the fields other
// than srcRect and shadowColor.
template <class T> void QVImageAttribute::change(const char* key, T& field, const T& value)
{
    const QString name = QString::fromLatin1(key);
    willChangeValueForKey(name);
    field = value;
    didChangeValueForKey(name);
}

// --- Stored fields ------------------------------------------------------------------------------

void QVImageAttribute::setFrame(const QRectF& frame)
{
    change("frame", m_frame, frame);
}

QRectF QVImageAttribute::srcRect() const
{
    // Copies under m_valueLock, which every later write of m_srcRect also holds; initFields and
    // decodeFields write it only on objects not yet returned to a caller.
    std::lock_guard lock(m_valueLock);
    return m_srcRect;
}

void QVImageAttribute::setSrcRect(const QRectF& srcRect)
{
    // The notifications stay outside the lock, so observers reading srcRect back through srcRect()
    // do not take the lock while this method holds it.
    willChangeValueForKey("srcRect");
    {
        std::lock_guard lock(m_valueLock);
        m_srcRect = srcRect;
    }
    didChangeValueForKey("srcRect");
}

void QVImageAttribute::setShadowValidate(bool value)
{
    change("shadowValidate", m_shadowValidate, value);
}

void QVImageAttribute::setShadowOffsetX(double value)
{
    change("shadowOffsetX", m_shadowOffsetX, value);
}

void QVImageAttribute::setShadowOffsetY(double value)
{
    change("shadowOffsetY", m_shadowOffsetY, value);
}

void QVImageAttribute::setBlurRadius(double value)
{
    change("blurRadius", m_blurRadius, value);
}

QColor QVImageAttribute::shadowColor() const
{
    std::lock_guard lock(m_valueLock);
    return m_shadowColor;
}

void QVImageAttribute::setShadowColor(const QColor& color)
{
    willChangeValueForKey("shadowColor");
    {
        std::lock_guard lock(m_valueLock);
        m_shadowColor = color;
    }
    didChangeValueForKey("shadowColor");
}

void QVImageAttribute::setUseColorControls(bool value)
{
    change("useColorControls", m_useColorControls, value);
}

void QVImageAttribute::setBrightness(double value)
{
    change("brightness", m_brightness, value);
}

void QVImageAttribute::setContrast(double value)
{
    change("contrast", m_contrast, value);
}

void QVImageAttribute::setSaturation(double value)
{
    change("saturation", m_saturation, value);
}

void QVImageAttribute::setOpacity(double value)
{
    change("opacity", m_opacity, value);
}

void QVImageAttribute::setRotateDegree(double value)
{
    change("rotateDegree", m_rotateDegree, value);
}

void QVImageAttribute::setContainer(const std::shared_ptr<QVImageAttributeContainer>& container)
{
    // Assigning a slide with the same non-null identifier changes nothing: no notification and no
    // size update.
    const std::shared_ptr<QVImageAttributeContainer> current = m_container.lock();
    if (current && container) {
        const QString held = current->identifier();
        const QString given = container->identifier();
        if (!held.isNull() && !given.isNull() && held == given)
            return;
    }
    willChangeValueForKey("container");
    m_container = container;
    didChangeValueForKey("container");
    // A slide without a picture, or no slide, gives the zero size, which changes nothing.
    QSizeF size(0, 0);
    if (container) {
        if (const std::shared_ptr<QVImageAttribute> own = container->imageAttributes())
            size = own->oriSize();
    }
    // Rescales the frame and re-derives srcRect for the new slide's picture size, as updateOrisize
    // describes.
    updateOrisize(size);
}

// --- Derived values ---------------------------------------------------------------------------

void QVImageAttribute::setX(double x)
{
    willChangeValueForKey("x");
    // moveLeft keeps the width, so x only shifts the frame.
    m_frame.moveLeft(x);
    didChangeValueForKey("x");
}

void QVImageAttribute::setY(double y)
{
    willChangeValueForKey("y");
    m_frame.moveTop(y);
    didChangeValueForKey("y");
}

void QVImageAttribute::setWidth(double width)
{
    willChangeValueForKey("width");
    // A negative width clamps to 0; a NaN passes through, since the comparison is false.
    m_frame.setWidth(width < 0 ? 0 : width);
    didChangeValueForKey("width");
}

void QVImageAttribute::setHeight(double height)
{
    willChangeValueForKey("height");
    m_frame.setHeight(height < 0 ? 0 : height);
    didChangeValueForKey("height");
}

double QVImageAttribute::cropLeft() const
{
    return srcRect().x();
}

double QVImageAttribute::cropBottom() const
{
    // With y up, srcRect's origin is its bottom-left corner, so its y is the bottom margin, and
    // cropTop is whatever remains above its top edge.
    return srcRect().y();
}

double QVImageAttribute::cropRight() const
{
    const QRectF src = srcRect();
    return m_oriSize.width() - src.x() - src.width();
}

double QVImageAttribute::cropTop() const
{
    const QRectF src = srcRect();
    // Example: oriSize 1000 × 800 with srcRect (100, 50, 700, 600) gives left 100, bottom 50,
    // right 1000−100−700 = 200 and top 800−50−600 = 150.
    return m_oriSize.height() - src.y() - src.height();
}

double QVImageAttribute::maxCropLeft() const
{
    const QRectF src = srcRect();
    // The largest left crop that still leaves minSupportSourceSize (0.5) of width: srcRect's right
    // edge minus 0.5.
    return src.x() + src.width() - QVBaseFunction::minSupportSourceSize();
}

double QVImageAttribute::maxCropRight() const
{
    // The largest right crop that still leaves 0.5 of width between srcRect's left edge and the
    // right side of the picture.
    return m_oriSize.width() - srcRect().x() - QVBaseFunction::minSupportSourceSize();
}

double QVImageAttribute::maxCropTop() const
{
    return m_oriSize.height() - srcRect().y();
}

double QVImageAttribute::maxCropBottom() const
{
    const QRectF src = srcRect();
    return src.y() + src.height();
}

void QVImageAttribute::setCropLeft(double value)
{
    willChangeValueForKey("cropLeft");
    {
        std::lock_guard lock(m_valueLock);
        // The margin is clamped to 0 at the low end and to the right edge minus 0.5 at the high
        // end, so at least half a unit of source width remains.
        double v = std::min(
            atLeastZero(value), m_srcRect.x() + m_srcRect.width() - QVBaseFunction::minSupportSourceSize());
        // s comes from the old rectangles, so the frame changes by the source change times the old
        // scale, and its right edge stays put. Example: source x 100, width 400, shown 200 wide (s
        // = 0.5), cropped to left 150. Then d = −50, the source becomes 150, 350, and the frame
        // moves right by 25 and narrows to 175.
        const double s = scaleOf(m_frame.width(), m_srcRect.width());
        const double d = m_srcRect.x() - v;
        m_srcRect = QRectF(v, m_srcRect.y(), m_srcRect.width() + d, m_srcRect.height());
        m_frame = QRectF(m_frame.x() - s * d, m_frame.y(), m_frame.width() + s * d, m_frame.height());
    }
    didChangeValueForKey("cropLeft");
}

void QVImageAttribute::setCropRight(double value)
{
    willChangeValueForKey("cropRight");
    {
        std::lock_guard lock(m_valueLock);
        double v = std::min(
            atLeastZero(value), m_oriSize.width() - m_srcRect.x() - QVBaseFunction::minSupportSourceSize());
        const double s = scaleOf(m_frame.width(), m_srcRect.width());
        // The left edge stays put; only the width changes, and the frame width becomes the new
        // source width times the old scale.
        m_srcRect.setWidth(m_oriSize.width() - v - m_srcRect.x());
        m_frame.setWidth(m_srcRect.width() * s);
    }
    didChangeValueForKey("cropRight");
}

void QVImageAttribute::setCropBottom(double value)
{
    willChangeValueForKey("cropBottom");
    {
        std::lock_guard lock(m_valueLock);
        double v = std::min(
            atLeastZero(value), m_srcRect.y() + m_srcRect.height() - QVBaseFunction::minSupportSourceSize());
        const double s = scaleOf(m_frame.height(), m_srcRect.height());
        // The vertical twin of setCropLeft: the frame's bottom moves by s·d while its top edge
        // stays fixed.
        const double d = m_srcRect.y() - v;
        m_srcRect = QRectF(m_srcRect.x(), v, m_srcRect.width(), m_srcRect.height() + d);
        m_frame = QRectF(m_frame.x(), m_frame.y() - s * d, m_frame.width(), m_frame.height() + s * d);
    }
    didChangeValueForKey("cropBottom");
}

void QVImageAttribute::setCropTop(double value)
{
    willChangeValueForKey("cropTop");
    {
        std::lock_guard lock(m_valueLock);
        double v = std::min(
            atLeastZero(value), m_oriSize.height() - m_srcRect.y() - QVBaseFunction::minSupportSourceSize());
        const double s = scaleOf(m_frame.height(), m_srcRect.height());
        // h is the new source height; the frame height changes by the source difference times the
        // old scale, and its y stays, so the bottom edge holds.
        const double h = m_oriSize.height() - v - m_srcRect.y();
        m_frame.setHeight(m_frame.height() + (h - m_srcRect.height()) * s);
        m_srcRect.setHeight(h);
    }
    didChangeValueForKey("cropTop");
}

double QVImageAttribute::maxOffsetX() const
{
    const std::shared_ptr<QVImageAttributeContainer> slide = container();
    const double projectWidth = slide ? slide->projectResolution().width() : 0.0;
    // The range reaches the project's width plus three picture widths; without a slide the project
    // part counts as 0.
    return projectWidth + 3.0 * m_oriSize.width();
}

double QVImageAttribute::maxOffsetY() const
{
    const std::shared_ptr<QVImageAttributeContainer> slide = container();
    const double projectHeight = slide ? slide->projectResolution().height() : 0.0;
    return projectHeight + 3.0 * m_oriSize.height();
}

bool QVImageAttribute::isCroped() const
{
    // Any srcRect other than exactly (0, 0, oriSize) counts as cropped, including a difference
    // from rounding.
    return !sameRect(srcRect(), QRectF(QPointF(0, 0), m_oriSize));
}

std::optional<mv::Shadow> QVImageAttribute::shadow() const
{
    // No shadow unless enabled; the other shadow fields are kept either way, so enabling it again
    // restores them.
    if (!m_shadowValidate)
        return std::nullopt;
    return mv::Shadow { QSizeF(m_shadowOffsetX, m_shadowOffsetY), m_blurRadius, shadowColor() };
}

QString QVImageAttribute::descriptionOfSize() const
{
    // Example: an oriSize of 1920.6 × 1080 gives "1920x1080".
    return QString::asprintf("%dx%d", truncatedInt(m_oriSize.width()), truncatedInt(m_oriSize.height()));
}

void QVImageAttribute::setDescriptionOfSize(const QString&)
{
    // Only notifies: the text is always derived from oriSize, and updateOrisize calls this after a
    // size change so observers refresh.
    willChangeValueForKey("descriptionOfSize");
    didChangeValueForKey("descriptionOfSize");
}

// --- Operations -------------------------------------------------------------------------------

void QVImageAttribute::updateOrisize(QSizeF size)
{
    // A zero size, as setContainer passes for a slide without a picture, leaves everything as it
    // is.
    if (isZeroSize(size))
        return;
    // A non-finite source size would only spread NaN through the frame.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()))
        return;

    // Everything that depends on the old oriSize is read first, because cropRight and cropTop read
    // m_oriSize and change meaning once it is replaced.
    const double oldWidth = m_oriSize.width();
    const double oldHeight = m_oriSize.height();
    const double frameWidth = width();
    const double frameHeight = height();
    double left = cropLeft();
    double right = cropRight();
    double top = cropTop();
    double bottom = cropBottom();

    willChangeValueForKey("oriSize");
    m_oriSize = size;
    didChangeValueForKey("oriSize");

    // An old side of zero (an archive without "_oriSize") has no scale to carry over: that
    // axis keeps its frame extent, and its margins, measured against nothing, count as none.
    if (oldWidth != 0.0) {
        // The frame scales with the picture, keeping its on-screen scale: frame width 960 for an
        // old width of 1920 becomes 960/1920 × 2000 = 1000 for a new width of 2000.
        setWidth(frameWidth / oldWidth * size.width());
    } else {
        left = right = 0.0;
    }
    if (oldHeight != 0.0) {
        setHeight(frameHeight / oldHeight * size.height());
    } else {
        top = bottom = 0.0;
    }

    // The margins carry over in absolute units against the new size: margins of 100 and 200 on a
    // new width of 2000 give a source at x 100 that is 1700 wide.
    setSrcRect(QRectF(left, bottom, size.width() - left - right, size.height() - bottom - top));
    setDescriptionOfSize();
}

void QVImageAttribute::copyAttributeFromOther(const QVImageAttribute* other)
{
    // Null or self does nothing. The container and oriSize are not copied, only the frame, the
    // source and the look.
    if (!other || other == this)
        return;
    setFrame(other->frame());
    setSrcRect(other->srcRect());
    setShadowValidate(other->shadowValidate());
    setShadowColor(other->shadowColor());
    setShadowOffsetX(other->shadowOffsetX());
    setShadowOffsetY(other->shadowOffsetY());
    setBlurRadius(other->blurRadius());
    setUseColorControls(other->useColorControls());
    setBrightness(other->brightness());
    setContrast(other->contrast());
    setSaturation(other->saturation());
    setOpacity(other->opacity());
    setRotateDegree(other->rotateDegree());
}

std::shared_ptr<QVImageAttribute> QVImageAttribute::copyWithZone() const
{
    // Made directly: an attribute read from an archive may have the zero oriSize, which
    // initWithSize refuses, and its copy must still be a copy.
    std::shared_ptr<QVImageAttribute> copy(new QVImageAttribute());
    // oriSize and the container come from initFields, because copyAttributeFromOther leaves them
    // alone.
    copy->initFields(m_oriSize, container());
    copy->copyAttributeFromOther(this);
    return copy;
}

// --- Access by key ------------------------------------------------------------------------------

QVariant QVImageAttribute::valueForKey(const QString& key) const
{
    // Built once on the first call; C++ initialises a function-local static in a thread-safe way.
    static const QHash<QString, std::function<QVariant(const QVImageAttribute&)>> getters {
        { "frame", [](const QVImageAttribute& a) { return QVariant(a.frame()); } },
        { "srcRect", [](const QVImageAttribute& a) { return QVariant(a.srcRect()); } },
        { "oriSize", [](const QVImageAttribute& a) { return QVariant(a.oriSize()); } },
        { "shadowValidate", [](const QVImageAttribute& a) { return QVariant(a.shadowValidate()); } },
        { "shadowOffsetX", [](const QVImageAttribute& a) { return QVariant(a.shadowOffsetX()); } },
        { "shadowOffsetY", [](const QVImageAttribute& a) { return QVariant(a.shadowOffsetY()); } },
        { "blurRadius", [](const QVImageAttribute& a) { return QVariant(a.blurRadius()); } },
        { "shadowColor",
            [](const QVImageAttribute& a) {
                const QColor c = a.shadowColor();
                // An invalid colour, which a nil shadowColor stores, reads back as a null
                // QVariant.
                return c.isValid() ? QVariant(c) : QVariant();
            } },
        { "useColorControls", [](const QVImageAttribute& a) { return QVariant(a.useColorControls()); } },
        { "brightness", [](const QVImageAttribute& a) { return QVariant(a.brightness()); } },
        { "contrast", [](const QVImageAttribute& a) { return QVariant(a.contrast()); } },
        { "saturation", [](const QVImageAttribute& a) { return QVariant(a.saturation()); } },
        { "opacity", [](const QVImageAttribute& a) { return QVariant(a.opacity()); } },
        { "rotateDegree", [](const QVImageAttribute& a) { return QVariant(a.rotateDegree()); } },
        { "x", [](const QVImageAttribute& a) { return QVariant(a.x()); } },
        { "y", [](const QVImageAttribute& a) { return QVariant(a.y()); } },
        { "width", [](const QVImageAttribute& a) { return QVariant(a.width()); } },
        { "height", [](const QVImageAttribute& a) { return QVariant(a.height()); } },
        { "cropLeft", [](const QVImageAttribute& a) { return QVariant(a.cropLeft()); } },
        { "cropRight", [](const QVImageAttribute& a) { return QVariant(a.cropRight()); } },
        { "cropTop", [](const QVImageAttribute& a) { return QVariant(a.cropTop()); } },
        { "cropBottom", [](const QVImageAttribute& a) { return QVariant(a.cropBottom()); } },
        { "maxCropLeft", [](const QVImageAttribute& a) { return QVariant(a.maxCropLeft()); } },
        { "maxCropRight", [](const QVImageAttribute& a) { return QVariant(a.maxCropRight()); } },
        { "maxCropTop", [](const QVImageAttribute& a) { return QVariant(a.maxCropTop()); } },
        { "maxCropBottom", [](const QVImageAttribute& a) { return QVariant(a.maxCropBottom()); } },
        { "maxStretchWidth", [](const QVImageAttribute& a) { return QVariant(a.maxStretchWidth()); } },
        { "maxStretchHeight", [](const QVImageAttribute& a) { return QVariant(a.maxStretchHeight()); } },
        { "minOffsetX", [](const QVImageAttribute& a) { return QVariant(a.minOffsetX()); } },
        { "maxOffsetX", [](const QVImageAttribute& a) { return QVariant(a.maxOffsetX()); } },
        { "minOffsetY", [](const QVImageAttribute& a) { return QVariant(a.minOffsetY()); } },
        { "maxOffsetY", [](const QVImageAttribute& a) { return QVariant(a.maxOffsetY()); } },
        { "isCroped", [](const QVImageAttribute& a) { return QVariant(a.isCroped()); } },
        { "descriptionOfSize", [](const QVImageAttribute& a) { return QVariant(a.descriptionOfSize()); } },
    };
    const auto it = getters.find(key);
    // An unknown key answers a null QVariant.
    return it == getters.end() ? QVariant() : (*it)(*this);
}

bool QVImageAttribute::setValueForKey(const QString& key, const QVariant& value)
{
    using NumberSetter = void (QVImageAttribute::*)(double);
    // Only these keys take numbers; oriSize and the derived read-only keys such as maxCropLeft
    // appear in no table below, so setting them returns false.
    static const QHash<QString, NumberSetter> numbers {
        { "shadowOffsetX", &QVImageAttribute::setShadowOffsetX },
        { "shadowOffsetY", &QVImageAttribute::setShadowOffsetY },
        { "blurRadius", &QVImageAttribute::setBlurRadius },
        { "brightness", &QVImageAttribute::setBrightness },
        { "contrast", &QVImageAttribute::setContrast },
        { "saturation", &QVImageAttribute::setSaturation },
        { "opacity", &QVImageAttribute::setOpacity },
        { "rotateDegree", &QVImageAttribute::setRotateDegree },
        { "x", &QVImageAttribute::setX },
        { "y", &QVImageAttribute::setY },
        { "width", &QVImageAttribute::setWidth },
        { "height", &QVImageAttribute::setHeight },
        { "cropLeft", &QVImageAttribute::setCropLeft },
        { "cropRight", &QVImageAttribute::setCropRight },
        { "cropTop", &QVImageAttribute::setCropTop },
        { "cropBottom", &QVImageAttribute::setCropBottom },
    };
    using BoolSetter = void (QVImageAttribute::*)(bool);
    static const QHash<QString, BoolSetter> bools {
        { "shadowValidate", &QVImageAttribute::setShadowValidate },
        { "useColorControls", &QVImageAttribute::setUseColorControls },
    };

    // A nil number, bool or rectangle calls setNilValueForKey, which does nothing, and still
    // reports success.
    const bool nil = Observable::isNil(value);
    if (const auto it = numbers.find(key); it != numbers.end()) {
        if (nil) {
            setNilValueForKey(key);
            return true;
        }
        double d = 0;
        // A value that does not convert leaves the field unchanged and returns false.
        if (!toDouble(value, &d))
            return false;
        (this->*(*it))(d);
        return true;
    }
    if (const auto it = bools.find(key); it != bools.end()) {
        if (nil) {
            setNilValueForKey(key);
            return true;
        }
        // canConvert<bool> also accepts numbers and strings; toBool then decides the value.
        if (!value.canConvert<bool>())
            return false;
        (this->*(*it))(value.toBool());
        return true;
    }
    if (key == QLatin1String("frame") || key == QLatin1String("srcRect")) {
        if (nil) {
            setNilValueForKey(key);
            return true;
        }
        // A rectangle must be exactly a QRectF; a QRect is refused, not converted.
        if (value.metaType() != QMetaType::fromType<QRectF>())
            return false;
        if (key == QLatin1String("frame"))
            setFrame(value.toRectF());
        else
            setSrcRect(value.toRectF());
        return true;
    }
    if (key == QLatin1String("shadowColor")) {
        // Unlike the other keys, a nil shadowColor is not ignored: it clears the colour to
        // invalid.
        if (nil) {
            setShadowColor(QColor());
            return true;
        }
        if (value.metaType() != QMetaType::fromType<QColor>())
            return false;
        setShadowColor(value.value<QColor>());
        return true;
    }
    if (key == QLatin1String("descriptionOfSize")) {
        // Whatever value is given only triggers the notification; the text itself stays derived.
        setDescriptionOfSize();
        return true;
    }
    return false;
}

void QVImageAttribute::setNilValueForKey(const QString&) { }

QStringList QVImageAttribute::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // The base class's dependencies, followed by this file's table.
    return Observable::keyPathsForValuesAffectingValueForKey(key) + dependencyTable().affecting(key);
}

// --- Keyed archive ------------------------------------------------------------------------------

void QVImageAttribute::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    // Key names, including "_rotateAngle" for m_rotateDegree, must match decodeFields exactly.
    coder.encodeRect(m_frame, "_frame");
    coder.encodeRect(srcRect(), "_srcRect");
    coder.encodeSize(m_oriSize, "_oriSize");
    coder.encodeBool(m_shadowValidate, "_shadowValidate");
    // Through narrowed, an out-of-range double is archived as an infinity, which finiteFloat
    // replaces with the default when the archive is read.
    coder.encodeFloat(narrowed(m_shadowOffsetX), "_shadowOffsetX");
    coder.encodeFloat(narrowed(m_shadowOffsetY), "_shadowOffsetY");
    coder.encodeFloat(narrowed(m_blurRadius), "_blurRadius");
    coder.encodeObject(mv::ArchivedColor::object(shadowColor()), "_shadowColor");
    coder.encodeBool(m_useColorControls, "_useColorControls");
    coder.encodeFloat(narrowed(m_brightness), "_brightness");
    coder.encodeFloat(narrowed(m_contrast), "_contrast");
    coder.encodeFloat(narrowed(m_saturation), "_saturation");
    coder.encodeFloat(narrowed(m_opacity), "_opacity");
    coder.encodeFloat(narrowed(m_rotateDegree), "_rotateAngle");
}

void QVImageAttribute::decodeFields(mv::KeyedUnarchiver& coder)
{
    // The defaults are those of a new attribute (initFields).
    m_frame = coder.decodeRect("_frame");
    // The rectangles and the size are taken as decoded, without the finite check the floats get.
    m_srcRect = coder.decodeRect("_srcRect");
    m_oriSize = coder.decodeSize("_oriSize");
    m_shadowValidate = coder.decodeBool("_shadowValidate");
    m_shadowOffsetX = qvdecode::finiteFloat(coder, "_shadowOffsetX", 4);
    m_shadowOffsetY = qvdecode::finiteFloat(coder, "_shadowOffsetY", -4);
    m_blurRadius = qvdecode::finiteFloat(coder, "_blurRadius", 8);
    m_shadowColor = mv::ArchivedColor::colorOf(coder.decodeObjectOfClass<mv::ArchivedColor>("_shadowColor"));
    m_useColorControls = coder.decodeBool("_useColorControls");
    m_brightness = qvdecode::finiteFloat(coder, "_brightness", 0);
    m_contrast = qvdecode::finiteFloat(coder, "_contrast", 1);
    m_saturation = qvdecode::finiteFloat(coder, "_saturation", 1);
    m_opacity = qvdecode::finiteFloat(coder, "_opacity", 1);
    m_rotateDegree = qvdecode::finiteFloat(coder, "_rotateAngle", 0);
}

std::shared_ptr<QVImageAttribute> QVImageAttribute::initWithCoder(mv::KeyedUnarchiver& coder)
{
    std::shared_ptr<QVImageAttribute> attribute(new QVImageAttribute());
    attribute->decodeFields(coder);
    // A failure recorded by the coder discards the whole attribute; a non-finite float alone is
    // replaced, not counted as a failure.
    return coder.failed() ? nullptr : attribute;
}

bool QVImageAttribute::registerArchiveClass()
{
    // The colour class is registered first and unconditionally, so it is registered even when this
    // class's registration fails; the result is true only when both succeed.
    const bool color = mv::ArchivedColor::registerArchiveClass();
    return mv::registerArchiveClass<QVImageAttribute>({ "QVImageAttribute", "NSObject" }) && color;
}
