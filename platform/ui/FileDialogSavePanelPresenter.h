#pragma once
// Runs save panels as window-modal file dialogs (Qt's own, so an accessory view can sit below
// the file list), opened with open() on the main window.

#include "platform/foundation/SavePanel.h"

#include <QFileDialog>
#include <QPointer>
#include <QStringList>

namespace mv {

class FileDialogSavePanelPresenter : public SavePanelPresenter {
public:
    explicit FileDialogSavePanelPresenter(QWidget* mainWindow = nullptr)
        : m_mainWindow(mainWindow)
    {
    }
    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    void beginSheet(const SavePanelRequest& request,
        std::function<void(int result, const QString& path)> completion) override;
    // The dialog currently shown, or null.
    QFileDialog* currentDialog() const { return m_dialog; }

private:
    QPointer<QWidget> m_mainWindow;
    QPointer<QFileDialog> m_dialog;
};

// When the view sits in a save panel, limits the panel to the extensions and answers true.
bool setAllowedFileTypes(QWidget* view, const QStringList& extensions);

} // namespace mv
