/*
 * Keeps one colour panel for the whole application, made on first use, and passes what the user
 * does in its embedded colour dialog to the current target. An event filter on the dialog and its
 * children treats a press or key as the start of a gesture and the matching release as its end.
 * Colour changes in between reach the target through changeColor, and endGesture then tells the
 * target the gesture is over. setColor raises m_settingColor while it sets the colour, so colours
 * set in code never reach the target.
 */
#include "platform/ui/ColorPanel.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QVBoxLayout>

namespace mv {

namespace {
// The QPointer turns null once the panel is deleted at quit, so existingColorPanel then returns
// null and sharedColorPanel makes a new panel.
QPointer<ColorPanel>& sharedPanel()
{
    static QPointer<ColorPanel> panel;
    return panel;
}
} // namespace

ColorPanelTarget::~ColorPanelTarget()
{
    // The target is cleared only if it is this object, so a target that already lost the panel
    // leaves the new owner alone.
    if (ColorPanel* panel = ColorPanel::existingColorPanel(); panel && panel->target() == this)
        panel->setTarget(nullptr);
}

ColorPanel& ColorPanel::sharedColorPanel()
{
    auto& panel = sharedPanel();
    if (!panel) {
        panel = new ColorPanel;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel.data(), &QObject::deleteLater);
    }
    return *panel;
}

ColorPanel* ColorPanel::existingColorPanel()
{
    return sharedPanel().data();
}

ColorPanel::ColorPanel()
    : QWidget(nullptr, Qt::Tool)
{
    setWindowTitle(tr("Colors"));
    // Stops the tool window from keeping the application running when it is the last window open.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_dialog = new QColorDialog(this);
    // Embedded as a plain widget: the panel is a window of its own and never modal.
    m_dialog->setWindowFlags(Qt::Widget);
    m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    m_dialog->setCurrentColor(m_color);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dialog);
    m_dialog->show();
    // Only children that exist now are watched; widgets added later get no filter.
    watchChildren();
    connect(m_dialog, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
        if (!m_settingColor)
            userChangedColor(color);
    });
}

ColorPanel::~ColorPanel()
{
    if (m_target)
        m_target->colorPanelTargetResigned(*this);
}

void ColorPanel::watchChildren()
{
    m_dialog->installEventFilter(this);
    for (QWidget* child : m_dialog->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void ColorPanel::setColor(const QColor& color)
{
    if (!color.isValid())
        return;
    m_color = color;
    m_settingColor = true;
    m_dialog->setCurrentColor(color);
    m_settingColor = false;
}

void ColorPanel::setTarget(ColorPanelTarget* target)
{
    if (target == m_target)
        return;
    ColorPanelTarget* old = m_target;
    m_target = target;
    // A gesture in progress belongs to the old target, so the new target never receives its end.
    m_interacting = false;
    if (old)
        old->colorPanelTargetResigned(*this);
}

void ColorPanel::orderFront()
{
    show();
    raise();
    activateWindow();
}

void ColorPanel::pickColor(const QColor& color)
{
    m_interacting = true;
    m_dialog->setCurrentColor(color);
    // The change signal runs userChangedColor during setCurrentColor and sees m_interacting set.
    // The flag is false here only if the target changed during the pick, because setTarget clears
    // it.
    if (m_interacting)
        endGesture();
}

bool ColorPanel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
        m_interacting = true;
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
        if (m_interacting)
            endGesture();
        break;
    default:
        break;
    }
    // The event is always passed on and never consumed.
    return QWidget::eventFilter(watched, event);
}

void ColorPanel::userChangedColor(const QColor& color)
{
    m_color = color;
    if (m_target)
        m_target->changeColor(*this);
    // A change no press or key started (a field committing on focus loss) is a gesture of its own.
    if (!m_interacting)
        endGesture();
}

void ColorPanel::endGesture()
{
    m_interacting = false;
    if (m_target)
        m_target->colorPanelGestureEnded(*this);
}

} // namespace mv
