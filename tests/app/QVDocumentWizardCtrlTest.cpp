/*
 * Drives the start-up document wizard inside the app fixture. Each test stores a recent-documents
 * list in user defaults, launches with no document so the wizard is up, acts on it through clicks
 * or its actions, and then checks that a project is open, recording is enabled and the wizard has
 * closed. TearDown empties the recent list again so the next test does not inherit it.
 */
#include "app/QVDocumentSettingsViewCtrl.h"
#include "app/QVRecentDocumentsMgr.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/MenuTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace app_test;

namespace {

QVDocumentWizardCtrl* wizard()
{
    return QVDocumentWizardCtrl::shareDocumentWizardCtrl();
}

QVRecentDocumentsMgr& recent()
{
    return QVRecentDocumentsMgr::shareRecentDocumentsMgr();
}

// Stores the paths as a variant list under QVRecentDocuments and selects row 0, or notFound when
// the list is empty, which is what canOpenRecent reflects.
void setRecent(const QStringList& paths)
{
    QVariantList stored;
    for (const QString& p : paths)
        stored.append(p);
    mv::UserDefaults::standardUserDefaults().setObject(stored, QStringLiteral("QVRecentDocuments"));
    recent().setCurrentRecentDocument(paths.isEmpty() ? QVListView::notFound() : 0);
}

class WizardFixture : public AppFixture {
protected:
    void TearDown() override
    {
        // Clears the recent list before the fixture's own teardown runs.
        setRecent({});
        AppFixture::TearDown();
    }
    // Launch without a document: the wizard shows, nothing is open yet.
    void launchToWizard()
    {
        window->show();
        launchShowingWizard();
        ASSERT_TRUE(wizard()->isDocumentWizarding());
        ASSERT_FALSE(delegate->project());
        // Recording stays disabled for as long as no project exists.
        ASSERT_FALSE(delegate->recordBtn()->isEnabled());
    }
    // The state that every outcome which opens or creates a project has to reach.
    void expectReady()
    {
        ASSERT_TRUE(delegate->project());
        EXPECT_TRUE(delegate->enabled());
        EXPECT_TRUE(delegate->recordBtn()->isEnabled());
        EXPECT_FALSE(wizard()->isDocumentWizarding());
    }
};

} // namespace

TEST_F(WizardFixture, DoubleClickOnARecentProjectOpensIt)
{
    const QString first = writeDocument(QStringLiteral("first.miroVantel"));
    const QString second = writeDocument(QStringLiteral("second.miroVantel"));
    setRecent({ first, second });
    launchToWizard();
    EXPECT_TRUE(wizard()->canOpenRecent()); // the first is chosen at once
    QVListView* list = wizard()->listView();
    // Aims at the centre of row 1, so the double-click opens the second path rather than the first
    // one, which is already selected.
    const QPointF onSecond = list->rectOfItemAtIndex(1).center();
    QTest::mouseDClick(list, Qt::LeftButton, {}, onSecond.toPoint());
    settle();
    expectReady();
    EXPECT_EQ(delegate->project()->projectFile(), second);
    // Opening a document moves it to the front of the recent URL list.
    EXPECT_EQ(QVDocumentController::sharedDocumentController().recentDocumentURLs().first(),
        QUrl::fromLocalFile(second));
}

