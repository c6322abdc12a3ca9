#include "platform/ui/FileDialogOpenPanelPresenter.h"

#include <QFileDialog>

namespace mv {

void FileDialogOpenPanelPresenter::beginSheet(
    const OpenPanelRequest& request, std::function<void(int result, const QStringList& paths)> completion)
{
    auto* dialog = new QFileDialog(m_mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(m_mainWindow ? Qt::WindowModal : Qt::ApplicationModal);
    if (request.canChooseDirectories && !request.canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (request.canChooseDirectories && request.canChooseFiles)
        dialog->setOption(QFileDialog::DontUseNativeDialog); // Qt's own dialog can take both
    if (!request.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        for (const QString& ext : request.allowedFileTypes)
            patterns << QStringLiteral("*.") + ext;
        dialog->setNameFilter(QStringLiteral("(%1)").arg(patterns.join(QChar(' '))));
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList paths = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        if (completion)
            completion(paths.isEmpty() ? 0 : 1, paths);
    });
    dialog->open();
}

} // namespace mv
