/*
 * Tests the sharing sheet controller: its pages and status for each export result, how the
 * exported file is named in the redirected cache folder, the service picker, the YouTube upload
 * hand-off and the removal of share files. The fixture uses the shared sheet and the shared
 * uploader, wires the uploader to an in-memory token store and a held interaction, and undoes all
 * of that in TearDown. begin() makes a fresh export control for each opening of the sheet.
 * exportForSharing() runs a real export through the sheet's button and waits for it to settle.
 */
#include "views/QVSharingWndCtrl.h"

#include "ESSVideoShare/ESSTokenStore.h"
#include "TNCodec3/TNCodec3.h"
#include "media/QVExportOptions.h"
#include "model/QVBaseFunction.h"
#include "tests/media/ExportFixtures.h"
#include "tests/support/LogCapture.h"
#include "views/QVExportOptionsViewCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using exportfixtures::FakeProject;
using exportfixtures::RecordingAlerts;
using exportfixtures::runUntil;

namespace {

struct TitledProject : FakeProject {
    QString name = QStringLiteral("Untitled");
    QString title() const override { return name; }
};

// Keeps the upload question open: the uploader stays busy with the file until it is answered.
struct HeldInteraction : ESSYouTubeInteraction {
    // Every form asked about is kept, and the answer callback is stored without being called;
    // progress and messages are ignored.
    QList<ESSYouTubeUploadForm> asked;
    std::function<void(bool, const ESSYouTubeUploadForm&)> pending;
    void askForUpload(QObject*, const ESSYouTubeUploadForm& form,
        std::function<void(bool, const ESSYouTubeUploadForm&)> done) override
    {
        asked << form;
        pending = std::move(done);
    }
    void showProgress(QObject*, double, std::function<void()>) override { }
    void hideProgress() override { }
    void showMessage(QObject*, const QString&, const QString&) override { }
};

class SharingSheetTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedCache = qgetenv("XDG_CACHE_HOME");
        // Points the cache at the temporary directory, saving the old value for TearDown.
        qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
        mv::setAlertPresenter(&alerts);
        // Sets a fixed format and sample rate, so every share produces an .mp4 file.
        QVExportOptions::shareExportOptions().setCurrentFormat(QStringLiteral("MP4 Video"));
        QVExportOptions::shareExportOptions().setSampleRate(48000);
        project = std::make_shared<TitledProject>();
        project->len = 1'000'000;
        project->flashAt = 200'000;
        window.resize(800, 600);
        window.show();
        // The sheet is one shared instance, so its state carries across tests, and TearDown must
        // end it and take it off the window.
        sheet = QVSharingWndCtrl::sharingWndControl();
        ESSYouTube::shareYoutube()->setTokenStore(&tokens);
        ESSYouTube::shareYoutube()->setInteraction(&interaction);
    }
    void TearDown() override
    {
        // The upload is cancelled before its interaction and token store are detached, because
        // both are fixture members destroyed with the test.
        ESSYouTube::shareYoutube()->cancelUpload();
        ESSYouTube::shareYoutube()->setInteraction(nullptr);
        ESSYouTube::shareYoutube()->setTokenStore(nullptr);
        ESSYouTube::shareYoutube()->setDelegate(nullptr);
        QVSharingService::setLauncher(nullptr);
        if (sheet->isVisible())
            sheet->endSheet();
        QVSharingWndCtrl::removeShareFiles();
        // Qt deletes child widgets together with their parent, so the shared sheet is detached
        // before the fixture's window is destroyed.
        sheet->setParent(nullptr);
        mv::setAlertPresenter(nullptr);
        qputenv("XDG_CACHE_HOME", savedCache);
    }

    QString cache() const { return QVBaseFunction::pathForCache(); }
    // Hidden files are listed too, so a partial export file would show up in these comparisons.
    QStringList cacheFiles() const { return QDir(cache()).entryList(QDir::Files | QDir::Hidden); }

    void begin()
    {
        control = QVExportControl::initWithProject(project);
        sheet->beginSheetWithModalWindow(&window, control);
    }
    // Next on the options page, then wait for the export's end.
    bool exportForSharing()
    {
        // Waits until the sheet has left the exporting page, the export was not cancelled and its
        // temporary path is cleared; the result tells whether that happened in time.
        button("shareButton")->click();
        return runUntil([&] { return sheet->actionType() != QVSharingWndCtrl::PageExporting && !control->isCancelled()
                                  && control->temporaryPath().isEmpty(); });
    }
    QPushButton* button(const char* name) const { return sheet->findChild<QPushButton*>(name); }

    QTemporaryDir dir;
    QByteArray savedCache;
    RecordingAlerts alerts;
    ESSMemoryTokenStore tokens;
    HeldInteraction interaction;
    std::shared_ptr<TitledProject> project;
    std::shared_ptr<QVExportControl> control;
    QWidget window;
    QVSharingWndCtrl* sheet = nullptr;
};

