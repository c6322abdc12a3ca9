/*
 * Keeps styled text with a background colour and corner radius, and renders them into a padded
 * bitmap that is cached until a setter drops it. Font, size, colour and opacity are read from the
 * first character's attributes, and every setter applies them to the whole text. Setters open a
 * ChangeScope for the key and its dependents before taking m_lock, change m_state, then drop the
 * cache. bitmap() and image() rebuild from a snapshot of the state. The properties are also
 * reachable by key, and the text, background colour and radius are archived.
 */
#include "model/QVTextAttribute.h"

#include "model/NSImageConversion.h"
#include "model/QVAttributeBitmapPrivate.h"
#include "model/QVDecodedValuesPrivate.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/imaging/ArchivedColor.h"
#include "platform/imaging/ArchivedStyledText.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// Also used when the first character has no font or a size of 0 or less.
constexpr double kDefaultFontSize = 18;
// The text sits this far in from every edge; its background reaches half as far beyond it.
constexpr double kTextInset = 16;
// Example: text measuring 100×20 gives a 132×52 bitmap; the background spans 8,8 to 124,44,
// leaving an 8-pixel margin and reaching 8 beyond the text on each side.
constexpr double kBackgroundInset = 8;

// Alphas live in 0…1 in a colour; NaN counts as 0.
double alphaFrom(double opacity)
{
    // std::clamp would pass NaN through unchanged, hence the separate test. Examples: 1.5 gives 1
    // and -0.2 gives 0.
    return std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
}

QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(float(alphaFrom(opacity)));
    return color;
}

} // namespace

QVTextAttribute::QVTextAttribute()
{
    m_state.text = mv::StyledText(QStringLiteral("Input text here"), defaultAttributes());
    // A new attribute shows its placeholder in white on half-transparent black.
    m_state.backgroundColor = QColor::fromRgbF(0, 0, 0, 0.5f);
}

QVTextAttribute::QVTextAttribute(Empty)
{
    // Used for decoding: skips the placeholder text and background colour, so only archived values
    // fill them in.
    m_state.backgroundRoundRadius = 0;
}

std::shared_ptr<QVTextAttribute> QVTextAttribute::initWithAttributeString(
    const std::optional<mv::StyledText>& text)
{
    // No text gives null; otherwise the default constructor's background is kept and only the text
    // is replaced.
    if (!text)
        return nullptr;
    auto attribute = std::make_shared<QVTextAttribute>();
    attribute->m_state.text = *text;
    return attribute;
}

QVTextAttribute::~QVTextAttribute() = default;

QFont QVTextAttribute::defaultFont()
{
    return mv::fontWithName(QStringLiteral("Helvetica"), kDefaultFontSize);
}

mv::TextAttributes QVTextAttribute::defaultAttributes()
{
    return mv::TextAttributes::withFont(defaultFont(), QColor(Qt::white));
}

double QVTextAttribute::sizeFromHeight(double height)
{
    // Examples: 15 gives 8, 50 gives 38, and 130 gives 100.
    if (height < 20)
        return 8;
    if (height > 120)
        return 100;
    return height - 12;
}

QStringList QVTextAttribute::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // Lets observers of size hear about changes to title, fontSize or font. fontSize and font list
    // each other because both are read from the same font.
    if (key == u"size")
        return { QStringLiteral("title"), QStringLiteral("fontSize"), QStringLiteral("font") };
    if (key == u"fontSize")
        return { QStringLiteral("font") };
    if (key == u"font")
        return { QStringLiteral("fontSize") };
    if (key == u"backgroundOpacity")
        return { QStringLiteral("backgroundColor") };
    return Observable::keyPathsForValuesAffectingValueForKey(key);
}

mv::StyledText QVTextAttribute::attrbutedString() const
{
    std::lock_guard lock(m_lock);
    return m_state.text;
}

QFont QVTextAttribute::fontLocked() const
{
    // Caller must hold m_lock. Falls back to the default font when the first character carries
    // none.
    const mv::TextAttributes first = m_state.text.attributesAt(0);
    return first.hasFont ? first.font : defaultFont();
}

QColor QVTextAttribute::fontColorLocked() const
{
    const mv::TextAttributes first = m_state.text.attributesAt(0);
    return first.color.isValid() ? first.color : QColor(Qt::white);
}

QFont QVTextAttribute::font() const
{
    std::lock_guard lock(m_lock);
    return fontLocked();
}

