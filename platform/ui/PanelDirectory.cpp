/*
 * Stores the folder that file panels start in under one user-defaults key and hands it to each
 * dialog. panelStartDirectory() reads it back. followPanelDirectory() sets a dialog's start folder
 * and, on accept, records the folder of the chosen item.
 */
#include "platform/ui/PanelDirectory.h"

#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace mv {

namespace {
const QString kLastDirectoryKey = QStringLiteral("FilePanelLastDirectory");
}

QString panelStartDirectory()
{
    const QString last = UserDefaults::standardUserDefaults().stringForKey(kLastDirectoryKey);
    // A stored folder that no longer exists falls back to the home folder.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void followPanelDirectory(QFileDialog* dialog)
{
    dialog->setDirectory(panelStartDirectory());
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog] {
        // The folder of a typed or picked file; for a chosen folder, the one the user was in.
        const QStringList chosen = dialog->selectedFiles();
        const QFileInfo first(chosen.isEmpty() ? QString() : chosen.first());
        // A file gives its folder: "/data/clips/a.mov" records "/data/clips". A chosen folder or
        // an empty choice records the folder the dialog was showing.
        const QString folder = !chosen.isEmpty() && !first.isDir() ? first.absolutePath()
                                                                  : dialog->directory().absolutePath();
        // Only an existing folder is written.
        if (QFileInfo(folder).isDir())
            UserDefaults::standardUserDefaults().setObject(folder, kLastDirectoryKey);
    });
}

} // namespace mv
