#pragma once
// The shared progress sheet: a message, a progress bar and a cancel button in a window-modal
// dialog opened with open() on the window it is attached to. Widgets on the main thread; the
// cancel flag may be read from any thread.

#include "platform/foundation/ProgressSheet.h"

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <memory>

namespace Ui {
class QVProgressWndCtrl;
}

class QVProgressWndCtrl : public QDialog, public mv::ProgressSheet {
    Q_OBJECT

public:
    explicit QVProgressWndCtrl(QWidget* parent = nullptr);
    ~QVProgressWndCtrl() override;

    // The one shared sheet, made on first use (main thread, after the application exists).
    static QVProgressWndCtrl* shareProgressWndCtrl();

    void setMessage(const QString& message) override;
    QString message() const;
    void setPercent(double percent) override;
    double percent() const { return m_percent; }
    // Keeps the window and begins the sheet on it.
    void beginSheetModalForWindow(QWidget* window);
    // On the kept main window (setMainWindow), or application-modal without one.
    void beginSheet() override;
    // Ends the sheet with return code 1.
    void endSheet() override;
    bool isCancelled() const override { return m_cancelled.load(); }
    void setIsCancelled(bool cancelled) override { m_cancelled.store(cancelled); }

    void setMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* window() const { return m_window; }

private:
    std::unique_ptr<Ui::QVProgressWndCtrl> ui;
    double m_percent = 0;
    std::atomic<bool> m_cancelled { false };
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_mainWindow;
};
