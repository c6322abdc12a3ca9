// Project documents: new, open, save, save as, the confirmation before replacing unsaved work,
// export, share and help.

#include "app/AppDelegate.h"
#include "app/QVCommandMgr.h"
#include "app/QVConformWndCtrl.h"
#include "app/QVDocumentSettingsViewCtrl.h"
#include "app/QVMainWindow.h"
#include "app/QVRecentDocumentsMgr.h"
#include "app/QVUndoRedoContext.h"
#include "media/QVExportControl.h"
#include "media/QVProjectExportSource.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OpenPanel.h"
#include "platform/foundation/SavePanel.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

void noteRecent(const QString& path)
{
    QVDocumentController::sharedDocumentController().noteNewRecentDocumentURL(QUrl::fromLocalFile(path));
}

} // namespace

void AppDelegate::updateDocumentSettings()
{
    if (!m_project)
        return;
    const QVDocumentSettingsViewCtrl* settings = QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl();
    m_project->setResolution(QSizeF(settings->width(), settings->height()));
    m_project->setBackgroundColor(settings->backgroundColor());
    m_project->setVideoCodecID(settings->videoCodecID());
    m_project->setAudioCodecID(settings->audioCodecID());
}

// The "[*]" placeholder shows the unsaved mark only while setWindowModified is true, which follows
// needSaved. For example, a project titled "Trip" gets the title "Trip[*]", shown with an asterisk
// only when it has unsaved changes. With no project, the window gets a fixed name, no mark and an
// empty file path.
void AppDelegate::updateWindowTitle()
{
    // "[*]" is where Qt shows the unsaved mark.
    const QString title = m_project ? m_project->title() + QStringLiteral("[*]") : QStringLiteral("Mirovantel");
    m_window->setWindowTitle(title);
    m_window->setWindowModified(m_project && m_project->needSaved());
    m_window->setWindowFilePath(m_project ? m_project->projectFile() : QString());
}

// The selections are emptied because their identifiers belong to the project that was just
// replaced. The tab controls are updated last, so they see the empty selection.
void AppDelegate::reloadProjectData()
{
    updateWindowTitle();
    updateDurationText();
    selectedSlideIdentifiers.clear();
    selectedMotionsIdentifiers.clear();
    selectedFadesIdentifiers.clear();
    emit projectReloaded();
    updateTabviewControlsOnSelectedChanged();
}

// The undo context pairs the outgoing project with the new one. It is pushed only when there was
// an outgoing project, so the first project made at launch cannot be undone away.
// updateDocumentSettings runs after setProject so that it writes into the new project, not the old
// one.
void AppDelegate::newDocumentWithCurrentSettings()
{
    auto context = std::make_shared<QVUndoRedoContext>();
    context->projectOld = m_project;
    auto project = QVProject::init();
    context->projectNew = project;
    setProject(project);
    // A fresh project has no slides dropped on read, so the protection that reportMissingMedia may
    // set is cleared.
    m_protectDocument = false;
    updateDocumentSettings();
    reloadProjectData();
    if (context->projectOld && context->projectNew)
        pushCommandType(QVCommandTypeExchangeProject, context);
    noteProjectSaved();
}

// Returns false, after an alert, for an empty or missing path, a directory, a zero-length file, or
// a loader that returns null. On success the project is replaced and marked clean. An exchange
// command is pushed only if a project was open before. Dropped media are then reported, which may
// mark the project unsaved again. Callers must still call reloadProjectData and noteRecent; both
// callers in this document do so only when this returns true.
bool AppDelegate::openDocumentWithPath(const QString& path)
{
    auto context = std::make_shared<QVUndoRedoContext>();
    context->projectOld = m_project;
    const QFileInfo info(path);
    // A missing or empty file would read as a new empty project: that is a failure to open here.
    std::shared_ptr<QVProject> project;
    // This default reason is shown only when the file passes every check above but the loader
    // still returns null.
    QString reason = QStringLiteral("May be this document crash.");
    if (path.isEmpty() || !info.exists())
        reason = QStringLiteral("The file does not exist.");
    else if (!info.isFile() || info.size() == 0)
        reason = QStringLiteral("The file is not a project document.");
    else
        project = QVProject::initWithPath(QFileInfo(path).absoluteFilePath());
    if (!project) {
        mv::runAlert({ QStringLiteral("Failed to open document at path: \n\t%1").arg(path), reason,
            { QStringLiteral("OK") } });
        return false;
    }
    mv::logInfo(QStringLiteral("Opened document %1").arg(project->projectFile()));
    context->projectNew = project;
    setProject(project);
    m_protectDocument = false;
    // The project is marked clean before reportMissingMedia runs, so that only slides dropped on
    // read can make a freshly opened document count as unsaved.
    project->setNeedSaved(false);
    if (context->projectOld)
        pushCommandType(QVCommandTypeExchangeProject, context);
    noteProjectSaved();
    // This must follow setProject, because reportMissingMedia writes to m_project rather than to
    // its argument.
    reportMissingMedia(*project);
    return true;
}

