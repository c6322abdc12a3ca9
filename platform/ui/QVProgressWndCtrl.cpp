/*
 * Implements the progress sheet on a Qt dialog built from a designer form. The setters write to
 * the label and the bar, and the cancel button only raises the atomic cancel flag for the running
 * work to poll. The sheet is shown through mv::beginSheetModalForWindow and closed by endSheet().
 */
#include "platform/ui/QVProgressWndCtrl.h"

#include "platform/ui/Sheet.h"
#include "ui_QVProgressWndCtrl.h"

#include <QApplication>
#include <algorithm>

QVProgressWndCtrl::QVProgressWndCtrl(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::QVProgressWndCtrl>())
{
    ui->setupUi(this);
    // The sheet closes only when the work ends; Escape and the close box do nothing.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    connect(ui->cancelButton, &QPushButton::clicked, this, [this] { setIsCancelled(true); });
}

QVProgressWndCtrl::~QVProgressWndCtrl() = default;

QVProgressWndCtrl* QVProgressWndCtrl::shareProgressWndCtrl()
{
    // The QPointer clears when the dialog is deleted at quit, so a later call makes a new one.
    static QPointer<QVProgressWndCtrl> shared;
    if (!shared) {
        shared = new QVProgressWndCtrl;
        // Gone with the application, not before.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(), &QObject::deleteLater);
    }
    return shared;
}

void QVProgressWndCtrl::setMessage(const QString& message)
{
    ui->messageLabel->setText(message);
}

QString QVProgressWndCtrl::message() const
{
    return ui->messageLabel->text();
}

void QVProgressWndCtrl::setPercent(double percent)
{
    m_percent = percent;
    // The bar gets tenths of a percent, clamped to 0..100 first: 42.5 gives 425 and 150 gives
    // 1000. percent() keeps the value unclamped.
    ui->progressBar->setValue(int(std::clamp(percent, 0.0, 100.0) * 10));
}

void QVProgressWndCtrl::beginSheetModalForWindow(QWidget* window)
{
    m_window = window;
    mv::beginSheetModalForWindow(this, window);
}

void QVProgressWndCtrl::beginSheet()
{
    // With no main window kept, m_mainWindow is null and the sheet opens application-modal.
    beginSheetModalForWindow(m_mainWindow);
}

void QVProgressWndCtrl::endSheet()
{
    done(1);
}
