#pragma once
// An alert presenter that keeps every request, answers the first button, and notes whether every
// alert came on the main thread.

#include "platform/foundation/Alert.h"
#include "platform/foundation/Dispatch.h"

#include <QList>

namespace test_support {

class RecordingAlerts : public mv::AlertPresenter {
public:
    int runModal(const mv::AlertRequest& request) override
    {
        requests.append(request);
        onMain = onMain && mv::DispatchQueue::isMainThread();
        return 0;
    }
    QList<mv::AlertRequest> requests;
    bool onMain = true;
};

} // namespace test_support
