// Writes PNG pictures of the main window (with a given document open) and of each sheet, so the
// application can be seen without a display:
//   QT_QPA_PLATFORM=offscreen window_pictures OUT_DIR [DOCUMENT]

#include "app/AppDelegate.h"
#include "app/QVApplication.h"
#include "app/QVConformWndCtrl.h"
#include "app/QVDocumentSettings.h"
#include "app/QVDocumentWizardCtrl.h"
#include "app/QVMainWindow.h"
#include "views/QVTimelineView.h"
#include "platform/foundation/Alert.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/FontPanel.h"
#include "platform/ui/QVProgressWndCtrl.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

namespace {

// Alerts answer "OK" (or the first button) and are pictured too.
struct PicturedAlerts : mv::AlertPresenter {
    int runModal(const mv::AlertRequest&) override { return 0; }
};

void settle()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

bool write(QWidget* widget, const QString& folder, const QString& name)
{
    settle();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = widget->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Mirovantel");
    if (argc < 2) {
        std::fprintf(stderr, "usage: window_pictures OUT_DIR [DOCUMENT]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    QVApplication application;
    application.setUp();
    PicturedAlerts alerts;
    mv::setAlertPresenter(&alerts);
    QVMainWindow* window = application.window();
    window->resize(1280, 800);
    application.launch(argc > 2 ? QStringList { QString::fromLocal8Bit(argv[2]) } : QStringList());
    bool ok = true;
    // Without a document the start-up wizard comes first; New then opens the window's project.
    QVDocumentWizardCtrl* wizard = QVDocumentWizardCtrl::shareDocumentWizardCtrl();
    if (wizard->isDocumentWizarding()) {
        ok = write(wizard, folder, QStringLiteral("sheet-start-up-wizard")) && ok;
        wizard->newDocumentAction();
    }
    ok = write(window, folder, QStringLiteral("main-window")) && ok;
    ok = write(application.delegate()->timelineView(), folder, QStringLiteral("timeline")) && ok;

    QVDocumentSettings* settings = QVDocumentSettings::shareDocumentSettings();
    application.delegate()->documentSettings();
    ok = write(settings, folder, QStringLiteral("sheet-project-settings")) && ok;
    settings->cancelAction();

    QVConformWndCtrl* confirm = QVConformWndCtrl::shareConformWndCtrl();
    application.delegate()->confirmSaveProjectWithCompleteHandler([](int) { });
    ok = write(confirm, folder, QStringLiteral("sheet-confirm-save")) && ok;
    confirm->cancelAction();

    QVProgressWndCtrl* progress = QVProgressWndCtrl::shareProgressWndCtrl();
    progress->setMessage(QStringLiteral("Processing holiday.jpg, please wait..."));
    progress->setPercent(40);
    progress->beginSheetModalForWindow(window);
    ok = write(progress, folder, QStringLiteral("sheet-progress")) && ok;
    progress->endSheet();

    // Each attribute panel in its tab, with the first slide of the document selected.
    AppDelegate* delegate = application.delegate();
    if (const auto project = delegate->project()) {
        for (const auto& track : project->tracks())
            if (!track->slides().isEmpty()) {
                delegate->selectedSlideIdentifiers = { track->slides().first()->identifier() };
                break;
            }
        delegate->updateTabviewControlsOnSelectedChanged();
    }
    const char* const panels[] = { "panel-image", "panel-audio", "panel-text", "panel-motion", "panel-annotation" };
    for (int segment = 0; segment < 5; ++segment) {
        delegate->selectTabview(segment);
        ok = write(window, folder, QString::fromLatin1(panels[segment])) && ok;
    }
    delegate->selectTabview(0);
    auto& colors = mv::ColorPanel::sharedColorPanel();
    colors.show();
    ok = write(&colors, folder, QStringLiteral("panel-colors")) && ok;
    colors.hide();
    auto& fonts = mv::FontPanel::sharedFontPanel();
    fonts.show();
    ok = write(&fonts, folder, QStringLiteral("panel-fonts")) && ok;
    fonts.hide();

    mv::setAlertPresenter(nullptr);
    return ok ? 0 : 1;
}
