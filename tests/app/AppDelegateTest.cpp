/*
 * Drives AppDelegate through launch, closing, quitting, opening documents, undo of a new document,
 * autosave, help and the recent-documents list, with the AppFixture doubles answering alerts and
 * panels from queued values so nothing blocks. Table tests call TearDown then SetUp for each row,
 * so every case gets a new window and delegate, an empty command stack and an empty cache folder.
 * Most tests call launch() before acting. They call settle() after anything whose effect arrives
 * through the event loop, such as confirmations, closing and title updates. The local edit()
 * helper produces unsaved work for the save and close paths.
 */
#include "app/QVRecentDocumentsMgr.h"
#include "app/QVUndoRedoContext.h"
#include "tests/app/AppTestSupport.h"

#include <QClipboard>
#include <QPushButton>
#include <QFileInfo>
#include <QMimeData>

using namespace app_test;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file reads the
// same as an empty one.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Marks the project edited the way an edit does: a command recorded, the flag set.
void edit(AppDelegate& delegate)
{
    auto context = std::make_shared<QVUndoRedoContext>();
    delegate.pushCommandType(QVCommandTypeAddSlides, context);
    delegate.project()->setNeedSaved(true);
}

} // namespace

// --- Launch ---------------------------------------------------------------------------------------

TEST_F(AppFixture, LaunchTable)
{
    struct Case {
        const char* name;
        bool recoveryCopy;
        int answer; // 0 Restore, 1 Don't restore
        bool fileArgument;
        bool expectRestored;
    };
    // The rows cover the launch paths: no document (launch() answers the wizard with New), a
    // recovery copy in the autosave slot answered through the queued alert, and a file handed over
    // before launching.
    const Case cases[] = {
        { "nothing: a new untitled project", false, 0, false, false },
        { "a recovery copy restored", true, 0, false, true },
        { "a recovery copy declined", true, 1, false, false },
        { "a file argument", false, 0, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture so each row starts from a new delegate, an empty command stack and
        // an empty cache folder.
        TearDown();
        SetUp();
        const QString document = writeDocument(QStringLiteral("doc.miroVantel"));
        if (c.recoveryCopy) {
            // Configures autosave so autoTempSavePath gives the slot path, then puts a real
            // document there as the recovery copy.
            delegate->autoSaveConfigure();
            ASSERT_TRUE(QFile::copy(document, delegate->autoTempSavePath()));
        }
        // The first alert takes this answer; with the queue empty FakeAlerts would answer 0, which
        // here means Restore.
        alerts.answers = { c.answer };
        if (c.fileArgument) {
            ASSERT_TRUE(delegate->applicationOpenFile(document));
        }
        launch();
        ASSERT_TRUE(delegate->project());
        EXPECT_TRUE(delegate->enabled());
        EXPECT_TRUE(delegate->recordBtn()->isEnabled());
        const auto tracks = delegate->project()->tracks();
        const bool hasSlides = !tracks.first()->slides().isEmpty();
        // A restored copy comes back untitled and unsaved but with its slides, so the user still
        // has to choose where to save it.
        if (c.expectRestored) {
            EXPECT_TRUE(hasSlides);
            EXPECT_TRUE(delegate->project()->projectFile().isEmpty());
            EXPECT_TRUE(delegate->project()->needSaved());
            EXPECT_TRUE(QFile::exists(delegate->autoTempSavePath())); // stays until a normal end
        } else if (c.fileArgument) {
            EXPECT_EQ(delegate->project()->projectFile(), document);
            EXPECT_FALSE(delegate->project()->needSaved());
            EXPECT_EQ(shownTitle(*window), QStringLiteral("doc"));
        } else {
            EXPECT_FALSE(hasSlides);
            EXPECT_EQ(shownTitle(*window), QStringLiteral("Untitled"));
        }
        // Declining the restore removes the copy from the slot.
        if (c.recoveryCopy && c.answer == 1) {
            EXPECT_FALSE(QFile::exists(delegate->autoTempSavePath()));
        }
    }
}

TEST_F(AppFixture, AnUnreadableRecoveryCopyIsReportedAndKeptAside)
{
    delegate->autoSaveConfigure();
    const QString copy = delegate->autoTempSavePath();
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a project");
    f.close();
    alerts.answers = { 0 };
    launch();
    EXPECT_TRUE(alerts.saw(QStringLiteral("could not be read")));
    EXPECT_FALSE(QFile::exists(copy));
    // Garbage bytes make the restore fail. Exactly one renamed file in the same folder shows the
    // copy was moved aside once rather than deleted, and comparing its bytes shows the contents
    // were kept.
    const auto aside = QDir(QFileInfo(copy).path()).entryList({ QStringLiteral("*.unreadable-*") });
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(QFileInfo(copy).dir().filePath(aside.first())), QByteArray("not a project"));
}

