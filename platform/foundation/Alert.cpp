/*
 * Keeps one process-wide presenter pointer, atomic so that installing and reading it need no lock,
 * and routes each alert either to it or to the log.
 */
#include "platform/foundation/Alert.h"

#include "platform/foundation/Log.h"

#include <atomic>

namespace mv {

namespace {
std::atomic<AlertPresenter*> g_presenter { nullptr };
}

void setAlertPresenter(AlertPresenter* presenter)
{
    g_presenter.store(presenter);
}

int runAlert(const AlertRequest& request)
{
    if (AlertPresenter* presenter = g_presenter.load())
        return presenter->runModal(request);
    logWarning(request.messageText + ": " + request.informativeText);
    // 0 is also the index of the first button, the default one.
    return 0;
}

} // namespace mv
