/*
 * Shows a shared three-button question dialog and reports the chosen button to a one-shot handler.
 * shareConformWndCtrl builds it once and deletes it when the application quits. The setters fill
 * in the title, text, icon and whether Cancel is shown. beginSheetForModalWindow stores the
 * handler and opens the dialog without blocking. Every button, and Escape when Cancel is allowed,
 * goes through end, which hides the dialog and maps the response to Continue, Cancel or Stop.
 */
#include "app/QVConformWndCtrl.h"

#include "ui_QVConformWndCtrl.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

QVConformWndCtrl::QVConformWndCtrl(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::QVConformWndCtrl>())
{
    ui->setupUi(this);
    connect(ui->continueButton, &QPushButton::clicked, this, &QVConformWndCtrl::continueAction);
    connect(ui->stopButton, &QPushButton::clicked, this, &QVConformWndCtrl::stopAction);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QVConformWndCtrl::cancelAction);
    // Falls back to the standard question icon when the application has no window icon.
    QImage icon = QApplication::windowIcon().pixmap(64, 64).toImage();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(64, 64).toImage();
    setIconImage(icon);
}

QVConformWndCtrl::~QVConformWndCtrl() = default;

QVConformWndCtrl* QVConformWndCtrl::shareConformWndCtrl()
{
    // The QPointer turns null once deleteLater has run, so a later call builds a new dialog.
    static QPointer<QVConformWndCtrl> shared;
    if (!shared) {
        shared = new QVConformWndCtrl;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(), &QObject::deleteLater);
    }
    return shared;
}

void QVConformWndCtrl::setTitle(const QString& title)
{
    m_title = title;
    ui->titleLabel->setText(title);
}

void QVConformWndCtrl::setInformativeText(const QString& text)
{
    m_informativeText = text;
    ui->informativeLabel->setText(text);
}

void QVConformWndCtrl::setIconImage(const QImage& image)
{
    m_iconImage = image;
    ui->iconLabel->setPixmap(QPixmap::fromImage(image));
}

void QVConformWndCtrl::setCanCancel(bool canCancel)
{
    m_canCancel = canCancel;
    ui->cancelButton->setVisible(canCancel);
}

void QVConformWndCtrl::beginSheetForModalWindow(QWidget* window, std::function<void(int)> handler)
{
    m_window = window;
    m_handler = std::move(handler);
    if (window) {
        // With a window it becomes a sheet of that window; without one it blocks the whole
        // application.
        setParent(window, windowFlags() | Qt::Sheet);
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    ui->continueButton->setFocus();
    // open returns at once; the answer arrives through the handler.
    open();
}

void QVConformWndCtrl::continueAction()
{
    end(-1002);
}

void QVConformWndCtrl::stopAction()
{
    end(-1000);
}

void QVConformWndCtrl::cancelAction()
{
    end(-1001);
}

void QVConformWndCtrl::reject()
{
    // When Cancel is hidden, Escape and closing are ignored and the dialog stays open.
    if (m_canCancel)
        cancelAction();
}

void QVConformWndCtrl::end(int response)
{
    hide();
    setResult(response);
    // Moved out and cleared before the call, so a second end does nothing and a handler that
    // starts a new sheet keeps its own handler.
    auto handler = std::move(m_handler);
    m_handler = nullptr;
    if (!handler)
        return;
    // -1002 maps to Continue, -1001 to Cancel, and any other response to Stop.
    handler(response == -1002 ? Continue : response == -1001 ? Cancel : Stop);
}
