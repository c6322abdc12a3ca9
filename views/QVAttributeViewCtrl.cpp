/*
 * Implements the change framing shared by the attribute panels, with m_changeOpen tying it
 * together. A gesture opens with a will-change post, from a start-edit notification for this
 * panel, a text or combo begin, or the first binding write. Each binding write posts a did-change,
 * and a write that doesn't continue, or editGestureEnded, closes the gesture. adoptControls and
 * bind connect the form's controls to the panel, and showAddResult keeps the outcome of the last
 * add for the error line.
 */
#include "views/QVAttributeViewCtrl.h"

#include "views/QVButton.h"
#include "views/QVColorWell.h"
#include "views/QVSlider.h"
#include "views/QVTextField.h"

#include <QLabel>

QVAttributeViewCtrl::QVAttributeViewCtrl(QWidget* parent)
    : QWidget(parent)
{
    awakeFromNib();
}

QVAttributeViewCtrl::~QVAttributeViewCtrl() = default;

void QVAttributeViewCtrl::awakeFromNib()
{
    // Every panel observes the same notification name and filters by object in startEditCell.
    m_startEditToken = mv::NotificationCenter::defaultCenter().addObserver(
        QVStartEditCellNotification, [this](const mv::Notification& notification) { startEditCell(notification); });
}

void QVAttributeViewCtrl::startEditCell(const mv::Notification& notification)
{
    // Start-edit notifications reach all panels; only those whose object is this panel open a
    // change here.
    if (notification.object == notificationObject())
        attributeWillChanged();
}

void QVAttributeViewCtrl::attributeWillChanged()
{
    m_changeOpen = true;
    mv::NotificationCenter::defaultCenter().post(QVAttributeWillChangedNotification, notificationObject());
}

void QVAttributeViewCtrl::attributeDidChanged()
{
    mv::NotificationCenter::defaultCenter().post(QVAttributeDidChangedNotification, notificationObject());
}

void QVAttributeViewCtrl::bindingWillWrite()
{
    // Skips a second will-change when a start-edit control already opened the gesture, so a
    // gesture posts only one.
    if (!m_changeOpen)
        attributeWillChanged();
}

void QVAttributeViewCtrl::bindingDidWrite(bool continuing)
{
    attributeDidChanged();
    // A continuing write, such as a slider drag, leaves the gesture open, so later writes post
    // only did-change.
    if (!continuing)
        m_changeOpen = false;
}

void QVAttributeViewCtrl::editGestureEnded()
{
    m_changeOpen = false;
}

void QVAttributeViewCtrl::adoptControls()
{
    auto adopt = [this](auto* control) {
        // A control whose target is already set keeps it.
        if (!control->target())
            control->setTarget(this);
    };
    for (auto* control : findChildren<QVSlider*>())
        adopt(control);
    for (auto* control : findChildren<QVTextField*>())
        adopt(control);
    for (auto* control : findChildren<QVButton*>())
        adopt(control);
    for (auto* control : findChildren<QVColorWell*>())
        adopt(control);
}

QVBinding* QVAttributeViewCtrl::bind(QWidget* control, const QString& key, QVBinding::Options options)
{
    return QVBinding::bind(control, key, this, std::move(options));
}

void QVAttributeViewCtrl::setBoundObjects(const QList<QVBinding*>& bindings, const QVBinding::Objects& objects)
{
    for (QVBinding* binding : bindings)
        if (binding)
            binding->setObjects(objects);
}

QVBinding* QVAttributeViewCtrl::bindingOf(const QString& controlName) const
{
    // Returns the first child binding whose control has the name, or nullptr when there is none.
    for (QVBinding* binding : findChildren<QVBinding*>())
        if (binding->control() && binding->control()->objectName() == controlName)
            return binding;
    return nullptr;
}

void QVAttributeViewCtrl::showAddResult(int code, const QString& text, QLabel* line)
{
    // Any non-zero code counts as a refusal. The text is stored even when there is no line to show
    // it.
    m_showError = code != 0;
    m_errorDescription = text;
    if (line) {
        line->setText(m_errorDescription);
        line->setVisible(m_showError);
    }
}
