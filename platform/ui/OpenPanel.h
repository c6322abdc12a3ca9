#pragma once
// The open panel: several files and folders at once, limited to some extensions, begun as a
// window-modal dialog with open() and answered through a completion on the main thread. Behind a
// small interface so tests can answer it.

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>

class QWidget;

namespace mv {

struct OpenPanelRequest {
    QStringList allowedFileTypes; // extensions without the dot; empty allows any
    bool canChooseDirectories = true;
    bool allowsMultipleSelection = true;
};

enum OpenPanelResult { OpenPanelCancel = 0, OpenPanelOK = 1 };

using OpenPanelCompletion = std::function<void(int result, const QList<QUrl>& urls)>;

class OpenPanelPresenter {
public:
    virtual ~OpenPanelPresenter() = default;
    // Begins the panel on the window and returns at once.
    virtual void beginSheet(QWidget* window, const OpenPanelRequest& request, OpenPanelCompletion completion) = 0;
};

// Installs the process-wide presenter (not owned); nullptr restores the file dialog.
void setOpenPanelPresenter(OpenPanelPresenter* presenter);
void beginOpenPanel(QWidget* window, const OpenPanelRequest& request, OpenPanelCompletion completion);

} // namespace mv
