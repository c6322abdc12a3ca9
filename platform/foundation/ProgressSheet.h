#pragma once
// The shared progress sheet behind a small interface, so code below the widget layer can show
// progress and read the cancel flag, and tests can answer. The application installs the widget.

#include <QString>
#include <atomic>

namespace mv {

class ProgressSheet {
public:
    virtual ~ProgressSheet() = default;
    // Main thread.
    virtual void setMessage(const QString& message) = 0;
    virtual void setPercent(double percent) = 0;
    // Begins the sheet on the application's main window; returns at once (window-modal).
    virtual void beginSheet() = 0;
    virtual void endSheet() = 0;
    // Any thread: the cancel flag, set by the sheet's cancel button.
    virtual bool isCancelled() const = 0;
    virtual void setIsCancelled(bool cancelled) = 0;
};

// Keeps the values and shows nothing; what runs when no sheet is installed.
class PlainProgressSheet : public ProgressSheet {
public:
    void setMessage(const QString& message) override { m_message = message; }
    QString message() const { return m_message; }
    void setPercent(double percent) override { m_percent = percent; }
    double percent() const { return m_percent; }
    void beginSheet() override { m_visible = true; }
    void endSheet() override { m_visible = false; }
    bool isVisible() const { return m_visible; }
    bool isCancelled() const override { return m_cancelled.load(); }
    void setIsCancelled(bool cancelled) override { m_cancelled.store(cancelled); }

private:
    QString m_message;
    double m_percent = 0;
    bool m_visible = false;
    std::atomic<bool> m_cancelled { false };
};

// Installs the process-wide sheet (not owned); nullptr goes back to a plain one.
void setProgressSheet(ProgressSheet* sheet);
// The installed sheet, or the process's plain one.
ProgressSheet& progressSheet();

} // namespace mv
