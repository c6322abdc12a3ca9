/*
 * Wraps the application clipboard for copy and paste. Private types are written and read as raw
 * bytes under their MIME names, and foreign content becomes at most one paste object. An image
 * wins; otherwise HTML is walked block by block and fragment by fragment into styled text, with
 * plain text as the fallback when that yields nothing.
 */
#include "app/QVPasteboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// Pasted markup may name files and addresses (images, style sheets): none is ever loaded.
class SealedDocument : public QTextDocument {
public:
    // Returning an empty variant for every resource means setHtml() never fetches an image or
    // style sheet the markup names.
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QClipboard* clipboard()
{
    return QApplication::clipboard();
}

mv::TextAttributes attributesOf(const QTextCharFormat& format, const QFont& base, const QColor& fallbackColor)
{
    QFont font = format.font().resolve(base);
    // A pixel size is our point size: text is measured at 72 dpi.
    if (font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize());
    const QBrush foreground = format.foreground();
    // A fragment without its own colour takes the default colour.
    const QColor color = foreground.style() == Qt::NoBrush ? fallbackColor : foreground.color();
    return mv::TextAttributes::withFont(font, color);
}

} // namespace

namespace QVPasteboard {

QStringList privateTypes()
{
    return { kQVFadePasteboardType, kQVMotionPasteboardType, kQVSlidePasteboardType };
}

void writeData(const QByteArray& data, const QString& type)
{
    // The clipboard takes ownership of the MIME data, and setting it drops whatever types were
    // there before.
    auto* mime = new QMimeData;
    mime->setData(type, data);
    clipboard()->setMimeData(mime);
}

QByteArray dataForType(const QString& type)
{
    const QMimeData* mime = clipboard()->mimeData();
    return mime && mime->hasFormat(type) ? mime->data(type) : QByteArray();
}

bool hasType(const QString& type)
{
    const QMimeData* mime = clipboard()->mimeData();
    return mime && mime->hasFormat(type);
}

bool canReadImageOrStyledText(const QMimeData* data)
{
    return data && (data->hasImage() || data->hasHtml() || data->hasText());
}

mv::StyledText styledTextFromHtml(const QString& html, const mv::TextAttributes& defaults)
{
    SealedDocument document;
    document.setDefaultFont(defaults.font);
    document.setHtml(html);
    mv::StyledText text;
    mv::TextAttributes last = defaults;
    bool first = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A newline goes between blocks, not after the last, in the previous run's attributes.
        // Example: paragraphs "a" and "b" give "a", a newline, then "b".
        if (!first)
            text.append(QStringLiteral("\n"), last);
        first = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString characters = fragment.text();
            characters.remove(QChar::ObjectReplacementCharacter); // pictures stay out
            characters.replace(QChar::LineSeparator, QLatin1Char('\n'));
            // A fragment that held only a picture leaves nothing and adds no run.
            if (characters.isEmpty())
                continue;
            last = attributesOf(fragment.charFormat(), defaults.font, defaults.color);
            text.append(characters, last);
        }
    }
    return text;
}

QList<QVPasteObject> readImagesAndStyledTexts(const QMimeData* data, const mv::TextAttributes& defaults)
{
    if (!data)
        return {};
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        // An image that fails to decode falls through to the text checks.
        if (!image.isNull())
            return { QVPasteObject::withImage(image) };
    }
    mv::StyledText text;
    if (data->hasHtml())
        text = styledTextFromHtml(data->html(), defaults);
    // Plain text is used only when the HTML gave no characters, and it takes the default
    // attributes.
    if (text.isEmpty() && data->hasText())
        text = mv::StyledText(data->text(), defaults);
    if (text.isEmpty())
        return {};
    return { QVPasteObject::withText(text) };
}

} // namespace QVPasteboard
