#pragma once
// The sharing sheet: shows the export options, exports the project to a file in the Caches folder
// with itself as the export's delegate, shows the outcome, and then offers the file to the
// sharing picker with the YouTube upload first. One shared sheet, reused for every share; it keeps
// its last export control, window and file until the next share begins.
//
// Share files it made are removed when the next share begins and at quit, except a file that is
// still being uploaded. Main thread.

#include "ESSVideoShare/ESSYouTube.h"
#include "media/QVExportControl.h"
#include "views/QVSharingServicePicker.h"

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <memory>

namespace Ui {
class QVSharingWndCtrl;
}

class QVSharingWndCtrl : public QDialog,
                         public QVSharingSheet,
                         public QVSharingServicePickerDelegate,
                         public ESSYouTubeDelegate {
    Q_OBJECT

public:
    // Pages of the sheet (actionType).
    enum { PageOptions = 0, PageExporting = 1, PageFinished = 2 };

    // The shared sheet, made on first use.
    static QVSharingWndCtrl* sharingWndControl();
    // Makes the shared sheet the one QVExportControl::sharingVideo() begins, on the window.
    static void installOnMainWindow(QWidget* mainWindow);
    // At quit: cancels a running upload or export and removes every share file made.
    static void applicationWillTerminate();
    // Removes the share files made so far, keeping the one being uploaded.
    static void removeShareFiles();
    // Share files made and not yet removed.
    static QStringList shareFiles();

    ~QVSharingWndCtrl() override;

    // With no export control, logs "Need set export ctrl" and shows nothing.
    void beginSheetWithModalWindow(QWidget* window, std::shared_ptr<QVExportControl> exportControl);
    void beginSheetWithExportControl(std::shared_ptr<QVExportControl> control) override;
    void endSheet();

    // The buttons' actions.
    void share();
    void cancel();
    void previewInFinder();

    // Told by the export (main thread).
    void startExport(QVExportControl* control);
    void exportAtProgress(double percent, QVExportControl* control);
    void endExport(int32_t code, QVExportControl* control);

    QList<std::shared_ptr<QVSharingService>> sharingServicesForItems(QVSharingServicePicker* picker,
        const QList<QUrl>& items, const QList<std::shared_ptr<QVSharingService>>& proposed) override;
    void didChooseSharingService(
        QVSharingServicePicker* picker, const std::shared_ptr<QVSharingService>& service) override;

    QObject* ESSYouTubeNeedsWindowToAttachTo(ESSYouTube* youtube) override;
    void ESSYouTubeDidUploadVideoWithYouTubeURL(const QUrl& url) override;
    void ESSYouTubeDidFinish(ESSYouTube* youtube) override;

    // A service titled "Youtube" that ends the sheet and uploads tempOutfile() with the shared
    // uploader, this sheet as its delegate.
    std::shared_ptr<QVSharingService> youtubeSharingService();

    // The folder's "name.ext", or else the first free "name N.ext" counting from 1.
    static QString uniformFilenameAtPath(const QString& folder, const QString& name, const QString& ext);

    int32_t actionType() const { return m_actionType; }
    int32_t retCode() const { return m_retCode; }
    bool isCancelled() const { return m_isCancelled; }
    double percent() const { return m_percent; }
    QUrl tempOutfile() const { return m_tempOutfile; }
    bool succeedSharing() const { return m_succeedSharing; }
    std::shared_ptr<QVExportControl> exportControl() const { return m_exportControl; }
    QWidget* modalWindow() const { return m_modalWindow; }
    // "Next" on the options page, else "Share".
    QString actionTitle() const;
    // The Share button: on the options page; on the last page after a success.
    bool enableAction() const;
    // The preview button: on the last page after a success.
    bool visiblePreview() const;
    // The outcome of the last export as the last page says it.
    QString statusString() const;
    // The part of the content above the split line.
    QRect frameOfOptions() const;
    // The next page pushes in from the left (true) or from the right.
    void setTransitionSubViews(bool fromLeft) { m_pushFromLeft = fromLeft; }

    // The picker shown last (tests).
    QVSharingServicePicker* picker() const { return m_picker; }
    QWidget* currentPage() const { return m_page; }

protected:
    void reject() override; // Escape cancels as the Cancel button does
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVSharingWndCtrl();
    void showPage(QWidget* page);
    void refresh();
    static QIcon youtubeImage();

    std::unique_ptr<Ui::QVSharingWndCtrl> ui;
    std::shared_ptr<QVExportControlDelegate> m_exportDelegate;
    std::shared_ptr<QVExportControl> m_exportControl;
    QPointer<QWidget> m_modalWindow;
    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_page;
    QPointer<QVSharingServicePicker> m_picker;
    QUrl m_tempOutfile;
    int32_t m_actionType = PageOptions;
    int32_t m_retCode = 0;
    bool m_isCancelled = false;
    double m_percent = 0;
    bool m_succeedSharing = false;
    bool m_pushFromLeft = false;
};