TEST(SharingFileName, TakesTheNameOrTheFirstFreeNumberedOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // Rows add their files to one directory in turn, so each expectation sees every file made so
    // far. At row 4, Untitled, 1 and 3 exist, so 2 is the first free number; row 5 adds 2, which
    // leaves 4.
    const struct {
        QStringList existing;
        QString expected;
    } cases[] = { // the files add up from row to row
        { {}, QStringLiteral("Untitled.mp4") },
        { { "Untitled.mp4" }, QStringLiteral("Untitled 1.mp4") },
        { { "Untitled 1.mp4" }, QStringLiteral("Untitled 2.mp4") },
        { { "Untitled 3.mp4" }, QStringLiteral("Untitled 2.mp4") }, // the first free number
        { { "Untitled 2.mp4" }, QStringLiteral("Untitled 4.mp4") },
    };
    for (const auto& c : cases) {
        for (const QString& name : c.existing)
            touch(name);
        EXPECT_EQ(QVSharingWndCtrl::uniformFilenameAtPath(dir.path(), "Untitled", "mp4"), dir.filePath(c.expected));
    }
    // Another extension is another name; a dangling link still takes its name.
    EXPECT_EQ(QVSharingWndCtrl::uniformFilenameAtPath(dir.path(), "Untitled", "m4a"), dir.filePath("Untitled.m4a"));
    // A symbolic link to a missing target makes Trip.mp4 a dangling link, which still counts as
    // taken.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("Trip.mp4")));
    EXPECT_EQ(QVSharingWndCtrl::uniformFilenameAtPath(dir.path(), "Trip", "mp4"), dir.filePath("Trip 1.mp4"));
}

TEST_F(SharingSheetTest, WithoutAnExportControlItLogsAndShowsNothing)
{
    mv::test::LogCapture log;
    sheet->beginSheetWithModalWindow(&window, nullptr);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("Need set export ctrl")));
}

TEST_F(SharingSheetTest, PagesButtonsAndStatusFollowTheExport)
{
    begin();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* share = button("shareButton");
    auto* preview = button("previewButton");
    auto* status = sheet->findChild<QLabel*>("statusLabel");
    struct Row {
        int page, retCode;
        QString title;
        bool enabled, preview;
        QString status;
    };
    // Each row checks the page, the return code, the button's title and enabled state, the
    // preview's visibility and the status text on both the label and the property.
    auto check = [&](const Row& r) {
        SCOPED_TRACE(r.status.toStdString());
        EXPECT_EQ(sheet->actionType(), r.page);
        EXPECT_EQ(sheet->retCode(), r.retCode);
        EXPECT_EQ(share->text(), r.title);
        EXPECT_EQ(share->isEnabled(), r.enabled);
        EXPECT_EQ(preview->isVisible(), r.preview);
        EXPECT_EQ(status->text(), r.status);
        EXPECT_EQ(sheet->statusString(), r.status);
    };
    const QString succeeded = QStringLiteral("Succeed to prepare video to share.");
    const QString failed = QStringLiteral("Failed to prepare video to share.");
    // Before any export, the status already reads as a success.
    check({ 0, 0, "Next", true, false, succeeded });
    EXPECT_EQ(sheet->currentPage(), QVExportOptionsViewCtrl::shareExportOptionsViewCtrl());
    sheet->startExport(control.get());
    check({ 1, 0, "Share", false, false, succeeded });
    EXPECT_EQ(sheet->currentPage(), sheet->findChild<QWidget*>("progressView"));
    // Code 0 is the successful end: the finished page, Share enabled and the preview shown.
    sheet->endExport(0, control.get());
    check({ 2, 0, "Share", true, true, succeeded });
    EXPECT_EQ(sheet->currentPage(), sheet->findChild<QWidget*>("statusView"));
    // The page pushes in from the right and comes to rest on the page area.
    EXPECT_GT(sheet->currentPage()->x(), 0);
    EXPECT_TRUE(runUntil([&] { return sheet->currentPage()->geometry() == sheet->frameOfOptions(); }, 2000));

    begin();
    sheet->startExport(control.get());
    // A second opening ends with a write failure: return code 1, Share disabled and no preview.
    sheet->endExport(TNMuxerResultWriteFailed, control.get());
    check({ 2, 1, "Share", false, false, failed });

    // Cancel on the finished page ends the sheet.
    button("cancelButton")->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), 1);
}

