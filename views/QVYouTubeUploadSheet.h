#pragma once
// The YouTube uploader's dialogs on Qt Widgets: the details and access-token sheet, the upload's
// progress sheet with its cancel button, and the closing message. Each is window-modal on the
// window the uploader names and opened with open(). Main thread.

#include "ESSVideoShare/ESSYouTube.h"

#include <QDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPointer>
#include <functional>
#include <memory>

namespace Ui {
class QVYouTubeUploadSheet;
}

class QVYouTubeUploadSheet : public QDialog, public ESSYouTubeInteraction {
    Q_OBJECT

public:
    // The one sheet, made on first use.
    static QVYouTubeUploadSheet* sharedSheet();
    ~QVYouTubeUploadSheet() override;

    void askForUpload(QObject* window, const ESSYouTubeUploadForm& form,
        std::function<void(bool accepted, const ESSYouTubeUploadForm& form)> done) override;
    void showProgress(QObject* window, double percent, std::function<void()> cancel) override;
    void hideProgress() override;
    void showMessage(QObject* window, const QString& message, const QString& informative) override;

    // The form as the user filled it in.
    ESSYouTubeUploadForm form() const;
    QProgressDialog* progressDialog() const { return m_progress; }
    QMessageBox* messageBox() const { return m_message; }

private:
    QVYouTubeUploadSheet();
    static void begin(QDialog* dialog, QObject* window);

    std::unique_ptr<Ui::QVYouTubeUploadSheet> ui;
    ESSYouTubeUploadForm m_form;
    std::function<void(bool, const ESSYouTubeUploadForm&)> m_done;
    std::function<void()> m_cancel;
    QPointer<QProgressDialog> m_progress;
    QPointer<QMessageBox> m_message;
};
