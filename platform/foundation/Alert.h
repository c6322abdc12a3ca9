#pragma once
// Modal alerts behind a small interface, so code below the widget layer can ask the user and
// tests can answer. The application installs a presenter built on Qt Widgets.

#include <QString>
#include <QStringList>

namespace mv {

struct AlertRequest {
    QString messageText;
    QString informativeText;
    QStringList buttons; // first is the default; empty means one "OK"
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // Shows the alert modally on the main thread; answers the index of the button pressed.
    virtual int runModal(const AlertRequest& request) = 0;
};

// Installs the process-wide presenter (not owned); nullptr leaves alerts only logged.
void setAlertPresenter(AlertPresenter* presenter);
// Runs an alert through the installed presenter; without one, logs it and answers 0.
int runAlert(const AlertRequest& request);

} // namespace mv