TEST_F(SharingSheetTest, EveryExportFailureReadsAsAFailureAndOnlyACancelAsACancel)
{
    // Each listed code, and the rename failure, must land on the finished page with return code 1
    // and no action enabled.
    const int32_t failures[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, QVExportControl::ResultRenameFailed };
    for (int32_t code : failures) {
        SCOPED_TRACE(code);
        begin();
        sheet->startExport(control.get());
        sheet->endExport(code, control.get());
        EXPECT_EQ(sheet->actionType(), QVSharingWndCtrl::PageFinished);
        EXPECT_EQ(sheet->retCode(), 1);
        EXPECT_EQ(sheet->statusString(), QStringLiteral("Failed to prepare video to share."));
        EXPECT_FALSE(sheet->enableAction());
    }
    // A cancel, whether the sheet's button or the export said so, returns to the options.
    begin();
    sheet->startExport(control.get());
    // ResultCancelled instead returns to the options page, with return code 2 and Next enabled
    // again.
    sheet->endExport(QVExportControl::ResultCancelled, control.get());
    EXPECT_EQ(sheet->actionType(), QVSharingWndCtrl::PageOptions);
    EXPECT_EQ(sheet->currentPage(), QVExportOptionsViewCtrl::shareExportOptionsViewCtrl());
    EXPECT_LT(sheet->currentPage()->x(), 0); // back to the options: pushed from the left
    EXPECT_EQ(sheet->retCode(), 2);
    EXPECT_EQ(sheet->statusString(), QStringLiteral("User cancelled"));
    EXPECT_EQ(button("shareButton")->text(), QStringLiteral("Next"));
    EXPECT_TRUE(button("shareButton")->isEnabled());
}

TEST_F(SharingSheetTest, SharesAnUntitledProjectThroughTheCachesFolderAndListsYoutubeFirst)
{
    mv::test::LogCapture log;
    begin();
    // An untitled project exports to Untitled.mp4 in the cache folder, and nothing else is left
    // there.
    ASSERT_TRUE(exportForSharing());
    const QString file = QDir(cache()).filePath("Untitled.mp4");
    EXPECT_EQ(sheet->tempOutfile(), QUrl::fromLocalFile(file));
    EXPECT_EQ(sheet->retCode(), 0);
    EXPECT_EQ(sheet->actionType(), QVSharingWndCtrl::PageFinished);
    EXPECT_TRUE(QFileInfo(file).size() > 0);
    EXPECT_EQ(cacheFiles(), QStringList { "Untitled.mp4" }); // no partial file left

    button("shareButton")->click(); // opens the picker from the main queue
    // The picker is built later from the event queue, so the test waits up to 5000 ms for it and
    // its menu.
    ASSERT_TRUE(runUntil([&] { return sheet->picker() && sheet->picker()->menu(); }, 5000));
    QStringList titles;
    for (const auto& service : sheet->picker()->services())
        titles << service->title();
    // Youtube heads the list ahead of the four generic services, and the menu shows the same
    // titles in the same order.
    EXPECT_EQ(titles,
        QStringList({ "Youtube", "Open with Default Application", "E-mail", "Copy to Clipboard", "Show in File Manager" }));
    QStringList menuItems;
    for (QAction* action : sheet->picker()->menu()->actions())
        menuItems << action->text();
    EXPECT_EQ(menuItems, titles);

    // Index 3 is Copy to Clipboard, which puts the file's URL on the clipboard.
    sheet->picker()->choose(sheet->picker()->services()[3]);
    EXPECT_FALSE(sheet->isVisible()); // a chosen service ends the sheet
    EXPECT_TRUE(log.contains(QStringLiteral("Picked this service: Copy to Clipboard")));
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->urls(), QList<QUrl> { QUrl::fromLocalFile(file) });
    EXPECT_TRUE(QFileInfo::exists(file)); // kept until the next share
}

