#pragma once
// The platform's archive form of a font ("NSFont"): "NSName" (the font's name), "NSSize" (points)
// and "NSfFlags". The name is the family asked for, with a style suffix for bold or italic faces
// ("Helvetica-Bold", "Helvetica-Oblique"), so the family written is the family read back.

#include "platform/foundation/Coding.h"

#include <QFont>
#include <QString>

namespace mv {

class ArchivedFont : public Coding {
public:
    explicit ArchivedFont(const QFont& font)
        : m_font(font)
    {
    }
    QFont font() const { return m_font; }

    QString archiveClassName() const override { return QStringLiteral("NSFont"); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    static std::shared_ptr<ArchivedFont> initWithCoder(KeyedUnarchiver& coder);
    static bool registerArchiveClass();

    // The archived name of a font, and the font (at `pointSize`) of an archived name.
    static QString nameOfFont(const QFont& font);
    static QFont fontWithArchivedName(const QString& name, double pointSize);

private:
    QFont m_font;
};

} // namespace mv
