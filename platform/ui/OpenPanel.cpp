/*
 * Runs the open panel through whichever presenter is installed, by default DialogPresenter. That
 * presenter shows FilesAndFoldersDialog window-modal on the given window and returns at once. The
 * dialog takes its file mode, filter and folder handling from the request. When folders are
 * allowed, it reads the selection from its visible file view, so files and folders can be answered
 * together. On finish the completion gets OK with the chosen URLs, or Cancel with an empty list.
 */
#include "platform/ui/OpenPanel.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QSortFilterProxyModel>

namespace mv {

namespace {

// Qt's own file dialog picks either files or one folder; this one takes a selection of both:
// Open with folders selected answers them instead of entering the first.
class FilesAndFoldersDialog : public QFileDialog {
public:
    FilesAndFoldersDialog(QWidget* parent, const OpenPanelRequest& request)
        : QFileDialog(parent)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        setAcceptMode(QFileDialog::AcceptOpen);
        if (!request.allowedFileTypes.isEmpty()) {
            QStringList patterns;
            for (const QString& type : request.allowedFileTypes)
                patterns << QStringLiteral("*.") + type << QStringLiteral("*.") + type.toUpper();
            // Both cases are matched: {"mp4"} gives "Media (*.mp4 *.MP4)".
            setNameFilter(tr("Media (%1)").arg(patterns.join(QLatin1Char(' '))));
        }
        // Without folders, the dialog stays an ordinary file picker: the views keep Qt's selection
        // mode and accept() takes Qt's path.
        m_folders = request.canChooseDirectories;
        if (m_folders) {
            for (auto* view : findChildren<QAbstractItemView*>()) {
                if (isFileView(view))
                    view->setSelectionMode(request.allowsMultipleSelection ? QAbstractItemView::ExtendedSelection
                                                                           : QAbstractItemView::SingleSelection);
            }
        }
    }

    QList<QUrl> chosen() const { return m_chosen; }

    void accept() override
    {
        // With folders allowed, any folder in the selection makes the whole selection the answer.
        // The dialog is then closed through QDialog::accept(), so QFileDialog does not enter the
        // folder.
        if (m_folders) {
            const QList<QUrl> picked = selectedInView();
            bool anyFolder = false;
            for (const QUrl& url : picked)
                anyFolder = anyFolder || QFileInfo(url.toLocalFile()).isDir();
            if (anyFolder) {
                m_chosen = picked;
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
        m_chosen = selectedUrls();
    }

private:
    // The dialog's list and detail views of the folder shown.
    static bool isFileView(const QAbstractItemView* view)
    {
        return view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView");
    }

    QList<QUrl> selectedInView() const
    {
        QList<QUrl> urls;
        for (auto* view : findChildren<QAbstractItemView*>()) {
            // Only the visible one of the two views is read.
            if (!isFileView(view) || !view->isVisible())
                continue;
            const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(view->model());
            const auto* model = qobject_cast<const QFileSystemModel*>(proxy ? proxy->sourceModel() : view->model());
            if (!model)
                continue;
            for (const QModelIndex& index : view->selectionModel()->selectedRows()) {
                // Indexes of a sort proxy are mapped back to the file system model before the path
                // is read.
                const QModelIndex source = proxy ? proxy->mapToSource(index) : index;
                urls << QUrl::fromLocalFile(model->filePath(source));
            }
            // The first view with a selection wins.
            if (!urls.isEmpty())
                break;
        }
        return urls;
    }

    bool m_folders = false;
    QList<QUrl> m_chosen;
};

class DialogPresenter : public OpenPanelPresenter {
public:
    void beginSheet(QWidget* window, const OpenPanelRequest& request, OpenPanelCompletion completion) override
    {
        auto* dialog = new FilesAndFoldersDialog(window, request);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int code) {
            const bool ok = code == QDialog::Accepted;
            completion(ok ? OpenPanelOK : OpenPanelCancel, ok ? dialog->chosen() : QList<QUrl>());
        });
        dialog->open();
    }
};

// Not owned; set by setOpenPanelPresenter(), and nullptr means the built-in dialog.
OpenPanelPresenter* g_presenter = nullptr;

} // namespace

void setOpenPanelPresenter(OpenPanelPresenter* presenter)
{
    g_presenter = presenter;
}

void beginOpenPanel(QWidget* window, const OpenPanelRequest& request, OpenPanelCompletion completion)
{
    // An installed g_presenter answers instead; otherwise this DialogPresenter, made on the first
    // call, shows the dialog.
    static DialogPresenter dialogs;
    (g_presenter ? g_presenter : &dialogs)->beginSheet(window, request, std::move(completion));
}

} // namespace mv
