/*
 * Binds each control to a key of the current text attributes and keeps the bindings and button
 * states in step through textAttributesChanged. Add and remove are passed to the delegate. Font
 * changes go through the shared font panel: selectFont makes this panel its target, and changeFont
 * converts every text's own font between bindingWillWrite and either bindingDidWrite or
 * editGestureEnded.
 */
#include "views/QVTextViewCtrl.h"

#include "model/QVTextAttribute.h"
#include "ui_QVTextViewCtrl.h"
#include "views/QVFlipView.h"

QVTextViewCtrl::QVTextViewCtrl(QWidget* parent)
    : QVAttributeViewCtrl(parent)
    , ui(std::make_unique<Ui::QVTextViewCtrl>())
{
    ui->setupUi(this);
    ui->flipView->setMinHeight(360);
    adoptControls();

    m_bindings << bind(ui->titleField, QStringLiteral("title"));
    // The slider and the field of a key share one options value, so both apply the same limits.
    const auto size = QVBinding::Options::limits(8, 400, 1, 1);
    m_bindings << bind(ui->fontSizeSlider, QStringLiteral("fontSize"), size)
               << bind(ui->fontSizeField, QStringLiteral("fontSize"), size);
    const auto opacity = QVBinding::Options::limits(0, 1, 100, 0);
    m_bindings << bind(ui->fontColorWell, QStringLiteral("fontColor"))
               << bind(ui->fontOpacitySlider, QStringLiteral("fontOpacity"), opacity)
               << bind(ui->fontOpacityField, QStringLiteral("fontOpacity"), opacity)
               << bind(ui->backgroundColorWell, QStringLiteral("backgroundColor"))
               << bind(ui->backgroundOpacitySlider, QStringLiteral("backgroundOpacity"), opacity)
               << bind(ui->backgroundOpacityField, QStringLiteral("backgroundOpacity"), opacity);
    const auto radius = QVBinding::Options::limits(0, 500, 1, 1);
    m_bindings << bind(ui->backgroundRoundRadiusSlider, QStringLiteral("backgroundRoundRadius"), radius)
               << bind(ui->backgroundRoundRadiusField, QStringLiteral("backgroundRoundRadius"), radius);

    connect(ui->addTextButton, &QPushButton::clicked, this, &QVTextViewCtrl::addTextSlide);
    connect(ui->removeTextButton, &QPushButton::clicked, this, &QVTextViewCtrl::removeTextSlide);
    connect(ui->fontButton, &QPushButton::clicked, this, &QVTextViewCtrl::selectFont);
    // Runs once at the start, so the empty list is bound and the font and remove buttons start
    // disabled.
    textAttributesChanged();
}

QVTextViewCtrl::~QVTextViewCtrl() = default;

void QVTextViewCtrl::setTextAttributes(const QList<std::shared_ptr<QVTextAttribute>>& attributes)
{
    m_textAttributes = attributes;
    textAttributesChanged();
}

void QVTextViewCtrl::insertObjectInTextAttributesAtIndex(
    const std::shared_ptr<QVTextAttribute>& attribute, qsizetype index)
{
    // A null attribute is ignored, so the list never holds null.
    if (!attribute)
        return;
    // Clamping turns any index into a valid one: with 3 texts, index 7 appends at 3 and index -2
    // inserts at 0.
    m_textAttributes.insert(std::clamp<qsizetype>(index, 0, m_textAttributes.size()), attribute);
    textAttributesChanged();
}

void QVTextViewCtrl::removeObjectFromTextAttributesAtIndex(qsizetype index)
{
    // An out-of-range index is ignored rather than removing anything.
    if (index < 0 || index >= m_textAttributes.size())
        return;
    m_textAttributes.removeAt(index);
    textAttributesChanged();
}

void QVTextViewCtrl::textAttributesChanged()
{
    // Every change to the list rebinds all controls, so they always show the texts currently held.
    setBoundObjects(m_bindings, QVBinding::objectsOf(m_textAttributes));
    ui->fontButton->setEnabled(!m_textAttributes.isEmpty());
    ui->removeTextButton->setEnabled(!m_textAttributes.isEmpty());
    // The font panel must not go on changing texts the panel no longer shows.
    if (m_textAttributes.isEmpty())
        if (auto* panel = mv::FontPanel::existingFontPanel(); panel && panel->target() == this)
            panel->setTarget(nullptr);
}

std::optional<QFont> QVTextViewCtrl::selectedFont() const
{
    if (m_textAttributes.isEmpty())
        return std::nullopt;
    // With several texts, only the first one's font is reported.
    return m_textAttributes.first()->font();
}

void QVTextViewCtrl::addTextSlide()
{
    if (m_delegate)
        m_delegate->textViewCtrlAddTextSlide(this);
}

void QVTextViewCtrl::removeTextSlide()
{
    if (m_delegate)
        m_delegate->textViewCtrlRemoveSelectedTextSlide(this);
}

void QVTextViewCtrl::selectFont()
{
    auto& panel = mv::FontPanel::sharedFontPanel();
    panel.setTarget(this);
    // Falls back to the default font when there is no text.
    panel.setSelectedFont(selectedFont().value_or(QVTextAttribute::defaultFont()), false);
    panel.orderFront();
}

void QVTextViewCtrl::changeFont(mv::FontPanel& panel)
{
    if (m_textAttributes.isEmpty())
        return;
    // Each font is captured before any write, so every text converts from its own font and can be
    // compared afterwards.
    QList<QFont> before;
    for (const auto& text : m_textAttributes)
        before.append(text->font());
    // Opens the write before any setFont. If no font actually changed, the gesture is closed with
    // editGestureEnded instead of reporting a write.
    bindingWillWrite();
    bool changed = false;
    for (qsizetype i = 0; i < m_textAttributes.size(); ++i) {
        m_textAttributes[i]->setFont(panel.convertFont(before[i]));
        changed = changed || m_textAttributes[i]->font() != before[i];
    }
    if (changed)
        bindingDidWrite(false);
    else
        editGestureEnded();
}
