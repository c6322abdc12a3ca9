/*
 * Shows an alert as a blocking, application-modal message box and returns the index of the pressed
 * button, with 0 for the first.
 */
#include "platform/ui/MessageBoxAlertPresenter.h"

#include <QMessageBox>
#include <QPushButton>

namespace mv {

int MessageBoxAlertPresenter::runModal(const AlertRequest& request)
{
    QMessageBox box(m_parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(request.messageText);
    box.setInformativeText(request.informativeText);
    // Without buttons, a single OK is used. The first button accepts and is the default; the
    // others reject.
    const QStringList buttons
        = request.buttons.isEmpty() ? QStringList { QStringLiteral("OK") } : request.buttons;
    QList<QAbstractButton*> made;
    for (const QString& title : buttons)
        made << box.addButton(title, made.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    box.setDefaultButton(static_cast<QPushButton*>(made.first()));
    box.exec();
    // A close with no button clicked gives index -1, which is returned as 0.
    const int index = int(made.indexOf(box.clickedButton()));
    return index < 0 ? 0 : index;
}

} // namespace mv