TEST_F(WizardFixture, OutcomeTable)
{
    struct Case {
        const char* name;
        int button; // 0 open recent, 1 open another, 2 new
        bool recentExists;
        QString panelAnswer;
        bool expectFile;
    };
    const Case cases[] = {
        { "a recent project that is gone falls back to a new one", 0, false, {}, false },
        { "another file chosen", 1, true, QStringLiteral("doc"), true },
        { "the open panel cancelled: a new project", 1, true, {}, false },
        { "new", 2, true, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is rebuilt for each case so that every launch starts fresh; the last case is
        // torn down by the test runner.
        TearDown();
        SetUp();
        const QString document = writeDocument(QStringLiteral("doc.miroVantel"));
        // The single recent entry is either the written document or a path that was never written,
        // which sends case 0 to a new project.
        setRecent({ c.recentExists ? document : path(QStringLiteral("gone.miroVantel")) });
        // An empty answer leaves openPath empty, which the table's third case treats as the open
        // panel being cancelled.
        panels.openPath = c.panelAnswer.isEmpty() ? QString() : document;
        launchToWizard();
        if (c.button == 0)
            wizard()->openRecentDocumentAction();
        else if (c.button == 1)
            wizard()->openAnotherDocumentAction();
        else
            wizard()->newDocumentAction();
        settle();
        expectReady();
        // Only opening an existing file sets projectFile; each outcome that makes a new project
        // leaves it empty.
        EXPECT_EQ(delegate->project()->projectFile(), c.expectFile ? document : QString());
    }
}

TEST_F(WizardFixture, NewUsesTheSettingsShownIncludingAWidthStillBeingTyped)
{
    launchToWizard();
    QVDocumentSettingsViewCtrl* settings = QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl();
    EXPECT_TRUE(wizard()->isAncestorOf(settings));
    settings->setCurrentPreset(QStringLiteral("Custom"));
    auto* width = settings->findChild<QSpinBox*>(QStringLiteral("widthField"));
    auto* field = width->findChild<QLineEdit*>();
    field->selectAll();
    // The text goes into the spin box's editor without being committed, so newDocumentAction has
    // to take the pending text to reach a width of 800.
    field->insert(QStringLiteral("800"));
    wizard()->newDocumentAction();
    expectReady();
    EXPECT_EQ(delegate->project()->width(), 800);
    EXPECT_EQ(delegate->project()->height(), settings->height());
    // Puts the shared settings controller back on a preset so that Custom does not carry over into
    // later tests.
    settings->setCurrentPreset(QStringLiteral("1080p HD"));
}

TEST_F(WizardFixture, ADocumentOpenedFromOutsideCancelsTheWizard)
{
    wizard()->cancelDocumentWizard(); // none up: nothing
    EXPECT_FALSE(wizard()->isDocumentWizarding());

    std::vector<int> outcomes;
    window->show();
    wizard()->beginSheetForModalWindow(window.get(), [&](int outcome) { outcomes.push_back(outcome); });
    // Cancelling a running sheet calls its completion exactly once, with outcome 3.
    wizard()->cancelDocumentWizard();
    EXPECT_EQ(outcomes, std::vector<int> { 3 });

    // At launch: the open goes ahead; recording comes back with the project.
    launchToWizard();
    const QString document = writeDocument(QStringLiteral("outside.miroVantel"));
    // Opening a file while the wizard is up closes the wizard and opens that file.
    ASSERT_TRUE(delegate->applicationOpenFile(document));
    EXPECT_FALSE(wizard()->isDocumentWizarding());
    EXPECT_EQ(delegate->project()->projectFile(), document);
    EXPECT_TRUE(delegate->recordBtn()->isEnabled());
}

TEST_F(WizardFixture, AnEmptyListSaysSoAndOffersNoRecentProject)
{
    setRecent({});
    launchToWizard();
    EXPECT_FALSE(wizard()->canOpenRecent());
    // With nothing in the list, the list view shows this text in place of items.
    EXPECT_EQ(wizard()->listViewDescriptionOfNoneItemsExist(*wizard()->listView()),
        QStringLiteral("No Recent Documents"));
    wizard()->openRecentDocumentAction(); // nothing to open: stays up
    EXPECT_TRUE(wizard()->isDocumentWizarding());
    const QRectF place = wizard()->rectForNewDocumentView();
    const QRectF list = wizard()->listView()->geometry();
    // The new-document area begins one unit right of the list's right edge (x plus width) and has
    // the list's height.
    EXPECT_EQ(place.x(), list.right() + 1);
    EXPECT_EQ(place.height(), list.height());
}
