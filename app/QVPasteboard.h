#pragma once
// The general clipboard as copy and paste use it: our three private types (keyed archives under
// their own names as MIME formats), and pictures and styled text that other programs put there.
// Everything read from it is outside input. Main thread.

#include "platform/imaging/StyledText.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QMimeData;

inline const QString kQVFadePasteboardType = QStringLiteral("com.quembrix.fadeobject");
inline const QString kQVMotionPasteboardType = QStringLiteral("com.quembrix.motionobject");
inline const QString kQVSlidePasteboardType = QStringLiteral("com.quembrix.slideobject");

// A picture or a styled text another program offered.
struct QVPasteObject {
    QImage image;
    std::optional<mv::StyledText> text;

    static QVPasteObject withImage(const QImage& image) { return { image, std::nullopt }; }
    static QVPasteObject withText(const mv::StyledText& text) { return { QImage(), text }; }
};

namespace QVPasteboard {

// The three private types, in the order launch declared them.
QStringList privateTypes();
// Replaces the whole clipboard with the bytes under one type.
void writeData(const QByteArray& data, const QString& type);
// The bytes under the type; empty when absent.
QByteArray dataForType(const QString& type);
bool hasType(const QString& type);

// A picture or a text that can become a slide is on the clipboard.
bool canReadImageOrStyledText(const QMimeData* data);
// The picture, else the styled text, on the clipboard: at most one object. Text runs without a
// font or colour take the defaults.
QList<QVPasteObject> readImagesAndStyledTexts(const QMimeData* data, const mv::TextAttributes& defaults);
// The characters and their fonts and colours; images, style sheets and links are never fetched.
mv::StyledText styledTextFromHtml(const QString& html, const mv::TextAttributes& defaults);

} // namespace QVPasteboard
