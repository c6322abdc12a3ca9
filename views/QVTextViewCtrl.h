#pragma once
// The text panel: the text, size, colour and opacity of the selected text slides and their
// background, and the font through our font panel. Font changes convert each text's own font.

#include "platform/ui/FontPanel.h"
#include "views/QVAttributeViewCtrl.h"

#include <QFont>
#include <memory>
#include <optional>

class QVTextAttribute;
class QVTextViewCtrl;

namespace Ui {
class QVTextViewCtrl;
}

class QVTextViewCtrlDelegate {
public:
    virtual ~QVTextViewCtrlDelegate() = default;
    // Adds a text slide at the cursor.
    virtual void textViewCtrlAddTextSlide(QVTextViewCtrl* panel) = 0;
    virtual void textViewCtrlRemoveSelectedTextSlide(QVTextViewCtrl* panel) = 0;
};

class QVTextViewCtrl : public QVAttributeViewCtrl, public mv::FontPanelTarget {
    Q_OBJECT

public:
    explicit QVTextViewCtrl(QWidget* parent = nullptr);
    ~QVTextViewCtrl() override;

    QList<std::shared_ptr<QVTextAttribute>> textAttributes() const { return m_textAttributes; }
    // Replaces the panel's texts with these.
    void setTextAttributes(const QList<std::shared_ptr<QVTextAttribute>>& attributes);
    void insertObjectInTextAttributesAtIndex(const std::shared_ptr<QVTextAttribute>& attribute, qsizetype index);
    void removeObjectFromTextAttributesAtIndex(qsizetype index);
    QVTextViewCtrlDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVTextViewCtrlDelegate* delegate) { m_delegate = delegate; }

    // The font of the first text; nothing without a text.
    std::optional<QFont> selectedFont() const;

    // Actions.
    void addTextSlide();
    void removeTextSlide();
    // Makes the panel the font panel's target and shows the panel with the first text's font.
    void selectFont();
    // The font panel's change: each text's own font converted, as one change.
    void changeFont(mv::FontPanel& panel) override;

private:
    void textAttributesChanged();

    std::unique_ptr<Ui::QVTextViewCtrl> ui;
    QList<std::shared_ptr<QVTextAttribute>> m_textAttributes;
    QVTextViewCtrlDelegate* m_delegate = nullptr;
    QList<QVBinding*> m_bindings;
};
