/*
 * Keeps one instance in a static QPointer, creating it on first call and again if it was deleted.
 * It is deleted later when the application is about to quit. The constructor builds the form and
 * styles the Apply to all checkbox, whose checked state applyToAll and setApplyToAll read and
 * write.
 */
#include "views/QVTransitionWndCtrl.h"

#include "ui_QVTransitionWndCtrl.h"

#include <QCoreApplication>
#include <QPointer>

QVTransitionWndCtrl* QVTransitionWndCtrl::shareTransitionWndCtrl()
{
    // Null after the widget is deleted, so the next call builds a new one.
    static QPointer<QVTransitionWndCtrl> shared;
    if (!shared) {
        shared = new QVTransitionWndCtrl;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(), &QObject::deleteLater);
    }
    return shared;
}

QVTransitionWndCtrl::QVTransitionWndCtrl()
    : ui(std::make_unique<Ui::QVTransitionWndCtrl>())
{
    ui->setupUi(this);
    ui->applyToAllBtn->setText(QStringLiteral("Apply to all"));
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setPointSizeF(13);
    ui->applyToAllBtn->setFont(font);
    QPalette palette = ui->applyToAllBtn->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    ui->applyToAllBtn->setPalette(palette);
}

QVTransitionWndCtrl::~QVTransitionWndCtrl() = default;

bool QVTransitionWndCtrl::applyToAll() const
{
    return ui->applyToAllBtn->isChecked();
}

void QVTransitionWndCtrl::setApplyToAll(bool value)
{
    ui->applyToAllBtn->setChecked(value);
}

QCheckBox* QVTransitionWndCtrl::applyToAllBtn() const
{
    return ui->applyToAllBtn;
}
