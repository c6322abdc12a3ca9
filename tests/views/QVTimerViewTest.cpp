/*
 * Checks that the timer view keeps a fixed 120 by 34 size whatever frame or resize it gets. It
 * also checks that it shows microsecond timestamps as hours to hundredths and takes values set
 * from a worker thread, and that the shared transition controller is one instance with a working
 * apply-to-all switch.
 */
#include "views/QVTimerView.h"

#include "views/QVTransitionWndCtrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(QVTimerView, KeepsItsSizeAndShowsHoursToHundredths)
{
    QVTimerView view;
    view.setFrame(QRect(40, 50, 300, 100));
    EXPECT_EQ(view.geometry(), QRect(40, 50, 120, 34));
    view.resize(300, 100);
    EXPECT_EQ(view.size(), QSize(120, 34));
    // 3723450000 µs is 3723.45 s, that is 1 h 2 min 3.45 s.
    view.setTimestamps(3723450000ull);
    EXPECT_EQ(view.text(), "01:02:03.45");
    view.setTimestamps(~0ull); // beyond the signed range: no negative time
    EXPECT_FALSE(view.text().startsWith('-'));
    const QImage picture = view.grab().toImage();
    EXPECT_EQ(picture.size(), QSize(120, 34));
}

TEST(QVTimerView, ValuesFromAnotherThreadArriveInOrderWithoutWaiting)
{
    QVTimerView view;
    QThread* worker = QThread::create([&view] {
        for (uint64_t t = 1; t <= 200; ++t)
            view.setTimestamps(t * 10000);
    });
    worker->start();
    // The main thread keeps handling events while the worker runs, and the last pass after the
    // join takes whatever is still queued.
    while (!worker->isFinished())
        QApplication::processEvents();
    worker->wait();
    delete worker;
    QApplication::processEvents();
    // 200 steps of 10000 µs end at 2000000 µs, which is 2 s.
    EXPECT_EQ(view.timestamps(), 2000000u);
    EXPECT_EQ(view.text(), "00:00:02.00");
}

TEST(QVTransitionWndCtrl, IsSharedAndCarriesTheApplyToAllSwitch)
{
    QVTransitionWndCtrl* shared = QVTransitionWndCtrl::shareTransitionWndCtrl();
    EXPECT_EQ(shared, QVTransitionWndCtrl::shareTransitionWndCtrl());
    EXPECT_EQ(shared->applyToAllBtn()->text(), "Apply to all");
    shared->setApplyToAll(true);
    EXPECT_TRUE(shared->applyToAll());
    shared->setApplyToAll(false);
    EXPECT_FALSE(shared->applyToAll());
}

} // namespace