double QVTextAttribute::fontSize() const
{
    std::lock_guard lock(m_lock);
    const mv::TextAttributes first = m_state.text.attributesAt(0);
    // Qt reports -1 for a font sized in pixels, which this treats like having no font.
    if (!first.hasFont || first.font.pointSizeF() <= 0)
        return kDefaultFontSize;
    return first.font.pointSizeF();
}

QColor QVTextAttribute::fontColor() const
{
    std::lock_guard lock(m_lock);
    return fontColorLocked();
}

double QVTextAttribute::fontOpacity() const
{
    // Takes no lock itself; fontColor() does.
    return fontColor().alphaF();
}

QString QVTextAttribute::title() const
{
    std::lock_guard lock(m_lock);
    return m_state.text.string();
}

QSizeF QVTextAttribute::size() const
{
    // Uses the same padding as createTextImage, so this is the bitmap's size.
    const QSizeF text = attrbutedString().size();
    return { text.width() + 2 * kTextInset, text.height() + 2 * kTextInset };
}

template <class Change> bool QVTextAttribute::editText(Change change)
{
    std::lock_guard lock(m_lock);
    // Empty text changes nothing and keeps the cache; the caller's ChangeScope is still opened
    // around the call.
    if (m_state.text.isEmpty())
        return false;
    change(m_state.text);
    dropCacheLocked();
    return true;
}

void QVTextAttribute::setFont(const QFont& font)
{
    // The scope is declared before any lock, so whatever it runs at its end runs with m_lock
    // released.
    ChangeScope announce(*this, QStringLiteral("font"));
    editText([&](mv::StyledText& text) { text.setFont(font); });
}

void QVTextAttribute::setFontSize(double points)
{
    ChangeScope announce(*this, QStringLiteral("fontSize"));
    editText([&](mv::StyledText& text) {
        const mv::TextAttributes first = text.attributesAt(0);
        // The family is set again explicitly; without a font it falls back to Helvetica at the
        // default size.
        const QString family = first.hasFont ? first.font.family() : QStringLiteral("Helvetica");
        QFont font = first.hasFont ? first.font : defaultFont();
        font.setFamily(family);
        // A non-finite size or one of 0 or less keeps the current size but still applies the font
        // to all the text: setFontSize(0) on a 24-point first character makes everything 24
        // points.
        if (std::isfinite(points) && points > 0)
            font.setPointSizeF(points);
        text.setFont(font);
    });
}

void QVTextAttribute::setFontColor(const QColor& color)
{
    ChangeScope announce(*this, QStringLiteral("fontColor"));
    editText([&](mv::StyledText& text) {
        // Only the hue is replaced: the current alpha is kept and the new colour's alpha ignored.
        // Current alpha 0.4 plus opaque red gives red at 0.4.
        const double opacity = [&] {
            const QColor current = text.attributesAt(0).color;
            return current.isValid() ? current.alphaF() : 1.0;
        }();
        text.setColor(withAlpha(color.isValid() ? color : QColor(Qt::white), opacity));
    });
}

void QVTextAttribute::setFontOpacity(double opacity)
{
    ChangeScope announce(*this, QStringLiteral("fontOpacity"));
    editText([&](mv::StyledText& text) {
        const QColor current = text.attributesAt(0).color;
        // The reverse of setFontColor: the hue is kept and the alpha replaced, and an unset colour
        // starts from white.
        text.setColor(withAlpha(current.isValid() ? current : QColor(Qt::white), opacity));
    });
}

void QVTextAttribute::setTitle(const QString& title)
{
    ChangeScope announce(*this, QStringLiteral("title"));
    std::lock_guard lock(m_lock);
    // An empty title becomes one space, so the text never goes empty and the font setters, which
    // skip empty text, keep working.
    m_state.text.replaceCharacters(title.isEmpty() ? QStringLiteral(" ") : title);
    dropCacheLocked();
}

QColor QVTextAttribute::backgroundColor() const
{
    std::lock_guard lock(m_lock);
    return m_state.backgroundColor;
}

void QVTextAttribute::setBackgroundColor(const QColor& color)
{
    ChangeScope announce(*this, QStringLiteral("backgroundColor"));
    std::lock_guard lock(m_lock);
    // An invalid colour is stored as an unset QColor, meaning no background is drawn or archived.
    m_state.backgroundColor = color.isValid() ? color : QColor();
    dropCacheLocked();
}

double QVTextAttribute::backgroundOpacity() const
{
    const QColor color = backgroundColor();
    return color.isValid() ? color.alphaF() : 0.0;
}

