/*
 * Runs the share sheet in three stages: an options page, an export into the cache folder with a
 * progress page, and a status page that offers the exported file to sharing services, YouTube
 * upload among them. m_actionType moves from PageOptions to PageExporting to PageFinished, or back
 * to PageOptions on cancel, driven by the export delegate's callbacks. refresh() then recomputes
 * the buttons and labels from m_actionType, m_retCode and m_percent. Each exported path is kept in
 * a process-wide list and deleted when the next share begins or at quit, except a file still
 * uploading. One shared sheet is registered with QVExportControl through installOnMainWindow.
 */
#include "views/QVSharingWndCtrl.h"

#include "media/QVExportOptions.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Sheet.h"
#include "ui_QVSharingWndCtrl.h"
#include "views/QVExportOptionsViewCtrl.h"
#include "views/QVYouTubeUploadSheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <algorithm>

namespace {

// The export holds its delegate until it ends; the sheet may be gone by then (quit).
class ExportDelegate : public QVExportControlDelegate {
public:
    // Forwards each export callback only while the sheet exists. Once the sheet is deleted the
    // QPointer reads null and the callbacks do nothing.
    explicit ExportDelegate(QVSharingWndCtrl* sheet)
        : m_sheet(sheet)
    {
    }
    void startExport(QVExportControl* control) override
    {
        if (m_sheet)
            m_sheet->startExport(control);
    }
    void exportAtProgress(double percent, QVExportControl* control) override
    {
        if (m_sheet)
            m_sheet->exportAtProgress(percent, control);
    }
    void endExport(int32_t code, QVExportControl* control) override
    {
        if (m_sheet)
            m_sheet->endExport(code, control);
    }

private:
    QPointer<QVSharingWndCtrl> m_sheet;
};

QStringList& madeFiles()
{
    // Paths of the files the sheet exported, kept across showings; removeShareFiles prunes it.
    static QStringList files;
    return files;
}

bool occupied(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink(); // a dangling link still takes the name
}

} // namespace

// --- The shared sheet ------------------------------------------------------------------------

QVSharingWndCtrl* QVSharingWndCtrl::sharingWndControl()
{
    // A QPointer, so after the quit-time deleteLater a later call builds a new sheet rather than
    // returning a dangling one.
    static QPointer<QVSharingWndCtrl> shared;
    if (!shared) {
        shared = new QVSharingWndCtrl;
        // At quit, the sheet first stops the upload and export and deletes the share files. It
        // then clears its registration with QVExportControl before its own deletion.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(), [] {
            applicationWillTerminate();
            if (QVSharingWndCtrl* sheet = sharingWndControl()) {
                QVExportControl::setSharingSheet(nullptr);
                sheet->deleteLater();
            }
        });
    }
    return shared;
}

void QVSharingWndCtrl::installOnMainWindow(QWidget* mainWindow)
{
    QVSharingWndCtrl* sheet = sharingWndControl();
    // Kept for beginSheetWithExportControl and as the window the uploader attaches to.
    sheet->m_mainWindow = mainWindow;
    QVExportControl::setSharingSheet(sheet);
}

QVSharingWndCtrl::QVSharingWndCtrl()
    : ui(std::make_unique<Ui::QVSharingWndCtrl>())
{
    ui->setupUi(this);
    // There is no close box. Escape goes through reject, which cancels a running export instead of
    // closing.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    // Held by shared_ptr so the export can keep its delegate after the sheet is gone.
    m_exportDelegate = std::make_shared<ExportDelegate>(this);
    // Lets eventFilter keep the current page filling pageArea when it resizes.
    ui->pageArea->installEventFilter(this);
    ui->progressView->hide();
    ui->statusView->hide();
    connect(ui->shareButton, &QPushButton::clicked, this, &QVSharingWndCtrl::share);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QVSharingWndCtrl::cancel);
    connect(ui->previewButton, &QPushButton::clicked, this, &QVSharingWndCtrl::previewInFinder);
    refresh();
}

QVSharingWndCtrl::~QVSharingWndCtrl()
{
    // Clears the uploader's delegate only if it is still this sheet, so a delegate set elsewhere
    // is left alone.
    if (ESSYouTube* uploader = ESSYouTube::shareYoutube(); uploader->delegate() == this)
        uploader->setDelegate(nullptr);
    // The options view is shared with the save panel: it outlives this sheet.
    if (QWidget* options = QVExportOptionsViewCtrl::shareExportOptionsViewCtrl();
        options && options->parentWidget() == ui->pageArea) {
        options->hide();
        options->setParent(nullptr);
    }
}

