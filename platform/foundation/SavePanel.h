#pragma once
// The save panel behind a small interface, so code below the widget layer can ask for a file and
// tests can answer. The application installs a presenter built on Qt Widgets.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

namespace mv {

struct SavePanelRequest {
    QString nameFieldStringValue; // proposed file name
    QStringList allowedFileTypes; // extensions without the dot; empty allows any
    QPointer<QObject> accessoryView; // a widget shown below the file list, or null
};

enum SavePanelResult { SavePanelCancel = 0, SavePanelOK = 1 };

class SavePanelPresenter {
public:
    virtual ~SavePanelPresenter() = default;
    // Begins the panel as a sheet on the main window and returns at once; the completion runs on
    // the main thread with the result and the chosen path (empty unless OK).
    virtual void beginSheet(
        const SavePanelRequest& request, std::function<void(int result, const QString& path)> completion)
        = 0;
};

// Installs the process-wide presenter (not owned); nullptr leaves panels answering Cancel.
void setSavePanelPresenter(SavePanelPresenter* presenter);
// Runs the panel through the installed presenter; without one, logs and completes with Cancel.
void beginSavePanel(
    const SavePanelRequest& request, std::function<void(int result, const QString& path)> completion);

} // namespace mv