void QVTextAttribute::setBackgroundOpacity(double opacity)
{
    ChangeScope announce(*this, QStringLiteral("backgroundOpacity"));
    std::lock_guard lock(m_lock);
    // Without a background the opacity is dropped, yet the cache is still cleared.
    if (m_state.backgroundColor.isValid())
        m_state.backgroundColor = withAlpha(m_state.backgroundColor, opacity);
    dropCacheLocked();
}

double QVTextAttribute::backgroundRoundRadius() const
{
    std::lock_guard lock(m_lock);
    return m_state.backgroundRoundRadius;
}

void QVTextAttribute::setBackgroundRoundRadius(double radius)
{
    ChangeScope announce(*this, QStringLiteral("backgroundRoundRadius"));
    std::lock_guard lock(m_lock);
    m_state.backgroundRoundRadius = radius;
    dropCacheLocked();
}

void QVTextAttribute::dropCacheLocked()
{
    m_cache.dropLocked();
}

qv_private::RenderingCache::Rendering QVTextAttribute::cached() const
{
    // The rendering is built from the state snapshot handed to the lambda, not from m_state
    // directly.
    return m_cache.get(m_lock, m_state, [this](const State& state) { return createTextImage(state); });
}

QImage QVTextAttribute::bitmap() const
{
    return cached().bitmap;
}

mv::ImageRef QVTextAttribute::image() const
{
    return cached().image;
}

