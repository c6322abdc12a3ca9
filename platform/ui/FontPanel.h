#pragma once
// Our font panel, which also does the font manager's conversion: the panel records what the
// user changed last (a family, bold, italic or a size), and convertFont() applies just that change
// to any font. So with several texts in different fonts, pressing Bold makes each text the bold
// form of its own family. The picks go to one explicit target at a time. Main thread only.

#include <QFont>
#include <QString>
#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;

namespace mv {

class FontPanel;

class FontPanelTarget {
public:
    // A target that goes away gives the panel up.
    virtual ~FontPanelTarget();
    // The user changed something: convert each font with panel.convertFont().
    virtual void changeFont(FontPanel& panel) = 0;
    virtual void fontPanelTargetResigned(FontPanel&) { }
};

class FontPanel : public QWidget {
    Q_OBJECT

public:
    enum class Change { None, Family, Bold, Italic, Size };

    static FontPanel& sharedFontPanel();
    static FontPanel* existingFontPanel();
    ~FontPanel() override;

    // What the panel shows; setting it tells no one. isMultiple: it stands for several fonts.
    QFont selectedFont() const { return m_selected; }
    bool isMultiple() const { return m_multiple; }
    void setSelectedFont(const QFont& font, bool isMultiple = false);

    FontPanelTarget* target() const { return m_target; }
    void setTarget(FontPanelTarget* target);
    void orderFront();

    // The font with the user's last change applied; the font itself before any change.
    QFont convertFont(const QFont& font) const;
    Change lastChange() const { return m_change; }

    // The user's changes, as the panel's controls make them (also for tests and scripted use).
    void changeFamily(const QString& family);
    void changeBold(bool bold);
    void changeItalic(bool italic);
    void changeSize(double points);

private:
    FontPanel();
    void userChanged(Change change);
    void showSelectedFont();

    QFontComboBox* m_family = nullptr;
    QDoubleSpinBox* m_size = nullptr;
    QCheckBox* m_bold = nullptr;
    QCheckBox* m_italic = nullptr;
    QLabel* m_sample = nullptr;

    QFont m_selected;
    bool m_multiple = false;
    bool m_showing = false;
    Change m_change = Change::None;
    QString m_familyValue;
    bool m_boldValue = false;
    bool m_italicValue = false;
    double m_sizeValue = 12;
    FontPanelTarget* m_target = nullptr;
};

} // namespace mv
