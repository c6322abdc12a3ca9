/*
 * Posts the start-edit notification through the default center, and tells a target that implements
 * QVEditGestureTarget that its gesture is over.
 */
#include "views/QVStartEditCell.h"

#include "platform/foundation/NotificationCenter.h"

void QVStartEditCell::postStartEditCell() const
{
    mv::NotificationCenter::defaultCenter().post(
        QVStartEditCellNotification, static_cast<const void*>(m_target.data()));
}

void QVStartEditCell::endEditGesture() const
{
    // A target that is gone or not a gesture target gets nothing.
    if (auto* target = dynamic_cast<QVEditGestureTarget*>(m_target.data()))
        target->editGestureEnded();
}