QImage QVTextAttribute::createTextImage(const State& state)
{
    const QSizeF text = state.text.size();
    QImage bitmap
        = qv_private::makeAttributeBitmap(text.width() + 2 * kTextInset, text.height() + 2 * kTextInset);
    if (bitmap.isNull())
        return {};
    const double height = bitmap.height();
    QPainter painter(&bitmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    if (state.backgroundColor.isValid()) {
        // y-up like the rest of the picture: the background rectangle is placed from the bottom.
        painter.save();
        painter.translate(0, height);
        // Flips the y-axis so the rectangle below is measured upward from the bottom edge.
        painter.scale(1, -1);
        QPainterPath path;
        const double radius = state.backgroundRoundRadius;
        // The rectangle starts kBackgroundInset in from the left and bottom edges.
        path.addRoundedRect(QRectF(kBackgroundInset, kBackgroundInset, text.width() + 2 * kBackgroundInset,
                                text.height() + 2 * kBackgroundInset),
            radius, radius);
        painter.fillPath(path, state.backgroundColor);
        painter.restore();
    }
    // The text is drawn upright in Qt's own coordinates at the same place: its rectangle starts
    // kTextInset above the bottom edge.
    state.text.draw(
        painter, QRectF(kTextInset, height - kTextInset - text.height(), text.width(), text.height()));
    // Painting is ended before the bitmap is returned, so the result holds every stroke.
    painter.end();
    return bitmap;
}

QImage QVTextAttribute::nsImageOfFace()
{
    // Loaded from the application's resources on each call; the same image for every text
    // attribute.
    return QImage(QStringLiteral(":/images/text_face.png"));
}

QImage QVTextAttribute::cgImageOfFace()
{
    return NSImageConversion::toCGImage(nsImageOfFace());
}

std::shared_ptr<QVTextAttribute> QVTextAttribute::copyWithZone() const
{
    std::lock_guard lock(m_lock);
    // The lock is held while the copy is built. The copy starts with an empty cache and overwrites
    // the default constructor's background with this one.
    auto copy = initWithAttributeString(m_state.text);
    copy->m_state.backgroundColor = m_state.backgroundColor;
    copy->m_state.backgroundRoundRadius = m_state.backgroundRoundRadius;
    return copy;
}

void QVTextAttribute::copyFromOther(const QVTextAttribute* other)
{
    // Null or self gives no change and no notices.
    if (!other || other == this)
        return;
    State theirs;
    {
        std::lock_guard lock(other->m_lock);
        // Snapshot under the other's lock, released before this one is taken, so the two locks are
        // never held together.
        theirs = other->m_state;
    }
    {
        // The text changes as a whole: tell observers of what is read from it.
        ChangeScope title(*this, QStringLiteral("title"));
        ChangeScope font(*this, QStringLiteral("font"));
        ChangeScope color(*this, QStringLiteral("fontColor"));
        ChangeScope opacity(*this, QStringLiteral("fontOpacity"));
        std::lock_guard lock(m_lock);
        // The text is replaced without dropping the cache here; setBackgroundColor, called right
        // after, drops it.
        m_state.text = theirs.text;
    }
    setBackgroundColor(theirs.backgroundColor);
    setBackgroundRoundRadius(theirs.backgroundRoundRadius);
}

QVariant QVTextAttribute::valueForKey(const QString& key) const
{
    if (key == u"font")
        return font();
    if (key == u"fontSize")
        return fontSize();
    if (key == u"fontColor")
        return fontColor();
    if (key == u"fontOpacity")
        return fontOpacity();
    if (key == u"title")
        return title();
    if (key == u"size")
        return size();
    if (key == u"backgroundColor") {
        const QColor color = backgroundColor();
        // An unset background is reported as a null variant, not as an invalid colour.
        return color.isValid() ? QVariant(color) : QVariant();
    }
    if (key == u"backgroundOpacity")
        return backgroundOpacity();
    if (key == u"backgroundRoundRadius")
        return backgroundRoundRadius();
    return Observable::valueForKey(key);
}

bool QVTextAttribute::setValueForKey(const QString& key, const QVariant& value)
{
    const bool numeric = key == u"fontSize" || key == u"fontOpacity" || key == u"backgroundOpacity"
        || key == u"backgroundRoundRadius";
    // A nil value for a numeric key goes to setNilValueForKey instead of being read as 0.
    if (numeric && isNil(value)) {
        setNilValueForKey(key);
        return true;
    }
    if (key == u"font") {
        // A value that is not a font leaves the font unchanged.
        if (value.canConvert<QFont>() && !isNil(value))
            setFont(value.value<QFont>());
    } else if (key == u"fontSize") {
        // A non-numeric value reads as 0, which setFontSize ignores; for the opacity keys 0 means
        // fully transparent.
        setFontSize(value.toDouble());
    } else if (key == u"fontColor") {
        setFontColor(value.value<QColor>());
    } else if (key == u"fontOpacity") {
        setFontOpacity(value.toDouble());
    } else if (key == u"title") {
        setTitle(value.toString());
    } else if (key == u"backgroundColor") {
        setBackgroundColor(value.value<QColor>());
    } else if (key == u"backgroundOpacity") {
        setBackgroundOpacity(value.toDouble());
    } else if (key == u"backgroundRoundRadius") {
        setBackgroundRoundRadius(value.toDouble());
    } else {
        return Observable::setValueForKey(key, value);
    }
    return true;
}

void QVTextAttribute::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    State state;
    {
        std::lock_guard lock(m_lock);
        state = m_state;
    }
    coder.encodeObject(std::make_shared<mv::ArchivedStyledText>(state.text), QStringLiteral("_textStorage"));
    // An unset background is simply left out of the archive.
    if (state.backgroundColor.isValid())
        coder.encodeObject(
            mv::ArchivedColor::object(state.backgroundColor), QStringLiteral("_backgroundColor"));
    // The radius is archived as a float, so precision beyond a float is lost on the way back.
    coder.encodeFloat(float(state.backgroundRoundRadius), QStringLiteral("_backgroundRoundRadius"));
}

std::shared_ptr<QVTextAttribute> QVTextAttribute::initWithCoder(mv::KeyedUnarchiver& coder)
{
    auto attribute = std::shared_ptr<QVTextAttribute>(new QVTextAttribute(Empty {}));
    if (const auto text = coder.decodeObjectOfClass<mv::ArchivedStyledText>(QStringLiteral("_textStorage")))
        attribute->m_state.text = text->text();
    // State's default radius is passed as the fallback value for the read.
    attribute->m_state.backgroundRoundRadius = qvdecode::finiteFloat(
        coder, QStringLiteral("_backgroundRoundRadius"), State().backgroundRoundRadius);
    attribute->m_state.backgroundColor = mv::ArchivedColor::colorOf(
        coder.decodeObjectOfClass<mv::ArchivedColor>(QStringLiteral("_backgroundColor")));
    // Any decode failure discards the whole attribute.
    if (coder.failed())
        return nullptr;
    return attribute;
}

bool QVTextAttribute::registerArchiveClass()
{
    // The value classes are registered first and unconditionally; the result is true only if both
    // registrations succeed.
    const bool values = mv::ArchivedStyledText::registerArchiveClasses();
    return mv::registerArchiveClass<QVTextAttribute>(
               { QStringLiteral("QVTextAttribute"), QStringLiteral("NSObject") })
        && values;
}
