/*
 * Sends open-panel requests to the presenter most recently stored in an atomic process-wide
 * pointer. With none installed, beginOpenPanel logs a warning and calls the completion at once
 * with result 0 and no paths.
 */
#include "platform/foundation/OpenPanel.h"

#include "platform/foundation/Log.h"

#include <atomic>

namespace mv {

namespace {
std::atomic<OpenPanelPresenter*> g_presenter { nullptr };
}

void setOpenPanelPresenter(OpenPanelPresenter* presenter)
{
    g_presenter.store(presenter);
}

void beginOpenPanel(const OpenPanelRequest& request, std::function<void(int result, const QStringList& paths)> completion)
{
    if (OpenPanelPresenter* presenter = g_presenter.load()) {
        presenter->beginSheet(request, std::move(completion));
        return;
    }
    logWarning(QStringLiteral("No open panel"));
    if (completion)
        completion(0, {});
}

} // namespace mv
