/*
 * Holds a well's colour, mixed flag and active flag, and links the well to the shared colour
 * panel. A click activates the well, making it the panel's target and passing its colour there.
 * The panel then calls changeColor for each pick, which emits colorChanged, and
 * colorPanelGestureEnded closes the gesture. The well stops being active when it is deactivated,
 * disabled, or told by the panel that it lost the target.
 */
#include "views/QVColorWell.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionFrame>

QVColorWell::QVColorWell(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { activate(); });
}

void QVColorWell::setColor(const QColor& color)
{
    m_color = color;
    m_mixed = false;
    // Only an active well passes model colours to the panel, so the open panel keeps showing the
    // selection's colour as it changes.
    if (m_active && color.isValid())
        mv::ColorPanel::sharedColorPanel().setColor(color);
    update();
}

void QVColorWell::setMixed(bool mixed)
{
    m_mixed = mixed;
    update();
}

void QVColorWell::activate()
{
    if (!isEnabled())
        return;
    auto& panel = mv::ColorPanel::sharedColorPanel();
    panel.setTarget(this);
    m_active = true;
    if (m_color.isValid())
        panel.setColor(m_color);
    panel.orderFront();
    update();
}

void QVColorWell::deactivate()
{
    // The panel's target is cleared only if it is still this well, so a panel taken over by
    // another well keeps that well.
    if (auto* panel = mv::ColorPanel::existingColorPanel(); panel && panel->target() == this)
        panel->setTarget(nullptr);
    m_active = false;
    update();
}

bool QVColorWell::isPicking() const
{
    auto* panel = mv::ColorPanel::existingColorPanel();
    // True only while the panel is interacting and still targets this well; QVBinding reads this
    // to keep a drag in the panel within one change.
    return m_active && panel && panel->target() == this && panel->isInteracting();
}

void QVColorWell::mousePressEvent(QMouseEvent* event)
{
    if (isEnabled())
        postStartEditCell();
    QAbstractButton::mousePressEvent(event);
}

void QVColorWell::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractButton::mouseReleaseEvent(event);
    endEditGesture();
}

void QVColorWell::changeEvent(QEvent* event)
{
    // A well that can no longer edit gives the panel up, so picks cannot reach a stale selection.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_active)
        deactivate();
    QAbstractButton::changeEvent(event);
}

void QVColorWell::changeColor(mv::ColorPanel& panel)
{
    // A pick clears the mixed state, because the chosen colour now goes to every object.
    m_color = panel.color();
    m_mixed = false;
    update();
    emit colorChanged(m_color);
}

void QVColorWell::colorPanelGestureEnded(mv::ColorPanel&)
{
    endEditGesture();
}

void QVColorWell::colorPanelTargetResigned(mv::ColorPanel&)
{
    m_active = false;
    update();
}

void QVColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(m_active ? QPalette::Highlight : QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRect(outer);
    if (m_active) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(outer.adjusted(1, 1, -1, -1));
    }
    const QRect swatch = outer.adjusted(4, 4, -3, -3);
    if (m_mixed || !m_color.isValid()) {
        // Several colours, or none: a struck-through empty swatch.
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRect(swatch);
        painter.drawLine(swatch.bottomLeft(), swatch.topRight());
        return;
    }
    // Translucent colours over a checker board, so their alpha shows.
    const int cell = 4;
    // Example: with 4-pixel cells, the square at offset x 4, y 0 is column 1, row 0; the sum is
    // odd, so it is light grey, and its neighbours alternate with white.
    for (int y = swatch.top(); y <= swatch.bottom(); y += cell)
        for (int x = swatch.left(); x <= swatch.right(); x += cell)
            painter.fillRect(QRect(x, y, cell, cell).intersected(swatch),
                ((x - swatch.left()) / cell + (y - swatch.top()) / cell) % 2 ? Qt::lightGray : Qt::white);
    painter.fillRect(swatch, m_color);
    // A disabled well is washed out with half-opaque white over the swatch.
    if (!isEnabled())
        painter.fillRect(swatch, QColor(255, 255, 255, 128));
}
