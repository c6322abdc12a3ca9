/*
 * Builds one export options view per process and keeps its two pop-ups in step with the shared
 * QVExportOptions. A pick in a pop-up writes straight into the options. The setters write the
 * options first and then call showChoice to select the matching pop-up entries. A format pick also
 * narrows the allowed file types of the view's save panel through fmtChanged.
 */
#include "views/QVExportOptionsViewCtrl.h"

#include "platform/ui/FileDialogSavePanelPresenter.h"
#include "ui_QVExportOptionsViewCtrl.h"

#include <QCoreApplication>
#include <QPointer>

QVExportOptionsViewCtrl* QVExportOptionsViewCtrl::shareExportOptionsViewCtrl()
{
    // A QPointer, so once the aboutToQuit deleteLater has run the pointer reads null and a later
    // call builds a new view instead of returning a deleted one.
    static QPointer<QVExportOptionsViewCtrl> shared;
    if (!shared) {
        shared = new QVExportOptionsViewCtrl;
        // The options are told which view shows them, so they hold a pointer to this shared
        // instance.
        options().setView(shared.data());
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(), &QObject::deleteLater);
    }
    return shared;
}

QVExportOptionsViewCtrl::QVExportOptionsViewCtrl()
    : ui(std::make_unique<Ui::QVExportOptionsViewCtrl>())
{
    ui->setupUi(this);
    ui->formatPopUp->addItems(supportFormats());
    for (int64_t rate : supportSamplerate())
        ui->sampleRatePopUp->addItem(QStringLiteral("%1 Hz").arg(rate), QVariant::fromValue<qlonglong>(rate));
    // Selects the entries for the choice the options already hold before any user pick can arrive.
    showChoice();
    connect(ui->formatPopUp, &QComboBox::activated, this, [this](int index) {
        // activated fires only on a user pick, never on setCurrentIndex, so showChoice cannot loop
        // back into the options.
        options().setCurrentFormat(ui->formatPopUp->itemText(index));
        fmtChanged();
    });
    connect(ui->sampleRatePopUp, &QComboBox::activated, this,
        [this](int index) { options().setSampleRate(ui->sampleRatePopUp->itemData(index).toLongLong()); });
}

QVExportOptionsViewCtrl::~QVExportOptionsViewCtrl() = default;

void QVExportOptionsViewCtrl::showChoice()
{
    // A format missing from the list gives indexOf -1, and an unlisted rate gives findData -1;
    // both clear the pop-up's selection.
    ui->formatPopUp->setCurrentIndex(int(supportFormats().indexOf(currentFormat())));
    ui->sampleRatePopUp->setCurrentIndex(
        ui->sampleRatePopUp->findData(QVariant::fromValue<qlonglong>(sampleRate())));
}

void QVExportOptionsViewCtrl::setCurrentFormat(const QString& description)
{
    options().setCurrentFormat(description);
    showChoice();
}

void QVExportOptionsViewCtrl::setSampleRate(int64_t rate)
{
    options().setSampleRate(rate);
    showChoice();
}

void QVExportOptionsViewCtrl::fmtChanged()
{
    mv::setAllowedFileTypes(this, { currentFmtExt() });
}
