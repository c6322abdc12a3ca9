/*
 * Shows a SavePanelRequest as Qt's own save dialog, window-modal on the main window, and reports
 * one path or a cancel through the completion. applyTypes turns the extension list into the name
 * filter and the default suffix, and renames the typed file to the first extension. beginSheet
 * uses it on opening, and setAllowedFileTypes uses it later from any widget inside the dialog,
 * such as the accessory view. The shown dialog is kept in m_dialog until it deletes itself on
 * close.
 */
#include "platform/ui/FileDialogSavePanelPresenter.h"

#include "platform/ui/PanelDirectory.h"

#include <QFileDialog>
#include <QGridLayout>

namespace mv {

namespace {

// An empty list gives an empty filter; {"mov", "mp4"} gives "MOV, MP4 (*.mov *.mp4)".
QString filterFor(const QStringList& extensions)
{
    QStringList patterns;
    for (const QString& ext : extensions)
        patterns << QStringLiteral("*.") + ext;
    return patterns.isEmpty()
        ? QString()
        : QStringLiteral("%1 (%2)").arg(extensions.join(", ").toUpper(), patterns.join(QChar(' ')));
}

void applyTypes(QFileDialog* dialog, const QStringList& extensions)
{
    // An empty list clears both the filter and the default suffix, so any name is accepted as
    // typed.
    if (extensions.isEmpty()) {
        dialog->setNameFilter(QString());
        dialog->setDefaultSuffix(QString());
        return;
    }
    dialog->setNameFilter(filterFor(extensions));
    dialog->setDefaultSuffix(extensions.first());
    // Keep the typed name in step with the new type.
    const QStringList chosen = dialog->selectedFiles();
    if (!chosen.isEmpty()) {
        // completeBaseName drops only the last extension: "take.v2.mov" with types {"mp4"} becomes
        // "take.v2.mp4". A folder or an empty name is left as it is.
        QFileInfo info(chosen.first());
        if (!info.fileName().isEmpty() && !info.isDir())
            dialog->selectFile(info.completeBaseName() + QChar('.') + extensions.first());
    }
}

} // namespace

void FileDialogSavePanelPresenter::beginSheet(
    const SavePanelRequest& request, std::function<void(int result, const QString& path)> completion)
{
    auto* dialog = new QFileDialog(m_mainWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog); // the accessory view needs Qt's own dialog
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(m_mainWindow ? Qt::WindowModal : Qt::ApplicationModal);
    followPanelDirectory(dialog);
    applyTypes(dialog, request.allowedFileTypes);
    // The request's name is set after applyTypes, so it goes in as given rather than renamed.
    dialog->selectFile(request.nameFieldStringValue);
    if (auto* accessory = qobject_cast<QWidget*>(request.accessoryView.data())) {
        // The accessory is added as a new row below the dialog's grid, spanning every column.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
        accessory->show();
        // The accessory is shared between panels: take it back before the dialog goes.
        QObject::connect(dialog, &QDialog::finished, accessory, [accessory] {
            accessory->hide();
            accessory->setParent(nullptr);
        });
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        // The result is a cancel unless the dialog was accepted with a path; the first selected
        // file is the answer.
        const QString path = result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()
            ? dialog->selectedFiles().first()
            : QString();
        if (completion)
            completion(path.isEmpty() ? SavePanelCancel : SavePanelOK, path);
    });
    // m_dialog is a QPointer, so currentDialog() turns null once the dialog deletes itself.
    m_dialog = dialog;
    dialog->open();
}

bool setAllowedFileTypes(QWidget* view, const QStringList& extensions)
{
    // Walks from the view up through its parents to the first file dialog; it answers false when
    // none is found or when view is null.
    for (QWidget* w = view; w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
            applyTypes(dialog, extensions);
            return true;
        }
    }
    return false;
}

} // namespace mv
