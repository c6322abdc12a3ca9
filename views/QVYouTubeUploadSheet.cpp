/*
 * Implements the uploader's interaction with one shared sheet and two child dialogs, each opened
 * window-modal through begin. askForUpload loads the given form into the widgets and stores the
 * reply callback. The finished handler calls that callback once, with the form as form() reads it
 * back. showProgress makes the progress dialog only on first use and sends its cancel button to
 * the latest cancel callback. hideProgress drops the dialog and the callback, and showMessage
 * replaces any earlier message box.
 */
#include "views/QVYouTubeUploadSheet.h"

#include "platform/ui/Sheet.h"
#include "ui_QVYouTubeUploadSheet.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <algorithm>

QVYouTubeUploadSheet* QVYouTubeUploadSheet::sharedSheet()
{
    // QPointer resets to null when the sheet is deleted, so a later call builds a new one.
    static QPointer<QVYouTubeUploadSheet> shared;
    if (!shared) {
        shared = new QVYouTubeUploadSheet;
        // On quit the sheet clears the uploader's interaction only if that interaction is still
        // this sheet.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(), [] {
            if (ESSYouTube::shareYoutube()->interaction() == shared.data())
                ESSYouTube::shareYoutube()->setInteraction(nullptr);
            shared->deleteLater();
        });
    }
    return shared;
}

QVYouTubeUploadSheet::QVYouTubeUploadSheet()
    : ui(std::make_unique<Ui::QVYouTubeUploadSheet>())
{
    ui->setupUi(this);
    ui->privacyPopUp->addItem(QStringLiteral("Private"), QStringLiteral("private"));
    ui->privacyPopUp->addItem(QStringLiteral("Unlisted"), QStringLiteral("unlisted"));
    ui->privacyPopUp->addItem(QStringLiteral("Public"), QStringLiteral("public"));
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Upload"));
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The answer goes out once per question, after the sheet has closed.
    connect(this, &QDialog::finished, this, [this](int result) {
        // The callback is taken out before it runs, so a second finished signal finds nothing to
        // answer, and done may ask a new question.
        auto done = std::exchange(m_done, nullptr);
        // The answer is read before the token field is cleared, so it still carries the token.
        const ESSYouTubeUploadForm answer = form();
        ui->tokenField->clear(); // the token stays in the answer only
        if (done)
            done(result == QDialog::Accepted, answer);
    });
}

QVYouTubeUploadSheet::~QVYouTubeUploadSheet() = default;

void QVYouTubeUploadSheet::begin(QDialog* dialog, QObject* window)
{
    mv::beginSheetModalForWindow(dialog, qobject_cast<QWidget*>(window));
}

ESSYouTubeUploadForm QVYouTubeUploadSheet::form() const
{
    ESSYouTubeUploadForm form = m_form;
    form.details.title = ui->titleField->text().trimmed();
    form.details.description = ui->descriptionField->toPlainText();
    form.details.privacyStatus = ui->privacyPopUp->currentData().toString();
    form.token = ui->tokenField->text().trimmed();
    form.rememberToken = ui->rememberCheck->isChecked();
    return form;
}

void QVYouTubeUploadSheet::askForUpload(QObject* window, const ESSYouTubeUploadForm& form,
    std::function<void(bool, const ESSYouTubeUploadForm&)> done)
{
    if (m_done) { // one question at a time: the earlier one is cancelled
        // m_done is emptied before the call, so a question asked from inside earlier is not
        // cancelled too.
        auto earlier = std::exchange(m_done, nullptr);
        earlier(false, m_form);
    }
    // form() starts from m_form, which keeps any fields the sheet has no widget for.
    m_form = form;
    m_done = std::move(done);
    ui->fileNameLabel->setText(form.fileName);
    ui->titleField->setText(form.details.title);
    ui->descriptionField->setPlainText(form.details.description);
    // findData gives -1 for an unknown or empty status, and max turns that into 0, the first item,
    // Private.
    ui->privacyPopUp->setCurrentIndex(std::max(0, ui->privacyPopUp->findData(form.details.privacyStatus)));
    ui->tokenField->clear();
    ui->tokenField->setPlaceholderText(form.hasStoredToken
            ? QStringLiteral("Kept in the secret store; paste a new one to replace it")
            : QStringLiteral("Paste an OAuth access token"));
    begin(this, window);
}

void QVYouTubeUploadSheet::showProgress(QObject* window, double percent, std::function<void()> cancel)
{
    m_cancel = std::move(cancel);
    if (!m_progress) {
        m_progress = new QProgressDialog(QStringLiteral("Uploading to YouTube..."), QStringLiteral("Cancel"), 0, 1000);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setMinimumDuration(0);
        connect(m_progress, &QProgressDialog::canceled, this, [this] {
            // A copy is called, so the callback stays alive even if it calls hideProgress, which
            // clears m_cancel.
            if (auto cancel = m_cancel)
                cancel();
        });
        begin(m_progress, window);
    }
    // The range is 0 to 1000, so 42.37 percent becomes 423, and values outside 0 to 100 are
    // clamped first.
    m_progress->setValue(int(std::clamp(percent, 0.0, 100.0) * 10));
}

void QVYouTubeUploadSheet::hideProgress()
{
    m_cancel = nullptr;
    if (QProgressDialog* progress = m_progress.data()) {
        // Clearing m_progress and disconnecting before close() keeps the canceled signal that
        // closing emits from reaching cancel.
        m_progress = nullptr;
        progress->disconnect(this);
        progress->close();
        progress->deleteLater();
    }
}

void QVYouTubeUploadSheet::showMessage(QObject* window, const QString& message, const QString& informative)
{
    // At most one message stays open; if the old box already closed and deleted itself, the
    // QPointer is null and nothing is deleted.
    delete m_message.data();
    m_message = new QMessageBox(QMessageBox::Information, QStringLiteral("YouTube"), message, QMessageBox::Ok);
    m_message->setInformativeText(informative);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_message->setAttribute(Qt::WA_DeleteOnClose);
    begin(m_message, window);
}
