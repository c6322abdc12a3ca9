/*
 * Lays out styled text with QTextLayout against a 72-dpi device, so font points equal pixels. A
 * StyledText is a string plus runs of attributes, and append and the setters merge neighbouring
 * runs whenever their attributes agree. size() and draw() each rebuild the layout from scratch
 * through buildLayout. buildLayout turns line breaks into Qt's line separator, applies one format
 * range per run and stacks unwrapped lines from the top down. Fonts come through fontWithName,
 * which installs the Helvetica substitutions before building the font.
 */
#include "platform/imaging/StyledText.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace mv {

namespace {

// 72 dpi: one point is one pixel, as in the bitmaps the text is drawn into.
constexpr int kDotsPerMeter72 = 2835;

// A paint device only for its resolution: layouts measure fonts against it.
const QPaintDevice* layoutDevice()
{
    // One device per thread, created on that thread's first call and reused afterwards.
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(kDotsPerMeter72);
        image.setDotsPerMeterY(kDotsPerMeter72);
        return image;
    }();
    return &device;
}

QString layoutString(QString text)
{
    // QTextLayout breaks lines only at the Unicode line separator.
    for (QChar& c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
    }
    return text;
}

struct Layout {
    QTextLayout layout;
    QSizeF size;
};

void buildLayout(const StyledText& text, Layout& out)
{
    const QFont fallback = fontWithName(QStringLiteral("Helvetica"), 12);
    QTextLayout& layout = out.layout;
    layout.setText(layoutString(text.string()));
    const TextAttributes first = text.attributesAt(0);
    // The layout's default font is the first character's font, or Helvetica 12, resolved against
    // the 72-dpi device; each run's format range then sets its own font.
    layout.setFont(QFont(first.hasFont ? first.font : fallback, layoutDevice()));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    qsizetype start = 0;
    for (const StyledText::Run& run : text.runs()) {
        QTextLayout::FormatRange range;
        range.start = int(start);
        range.length = int(run.length);
        range.format.setFont(run.attributes.hasFont ? run.attributes.font : fallback);
        // A run without a colour draws black, the platform's default foreground.
        range.format.setForeground(run.attributes.color.isValid() ? run.attributes.color : QColor(Qt::black));
        formats.append(range);
        start += run.length;
    }
    layout.setFormats(formats);
    layout.beginLayout();
    double width = 0, height = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A width far beyond any text keeps every line whole. The reported width comes from
        // naturalTextWidth, not from this value.
        line.setLineWidth(1e9);
        // Lines sit at the running total of the heights above them: two 14-pixel lines sit at 0
        // and 14, giving a height of 28.
        line.setPosition(QPointF(0, height));
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    layout.endLayout();
    out.size = QSizeF(width, height);
}

} // namespace

TextAttributes TextAttributes::withFont(const QFont& font, const QColor& color)
{
    TextAttributes attributes;
    attributes.font = font;
    attributes.hasFont = true;
    attributes.color = color;
    return attributes;
}

bool operator==(const TextAttributes& a, const TextAttributes& b)
{
    // Fonts are compared only when both sides have one. Colours compare as 16-bit RGBA, and two
    // invalid colours count as equal.
    if (a.hasFont != b.hasFont || (a.hasFont && !(a.font == b.font)))
        return false;
    if (a.color.isValid() != b.color.isValid())
        return false;
    return !a.color.isValid() || a.color.rgba64() == b.color.rgba64();
}

void installFontSubstitutions()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QString helvetica = QStringLiteral("Helvetica");
        // Acts only when Helvetica has no substitutes yet, so substitutions installed elsewhere
        // are kept.
        if (QFont::substitutes(helvetica).isEmpty())
            QFont::insertSubstitutions(
                helvetica, { QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans") });
    });
}

QFont fontWithName(const QString& family, double pointSize)
{
    installFontSubstitutions();
    QFont font(family);
    // A zero, negative, NaN or infinite size leaves QFont's default size.
    if (std::isfinite(pointSize) && pointSize > 0)
        font.setPointSizeF(pointSize);
    return font;
}

StyledText::StyledText(const QString& string, const TextAttributes& attributes)
{
    append(string, attributes);
}

TextAttributes StyledText::attributesAt(qsizetype index) const
{
    if (index < 0)
        return {};
    for (const Run& run : m_runs) {
        // Walks the runs, subtracting their lengths: with runs of 3 and 5, index 4 becomes 1 and
        // lands in the second run.
        if (index < run.length)
            return run.attributes;
        index -= run.length;
    }
    return {};
}

void StyledText::append(const QString& string, const TextAttributes& attributes)
{
    if (string.isEmpty())
        return;
    m_string += string;
    // Merging here keeps neighbouring runs different.
    if (!m_runs.isEmpty() && m_runs.last().attributes == attributes)
        m_runs.last().length += string.size();
    else
        m_runs.append(Run { string.size(), attributes });
}

void StyledText::setAttributes(const TextAttributes& attributes)
{
    m_runs.clear();
    if (!m_string.isEmpty())
        m_runs.append(Run { m_string.size(), attributes });
}

void StyledText::setFont(const QFont& font)
{
    for (Run& run : m_runs) {
        run.attributes.font = font;
        run.attributes.hasFont = true;
    }
    // Giving every run the same font can make neighbours equal, so the runs are merged again.
    mergeRuns();
}

void StyledText::setColor(const QColor& color)
{
    for (Run& run : m_runs)
        run.attributes.color = color;
    mergeRuns();
}

void StyledText::mergeRuns()
{
    QList<Run> merged;
    for (const Run& run : std::as_const(m_runs)) {
        if (!merged.isEmpty() && merged.last().attributes == run.attributes)
            merged.last().length += run.length;
        else
            merged.append(run);
    }
    m_runs = merged;
}

void StyledText::replaceCharacters(const QString& string)
{
    // Read before clearing. For an empty text these attributes are empty, so the new characters
    // get no font and no colour.
    const TextAttributes first = attributesAt(0);
    m_string.clear();
    m_runs.clear();
    append(string, first);
}

QSizeF StyledText::size() const
{
    // An empty text returns a default-constructed QSizeF without building a layout.
    if (m_string.isEmpty())
        return {};
    Layout layout;
    buildLayout(*this, layout);
    return layout.size;
}

void StyledText::draw(QPainter& painter, const QRectF& rect) const
{
    if (m_string.isEmpty())
        return;
    Layout layout;
    buildLayout(*this, layout);
    // Line positions start at y 0, so rect's top-left becomes the first line's top. Only rect's
    // top-left is used: its size does not clip the text.
    layout.layout.draw(&painter, rect.topLeft());
}

} // namespace mv