// The alert counts every dropped entry but lists each identifier once. For example, the
// identifiers {"a", "b", "a"} give "3 slide(s)" followed by the lines a and b. An empty identifier
// is listed as "(unnamed)".
void AppDelegate::reportMissingMedia(const QVProject& project)
{
    const QStringList missing = project.resourceIDsDroppedOnRead();
    if (missing.isEmpty())
        return;
    // The document on disk still holds these slides: keep it until the user saves on purpose.
    m_protectDocument = true;
    m_project->setNeedSaved(true);
    QStringList distinct = missing;
    distinct.removeDuplicates();
    mv::logWarning(QStringLiteral("%1 slides of %2 were left out: their media are missing from the library")
                       .arg(missing.size())
                       .arg(project.projectFile()));
    QString text = QStringLiteral("%1 slide(s) were left out because their media are no longer in the library. "
                                  "The document keeps them until you save it.\nMissing media:")
                       .arg(missing.size());
    for (const QString& id : distinct)
        text += QStringLiteral("\n\t%1").arg(id.isEmpty() ? QStringLiteral("(unnamed)") : id);
    // Shown once the window is up (an open from the command line comes before it).
    queueOnMain([text] {
        mv::runAlert({ QStringLiteral("Some media of this project are missing."), text, { QStringLiteral("OK") } });
    });
}

// The handler receives the sheet's outcome. Callers in this document proceed without saving on 1,
// save first on 0, and do nothing on any other value. With no project, the title names "Untitled".
void AppDelegate::confirmSaveProjectWithCompleteHandler(std::function<void(int)> handler)
{
    QVConformWndCtrl* sheet = QVConformWndCtrl::shareConformWndCtrl();
    sheet->setCanCancel(true);
    sheet->setTitle(QStringLiteral("Do you want to save the changes made to the document \"%1\"?")
                        .arg(m_project ? m_project->title() : QStringLiteral("Untitled")));
    sheet->setInformativeText(QStringLiteral("Your changes will be lost if you don't save them."));
    sheet->beginSheetForModalWindow(m_window, std::move(handler));
}

// The panel accepts only the project extension, and only the first chosen path is opened. The
// handler, which may be empty, gets false on any result other than 1, on an empty path list, or on
// a failed open.
void AppDelegate::openAnotherDocumentWithCompleteHandler(std::function<void(bool)> handler)
{
    mv::OpenPanelRequest request;
    request.allowedFileTypes = { QVProject::extension() };
    mv::beginOpenPanel(request, [this, handler](int result, const QStringList& paths) {
        if (result != 1 || paths.isEmpty()) {
            if (handler)
                handler(false);
            return;
        }
        const bool opened = openDocumentWithPath(paths.first());
        if (opened) {
            reloadProjectData();
            noteRecent(paths.first());
        }
        if (handler)
            handler(opened);
    });
}

// This changes neither needSaved nor the project file. Callers update both only when this returns
// true. On failure the alert suggests Save As, and the open project is left as it was.
bool AppDelegate::saveProjectToPath(const QString& path)
{
    if (m_project->saveToFile(path))
        return true;
    writeProjectFailedAlert(path);
    return false;
}

void AppDelegate::writeProjectFailedAlert(const QString& path)
{
    mv::runAlert({ QStringLiteral("Failed to save the document."),
        QStringLiteral("The project could not be written to:\n\t%1\nYour changes are still open; save them "
                       "somewhere else with Save As.")
            .arg(path),
        { QStringLiteral("OK") } });
}

// The handler gets false when there is no project, when the panel is dismissed, when the chosen
// path is empty, when the project is gone by the time the panel returns, or when the write fails.
// The suggested name is the title plus the extension.
void AppDelegate::saveDocumentAsWithCompleteHandler(std::function<void(bool)> handler)
{
    if (!m_project) {
        if (handler)
            handler(false);
        return;
    }
    mv::SavePanelRequest request;
    request.allowedFileTypes = { QVProject::extension() };
    request.nameFieldStringValue = m_project->title() + QLatin1Char('.') + QVProject::extension();
    mv::beginSavePanel(request, [this, handler](int result, const QString& chosen) {
        if (result != mv::SavePanelOK || chosen.isEmpty() || !m_project) {
            if (handler)
                handler(false);
            return;
        }
        QString path = chosen;
        // The extension is added unless it is already there, compared without regard to case.
        // "trip" becomes "trip.<ext>" and "trip.EXT" stays as it is, but "trip.txt" becomes
        // "trip.txt.<ext>".
        if (QFileInfo(path).suffix().compare(QVProject::extension(), Qt::CaseInsensitive) != 0)
            path += QLatin1Char('.') + QVProject::extension();
        if (!saveProjectToPath(path)) {
            if (handler)
                handler(false);
            return;
        }
        m_project->setNeedSaved(false);
        // The project file is updated only after a successful write, so a failed Save As leaves
        // the previous path for a later plain Save.
        m_project->setProjectFile(path);
        m_protectDocument = false;
        noteProjectSaved();
        updateWindowTitle();
        noteRecent(path);
        if (handler)
            handler(true);
    });
}

