#pragma once
// Start-up of the whole application: the services the views and the core rely on, the main
// window and its controller, the hand-over of files to a running instance. main() and the
// window-pictures program share it.

#include <QStringList>
#include <memory>

class AppDelegate;
class QVMainWindow;
class QVSingleInstance;
namespace mv {
class MessageBoxAlertPresenter;
class FileDialogSavePanelPresenter;
class FileDialogOpenPanelPresenter;
}

class QVApplication {
public:
    QVApplication();
    ~QVApplication();

    // Installs the presenters, the progress sheet and the export options view, and makes the
    // window and its controller. QApplication must exist.
    void setUp();
    // Opens the files (the first document that opens wins), then finishes launching.
    void launch(const QStringList& files);

    QVMainWindow* window() const { return m_window.get(); }
    AppDelegate* delegate() const { return m_delegate.get(); }
    // Answers files handed over by later starts; false when another instance answers already.
    bool listenForOtherInstances();

private:
    std::unique_ptr<QVMainWindow> m_window;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<mv::MessageBoxAlertPresenter> m_alerts;
    std::unique_ptr<mv::FileDialogSavePanelPresenter> m_savePanels;
    std::unique_ptr<mv::FileDialogOpenPanelPresenter> m_openPanels;
    std::unique_ptr<QVSingleInstance> m_instance;
};
