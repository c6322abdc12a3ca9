#pragma once
// What the start-edit controls (QVSlider, QVTextField, QVButton, QVColorWell) share: a target,
// the panel whose values they change, to which they announce that the user starts a change
// ("QVStartEditCellNotification" with the target as object) and, when the press, key or typing
// is over, that the gesture has ended.

#include <QObject>
#include <QPointer>
#include <QString>

inline const QString QVStartEditCellNotification = QStringLiteral("QVStartEditCellNotification");

// A target that wants to know when a control's gesture is over (the panels).
class QVEditGestureTarget {
public:
    virtual ~QVEditGestureTarget() = default;
    virtual void editGestureEnded() = 0;
};

class QVStartEditCell {
public:
    virtual ~QVStartEditCell() = default;
    QObject* target() const { return m_target; }
    void setTarget(QObject* target) { m_target = target; }

protected:
    // Posts the start-edit notification with the target (null without one).
    void postStartEditCell() const;
    void endEditGesture() const;

private:
    QPointer<QObject> m_target;
};
