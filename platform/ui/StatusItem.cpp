/*
 * Shows a status item either as a system tray icon or, when there is no tray or the tray is turned
 * off, as a small stay-on-top window with the title and a Stop button. Both forms end in the
 * clicked() signal: the tray on a single or double click, the window through its button.
 * setTitle() and click() work on whichever form was made.
 */
#include "platform/ui/StatusItem.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <atomic>

namespace mv {

namespace {
std::atomic<bool> g_trayAllowed { true };
}

void StatusItem::setTrayAllowed(bool allowed)
{
    g_trayAllowed = allowed;
}

StatusItem::StatusItem(const QIcon& icon, const QString& title, int length, QObject* parent)
    : QObject(parent)
    , m_title(title)
{
    // The tray setting is read only here, so changing it affects only items made afterwards.
    if (g_trayAllowed && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(icon, this);
        m_tray->setToolTip(title);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                emit clicked();
        });
        m_tray->show();
        return;
    }
    // No tray: a window that stays above the others, in the top right corner of the screen.
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Recording"));
    window->setWindowIcon(icon);
    auto* layout = new QHBoxLayout(window);
    layout->setContentsMargins(8, 6, 8, 6);
    m_label = new QLabel(title, window);
    m_label->setMinimumWidth(length);
    m_label->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    m_label->setFont(QFont(QStringLiteral("monospace")));
    m_stop = new QPushButton(icon, QStringLiteral("Stop"), window);
    layout->addWidget(m_label);
    layout->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, &StatusItem::clicked);
    window->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The window sits 16 pixels in from the top right of the available area: with a right edge
        // at 1919 and a 200-pixel window, x is 1703.
        window->move(area.right() - window->width() - 16, area.top() + 16);
    }
    m_window = window;
    window->show();
}

StatusItem::~StatusItem()
{
    if (m_tray)
        m_tray->hide();
    // A window already deleted leaves the QPointer null, and deleting null does nothing. The tray
    // icon is a child and goes with this object.
    delete m_window.data();
}

void StatusItem::setTitle(const QString& title)
{
    m_title = title;
    if (m_tray)
        m_tray->setToolTip(title);
    if (m_label)
        m_label->setText(title);
}

void StatusItem::click()
{
    // The button's click reaches clicked() through its connection, so the signal is sent once
    // either way.
    if (m_stop)
        m_stop->click();
    else
        emit clicked();
}

} // namespace mv
