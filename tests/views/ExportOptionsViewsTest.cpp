/*
 * Tests the export-options and save-frame views as accessory views in a save panel. Choosing a
 * container or image type there narrows the panel's name filter and default suffix to that type's
 * extension. Both views are shared instances, so the tests return them to their defaults before
 * finishing. The presenter opens the panel without blocking; closing the panel reports through a
 * callback and frees the view for the next panel.
 */
#include "platform/imaging/ImageIO.h"
#include "platform/ui/FileDialogSavePanelPresenter.h"
#include "platform/ui/PanelDirectory.h"
#include "views/QVExportOptionsViewCtrl.h"
#include "views/QVSaveFrameOptions.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Shows `view` below a save panel and answers the panel that holds it.
QFileDialog* showInSavePanel(mv::FileDialogSavePanelPresenter& presenter, QWidget* view, const QString& ext,
    int* result, QString* path)
{
    // The sheet opens without blocking; the callback later writes through result and path, so both
    // must outlive the panel.
    mv::SavePanelRequest request;
    request.nameFieldStringValue = QStringLiteral("Holiday.") + ext;
    request.allowedFileTypes = { ext };
    request.accessoryView = view;
    presenter.beginSheet(request, [result, path](int r, const QString& p) {
        *result = r;
        *path = p;
    });
    return presenter.currentDialog();
}

void choose(QComboBox* popUp, const QString& text)
{
    const int index = popUp->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    popUp->setCurrentIndex(index);
    // setCurrentIndex alone does not emit activated, which the views handle, so it is emitted here
    // as a user's choice would.
    emit popUp->activated(index);
}

} // namespace

TEST(QVExportOptionsViewCtrl, ChoosingAContainerLimitsTheSavePanelToItsExtension)
{
    // Clearing the shared format makes the view show its default choice; both calls must return
    // the same shared view.
    QVExportOptions::shareExportOptions().setCurrentFormat(QString());
    QVExportOptionsViewCtrl* view = QVExportOptionsViewCtrl::shareExportOptionsViewCtrl();
    ASSERT_EQ(view, QVExportOptionsViewCtrl::shareExportOptionsViewCtrl());
    EXPECT_EQ(QVExportOptions::shareExportOptions().view(), view);
    auto* format = view->findChild<QComboBox*>("formatPopUp");
    auto* rate = view->findChild<QComboBox*>("sampleRatePopUp");
    ASSERT_TRUE(format && rate);
    view->setCurrentFormat(view->currentFormat()); // shows the default choice
    EXPECT_EQ(format->currentText(), "MP4 Video");
    EXPECT_EQ(format->count(), 4);
    EXPECT_EQ(rate->currentData().toLongLong(), 48000);

    mv::FileDialogSavePanelPresenter presenter;
    int result = -1;
    QString path;
    QFileDialog* panel = showInSavePanel(presenter, view, "mp4", &result, &path);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isAncestorOf(view));
    EXPECT_TRUE(panel->isVisible()); // opened, not run: the caller goes on

    choose(format, "MP3 Audio");
    EXPECT_EQ(view->currentFmtExt(), "mp3");
    EXPECT_EQ(view->formatType(), 100);
    EXPECT_EQ(panel->nameFilters(), QStringList { "MP3 (*.mp3)" });
    EXPECT_EQ(panel->defaultSuffix(), "mp3");

    choose(rate, "22050 Hz");
    EXPECT_EQ(view->sampleRate(), 22050);
    // A rate that is not in the list leaves the pop-up on its last choice, 22050 Hz.
    view->setSampleRate(96000);
    EXPECT_EQ(rate->currentData().toLongLong(), 22050);

    // Cancelling reports SavePanelCancel and takes the view out of the panel so a later panel can
    // hold it.
    panel->reject();
    EXPECT_EQ(result, mv::SavePanelCancel);
    EXPECT_EQ(view->parent(), nullptr); // taken back for the next panel
    // The view is shared, so the defaults are restored for later tests.
    view->setCurrentFormat("MP4 Video");
    view->setSampleRate(48000);
}

TEST(QVSaveFrameOptions, ChoosingATypeLimitsTheSavePanelToItsExtension)
{
    QVSaveFrameOptions* view = QVSaveFrameOptions::shareSaveFrameOptions();
    EXPECT_EQ(view->uttype(), mv::kUTTypePNG);
    EXPECT_EQ(view->currentType(), "Portable Network Graphics(png)");
    EXPECT_EQ(QVSaveFrameOptions::supportPhotoTypes(),
        (QStringList { "Portable Network Graphics(png)", "JPEG", "JPEG2000", "Windows Bitmap(bmp)",
            "Graphics Interchange Format(GIF)", "TIFF" }));

    QTemporaryDir dir;
    mv::FileDialogSavePanelPresenter presenter;
    int result = -1;
    QString path;
    QFileDialog* panel = showInSavePanel(presenter, view, "png", &result, &path);
    ASSERT_TRUE(panel);
    panel->setDirectory(dir.path());
    choose(view->findChild<QComboBox*>("typePopUp"), "JPEG2000");
    EXPECT_EQ(view->uttype(), mv::kUTTypeJPEG2000);
    EXPECT_EQ(panel->nameFilters(), QStringList { "JP2 (*.jp2)" });

    panel->selectFile(dir.filePath("frame.jp2"));
    // accept is invoked as the Save button would, and the callback receives the chosen path.
    QMetaObject::invokeMethod(panel, "accept"); // as the Save button does
    EXPECT_EQ(result, mv::SavePanelOK);
    EXPECT_EQ(path, dir.filePath("frame.jp2"));

    // The next panel opens where the file was saved; once that folder is gone, in the home folder.
    QFileDialog* next = showInSavePanel(presenter, view, "png", &result, &path);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->directory().absolutePath(), dir.path());
    next->reject();
    dir.remove();
    EXPECT_EQ(mv::panelStartDirectory(), QDir::homePath());
}