TEST_F(SharingSheetTest, AFileNotMadeBySharingIsNeitherReplacedNorRemoved)
{
    QFile mine(QDir(cache()).filePath("Untitled.mp4"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the user's own");
    mine.close();
    begin();
    ASSERT_TRUE(exportForSharing());
    // The existing name is skipped for the first free number rather than overwritten.
    EXPECT_EQ(sheet->tempOutfile().toLocalFile(), QDir(cache()).filePath("Untitled 1.mp4"));
    begin(); // the next share removes the last share's file only
    EXPECT_EQ(cacheFiles(), QStringList { "Untitled.mp4" });
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "the user's own");
}

TEST_F(SharingSheetTest, ShareFilesGoAtTheNextShareAndAtQuitButNotWhileUploading)
{
    // The title's extension is replaced: Holiday.trip shares as Holiday.mp4.
    project->name = QStringLiteral("Holiday.trip"); // the title loses its extension
    begin();
    ASSERT_TRUE(exportForSharing());
    const QString first = QDir(cache()).filePath("Holiday.mp4");
    ASSERT_EQ(sheet->tempOutfile().toLocalFile(), first);
    ASSERT_TRUE(QFileInfo::exists(first));

    // YouTube: the sheet ends, becomes the uploader's delegate and the upload asks about the file.
    sheet->youtubeSharingService()->performWithItems({ sheet->tempOutfile() });
    EXPECT_FALSE(sheet->isVisible());
    // Waits up to 5000 ms for the uploader to ask about the file; the form names the exported
    // file.
    ASSERT_TRUE(runUntil([&] { return !interaction.asked.isEmpty(); }, 5000));
    EXPECT_EQ(ESSYouTube::shareYoutube()->delegate(), static_cast<ESSYouTubeDelegate*>(sheet));
    EXPECT_EQ(interaction.asked[0].fileName, QStringLiteral("Holiday.mp4"));
    // The uploader attaches its windows to the window the sheet was opened on.
    EXPECT_EQ(sheet->ESSYouTubeNeedsWindowToAttachTo(ESSYouTube::shareYoutube()), &window);
    ASSERT_TRUE(ESSYouTube::shareYoutube()->isUploading());

    // A new share while that file uploads keeps it.
    begin();
    ASSERT_TRUE(exportForSharing());
    // Holiday.mp4 still exists, so the new export takes the numbered name.
    const QString second = QDir(cache()).filePath("Holiday 1.mp4");
    ASSERT_EQ(sheet->tempOutfile().toLocalFile(), second);
    begin();
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));

    // Quit cancels the upload and removes every share file.
    QVSharingWndCtrl::applicationWillTerminate();
    EXPECT_FALSE(ESSYouTube::shareYoutube()->isUploading());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_TRUE(QVSharingWndCtrl::shareFiles().isEmpty());
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(SharingSheetTest, CancelDuringTheExportReturnsToTheOptionsWithNextEnabled)
{
    // A long project with a 5 ms sleep per picture keeps the export running long enough to press
    // Cancel on the exporting page.
    project->len = 60'000'000;
    project->onPicture = [](int64_t) { QThread::msleep(5); };
    begin();
    button("shareButton")->click();
    ASSERT_TRUE(runUntil([&] { return sheet->actionType() == QVSharingWndCtrl::PageExporting; }, 5000));
    // Cancel during the export marks the control cancelled; the page goes back to the options only
    // once the export stops, hence the wait below.
    button("cancelButton")->click();
    EXPECT_TRUE(control->isCancelled());
    EXPECT_TRUE(sheet->isVisible()); // cancel stops the export; the sheet stays
    ASSERT_TRUE(runUntil([&] { return sheet->actionType() == QVSharingWndCtrl::PageOptions; }));
    EXPECT_EQ(sheet->retCode(), 2);
    EXPECT_EQ(button("shareButton")->text(), QStringLiteral("Next"));
    EXPECT_TRUE(button("shareButton")->isEnabled());
    // The partial file goes once the control clears its temporary path.
    runUntil([&] { return control->temporaryPath().isEmpty(); });
    EXPECT_TRUE(cacheFiles().isEmpty());
}

