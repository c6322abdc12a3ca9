#pragma once
// The project settings sheet: the shared settings view above Update and Cancel, window-modal on
// the window it is begun on. One shared instance. Main thread.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

namespace Ui {
class QVDocumentSettings;
}

class QVDocumentSettings : public QDialog {
    Q_OBJECT

public:
    static QVDocumentSettings* shareDocumentSettings();
    ~QVDocumentSettings() override;

    // Shows the sheet on the window, holding the shared settings view; the handler gets true for
    // Update and false for Cancel once the sheet has ended.
    void beginSheetForModalWindow(QWidget* window, std::function<void(bool)> handler);
    QWidget* modalWindow() const { return m_modalWindow; }
    bool isShowing() const { return m_handler != nullptr; }

    void updateAction();
    void cancelAction();
    // Escape and the close box cancel.
    void reject() override { cancelAction(); }

private:
    QVDocumentSettings();
    void end(int code);

    std::unique_ptr<Ui::QVDocumentSettings> ui;
    QPointer<QWidget> m_modalWindow;
    std::function<void(bool)> m_handler;
};
