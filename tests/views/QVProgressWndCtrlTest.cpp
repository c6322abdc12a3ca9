/*
 * Checks that the shared progress sheet is one instance, opens window-modal without blocking, and
 * keeps its message and percent. Its cancel button only sets the cancelled flag, endSheet hides it
 * with result 1, and the flag lasts until it is cleared.
 */
#include "platform/ui/QVProgressWndCtrl.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(QVProgressWndCtrl, SheetOpensWithoutBlockingAndCancelSetsTheFlagUntilCleared)
{
    QWidget window;
    window.show();
    QVProgressWndCtrl* sheet = QVProgressWndCtrl::shareProgressWndCtrl();
    ASSERT_EQ(sheet, QVProgressWndCtrl::shareProgressWndCtrl());
    sheet->setIsCancelled(false);
    sheet->setMessage("Exporting, please wait...");
    sheet->setPercent(42.5);
    sheet->beginSheetModalForWindow(&window); // returns at once: open(), not exec()
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->window(), &window);
    EXPECT_EQ(sheet->message(), "Exporting, please wait...");
    EXPECT_DOUBLE_EQ(sheet->percent(), 42.5);

    auto* cancel = sheet->findChild<QPushButton*>("cancelButton");
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(sheet->isCancelled());
    EXPECT_TRUE(sheet->isVisible()); // cancel asks; the work closes the sheet when it stops

    sheet->endSheet();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), 1);
    EXPECT_TRUE(sheet->isCancelled()); // only setIsCancelled clears it
    sheet->setIsCancelled(false);
    EXPECT_FALSE(sheet->isCancelled());
    // Detaches the shared sheet from the stack window, because Qt deletes a widget's children when
    // that widget is destroyed.
    sheet->setParent(nullptr);
}