// --- Share files -----------------------------------------------------------------------------

QStringList QVSharingWndCtrl::shareFiles()
{
    return madeFiles();
}

void QVSharingWndCtrl::removeShareFiles()
{
    const QString uploading = ESSYouTube::shareYoutube()->uploadingPath();
    QStringList kept;
    for (const QString& path : std::as_const(madeFiles())) {
        // QFileInfo equality compares the paths, so the file being uploaded stays on disk and in
        // the list.
        if (!uploading.isEmpty() && QFileInfo(path) == QFileInfo(uploading)) {
            kept << path;
            continue;
        }
        // A path already gone is dropped from the list without a message. A failed removal is
        // logged and kept for a later try.
        if (QFileInfo(path).isFile() && !QFile::remove(path)) {
            mv::logWarning(QStringLiteral("Cannot remove the share file %1").arg(path));
            kept << path;
        }
    }
    madeFiles() = kept;
}

void QVSharingWndCtrl::applicationWillTerminate()
{
    // The upload is cancelled before the files are removed.
    ESSYouTube::shareYoutube()->cancelUpload();
    // Only a running export is stopped. m_isCancelled makes its end read as a cancel.
    if (QVSharingWndCtrl* sheet = sharingWndControl(); sheet && sheet->m_exportControl
        && sheet->m_actionType == PageExporting) {
        // The export removes its partial file when it stops.
        sheet->m_isCancelled = true;
        sheet->m_exportControl->setIsCancelled(true);
    }
    removeShareFiles();
}

QString QVSharingWndCtrl::uniformFilenameAtPath(const QString& folder, const QString& name, const QString& ext)
{
    const QString stem = QDir(folder).filePath(name);
    QString path = QStringLiteral("%1.%2").arg(stem, ext);
    // For folder /c, name Clip and ext mp4, this tries /c/Clip.mp4, then /c/Clip 1.mp4, then
    // /c/Clip 2.mp4, until a name is free.
    for (long number = 1; occupied(path); ++number)
        path = QStringLiteral("%1 %2.%3").arg(stem).arg(number).arg(ext);
    return path;
}

// --- Pages -----------------------------------------------------------------------------------

void QVSharingWndCtrl::beginSheetWithExportControl(std::shared_ptr<QVExportControl> control)
{
    beginSheetWithModalWindow(m_mainWindow, std::move(control));
}

void QVSharingWndCtrl::beginSheetWithModalWindow(QWidget* window, std::shared_ptr<QVExportControl> exportControl)
{
    // A null control is logged and the sheet is not shown.
    if (!exportControl) {
        mv::logError(QStringLiteral("Need set export ctrl"));
        return;
    }
    // The last share's files go when the next one begins.
    removeShareFiles();
    // Resets each per-share field, so a new share starts on the options page with no leftover
    // code, progress or output file.
    m_actionType = PageOptions;
    m_retCode = 0;
    m_isCancelled = false;
    m_percent = 0;
    m_tempOutfile.clear();
    m_exportControl = std::move(exportControl);
    m_succeedSharing = false;
    ui->progressView->hide();
    ui->statusView->hide();
    // Cleared so showing the options page is not a page change and does not animate.
    m_page = nullptr;
    showPage(QVExportOptionsViewCtrl::shareExportOptionsViewCtrl());
    refresh();

    m_modalWindow = window;
    mv::beginSheetModalForWindow(this, window);
}

void QVSharingWndCtrl::endSheet()
{
    done(1);
}

QRect QVSharingWndCtrl::frameOfOptions() const
{
    return ui->pageArea->rect();
}

void QVSharingWndCtrl::showPage(QWidget* page)
{
    if (!page)
        return;
    // Hides the other pages parented to pageArea. The options view may be parented elsewhere by
    // the save panel and is then left alone.
    for (QWidget* other : { static_cast<QWidget*>(ui->progressView), static_cast<QWidget*>(ui->statusView),
             static_cast<QWidget*>(QVExportOptionsViewCtrl::shareExportOptionsViewCtrl()) })
        if (other && other != page && other->parentWidget() == ui->pageArea)
            other->hide();
    // Animates only when a different page replaces the current one on a visible sheet.
    const bool changed = m_page && m_page != page;
    if (page->parentWidget() != ui->pageArea)
        page->setParent(ui->pageArea);
    m_page = page;
    const QRect frame = frameOfOptions();
    page->setGeometry(frame);
    page->show();
    if (changed && isVisible()) {
        auto* push = new QPropertyAnimation(page, "pos", page);
        push->setDuration(180);
        // With pageArea 400 wide, the page starts at x = -400 when m_pushFromLeft is set, else at
        // x = 400, and slides to the frame's left edge.
        push->setStartValue(QPoint(m_pushFromLeft ? -frame.width() : frame.width(), frame.y()));
        push->setEndValue(frame.topLeft());
        push->setEasingCurve(QEasingCurve::OutCubic);
        // Parented to the page and deleted when stopped, so nothing needs freeing here.
        push->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

bool QVSharingWndCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->pageArea && event->type() == QEvent::Resize && m_page)
        m_page->setGeometry(frameOfOptions());
    return QDialog::eventFilter(watched, event);
}