// A project never saved has no file path, so it is handed to Save As together with the handler.
// Otherwise the project is written in place, and its state is updated only on success.
void AppDelegate::saveDocumentWithCompleteHandler(std::function<void(bool)> handler)
{
    if (!m_project) {
        if (handler)
            handler(false);
        return;
    }
    const QString path = m_project->projectFile();
    if (path.isEmpty()) {
        saveDocumentAsWithCompleteHandler(std::move(handler));
        return;
    }
    const bool saved = saveProjectToPath(path);
    if (saved) {
        m_project->setNeedSaved(false);
        m_protectDocument = false;
        noteProjectSaved();
    }
    if (handler)
        handler(saved);
}

// Playback is stopped before anything else. A missing or clean project is replaced at once. An
// unsaved one first goes through the confirmation: on outcome 0 the new document is made only if
// the save succeeds, so a cancelled Save As keeps the current work.
void AppDelegate::newDocumentAction()
{
    stopPlayer();
    if (!m_project || !m_project->needSaved()) {
        newDocumentWithCurrentSettings();
        return;
    }
    confirmSaveProjectWithCompleteHandler([this](int outcome) {
        if (outcome == 1) {
            newDocumentWithCurrentSettings();
        } else if (outcome == 0) {
            // The save is queued, so it starts after the confirmation handler has returned rather
            // than from inside it.
            queueOnMain([this] {
                saveDocumentWithCompleteHandler([this](bool saved) {
                    if (saved)
                        newDocumentWithCurrentSettings();
                });
            });
        }
    });
}

void AppDelegate::openDocumentAction()
{
    // An empty path makes dispatchOpenProjectActionWithPath show the open panel instead of opening
    // a file directly.
    openProjectActionWithPath(QString());
}

// This follows the same confirmation flow as newDocumentAction, with the path carried through
// every lambda so the requested document is opened once the current one has been settled.
void AppDelegate::openProjectActionWithPath(const QString& path)
{
    stopPlayer();
    if (!m_project || !m_project->needSaved()) {
        dispatchOpenProjectActionWithPath(path);
        return;
    }
    confirmSaveProjectWithCompleteHandler([this, path](int outcome) {
        if (outcome == 1) {
            dispatchOpenProjectActionWithPath(path);
        } else if (outcome == 0) {
            queueOnMain([this, path] {
                saveDocumentWithCompleteHandler([this, path](bool saved) {
                    if (saved)
                        dispatchOpenProjectActionWithPath(path);
                });
            });
        }
    });
}

// An empty path queues the open panel. A given path is opened directly, and the reload and the
// recent-list entry happen only if it opened.
void AppDelegate::dispatchOpenProjectActionWithPath(const QString& path)
{
    if (path.isEmpty()) {
        queueOnMain([this] { openAnotherDocumentWithCompleteHandler(); });
        return;
    }
    if (openDocumentWithPath(path)) {
        reloadProjectData();
        noteRecent(path);
    }
}

void AppDelegate::saveDocumentAction()
{
    stopPlayer();
    saveDocumentWithCompleteHandler();
}

void AppDelegate::saveDocumentAsAction()
{
    stopPlayer();
    saveDocumentAsWithCompleteHandler();
}

// The export control is built from the current project. A null control means nothing is exported.
void AppDelegate::exportMovie()
{
    stopPlayer();
    if (!m_project)
        return;
    if (auto control = QVExportControl::initWithProject(QVProjectExportSource::withProject(m_project)))
        control->saveToLocalFile();
}

// This builds the export control the same way as exportMovie but hands the result to sharing
// instead of a local file.
void AppDelegate::sharingVideo()
{
    stopPlayer();
    if (!m_project)
        return;
    if (auto control = QVExportControl::initWithProject(QVProjectExportSource::withProject(m_project)))
        control->sharingVideo();
}

// The share folder is tried first, then the binary's own folder, and the first regular file found
// wins. The canonical path resolves the ".." in the first candidate. Returns empty when neither
// file exists.
QString AppDelegate::helpDocumentPath()
{
    // Installed beside the binary's share folder, or next to the build tree's binary.
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates { QDir(appDir).filePath(QStringLiteral("../share/mirovantel/Help.pdf")),
        QDir(appDir).filePath(QStringLiteral("Help.pdf")) };
    for (const QString& candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.canonicalFilePath();
    }
    return {};
}

void AppDelegate::shareHelp()
{
    // Opened where it is installed: a file of the same name dropped into a user folder is not ours.
    const QString path = helpDocumentPath();
    if (path.isEmpty()) {
        mv::runAlert({ QStringLiteral("The help document is not installed."), QString(), { QStringLiteral("OK") } });
        return;
    }
    // A viewer hook, when set, takes precedence; otherwise the file goes to the system's handler
    // for local files.
    if (openDocumentInViewer)
        openDocumentInViewer(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
