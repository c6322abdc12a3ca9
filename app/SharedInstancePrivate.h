#pragma once
// Shared widgets of the application: made on first use (after the application exists), deleted
// when it quits, made again if something deleted them meanwhile (a window that owned them).

#include <QCoreApplication>
#include <QPointer>

template <class T, class Make> T* sharedInstance(QPointer<T>& slot, Make make)
{
    if (!slot) {
        slot = make();
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, slot.data(), &QObject::deleteLater);
    }
    return slot;
}
