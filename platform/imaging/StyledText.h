#pragma once
// Styled text: characters with runs of font and foreground colour, measured and drawn with Qt's
// text layout. A plain value (implicitly shared Qt members), so a snapshot can be handed to
// another thread and drawn there while the original is edited.
//
// Sizes are in pixels: a font of 18 points draws 18 pixels high, as in a bitmap context at 72 dpi.

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace mv {

// The attributes of one run. A missing font or colour is an invalid/unset value (hasFont false,
// an invalid QColor).
struct TextAttributes {
    QFont font;
    bool hasFont = false;
    QColor color; // the foreground colour; invalid when the run has none

    static TextAttributes withFont(const QFont& font, const QColor& color = {});
    friend bool operator==(const TextAttributes& a, const TextAttributes& b);
};

// Makes "Helvetica" resolve to Nimbus Sans (metric compatible) with DejaVu Sans as fallback, once
// per process. Needs a QGuiApplication. The font keeps the family name it was asked for.
void installFontSubstitutions();

// A font of a family at a size in points (pixels at 72 dpi).
QFont fontWithName(const QString& family, double pointSize);

class StyledText {
public:
    struct Run {
        qsizetype length = 0;
        TextAttributes attributes;
        friend bool operator==(const Run& a, const Run& b) = default;
    };

    StyledText() = default;
    // The whole string in one style (no run when the string is empty).
    StyledText(const QString& string, const TextAttributes& attributes);

    const QString& string() const { return m_string; }
    qsizetype length() const { return m_string.size(); }
    bool isEmpty() const { return m_string.isEmpty(); }
    // Runs cover the string exactly; neighbouring runs differ.
    const QList<Run>& runs() const { return m_runs; }
    // Attributes of the character at index; empty attributes outside the text.
    TextAttributes attributesAt(qsizetype index) const;

    // Adds a run at the end (merged with the last when the attributes agree). Runs of length 0
    // are ignored.
    void append(const QString& string, const TextAttributes& attributes);
    // Gives every character the same attributes.
    void setAttributes(const TextAttributes& attributes);
    void setFont(const QFont& font);
    void setColor(const QColor& color);
    // Replaces all characters; the new ones take the attributes of the old first character.
    void replaceCharacters(const QString& string);

    // The laid-out size of the text with no width limit: the widest line by the sum of the line
    // heights. Lines break only at line and paragraph separators.
    QSizeF size() const;
    // Draws the text with its first line's top at rect's top-left (painter in Qt's y-down
    // coordinates; text upright).
    void draw(QPainter& painter, const QRectF& rect) const;

    friend bool operator==(const StyledText& a, const StyledText& b) = default;

private:
    void mergeRuns();

    QString m_string;
    QList<Run> m_runs;
};

} // namespace mv
