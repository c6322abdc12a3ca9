/*
 * Runs the project settings sheet: beginning it borrows the shared settings view and shows the
 * dialog on the window, and Update and Cancel both go through end(). end() commits typed text,
 * hides the dialog and gives the handler true only for the Update code.
 */
#include "app/QVDocumentSettings.h"

#include "app/QVDocumentSettingsViewCtrl.h"
#include "app/SharedInstancePrivate.h"
#include "platform/ui/Sheet.h"
#include "ui_QVDocumentSettings.h"

#include <QApplication>

namespace {
constexpr int kUpdateCode = -1002;
constexpr int kCancelCode = 0;
}

QVDocumentSettings* QVDocumentSettings::shareDocumentSettings()
{
    static QPointer<QVDocumentSettings> shared;
    return sharedInstance(shared, [] { return new QVDocumentSettings; });
}

QVDocumentSettings::QVDocumentSettings()
    : ui(std::make_unique<Ui::QVDocumentSettings>())
{
    ui->setupUi(this);
    connect(ui->updateButton, &QPushButton::clicked, this, &QVDocumentSettings::updateAction);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QVDocumentSettings::cancelAction);
}

QVDocumentSettings::~QVDocumentSettings() = default;

void QVDocumentSettings::beginSheetForModalWindow(QWidget* window, std::function<void(bool)> handler)
{
    // The view is shared with the start-up wizard, so it is pulled back into this sheet's host
    // each time the sheet begins.
    QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl()->moveIntoHost(ui->settingsHost);
    m_modalWindow = window;
    m_handler = std::move(handler);
    mv::beginSheetModalForWindow(this, window);
}

void QVDocumentSettings::updateAction()
{
    end(kUpdateCode);
}

void QVDocumentSettings::cancelAction()
{
    end(kCancelCode);
}

void QVDocumentSettings::end(int code)
{
    // A size still being typed counts.
    QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl()->commitEditing();
    hide();
    setResult(code);
    // Moved out and cleared before the call, so isShowing() is already false inside the handler,
    // and a sheet begun from the handler keeps its new handler.
    auto handler = std::move(m_handler);
    m_handler = nullptr;
    if (handler)
        handler(code == kUpdateCode);
}