QString QVSharingWndCtrl::actionTitle() const
{
    return m_actionType == PageOptions ? QStringLiteral("Next") : QStringLiteral("Share");
}

bool QVSharingWndCtrl::enableAction() const
{
    // The button is enabled on the options page, disabled while exporting, and on the finished
    // page only after a successful export.
    if (m_actionType == PageOptions)
        return true;
    if (m_actionType == PageExporting)
        return false;
    return m_retCode == 0;
}

bool QVSharingWndCtrl::visiblePreview() const
{
    return m_actionType == PageFinished && m_retCode == 0;
}

QString QVSharingWndCtrl::statusString() const
{
    // m_retCode is 0 for success, 1 for failure and 2 for a cancel.
    if (m_retCode == 0)
        return QStringLiteral("Succeed to prepare video to share.");
    if (m_retCode == 1)
        return QStringLiteral("Failed to prepare video to share.");
    return QStringLiteral("User cancelled");
}

void QVSharingWndCtrl::refresh()
{
    ui->shareButton->setText(actionTitle());
    ui->shareButton->setEnabled(enableAction());
    ui->previewButton->setVisible(visiblePreview());
    ui->statusLabel->setText(statusString());
    // The value is percent times ten after clamping, for example 42.5 gives 425 and 130 gives
    // 1000.
    ui->progressBar->setValue(int(std::clamp(m_percent, 0.0, 100.0) * 10));
}

// --- Buttons ---------------------------------------------------------------------------------

void QVSharingWndCtrl::share()
{
    m_isCancelled = false;
    if (m_actionType == PageOptions) {
        if (!m_exportControl)
            return;
        m_retCode = 0;
        // Drops the extension, so "Trip.mov" becomes "Trip". dot > 0 keeps a name with only a
        // leading dot, such as ".clip", whole.
        QString name = m_exportControl->project()->title();
        if (const int dot = int(name.lastIndexOf(QChar('.'))); dot > 0)
            name.truncate(dot);
        // The title names a file in the Caches folder: never a path of its own.
        name.replace(QChar('/'), QChar('-'));
        // A title reduced to nothing or to a dot name becomes "Untitled".
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            name = QStringLiteral("Untitled");
        const QString path = uniformFilenameAtPath(
            QVBaseFunction::pathForCache(), name, QVExportOptions::shareExportOptions().currentFmtExt());
        m_tempOutfile = QUrl::fromLocalFile(path);
        // Recorded before the export starts, so a failed or cancelled export's file is still
        // removed later.
        madeFiles() << path;
        refresh();
        // The export runs asynchronously. The page changes in startExport and endExport, not here.
        m_exportControl->saveToLocalFileWithURL(path, m_exportDelegate);
        return;
    }
    if (m_actionType == PageFinished && enableAction()) {
        QPointer<QVSharingWndCtrl> self(this);
        // Shows the picker on a later pass of the main loop. The QPointer turns the call into
        // nothing if the sheet was deleted meanwhile.
        mv::DispatchQueue::main().async([self] {
            if (!self)
                return;
            // Any earlier picker, with its menu, is deleted before a new one is made for the same
            // output file.
            delete self->m_picker.data();
            self->m_picker = new QVSharingServicePicker({ self->m_tempOutfile }, self.data());
            self->m_picker->setDelegate(self.data());
            self->m_picker->showRelativeToRect(self->ui->shareButton->rect(), self->ui->shareButton, Qt::TopEdge);
        });
    }
}

void QVSharingWndCtrl::cancel()
{
    if (m_actionType == PageExporting) {
        // Only asks the export to stop; endExport later returns the sheet to the options page.
        m_isCancelled = true;
        if (m_exportControl)
            m_exportControl->setIsCancelled(true);
        return;
    }
    // Outside an export, Cancel closes the sheet.
    endSheet();
}

