/*
 * Sends save-panel requests to the presenter most recently stored in an atomic process-wide
 * pointer. With none installed, beginSavePanel logs the proposed name and calls the completion at
 * once with SavePanelCancel and an empty path.
 */
#include "platform/foundation/SavePanel.h"

#include "platform/foundation/Log.h"

#include <atomic>

namespace mv {

namespace {
std::atomic<SavePanelPresenter*> g_presenter { nullptr };
}

void setSavePanelPresenter(SavePanelPresenter* presenter)
{
    g_presenter.store(presenter);
}

void beginSavePanel(
    const SavePanelRequest& request, std::function<void(int result, const QString& path)> completion)
{
    if (SavePanelPresenter* presenter = g_presenter.load()) {
        presenter->beginSheet(request, std::move(completion));
        return;
    }
    logWarning(QStringLiteral("No save panel for %1").arg(request.nameFieldStringValue));
    if (completion)
        completion(SavePanelCancel, QString());
}

} // namespace mv
