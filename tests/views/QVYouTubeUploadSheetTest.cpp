/*
 * Drives the shared upload sheet as a user would. It asks for upload details on a window, and a
 * button press then hands the edited form to the callback exactly once and clears the token field.
 * A second request while one is open answers the first as cancelled. The progress dialog scales a
 * percentage to tenths and calls its cancel callback only from its button, and the message box
 * carries a link as its informative text.
 */
#include "views/QVYouTubeUploadSheet.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(QVYouTubeUploadSheet, AsksOnTheWindowAndAnswersTheFormOnceWithoutKeepingTheToken)
{
    QWidget window;
    window.show();
    QVYouTubeUploadSheet* sheet = QVYouTubeUploadSheet::sharedSheet();
    ESSYouTubeUploadForm form;
    form.fileName = QStringLiteral("Holiday.mp4");
    form.details.title = QStringLiteral("Holiday");
    int answers = 0;
    bool accepted = false;
    ESSYouTubeUploadForm got;
    auto record = [&](bool a, const ESSYouTubeUploadForm& f) {
        ++answers;
        accepted = a;
        got = f;
    };
    sheet->askForUpload(&window, form, record);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* token = sheet->findChild<QLineEdit*>("tokenField");
    ASSERT_TRUE(token);
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->findChild<QLineEdit*>("titleField")->text(), QStringLiteral("Holiday"));
    // The spaces around the token and its trailing newline must be trimmed from the token the form
    // receives.
    token->setText(QStringLiteral("  ya29.token \n"));
    // Index 2 of the privacy pop-up is expected to map to the public status.
    sheet->findChild<QComboBox*>("privacyPopUp")->setCurrentIndex(2);
    sheet->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(got.token, QStringLiteral("ya29.token"));
    EXPECT_EQ(got.details.privacyStatus, QStringLiteral("public"));
    EXPECT_EQ(got.details.title, QStringLiteral("Holiday"));
    EXPECT_EQ(got.fileName, QStringLiteral("Holiday.mp4"));
    EXPECT_TRUE(token->text().isEmpty());

    // Asked again while a question is open: the first is answered as cancelled.
    form.hasStoredToken = true;
    sheet->askForUpload(&window, form, record);
    int later = 0;
    // Only cancel is pressed for this request, so it adds 1, not 10, and the first callback is not
    // called again.
    sheet->askForUpload(&window, form, [&](bool a, const ESSYouTubeUploadForm&) { later += a ? 10 : 1; });
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(accepted);
    sheet->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(later, 1);
    EXPECT_EQ(answers, 2);
    // Qt deletes child widgets with their parent, so the shared sheet is detached before the
    // window on the stack is destroyed.
    sheet->setParent(nullptr);
}

TEST(QVYouTubeUploadSheet, ProgressCancelsTheUploadAndMessagesStayReadable)
{
    QWidget window;
    window.show();
    QVYouTubeUploadSheet* sheet = QVYouTubeUploadSheet::sharedSheet();
    int cancels = 0;
    sheet->showProgress(&window, 40, [&] { ++cancels; });
    ASSERT_TRUE(sheet->progressDialog());
    EXPECT_TRUE(sheet->progressDialog()->isVisible());
    // The dialog counts in tenths of a percent, so 40 becomes 400 and 55.5 becomes 555.
    EXPECT_EQ(sheet->progressDialog()->value(), 400);
    sheet->showProgress(&window, 55.5, [&] { ++cancels; });
    EXPECT_EQ(sheet->progressDialog()->value(), 555);
    sheet->progressDialog()->findChild<QPushButton*>()->click();
    EXPECT_EQ(cancels, 1);
    sheet->hideProgress();
    EXPECT_FALSE(sheet->progressDialog());
    EXPECT_EQ(cancels, 1); // closing is not a cancel

    sheet->showMessage(&window, QStringLiteral("The video was uploaded to YouTube."),
        QStringLiteral("https://www.youtube.com/watch?v=abc"));
    ASSERT_TRUE(sheet->messageBox());
    EXPECT_TRUE(sheet->messageBox()->isVisible());
    EXPECT_EQ(sheet->messageBox()->informativeText(), QStringLiteral("https://www.youtube.com/watch?v=abc"));
    sheet->messageBox()->close();
    if (sheet->progressDialog())
        sheet->progressDialog()->setParent(nullptr);
    sheet->setParent(nullptr);
}

} // namespace
