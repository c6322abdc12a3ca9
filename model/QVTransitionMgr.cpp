/*
 * Holds the single manager and takes the default effect name from the first entry of the supported
 * list.
 */
#include "model/QVTransitionMgr.h"

#include "model/QVTransition.h"

QVTransitionMgr* QVTransitionMgr::shareTransitionMgr()
{
    static QVTransitionMgr manager;
    return &manager;
}

QString QVTransitionMgr::defaultTransitionID() const
{
    const QStringList names = QVTransition::supportTransitions();
    return names.isEmpty() ? QString() : names.first();
}
