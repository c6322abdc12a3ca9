/*
 * Wires up the application's shared services and owns the objects that outlive them. setUp makes
 * the main window first, then the alert, save-panel and open-panel presenters on top of it,
 * registers them and the progress sheet globally, and finally makes the controller; the destructor
 * unregisters them. listenForOtherInstances forwards files from later starts to the controller.
 * launch then opens the command-line files and shows the window, so setUp must come before both.
 */
#include "app/QVApplication.h"

#include "app/AppDelegate.h"
#include "app/QVMainWindow.h"
#include "app/QVSingleInstance.h"
#include "media/QVExportOptions.h"
#include "media/QVResourceMgr.h"
#include "model/QVProject.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/OpenPanel.h"
#include "platform/foundation/ProgressSheet.h"
#include "platform/foundation/SavePanel.h"
#include "platform/ui/FileDialogOpenPanelPresenter.h"
#include "platform/ui/FileDialogSavePanelPresenter.h"
#include "platform/ui/MessageBoxAlertPresenter.h"
#include "platform/ui/QVProgressWndCtrl.h"
#include "views/QVExportOptionsViewCtrl.h"
#include "views/QVSharingWndCtrl.h"

#include <QApplication>

QVApplication::QVApplication() = default;

QVApplication::~QVApplication()
{
    // The globals are cleared here, in the body, because the owning members are destroyed only
    // after the body returns; no global then points at a freed presenter.
    mv::setAlertPresenter(nullptr);
    mv::setSavePanelPresenter(nullptr);
    mv::setOpenPanelPresenter(nullptr);
    mv::setProgressSheet(nullptr);
}

void QVApplication::setUp()
{
    QVProject::registerArchiveClasses();
    // The window comes first: each presenter and the progress sheet take it as their parent.
    m_window = std::make_unique<QVMainWindow>();
    m_alerts = std::make_unique<mv::MessageBoxAlertPresenter>(m_window.get());
    m_savePanels = std::make_unique<mv::FileDialogSavePanelPresenter>(m_window.get());
    m_openPanels = std::make_unique<mv::FileDialogOpenPanelPresenter>(m_window.get());
    mv::setAlertPresenter(m_alerts.get());
    mv::setSavePanelPresenter(m_savePanels.get());
    mv::setOpenPanelPresenter(m_openPanels.get());
    QVProgressWndCtrl* progress = QVProgressWndCtrl::shareProgressWndCtrl();
    progress->setMainWindow(m_window.get());
    mv::setProgressSheet(progress);
    // Made now so the export's save panel finds it.
    QVExportOptionsViewCtrl::shareExportOptionsViewCtrl();
    QVSharingWndCtrl::installOnMainWindow(m_window.get());
    m_delegate = std::make_unique<AppDelegate>(m_window.get());
}

bool QVApplication::listenForOtherInstances()
{
    m_instance = std::make_unique<QVSingleInstance>();
    m_instance->openFile = [this](const QString& path) {
        // The callback dereferences m_delegate, so it relies on setUp having run; files arriving
        // before launching has finished are dropped.
        if (!m_delegate->isLaunched())
            return;
        m_window->raise();
        m_window->activateWindow();
        m_delegate->applicationOpenFile(path);
    };
    return m_instance->listen();
}

void QVApplication::launch(const QStringList& files)
{
    // The library is read before any document: a document reads its media through it, and one
    // opened from the command line would otherwise find every photo and movie missing.
    QVResourceMgr::shareResourceMgr();
    for (const QString& file : files) {
        // A true result stops the loop, so with files a and b, b is never tried once a has opened.
        if (m_delegate->applicationOpenFile(file))
            break;
    }
    m_window->show();
    // Called after show so the controller finishes launching with the window on screen.
    m_delegate->applicationDidFinishLaunching();
}
