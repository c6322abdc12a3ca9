#pragma once
// The text of a text slide: one styled text on a rounded, semi-transparent background, rendered
// into an image that is cached until a setter changes something visible.
//
// Thread safety: edits come from the main thread while the composition reads `image()` on its own
// thread; every field is guarded by one lock and the rendering works on a snapshot, so a reader
// never sees half an edit. Changes are announced (mv::Observable) after the lock is released.
//
// Observable keys: font, fontSize, fontColor, fontOpacity, title, size, backgroundColor,
// backgroundOpacity, backgroundRoundRadius (valueForKey/setValueForKey for bindings).

#include "model/QVRenderingCachePrivate.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/Observable.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/StyledText.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

class QVTextAttribute : public mv::Observable, public mv::Coding {
public:
    // init: "Input text here" in the default attributes.
    QVTextAttribute();
    static std::shared_ptr<QVTextAttribute> init() { return std::make_shared<QVTextAttribute>(); }
    // A copy of the text with the default background; nil text gives nil.
    static std::shared_ptr<QVTextAttribute> initWithAttributeString(
        const std::optional<mv::StyledText>& text);
    virtual ~QVTextAttribute();

    // "Helvetica" at 18 points.
    static QFont defaultFont();
    // The default font and the foreground colour white.
    static mv::TextAttributes defaultAttributes();
    // The font size for a text box of that height in pixels: 8 below 20, 100 above 120, else
    // height − 12.
    static double sizeFromHeight(double height);

    // A snapshot of the styled text.
    mv::StyledText attrbutedString() const;

    // Read from the first character; defaults when the text is empty or lacks the style.
    QFont font() const;
    double fontSize() const;
    QColor fontColor() const;
    double fontOpacity() const;
    QString title() const;
    // The measured text size plus 32 each way: the size of the rendered image.
    QSizeF size() const;

    // Each applies to the whole text and drops the cached image; nothing happens on an empty text.
    void setFont(const QFont& font);
    void setFontSize(double points);
    // An invalid colour means opaque white; the current font opacity is kept.
    void setFontColor(const QColor& color);
    void setFontOpacity(double opacity);
    // An empty string becomes a single space; the text keeps the style of its first character.
    void setTitle(const QString& title);

    // Invalid means no background.
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    // Alpha of the background colour (0 without one).
    double backgroundOpacity() const;
    // Sets the background colour's alpha; a missing background stays missing.
    void setBackgroundOpacity(double opacity);
    double backgroundRoundRadius() const;
    void setBackgroundRoundRadius(double radius);

    // The rendering of text and background (y-up content, top row first as in any QImage); made
    // on first request after a change, then answered from the cache. Null when no bitmap can be
    // made (an empty, non-finite or oversized size). Callable from any thread.
    QImage bitmap() const;
    // The same rendering as an engine image with extent (0, 0, width, height); one object until
    // the next change.
    mv::ImageRef image() const;

    // The icon of text slides ("text_face"), and a bitmap copy of it.
    static QImage nsImageOfFace();
    static QImage cgImageOfFace();

    // A new attribute with a copy of the text, the same background colour and radius.
    std::shared_ptr<QVTextAttribute> copyWithZone() const;
    // Takes the other's text, background colour and radius; nullptr does nothing.
    void copyFromOther(const QVTextAttribute* other);

    // Keys that also change when the given key changes.
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;
    QVariant valueForKey(const QString& key) const override;
    bool setValueForKey(const QString& key, const QVariant& value) override;

    // Keyed archive: "_textStorage", "_backgroundColor" (only with a colour),
    // "_backgroundRoundRadius" (single precision).
    QString archiveClassName() const override { return QStringLiteral("QVTextAttribute"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Starts from an empty attribute: no background unless archived, no text unless archived.
    static std::shared_ptr<QVTextAttribute> initWithCoder(mv::KeyedUnarchiver& coder);
    // Puts the class and the colour, font and styled-text forms it holds on the allow-list.
    static bool registerArchiveClass();

private:
    struct Empty { };
    explicit QVTextAttribute(Empty);

    struct State {
        mv::StyledText text;
        QColor backgroundColor;
        double backgroundRoundRadius = 4;
    };

    QFont fontLocked() const;
    QColor fontColorLocked() const;
    // Applies a change to the styled text unless it is empty; answers whether it changed.
    template <class Change> bool editText(Change change);
    void dropCacheLocked();
    static QImage createTextImage(const State& state);

    mutable std::mutex m_lock;
    State m_state;
    qv_private::RenderingCache::Rendering cached() const;
    mutable qv_private::RenderingCache m_cache;
};
