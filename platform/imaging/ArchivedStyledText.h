#pragma once
// The platform's archive form of styled text: "NSString" (the characters) and "NSAttributes",
// either one attribute dictionary for the whole text or an array of distinct dictionaries with
// "NSAttributeInfo" (data: per run, its length and the index of its dictionary, each as an
// unsigned number of 7-bit groups, low group first, high bit meaning "more follows"). The
// dictionaries hold "NSFont" and "NSColor"; other attributes are not kept.
//
// Written under the class name it was made with ("NSTextStorage" by default); read from
// "NSTextStorage", "NSMutableAttributedString" and "NSAttributedString".

#include "platform/foundation/Coding.h"
#include "platform/imaging/StyledText.h"

#include <QByteArray>
#include <QList>
#include <optional>
#include <utility>

namespace mv {

class ArchivedStyledText : public Coding {
public:
    explicit ArchivedStyledText(
        const StyledText& text, const QString& className = QStringLiteral("NSTextStorage"))
        : m_text(text)
        , m_className(className)
    {
    }
    const StyledText& text() const { return m_text; }

    QString archiveClassName() const override { return m_className; }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    static std::shared_ptr<ArchivedStyledText> initWithCoder(KeyedUnarchiver& coder);
    // Registers the three styled-text classes, with "NSColor" and "NSFont" that they hold.
    static bool registerArchiveClasses();

    // "NSAttributeInfo": (run length, dictionary index) pairs.
    static QByteArray attributeInfo(const QList<std::pair<qint64, qint64>>& runs);
    // Nothing for truncated or oversized numbers.
    static std::optional<QList<std::pair<qint64, qint64>>> parseAttributeInfo(const QByteArray& bytes);

private:
    StyledText m_text;
    QString m_className;
};

} // namespace mv
