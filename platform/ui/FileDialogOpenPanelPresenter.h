#pragma once
// Runs open panels as window-modal file dialogs on the main window.

#include "platform/foundation/OpenPanel.h"

#include <QPointer>
#include <QWidget>

namespace mv {

class FileDialogOpenPanelPresenter : public OpenPanelPresenter {
public:
    explicit FileDialogOpenPanelPresenter(QWidget* mainWindow = nullptr)
        : m_mainWindow(mainWindow)
    {
    }
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    void beginSheet(const OpenPanelRequest& request,
        std::function<void(int result, const QStringList& paths)> completion) override;

private:
    QPointer<QWidget> m_mainWindow;
};

} // namespace mv
