#pragma once
// A colour well: shows a colour and, when clicked, becomes the target of the shared colour panel
// (and shows it) until another well or the application takes the panel. A press while enabled
// announces the start of a change to the well's target; each pick in the panel is a gesture of
// its own, ended when the press or key in the panel is released.

#include "platform/ui/ColorPanel.h"
#include "views/QVStartEditCell.h"

#include <QAbstractButton>
#include <QColor>

class QVColorWell : public QAbstractButton, public QVStartEditCell, public mv::ColorPanelTarget {
    Q_OBJECT

public:
    explicit QVColorWell(QWidget* parent = nullptr);

    // An invalid colour shows as none.
    QColor color() const { return m_color; }
    // Shows the colour; tells no one. A mixed well stands for several colours.
    void setColor(const QColor& color);
    bool isMixed() const { return m_mixed; }
    void setMixed(bool mixed);

    bool isActive() const { return m_active; }
    void activate();
    void deactivate();
    // A pick in the colour panel is going on for this well.
    bool isPicking() const;

    QSize sizeHint() const override { return { 44, 24 }; }

signals:
    // The user picked a colour for this well.
    void colorChanged(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

    void changeColor(mv::ColorPanel& panel) override;
    void colorPanelGestureEnded(mv::ColorPanel& panel) override;
    void colorPanelTargetResigned(mv::ColorPanel& panel) override;

private:
    QColor m_color = Qt::white;
    bool m_mixed = false;
    bool m_active = false;
};