TEST_F(AppFixture, ACopyHeldByARunningInstanceIsNotOffered)
{
    // Another instance holds the first slot and its copy.
    QLockFile other(QDir(QVBaseFunction::pathForCache()).filePath("autotempsave.miroVantel.lock"));
    // tryLock(0) takes the first slot's lock without waiting and holds it while `other` lives, so
    // launch must pick another slot, show no alert, and leave that copy on disk.
    ASSERT_TRUE(other.tryLock(0));
    const QString theirs = QDir(QVBaseFunction::pathForCache()).filePath("autotempsave.miroVantel");
    ASSERT_TRUE(QFile::copy(writeDocument("doc.miroVantel"), theirs));
    launch();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_NE(delegate->autoTempSavePath(), theirs);
    EXPECT_TRUE(QFile::exists(theirs));
}

TEST_F(AppFixture, LaunchLeavesTheClipboardAlone)
{
    // Launching must not write the system clipboard; text set beforehand is read back unchanged.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    launch();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

// --- Close and quit -------------------------------------------------------------------------------

TEST_F(AppFixture, CloseTable)
{
    struct Case {
        const char* name;
        bool edited;
        bool hasFile;
        int outcome; // confirmation: 0 save, 1 don't save, 2 cancel, 3 Escape
        bool saveFails;
        QString savePanelPath; // untitled: empty cancels the panel
        bool expectClosed;
    };
    // Outcome -1 marks the row where no confirmation should appear. Untitled rows open no file, so
    // saving goes through FakePanels, which cancels when savePath is empty.
    const Case cases[] = {
        { "clean", false, true, -1, false, {}, true },
        { "unsaved, save", true, true, 0, false, {}, true },
        { "unsaved, save fails", true, true, 0, true, {}, false },
        { "unsaved, don't save", true, true, 1, false, {}, true },
        { "unsaved, cancel", true, true, 2, false, {}, false },
        { "unsaved, Escape means cancel", true, true, 3, false, {}, false },
        { "untitled, save, panel cancelled", true, false, 0, false, {}, false },
        { "untitled, save as", true, false, 0, false, QStringLiteral("saved.miroVantel"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        QString document;
        if (c.hasFile) {
            document = writeDocument(QStringLiteral("doc.miroVantel"));
            ASSERT_TRUE(delegate->applicationOpenFile(document));
        }
        launch();
        window->show();
        if (c.edited)
            edit(*delegate);
        // An empty case path leaves savePath empty so the save panel cancels; otherwise the name
        // resolves inside the temporary folder.
        panels.savePath = c.savePanelPath.isEmpty() ? QString() : path(c.savePanelPath);
        // Taken before closing so a failed save can be checked to leave the file unchanged byte
        // for byte; untitled rows have no file to read.
        const QByteArray before = c.hasFile ? readAll(document) : QByteArray();
        // While it lives, FailingFileWrites caps file size at 16 bytes and ignores SIGXFSZ, so a
        // save made from the confirmation fails. It is reset once the confirmation is answered, so
        // the limit ends before the checks.
        std::optional<FailingFileWrites> failing;
        if (c.saveFails)
            failing.emplace();

        // With unsaved work the close shows the confirmation instead of closing; settle() lets
        // that queued work run.
        window->close();
        settle();
        if (c.outcome >= 0) {
            ASSERT_TRUE(confirmation()->isShowing());
            // Escape is sent as a real key press to check that it acts as cancel; the other
            // outcomes call the confirmation's actions directly.
            if (c.outcome == 3)
                QTest::keyClick(confirmation(), Qt::Key_Escape);
            else if (c.outcome == 0)
                confirmation()->continueAction();
            else if (c.outcome == 1)
                confirmation()->stopAction();
            else
                confirmation()->cancelAction();
            settle();
        }
        failing.reset();
        EXPECT_FALSE(confirmation()->isShowing());
        // A hidden window counts as closed.
        EXPECT_EQ(!window->isVisible(), c.expectClosed);
        if (c.saveFails) {
            EXPECT_TRUE(alerts.saw(QStringLiteral("Failed to save")));
            EXPECT_TRUE(delegate->project()->needSaved());
            EXPECT_EQ(readAll(document), before); // the old file byte for byte
        }
        if (c.outcome == 0 && c.expectClosed) {
            EXPECT_FALSE(delegate->project()->needSaved());
        }
        if (c.outcome == 1) {
            EXPECT_TRUE(delegate->allreadyConfirmed());
        }
    }
}

TEST_F(AppFixture, QuitTable)
{
    struct Case {
        const char* name;
        bool edited;
        int outcome; // 0 save, 1 don't save, 2 cancel
        QString savePanelPath;
        AppDelegate::TerminateReply first;
        bool expectQuit;
    };
    const Case cases[] = {
        { "clean", false, -1, {}, AppDelegate::TerminateNow, true },
        { "untitled, save, panel cancelled", true, 0, {}, AppDelegate::TerminateLater, false },
        { "untitled, save as", true, 0, QStringLiteral("q.miroVantel"), AppDelegate::TerminateLater, true },
        { "don't save", true, 1, {}, AppDelegate::TerminateLater, true },
        { "cancel", true, 2, {}, AppDelegate::TerminateLater, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        launch();
        window->show();
        if (c.edited)
            edit(*delegate);
        panels.savePath = c.savePanelPath.isEmpty() ? QString() : path(c.savePanelPath);
        // A clean project gets TerminateNow at once; unsaved work gets TerminateLater, and the
        // quit is then judged by the window being hidden once the confirmation is answered.
        EXPECT_EQ(delegate->applicationShouldTerminate(), c.first);
        settle();
        if (c.outcome == 0)
            confirmation()->continueAction();
        else if (c.outcome == 1)
            confirmation()->stopAction();
        else if (c.outcome == 2)
            confirmation()->cancelAction();
        settle();
        // The clean row is not checked here; its reply already lets the quit go ahead.
        if (c.first == AppDelegate::TerminateLater) {
            EXPECT_EQ(!window->isVisible(), c.expectQuit);
        }
    }
}

// --- Documents ----------------------------------------------------------------------------------

TEST_F(AppFixture, OpeningAMissingOrEmptyPathFailsWithAnAlert)
{
    launch();
    const auto before = delegate->project();
    QFile empty(path("empty.miroVantel"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // Three bad inputs: a path that does not exist, a zero-byte file and the temporary folder
    // itself. Each must fail, raise an alert naming the path, and keep the current project.
    for (const QString& bad : { path("missing.miroVantel"), path("empty.miroVantel"), dir.path() }) {
        SCOPED_TRACE(bad.toStdString());
        alerts.shown.clear();
        EXPECT_FALSE(delegate->applicationOpenFile(bad));
        EXPECT_TRUE(alerts.saw(QStringLiteral("Failed to open document at path: \n\t") + bad));
        EXPECT_EQ(delegate->project(), before);
    }
    // None of the failed paths may end up in the recent documents list.
    for (const QUrl& url : QVDocumentController::sharedDocumentController().recentDocumentURLs())
        EXPECT_FALSE(url.toLocalFile().startsWith(dir.path()));
}

TEST_F(AppFixture, OpeningFromTheFileManagerOverUnsavedWorkAsksFirst)
{
    launch();
    window->show();
    edit(*delegate);
    const auto before = delegate->project();
    const QString document = writeDocument("other.miroVantel");
    // The return value is ignored: with unsaved work the open waits on the confirmation, and the
    // project only changes after "don't save".
    delegate->applicationOpenFile(document);
    settle();
    ASSERT_TRUE(confirmation()->isShowing());
    EXPECT_EQ(delegate->project(), before);
    confirmation()->stopAction(); // don't save
    settle();
    EXPECT_EQ(delegate->project()->projectFile(), document);
}

TEST_F(AppFixture, NewAfterAnEditIsUndoable)
{
    launch();
    const auto first = delegate->project();
    edit(*delegate);
    delegate->newDocumentWithCurrentSettings();
    const auto second = delegate->project();
    ASSERT_NE(first, second);
    // In the fresh fixture newDocumentWithCurrentSettings yields a 1920 by 1080 project.
    EXPECT_EQ(second->resolution(), QSizeF(1920, 1080));
    // Replacing the project is itself an undo step: undo brings back the same project object and
    // redo brings back the new one.
    delegate->undo();
    EXPECT_EQ(delegate->project(), first);
    delegate->redo();
    EXPECT_EQ(delegate->project(), second);
}

TEST_F(AppFixture, UnsavedStateFollowsUndoToTheSavedPoint)
{
    const QString document = writeDocument("doc.miroVantel");
    ASSERT_TRUE(delegate->applicationOpenFile(document));
    launch();
    edit(*delegate);
    delegate->saveDocumentWithCompleteHandler();
    EXPECT_FALSE(delegate->project()->needSaved());
    edit(*delegate);
    // The saved point sits between the two edits. The first undo returns to it (saved), a second
    // undo goes before it (unsaved), the first redo comes back to it (saved), and the second redo
    // passes it (unsaved).
    delegate->undo();
    EXPECT_FALSE(delegate->project()->needSaved());
    delegate->undo();
    EXPECT_TRUE(delegate->project()->needSaved());
    delegate->redo();
    EXPECT_FALSE(delegate->project()->needSaved());
    delegate->redo();
    EXPECT_TRUE(delegate->project()->needSaved());
}

TEST_F(AppFixture, MissingMediaAreReportedAndTheDocumentIsKeptUntilAnExplicitSave)
{
    // The photo resource exists only in the FakeLibrary used while writing, so reopening with the
    // real library finds it missing.
    const QString document = writeDocument("doc.miroVantel", QStringLiteral("gone-photo"));
    const QByteArray original = readAll(document);
    ASSERT_TRUE(delegate->applicationOpenFile(document));
    launch();
    ASSERT_TRUE(alerts.saw(QStringLiteral("media of this project are missing")));
    EXPECT_TRUE(alerts.shown.last().informativeText.contains(QStringLiteral("gone-photo")));
    // The detail counts the affected slides: the one photo slide gives "1 slide".
    EXPECT_TRUE(alerts.shown.last().informativeText.startsWith(QStringLiteral("1 slide")));
    EXPECT_TRUE(delegate->project()->needSaved());
    // While media are missing, autosave must not overwrite the document and writes the recovery
    // copy instead; only an explicit save replaces the file and lifts that protection.
    delegate->autoSave();
    EXPECT_EQ(readAll(document), original);
    EXPECT_TRUE(QFile::exists(delegate->autoTempSavePath()));
    delegate->saveDocumentWithCompleteHandler();
    EXPECT_NE(readAll(document), original);
    EXPECT_FALSE(delegate->protectsDocumentFromAutosave());
}

TEST_F(AppFixture, AutosaveTable)
{
    // An untitled project goes to the recovery copy and stays unsaved; one with a file is saved
    // into it; a failing write of the file leaves it unsaved.
    struct Case {
        const char* name;
        bool hasFile;
        bool edited;
        bool writeFails;
        bool expectCopy;
        bool expectUnsaved;
    };
    const Case cases[] = {
        { "untitled, edited", false, true, false, true, true },
        { "with a file, edited", true, true, false, false, false },
        { "with a file, write fails", true, true, true, false, true },
        { "nothing changed", false, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.hasFile) {
            ASSERT_TRUE(delegate->applicationOpenFile(writeDocument("doc.miroVantel")));
        }
        launch();
        if (c.edited)
            edit(*delegate);
        {
            // The scope ends the size limit right after autoSave, before the checks read or write
            // files.
            std::optional<FailingFileWrites> failing;
            if (c.writeFails)
                failing.emplace();
            delegate->autoSave();
        }
        EXPECT_EQ(QFile::exists(delegate->autoTempSavePath()), c.expectCopy);
        EXPECT_EQ(delegate->project()->needSaved(), c.expectUnsaved);
        settle(); // the title follows the unsaved state on the next turn of the event loop
        // The expected title is the base name or "Untitled", plus "*" when unsaved; for example,
        // the untitled edited row expects "Untitled*".
        EXPECT_EQ(shownTitle(*window),
            (c.hasFile ? QStringLiteral("doc") : QStringLiteral("Untitled")) + (c.expectUnsaved ? "*" : ""));
    }
}

TEST_F(AppFixture, NormalTerminationRemovesTheRecoveryCopy)
{
    launch();
    edit(*delegate);
    delegate->autoSave();
    ASSERT_TRUE(QFile::exists(delegate->autoTempSavePath()));
    // applicationWillTerminate is the normal end, which deletes the recovery copy written by
    // autoSave.
    delegate->applicationWillTerminate();
    EXPECT_FALSE(QFile::exists(delegate->autoTempSavePath()));
}

TEST_F(AppFixture, HelpOpensTheInstalledDocumentOnly)
{
    // A file of the same name in the caches folder is not ours to open.
    QFile planted(QDir(QVBaseFunction::pathForCache()).filePath("Help.pdf"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    QString opened;
    // The viewer hook is replaced so the test captures the path instead of opening a viewer.
    delegate->openDocumentInViewer = [&opened](const QString& file) { opened = file; };
    delegate->shareHelp();
    const QString installed = AppDelegate::helpDocumentPath();
    ASSERT_FALSE(installed.isEmpty()) << "the build lays out Help.pdf beside the binaries";
    EXPECT_EQ(opened, installed);
    // The opened file must be a real PDF starting with the %PDF marker, not the empty file planted
    // in the caches folder.
    EXPECT_TRUE(readAll(opened).startsWith("%PDF"));
}

TEST_F(AppFixture, RecentDocumentsKeepTheNewestFive)
{
    auto& controller = QVDocumentController::sharedDocumentController();
    // Notes six documents, d0 to d5, with d5 noted last.
    for (int i = 0; i < 6; ++i)
        controller.noteNewRecentDocumentURL(QUrl::fromLocalFile(path(QStringLiteral("d%1.miroVantel").arg(i))));
    // After clearRecentDocuments the list is expected to hold five entries, newest first: d5
    // leads, d1 ends and d0 has dropped out.
    controller.clearRecentDocuments();
    const auto urls = controller.recentDocumentURLs();
    ASSERT_EQ(urls.size(), 5);
    EXPECT_EQ(urls.first().toLocalFile(), path("d5.miroVantel"));
    EXPECT_EQ(urls.last().toLocalFile(), path("d1.miroVantel"));
}
