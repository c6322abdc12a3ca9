/*
 * Keeps one shared font panel and passes the user's edits to its current target as a single
 * recorded change. Each control's signal goes to a change method. That method stores the new
 * value, records in m_change which kind of change it was, applies it to m_selected through
 * convertFont(), redraws the controls and calls the target's changeFont(). m_showing is raised
 * while the controls are set from m_selected, so those updates are not taken as user edits. Panel
 * and target clear each other's link when either goes away.
 */
#include "platform/ui/FontPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>

namespace mv {

namespace {
QPointer<FontPanel>& sharedPanel()
{
    static QPointer<FontPanel> panel;
    return panel;
}
} // namespace

FontPanelTarget::~FontPanelTarget()
{
    // existingFontPanel() is used so that destroying a target never creates the panel; without
    // this clearing, the panel would keep a dangling target.
    if (FontPanel* panel = FontPanel::existingFontPanel(); panel && panel->target() == this)
        panel->setTarget(nullptr);
}

FontPanel& FontPanel::sharedFontPanel()
{
    auto& panel = sharedPanel();
    if (!panel) {
        panel = new FontPanel;
        // The panel is deleted at quit; the QPointer then reads null, so a later call builds a new
        // panel.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel.data(), &QObject::deleteLater);
    }
    return *panel;
}

FontPanel* FontPanel::existingFontPanel()
{
    return sharedPanel().data();
}

FontPanel::FontPanel()
    : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(tr("Fonts"));
    // Closing this tool window does not count as the last window closing.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_family = new QFontComboBox(this);
    m_size = new QDoubleSpinBox(this);
    m_size->setRange(4, 400);
    m_size->setDecimals(1);
    m_size->setSuffix(tr(" pt"));
    // Without keyboard tracking, a size is sent only on Enter or on focus loss, not for each typed
    // digit.
    m_size->setKeyboardTracking(false);
    m_bold = new QCheckBox(tr("Bold"), this);
    m_italic = new QCheckBox(tr("Italic"), this);
    m_sample = new QLabel(tr("The quick brown fox"), this);
    m_sample->setMinimumHeight(48);
    m_sample->setAlignment(Qt::AlignCenter);
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Family:"), m_family);
    layout->addRow(tr("Size:"), m_size);
    layout->addRow(QString(), m_bold);
    layout->addRow(QString(), m_italic);
    layout->addRow(m_sample);
    setMinimumWidth(320);
    // Each handler drops signals raised by showSelectedFont(). Without the guard, showing a font
    // would record it as a user change and send it again to the target.
    connect(m_family, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        if (!m_showing)
            changeFamily(font.family());
    });
    connect(m_size, &QDoubleSpinBox::valueChanged, this, [this](double points) {
        if (!m_showing)
            changeSize(points);
    });
    connect(m_bold, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing)
            changeBold(on);
    });
    connect(m_italic, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing)
            changeItalic(on);
    });
    showSelectedFont();
}

FontPanel::~FontPanel()
{
    if (m_target)
        m_target->fontPanelTargetResigned(*this);
}

void FontPanel::setSelectedFont(const QFont& font, bool isMultiple)
{
    m_selected = font;
    m_multiple = isMultiple;
    // A new selection clears the last change, so convertFont() returns fonts unchanged until the
    // user edits again.
    m_change = Change::None;
    showSelectedFont();
}

void FontPanel::showSelectedFont()
{
    m_showing = true;
    m_family->setCurrentFont(m_selected);
    // pointSizeF() is -1 for a font sized in pixels; the field then shows 12.
    m_size->setValue(m_selected.pointSizeF() > 0 ? m_selected.pointSizeF() : 12);
    m_bold->setChecked(m_selected.bold());
    m_italic->setChecked(m_selected.italic());
    m_sample->setFont(m_selected);
    m_showing = false;
}

void FontPanel::setTarget(FontPanelTarget* target)
{
    // Setting the same target again is ignored, so it is not told it resigned.
    if (target == m_target)
        return;
    FontPanelTarget* old = m_target;
    m_target = target;
    // Only the outgoing target hears that it resigned; the new one is not told.
    if (old)
        old->fontPanelTargetResigned(*this);
}

void FontPanel::orderFront()
{
    show();
    raise();
    activateWindow();
}

QFont FontPanel::convertFont(const QFont& font) const
{
    QFont converted = font;
    // Only the one recorded change is applied: after Bold, a 10 pt serif font stays 10 pt serif
    // and just turns bold.
    switch (m_change) {
    case Change::None:
        break;
    case Change::Family:
        // The family alone: each font keeps its own size and style.
        converted.setFamily(m_familyValue);
        break;
    case Change::Bold:
        converted.setBold(m_boldValue);
        break;
    case Change::Italic:
        converted.setItalic(m_italicValue);
        break;
    case Change::Size:
        converted.setPointSizeF(m_sizeValue);
        break;
    }
    return converted;
}

void FontPanel::changeFamily(const QString& family)
{
    m_familyValue = family;
    userChanged(Change::Family);
}

void FontPanel::changeBold(bool bold)
{
    m_boldValue = bold;
    userChanged(Change::Bold);
}

void FontPanel::changeItalic(bool italic)
{
    m_italicValue = italic;
    userChanged(Change::Italic);
}

void FontPanel::changeSize(double points)
{
    // Rejects zero, negatives and NaN, since NaN fails every comparison; the last change stays as
    // it was.
    if (!(points > 0))
        return;
    m_sizeValue = points;
    userChanged(Change::Size);
}

void FontPanel::userChanged(Change change)
{
    m_change = change;
    // m_selected is converted the same way as the target's fonts, so the panel shows what the
    // target will get.
    m_selected = convertFont(m_selected);
    showSelectedFont();
    if (m_target)
        m_target->changeFont(*this);
}

} // namespace mv
