/*
 * With the tray disallowed, a status item falls back to a window of its own that stays on top.
 * That window holds a label with the title and a Stop button whose click emits clicked. The window
 * must be gone once the item leaves scope.
 */
#include "platform/ui/StatusItem.h"

#include "views/QVRecorderWndCtrl.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(StatusItem, WithoutATrayAWindowAboveTheOthersShowsTheTitleAndStops)
{
    mv::StatusItem::setTrayAllowed(false);
    // A guarded pointer turns null once the window is deleted, which the last check relies on.
    QPointer<QWidget> window;
    {
        mv::StatusItem item(QVRecorderWndCtrl::recordStopMiniIcon(), QStringLiteral("00:00:00.00"), 108);
        EXPECT_FALSE(item.isInTray());
        window = item.window();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        auto* label = window->findChild<QLabel*>();
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QStringLiteral("00:00:00.00"));
        item.setTitle(QStringLiteral("00:00:02.04"));
        EXPECT_EQ(label->text(), QStringLiteral("00:00:02.04"));
        EXPECT_EQ(item.title(), QStringLiteral("00:00:02.04"));

        int clicks = 0;
        QObject::connect(&item, &mv::StatusItem::clicked, [&] { ++clicks; });
        auto* stop = window->findChild<QPushButton*>();
        ASSERT_TRUE(stop);
        EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
        stop->click();
        EXPECT_EQ(clicks, 1);
        // A picture of the window is saved only when MV_GRAB_DIR names a folder.
        if (qEnvironmentVariableIsSet("MV_GRAB_DIR"))
            window->grab().save(qEnvironmentVariable("MV_GRAB_DIR") + QStringLiteral("/status-item.png"));
    }
    EXPECT_FALSE(window); // the item takes its window with it
}
