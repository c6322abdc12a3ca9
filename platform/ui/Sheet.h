#pragma once
// Sheets: a dialog window-modal on the window it is attached to, opened with open() so the caller
// never waits; application-modal when there is no window. Main thread.

#include <QDialog>

namespace mv {

inline void beginSheetModalForWindow(QDialog* dialog, QWidget* window)
{
    if (window) {
        dialog->setParent(window, dialog->windowFlags() | Qt::Sheet);
        dialog->setWindowModality(Qt::WindowModal);
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
    }
    dialog->open();
}

} // namespace mv
