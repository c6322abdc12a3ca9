#pragma once
// The open panel behind a small interface, as the save panel: code below the widget layer asks
// for files, tests answer. The application installs a presenter built on Qt Widgets.

#include <QString>
#include <QStringList>
#include <functional>

namespace mv {

struct OpenPanelRequest {
    QStringList allowedFileTypes; // extensions without the dot; empty allows any
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
};

class OpenPanelPresenter {
public:
    virtual ~OpenPanelPresenter() = default;
    // Begins the panel as a sheet on the main window and returns at once; the completion runs on
    // the main thread with 1 (OK) and the chosen paths, or 0 and none.
    virtual void beginSheet(const OpenPanelRequest& request, std::function<void(int result, const QStringList& paths)> completion)
        = 0;
};

// Installs the process-wide presenter (not owned); nullptr leaves panels answering Cancel.
void setOpenPanelPresenter(OpenPanelPresenter* presenter);
void beginOpenPanel(const OpenPanelRequest& request, std::function<void(int result, const QStringList& paths)> completion);

} // namespace mv