TEST_F(SharingSheetTest, AFullDiskDuringTheExportShowsAFailure)
{
    // Writes past 4 KiB fail as on a full disk (EFBIG), for this process only.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write over the limit fail with EFBIG, instead of ending the
    // process, which is that signal's default action.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    project->len = 10'000'000;
    begin();
    rlimit small = saved;
    small.rlim_cur = 4 * 1024;
    // The limit is applied only after begin(), so only the export's writes are affected.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ended = exportForSharing();
    // The limit and the signal handler are restored before any assertion, because a failed ASSERT
    // returns from the test and would leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ASSERT_TRUE(ended);
    EXPECT_EQ(sheet->actionType(), QVSharingWndCtrl::PageFinished);
    EXPECT_EQ(sheet->retCode(), 1);
    EXPECT_EQ(sheet->findChild<QLabel*>("statusLabel")->text(), QStringLiteral("Failed to prepare video to share."));
    EXPECT_FALSE(button("shareButton")->isEnabled());
    EXPECT_FALSE(button("previewButton")->isVisible());
    EXPECT_TRUE(cacheFiles().isEmpty()); // nothing half-written stays
}

TEST_F(SharingSheetTest, EmailAttachesTheFileThroughXdgEmailWithoutAShell)
{
    QStringList launched;
    QVSharingService::setLauncher([&](const QString& program, const QStringList& arguments) {
        launched << program << arguments;
        return true;
    });
    // The file name holds a semicolon and shell words; the launcher must receive it as one
    // argument after --attach.
    const QString file = dir.filePath("My movie; rm -rf ~.mp4");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const auto services = QVSharingService::sharingServicesForItems({ QUrl::fromLocalFile(file) });
    // Without the sheet's picker there are four services and no Youtube; index 1 is E-mail.
    ASSERT_EQ(services.size(), 4);
    services[1]->performWithItems({ QUrl::fromLocalFile(file) });
    EXPECT_EQ(launched, QStringList({ "xdg-email", "--attach", file }));

    // With no program to start, the user is told and the file stays.
    QVSharingService::setLauncher([](const QString&, const QStringList&) { return false; });
    alerts.seen.clear();
    services[1]->performWithItems({ QUrl::fromLocalFile(file) });
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].messageText, QStringLiteral("No e-mail program could be started."));
    EXPECT_TRUE(QFileInfo::exists(file));
    // Nothing to offer for a file that is not there.
    EXPECT_TRUE(QVSharingService::sharingServicesForItems({ QUrl::fromLocalFile(dir.filePath("gone.mp4")) }).isEmpty());
}

TEST_F(SharingSheetTest, SharingVideoBeginsTheInstalledSheetOnTheMainWindow)
{
    // Installs the shared sheet for the main window, so sharingVideo() on a new control opens it
    // there with that control.
    QVSharingWndCtrl::installOnMainWindow(&window);
    control = QVExportControl::initWithProject(project);
    control->sharingVideo();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->modalWindow(), &window);
    EXPECT_EQ(sheet->exportControl(), control);
    // Removes the sheet installed for export controls before the fixture's window goes.
    QVExportControl::setSharingSheet(nullptr);
}

} // namespace
