/*
 * Shows an OpenPanelRequest as a non-blocking Qt file dialog on the main window and reports the
 * outcome through the completion. When the request allows both files and folders, beginSheet
 * builds FilesAndFoldersDialog. That dialog reads the selection straight from its visible file
 * view and keeps it in m_chosen for the finished handler. Otherwise a plain QFileDialog in folder
 * or file mode is used, and selectedFiles() is read. followPanelDirectory starts every dialog in
 * the remembered folder, and each dialog deletes itself once closed.
 */
#include "platform/ui/FileDialogOpenPanelPresenter.h"

#include "platform/ui/PanelDirectory.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>

namespace mv {

namespace {

// Qt's file dialog picks either files or one folder. This one, with Qt's own dialog, takes a
// selection of both: Open with folders among the selected answers them instead of entering one.
class FilesAndFoldersDialog : public QFileDialog {
public:
    FilesAndFoldersDialog(QWidget* parent, bool multiple)
        : QFileDialog(parent)
    {
        // The views searched for below are Qt's own dialog widgets, so the native dialog is turned
        // off first.
        setOption(QFileDialog::DontUseNativeDialog);
        // beginSheet sets no file mode on this dialog, so this one holds: one or several existing
        // files, with folders let through by accept().
        setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        for (auto* view : findChildren<QAbstractItemView*>()) {
            if (isFileView(view))
                view->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
        }
    }

    QStringList chosen() const { return m_chosen; }

    // If any selected path is a folder, the whole selection is the answer. QDialog::accept() then
    // closes the dialog directly, skipping QFileDialog::accept(), which would open the folder
    // instead.
    void accept() override
    {
        const QStringList picked = selectedInView();
        for (const QString& path : picked) {
            if (QFileInfo(path).isDir()) {
                m_chosen = picked;
                QDialog::accept();
                return;
            }
        }
        // Before accepting: accepting finishes the dialog, and its completion reads the choice.
        m_chosen = selectedFiles();
        QFileDialog::accept();
    }

private:
    // The dialog's list and detail views of the folder shown.
    static bool isFileView(const QAbstractItemView* view)
    {
        return view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView");
    }

    QStringList selectedInView() const
    {
        QStringList paths;
        for (auto* view : findChildren<QAbstractItemView*>()) {
            // Only the visible one of the two views counts; a view without a selection model is
            // skipped.
            if (!isFileView(view) || !view->isVisible() || !view->selectionModel())
                continue;
            const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(view->model());
            // The view's model may be a sort proxy over the QFileSystemModel, so indexes are
            // mapped back to the source model before paths are read.
            const auto* model = qobject_cast<const QFileSystemModel*>(proxy ? proxy->sourceModel() : view->model());
            if (!model)
                continue;
            // selectedRows() gives one index per row, so the detail view's extra columns add no
            // duplicate paths.
            for (const QModelIndex& index : view->selectionModel()->selectedRows())
                paths << model->filePath(proxy ? proxy->mapToSource(index) : index);
            if (!paths.isEmpty())
                break;
        }
        return paths;
    }

    QStringList m_chosen;
};

} // namespace

void FileDialogOpenPanelPresenter::beginSheet(
    const OpenPanelRequest& request, std::function<void(int result, const QStringList& paths)> completion)
{
    const bool both = request.canChooseDirectories && request.canChooseFiles;
    QFileDialog* dialog = both ? new FilesAndFoldersDialog(m_mainWindow, request.allowsMultipleSelection)
                               : new QFileDialog(m_mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    followPanelDirectory(dialog);
    // m_mainWindow is a QPointer, so a main window already deleted reads as null and the dialog
    // becomes application-modal.
    dialog->setWindowModality(m_mainWindow ? Qt::WindowModal : Qt::ApplicationModal);
    // Folders only gives directory mode. Any other combination without both flags, including
    // neither, falls back to file mode.
    if (request.canChooseDirectories && !request.canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else if (!both)
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        for (const QString& ext : request.allowedFileTypes)
            patterns << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
        dialog->setNameFilter(QStringLiteral("(%1)").arg(patterns.join(QChar(' '))));
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, both, completion](int result) {
        QStringList paths;
        if (result == QDialog::Accepted)
            paths = both ? static_cast<FilesAndFoldersDialog*>(dialog)->chosen() : dialog->selectedFiles();
        // A null completion is allowed. Result 1 needs at least one path, so an accept with
        // nothing chosen reports 0, like a cancel.
        if (completion)
            completion(paths.isEmpty() ? 0 : 1, paths);
    });
    dialog->open();
}

} // namespace mv
