#pragma once
// The base of the attribute panels. A panel's controls change the selected model objects
// directly; every change is framed for the application controller, which makes it one undo step:
// "QVAttributeWillChangedNotification" before the first write of a gesture and
// "QVAttributeDidChangedNotification" after each write, both with the panel as object.
//
// A gesture starts when one of the panel's start-edit controls is pressed (or typed into, or moved
// by key or wheel), or with the first write of a binding when nothing announced it; it ends when
// the control says so (a release, a commit) or after a write that does not continue. A press that
// changes nothing posts only the will-change, which records nothing. Main thread.

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ObserverToken.h"
#include "views/QVBinding.h"
#include "views/QVStartEditCell.h"

#include <QList>
#include <QWidget>

inline const QString QVAttributeWillChangedNotification = QStringLiteral("QVAttributeWillChangedNotification");
inline const QString QVAttributeDidChangedNotification = QStringLiteral("QVAttributeDidChangedNotification");

class QLabel;

class QVAttributeViewCtrl : public QWidget, public QVBindingEditor, public QVEditGestureTarget {
    Q_OBJECT

public:
    explicit QVAttributeViewCtrl(QWidget* parent = nullptr);
    ~QVAttributeViewCtrl() override;

    // Registers the panel for start-edit notifications (done by the constructor).
    void awakeFromNib();
    // A start-edit notification: a will-change when the panel is the notification's object.
    void startEditCell(const mv::Notification& notification);
    // Plain text fields and combo boxes whose delegate is the panel.
    void controlTextDidBeginEditing() { attributeWillChanged(); }
    void comboBoxSelectionIsChanging() { attributeWillChanged(); }
    void attributeWillChanged();
    void attributeDidChanged();
    // The action controls send after a change.
    void attributeDidChangedAction() { attributeDidChanged(); }

    // The object the notifications carry: the panel itself.
    const void* notificationObject() const { return static_cast<const QObject*>(this); }
    // True between a will-change and the end of its gesture.
    bool isChangeOpen() const { return m_changeOpen; }
    // The error line of a refused add (audio and motion panels): kept until the next add.
    bool showError() const { return m_showError; }
    QString errorDescription() const { return m_errorDescription; }
    // The binding of a control by the control's object name (tests, window pictures).
    QVBinding* bindingOf(const QString& controlName) const;

    void bindingWillWrite() override;
    void bindingDidWrite(bool continuing) override;
    void editGestureEnded() override;

protected:
    // Makes the panel the target of every start-edit control inside it that has none.
    void adoptControls();
    // Binds a control and keeps the binding in the panel's list.
    QVBinding* bind(QWidget* control, const QString& key, QVBinding::Options options = {});
    // Hands the objects to the bindings made for them, in one go.
    void setBoundObjects(const QList<QVBinding*>& bindings, const QVBinding::Objects& objects);
    // The outcome of an add: the line shows text for a refusal (code not 0) and hides on success.
    void showAddResult(int code, const QString& text, QLabel* line);

private:
    mv::ObserverToken m_startEditToken;
    bool m_changeOpen = false;
    bool m_showError = false;
    QString m_errorDescription;
};
