#pragma once
// A status item for work that runs while the application's windows are out of the way (a screen
// take): an icon in the system tray with the title as its tool tip, where a tray exists; otherwise
// a small always-on-top window showing the title and a Stop button, so the work can always be
// ended. Main thread.

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QWidget;

namespace mv {

class StatusItem : public QObject {
    Q_OBJECT

public:
    // Shown at once. length is the width of the title in pixels.
    StatusItem(const QIcon& icon, const QString& title, int length, QObject* parent = nullptr);
    ~StatusItem() override; // removes the item

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    bool isInTray() const { return m_tray != nullptr; }
    // The fallback window, null when the tray is used.
    QWidget* window() const { return m_window; }
    // Presses the item as the user would (the tray icon or the Stop button).
    void click();

    // Tests keep to the fallback window even where a tray exists.
    static void setTrayAllowed(bool allowed);

signals:
    void clicked();

private:
    QString m_title;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QWidget> m_window;
    QLabel* m_label = nullptr;
    QPushButton* m_stop = nullptr;
};

} // namespace mv