void QVSharingWndCtrl::reject()
{
    cancel();
}

void QVSharingWndCtrl::previewInFinder()
{
    // Does nothing until a share has named an output file.
    if (!m_tempOutfile.isEmpty())
        QVSharingService::revealFile(m_tempOutfile.toLocalFile());
}

// --- Export ----------------------------------------------------------------------------------

void QVSharingWndCtrl::startExport(QVExportControl*)
{
    m_actionType = PageExporting;
    m_percent = 0;
    setTransitionSubViews(false);
    showPage(ui->progressView);
    refresh();
}

void QVSharingWndCtrl::exportAtProgress(double percent, QVExportControl*)
{
    m_percent = percent;
    refresh();
}

void QVSharingWndCtrl::endExport(int32_t code, QVExportControl*)
{
    // Only a cancel reads as one; every other non-zero code is a failure (1), whatever the muxer
    // or the final rename answered.
    if (m_isCancelled || code == QVExportControl::ResultCancelled) {
        // Code 2 shows "User cancelled" and returns to the options page, where Next starts a new
        // export.
        m_retCode = 2;
        m_actionType = PageOptions;
        setTransitionSubViews(true);
        showPage(QVExportOptionsViewCtrl::shareExportOptionsViewCtrl());
    } else {
        setTransitionSubViews(false);
        m_actionType = PageFinished;
        // 0 stays success and any other code becomes 1, so the status shows failure.
        m_retCode = code == 0 ? 0 : 1;
        showPage(ui->statusView);
    }
    refresh();
}

// --- Picker ----------------------------------------------------------------------------------

QList<std::shared_ptr<QVSharingService>> QVSharingWndCtrl::sharingServicesForItems(
    QVSharingServicePicker*, const QList<QUrl>&, const QList<std::shared_ptr<QVSharingService>>& proposed)
{
    QList<std::shared_ptr<QVSharingService>> services = proposed;
    // Puts YouTube first in the menu, ahead of the desktop's targets.
    services.prepend(youtubeSharingService());
    return services;
}

void QVSharingWndCtrl::didChooseSharingService(QVSharingServicePicker*, const std::shared_ptr<QVSharingService>& service)
{
    // A null service means the menu closed without a choice, so the sheet stays open for another
    // try. A real choice closes the sheet before the service runs.
    if (service)
        endSheet();
    mv::logInfo(QStringLiteral("Picked this service: %1").arg(service ? service->title() : QStringLiteral("(null)")));
}

QIcon QVSharingWndCtrl::youtubeImage()
{
    // Draws a red rounded rectangle, 60 by 40, with a white triangle on a transparent 64 by 64
    // pixmap.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 33, 23));
    p.drawRoundedRect(QRectF(2, 12, 60, 40), 12, 12);
    QPainterPath play;
    play.moveTo(26, 22);
    play.lineTo(44, 32);
    play.lineTo(26, 42);
    play.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(play);
    p.end();
    return QIcon(pixmap);
}

std::shared_ptr<QVSharingService> QVSharingWndCtrl::youtubeSharingService()
{
    const QIcon image = youtubeImage();
    QPointer<QVSharingWndCtrl> self(this);
    // The QPointer turns the action into nothing if the sheet is gone by the time the item is
    // chosen.
    return std::make_shared<QVSharingService>(QStringLiteral("Youtube"), image, image, [self](const QList<QUrl>&) {
        if (!self)
            return;
        // The sheet closes first; m_tempOutfile still holds the exported file for the upload.
        self->endSheet();
        ESSYouTube* uploader = ESSYouTube::shareYoutube();
        uploader->setDelegate(self.data());
        // Sets the upload sheet only when the uploader has no interaction yet.
        if (!uploader->interaction())
            uploader->setInteraction(QVYouTubeUploadSheet::sharedSheet());
        uploader->uploadVideoAtURL(self->m_tempOutfile);
    });
}

// --- Uploader --------------------------------------------------------------------------------

QObject* QVSharingWndCtrl::ESSYouTubeNeedsWindowToAttachTo(ESSYouTube*)
{
    // Prefers the main window and falls back to the window the sheet was last shown on.
    return m_mainWindow ? m_mainWindow.data() : m_modalWindow.data();
}

void QVSharingWndCtrl::ESSYouTubeDidUploadVideoWithYouTubeURL(const QUrl&)
{
    // Only records the success; nothing else reacts to it.
    m_succeedSharing = true;
}

void QVSharingWndCtrl::ESSYouTubeDidFinish(ESSYouTube*) { }
