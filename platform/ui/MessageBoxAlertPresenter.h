#pragma once
// Runs alerts as application-modal message boxes on the main window.

#include "platform/foundation/Alert.h"

class QWidget;

namespace mv {

class MessageBoxAlertPresenter : public AlertPresenter {
public:
    explicit MessageBoxAlertPresenter(QWidget* parent = nullptr)
        : m_parent(parent)
    {
    }
    void setParent(QWidget* parent) { m_parent = parent; }
    int runModal(const AlertRequest& request) override;

private:
    QWidget* m_parent;
};

} // namespace mv
