/*
 * Builds the main window and routes closing and resizing through the optional shouldClose and
 * didResize callbacks set by its owner.
 */
#include "app/QVMainWindow.h"

#include "ui_QVMainWindow.h"

#include <QCloseEvent>
#include <QDialog>

QVMainWindow::QVMainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_ui(std::make_unique<Ui::QVMainWindow>())
{
    m_ui->setupUi(this);
}

QVMainWindow::~QVMainWindow() = default;

void QVMainWindow::closeWithoutAsking()
{
    // The flag is up only for the synchronous close(), so closeEvent() skips shouldClose for this
    // one call.
    m_closingWithoutAsking = true;
    close();
    m_closingWithoutAsking = false;
}

bool QVMainWindow::hasAttachedSheet() const
{
    // Only direct child dialogs count, and only visible ones that are window- or
    // application-modal.
    const auto dialogs = findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly);
    for (const QDialog* dialog : dialogs) {
        if (dialog->isVisible() && dialog->windowModality() != Qt::NonModal)
            return true;
    }
    return false;
}

void QVMainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_closingWithoutAsking && shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void QVMainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (didResize)
        didResize();
}
