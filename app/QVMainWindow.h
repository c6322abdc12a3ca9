#pragma once
// The main window, built from its interface file; closing asks the application controller.

#include <QMainWindow>
#include <functional>
#include <memory>

namespace Ui {
class QVMainWindow;
}

class QVMainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit QVMainWindow(QWidget* parent = nullptr);
    ~QVMainWindow() override;
    Ui::QVMainWindow& ui() { return *m_ui; }

    // Asked before the window closes (answer false to keep it); not asked by closeWithoutAsking().
    std::function<bool()> shouldClose;
    std::function<void()> didResize;
    // A plain close that does not ask again.
    void closeWithoutAsking();
    // Whether a window-modal sheet is up on this window.
    bool hasAttachedSheet() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::unique_ptr<Ui::QVMainWindow> m_ui;
    bool m_closingWithoutAsking = false;
};
