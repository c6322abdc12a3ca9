#pragma once
// Test doubles for the application's alerts and file panels, and a fixture holding a main window
// with its controller.

#include "app/AppDelegate.h"
#include "app/QVCommandMgr.h"
#include "app/QVConformWndCtrl.h"
#include "app/QVDocumentWizardCtrl.h"
#include "app/QVMainWindow.h"
#include "media/QVResourceMgr.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/OpenPanel.h"
#include "platform/foundation/SavePanel.h"
#include "model/QVBaseFunction.h"
#include "model/QVTextAttribute.h"
#include "tests/model/SlideTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <deque>
#include <sys/resource.h>
#include <gtest/gtest.h>

namespace app_test {

// Answers alerts from a queue (first button when empty) and remembers what they said.
struct FakeAlerts : mv::AlertPresenter {
    std::deque<int> answers;
    QList<mv::AlertRequest> shown;
    int runModal(const mv::AlertRequest& request) override
    {
        shown.append(request);
        if (answers.empty())
            return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool saw(const QString& message) const
    {
        for (const auto& request : shown) {
            if (request.messageText.contains(message))
                return true;
        }
        return false;
    }
};

// Answers the panels with a path, or cancels when it is empty.
struct FakePanels : mv::OpenPanelPresenter, mv::SavePanelPresenter {
    QString openPath;
    QString savePath;
    int opened = 0;
    int saved = 0;
    void beginSheet(const mv::OpenPanelRequest&, std::function<void(int, const QStringList&)> completion) override
    {
        ++opened;
        completion(openPath.isEmpty() ? 0 : 1, openPath.isEmpty() ? QStringList() : QStringList { openPath });
    }
    void beginSheet(const mv::SavePanelRequest&, std::function<void(int, const QString&)> completion) override
    {
        ++saved;
        completion(savePath.isEmpty() ? mv::SavePanelCancel : mv::SavePanelOK, savePath);
    }
};

inline QVConformWndCtrl* confirmation()
{
    return QVConformWndCtrl::shareConformWndCtrl();
}

// While it lives, writing a file past a few bytes fails, for any user (root ignores permissions).
class FailingFileWrites {
public:
    FailingFileWrites()
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = 16;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FailingFileWrites()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};

// Lets queued main-queue work run.
inline void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The title as the title bar shows it: Qt puts "*" where "[*]" stands while the window is modified.
inline QString shownTitle(const QWidget& window)
{
    QString title = window.windowTitle();
    return title.replace(QStringLiteral("[*]"), window.isWindowModified() ? QStringLiteral("*") : QString());
}

class AppFixture : public testing::Test {
protected:
    void SetUp() override
    {
        QVCommandMgr::shareCommandMgr().reset();
        QVResourceMgr::shareResourceMgr(); // the real library, installed before any double
        mv::setAlertPresenter(&alerts);
        mv::setOpenPanelPresenter(&panels);
        mv::setSavePanelPresenter(&panels);
        window = std::make_unique<QVMainWindow>();
        delegate = std::make_unique<AppDelegate>(window.get());
        QDir(QVBaseFunction::pathForCache()).removeRecursively();
    }
    void TearDown() override
    {
        if (confirmation()->isShowing())
            confirmation()->cancelAction();
        QVDocumentWizardCtrl::shareDocumentWizardCtrl()->cancelDocumentWizard();
        delegate.reset();
        window.reset();
        mv::setAlertPresenter(nullptr);
        mv::setOpenPanelPresenter(nullptr);
        mv::setSavePanelPresenter(nullptr);
        QVCommandMgr::shareCommandMgr().reset();
        QDir(QVBaseFunction::pathForCache()).removeRecursively();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // A document of one text slide (and, when given, a photo slide of that resource).
    QString writeDocument(const QString& name, const QString& photoResource = {})
    {
        auto project = QVProject::init();
        auto text = QVSlide::initWithText(QVTextAttribute::init());
        project->trackAtIndex(0)->addSlidesObject(text);
        if (!photoResource.isEmpty()) {
            auto previous = QVResourceProvider::shareResourceMgr();
            auto fake = std::make_shared<FakeLibrary>();
            fake->addPhoto(photoResource);
            QVResourceProvider::setShareResourceMgr(fake);
            auto photo = QVSlide::initWithResourceID(photoResource);
            photo->setTimestamp(text->timestamp() + text->duration());
            project->trackAtIndex(0)->addSlidesObject(photo);
            QVResourceProvider::setShareResourceMgr(previous);
        }
        const QString file = path(name);
        EXPECT_TRUE(project->saveToFile(file));
        return file;
    }

    // Launches; the start-up wizard that comes up when no project is open is answered with New.
    void launch()
    {
        launchShowingWizard();
        if (QVDocumentWizardCtrl::shareDocumentWizardCtrl()->isDocumentWizarding())
            QVDocumentWizardCtrl::shareDocumentWizardCtrl()->newDocumentAction();
        settle();
    }
    void launchShowingWizard()
    {
        delegate->applicationDidFinishLaunching();
        settle();
    }

    QTemporaryDir dir;
    FakeAlerts alerts;
    FakePanels panels;
    std::unique_ptr<QVMainWindow> window;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace app_test
