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
#include "views/QVMediaLibraryViewCtrl.h"
#include "views/QVPlayerController.h"
#include "views/QVTimerView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStackedWidget>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

// Alerts answer "OK" (or the first button) and are pictured too.
struct PicturedAlerts : mv::AlertPresenter {
    // Returning at once keeps modal alerts from stopping the run.
    int runModal(const mv::AlertRequest&) override { return 0; }
};

// Ten passes of the event queue, so pending layout and paint events are handled before a grab.
void settle()
{
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
}

// Grabs the widget into folder/name.png and prints whether it was written; the result tells the
// caller whether the picture was saved.
bool write(QWidget* widget, const QString& folder, const QString& name)
{
    settle();
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = widget->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// Processes events for up to 10 s, 20 ms at a time, until the check holds, and returns the check
// once more after the loop.
bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A private Pictures folder of generated photos (and an album in it) for the library pictures.
// The folders are looked up when the library first loads, so they are set before that.
void makeLibraryFolders(const QTemporaryDir& home)
{
    // Five photos go straight into Pictures, and a cover image into the Album folder beneath it.
    const QString pictures = home.filePath(QStringLiteral("Pictures"));
    QDir().mkpath(pictures + QStringLiteral("/Album"));
    QDir().mkpath(home.filePath(QStringLiteral("Music")));
    const QColor skies[] = { { 60, 110, 200 }, { 240, 140, 60 }, { 90, 170, 120 }, { 150, 90, 190 }, { 220, 200, 80 } };
    for (int i = 0; i < 5; ++i) {
        QImage photo(640, 480, QImage::Format_RGB32);
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 0, 480);
        sky.setColorAt(0, skies[i]);
        sky.setColorAt(1, skies[i].lighter(170));
        painter.fillRect(photo.rect(), sky);
        painter.setBrush(QColor(40, 70, 40));
        painter.setPen(Qt::NoPen);
        // The hill moves 90 pixels per photo, from x = 120 to 480, and its centre at y = 520 is
        // below the 480-pixel picture, so only its top shows.
        painter.drawEllipse(QPointF(120 + 90 * i, 520), 300, 180);
        painter.end();
        photo.save(pictures + QStringLiteral("/Holiday %1.jpg").arg(i + 1));
    }
    QImage(320, 240, QImage::Format_RGB32).save(pictures + QStringLiteral("/Album/Cover.png"));
    QDir().mkpath(home.filePath(QStringLiteral(".config")));
    // The XDG user-dirs file names the temporary Pictures and Music folders, and XDG_CONFIG_HOME
    // is pointed at the folder holding it.
    QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
    if (dirs.open(QIODevice::WriteOnly)) {
        dirs.write(QStringLiteral("XDG_PICTURES_DIR=\"%1\"\nXDG_MUSIC_DIR=\"%2\"\n")
                       .arg(pictures, home.filePath(QStringLiteral("Music")))
                       .toUtf8());
    }
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
}

} // namespace

int main(int argc, char* argv[])
{
    // Offscreen by default, so the pictures can be made without a display.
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
    // Opens the given document, or none when only the output folder is named.
    application.launch(argc > 2 ? QStringList { QString::fromLocal8Bit(argv[2]) } : QStringList());
    bool ok = true;
    // Without a document the start-up wizard comes first; New then opens the window's project.
    QVDocumentWizardCtrl* wizard = QVDocumentWizardCtrl::shareDocumentWizardCtrl();
    if (wizard->isDocumentWizarding()) {
        // Each write comes before `&& ok`, so every picture is still attempted after a failure
        // while one failure makes the exit status 1.
        ok = write(wizard, folder, QStringLiteral("sheet-start-up-wizard")) && ok;
        wizard->newDocumentAction();
    }
    ok = write(window, folder, QStringLiteral("main-window")) && ok;
    ok = write(application.delegate()->timelineView(), folder, QStringLiteral("timeline")) && ok;

    // The preview with every item under the cursor selected: outlines and handles over the frame.
    AppDelegate* delegate = application.delegate();
    if (const auto project = delegate->project()) {
        QVIndexSet all;
        // Selects indexes 0 to count − 1 of the video slides at the cursor; the reload that
        // follows redraws the player with the selection.
        for (qsizetype i = 0; i < delegate->playerCountOfVideoSlidesAtCurrentTimestamp(nullptr); ++i)
            all << i;
        delegate->selectedSlideIdentifiers = delegate->identifiersInCurrentSlidesWithIndexes(all);
        delegate->playerController()->reloadDataAtTimestamp(project->timestampOfCursor());
    }
    ok = write(delegate->playerController()->view(), folder, QStringLiteral("player")) && ok;
    ok = write(delegate->timerView(), folder, QStringLiteral("player-time")) && ok;

    // A new rectangle annotation: its instructions, spanned on the picture, then completed.
    if (delegate->project()) {
        QVPlayerView* view = delegate->playerController()->view();
        const QRectF p = view->boundsOfPlayer();
        // Sends a synthetic mouse event straight to the view, with the left button as the event's
        // button and `buttons` as those held, at view coordinates also mapped to global ones.
        auto mouse = [view](QEvent::Type type, double x, double y, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(x, y), view->mapToGlobal(QPointF(x, y)), Qt::LeftButton, buttons, {});
            QApplication::sendEvent(view, &event);
        };
        delegate->annotationsViewCtrlAdd(3);
        ok = write(view, folder, QStringLiteral("player-annotation-start")) && ok;
        // Press at 20 % across and 30 % down the picture, drag and release at 60 % and 70 %: a
        // rectangle spanning 40 % of each side.
        mouse(QEvent::MouseButtonPress, p.x() + p.width() * 0.2, p.y() + p.height() * 0.3, Qt::LeftButton);
        mouse(QEvent::MouseMove, p.x() + p.width() * 0.6, p.y() + p.height() * 0.7, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, p.x() + p.width() * 0.6, p.y() + p.height() * 0.7, Qt::NoButton);
        ok = write(view, folder, QStringLiteral("player-annotation-drawing")) && ok;
        // Return completes the annotation.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        ok = write(view, folder, QStringLiteral("player-annotation")) && ok;
        delegate->undo(); // the later pictures show the document as it was
    }

    QVDocumentSettings* settings = QVDocumentSettings::shareDocumentSettings();
    application.delegate()->documentSettings();
    ok = write(settings, folder, QStringLiteral("sheet-project-settings")) && ok;
    // Cancelled, so the sheet changes nothing in the document.
    settings->cancelAction();

    QVConformWndCtrl* confirm = QVConformWndCtrl::shareConformWndCtrl();
    // The handler ignores the answer; the sheet is cancelled once it is pictured.
    application.delegate()->confirmSaveProjectWithCompleteHandler([](int) {});
    ok = write(confirm, folder, QStringLiteral("sheet-confirm-save")) && ok;
    confirm->cancelAction();

    QVProgressWndCtrl* progress = QVProgressWndCtrl::shareProgressWndCtrl();
    progress->setMessage(QStringLiteral("Processing holiday.jpg, please wait..."));
    progress->setPercent(40);
    // Shown as a sheet over the main window at 40 %, then ended after the picture.
    progress->beginSheetModalForWindow(window);
    ok = write(progress, folder, QStringLiteral("sheet-progress")) && ok;
    progress->endSheet();

    // Each attribute panel in its tab, with the first slide of the document selected.
    if (const auto project = delegate->project()) {
        // Takes the first slide of the first track that has any; with no slides the selection is
        // left as it was.
        for (const auto& track : project->tracks())
            if (!track->slides().isEmpty()) {
                delegate->selectedSlideIdentifiers = { track->slides().first()->identifier() };
                break;
            }
        delegate->updateTabviewControlsOnSelectedChanged();
    }
    const char* const panels[] = { "panel-image", "panel-audio", "panel-text", "panel-motion", "panel-annotation" };
    // Tabs 0 to 4, in the order of the panel names above.
    for (int segment = 0; segment < 5; ++segment) {
        delegate->selectTabview(segment);
        ok = write(window, folder, QString::fromLatin1(panels[segment])) && ok;
    }
    // Back to the first tab before the library is shown.
    delegate->selectTabview(0);
    auto& colors = mv::ColorPanel::sharedColorPanel();
    colors.show();
    ok = write(&colors, folder, QStringLiteral("panel-colors")) && ok;
    colors.hide();
    auto& fonts = mv::FontPanel::sharedFontPanel();
    fonts.show();
    ok = write(&fonts, folder, QStringLiteral("panel-fonts")) && ok;
    fonts.hide();

    // The library tab with generated photos, in icons and in a list.
    QTemporaryDir libraryHome;
    // Saved before makeLibraryFolders repoints it; restored at the end, with null meaning it was
    // unset.
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    makeLibraryFolders(libraryHome);
    QVMediaLibraryViewCtrl* library = application.delegate()->mediaLibraryViewCtrl();
    application.delegate()->selectTabview(5);
    const int mode = library->browserMode();
    QTreeWidget* groups = library->mediaGroups();
    // Waits, at most 10 s, for the second group to have a child, then selects that child.
    waitFor([&] { return groups->topLevelItemCount() > 1 && groups->topLevelItem(1)->childCount() > 0; });
    groups->expandAll();
    if (groups->topLevelItemCount() > 1 && groups->topLevelItem(1)->childCount() > 0)
        groups->setCurrentItem(groups->topLevelItem(1)->child(0));
    // Waits until five items are listed, the number of photos written straight into Pictures.
    waitFor([&] { return library->items().size() == 5; });
    if (!library->items().isEmpty())
        library->mediaBrowser()->setSelectionIdentifiers({ library->items().first()->identifierForMediaBrowserItem() });
    library->setBrowserMode(0);
    ok = write(window, folder, QStringLiteral("main-window-library")) && ok;
    ok = write(library, folder, QStringLiteral("panel-library-icons")) && ok;
    library->setBrowserMode(1);
    ok = write(library, folder, QStringLiteral("panel-library-list")) && ok;
    // The browser mode found at the start is put back.
    library->setBrowserMode(mode);
    if (configHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome);

    // Cleared before `alerts`, which it points to, goes out of scope.
    mv::setAlertPresenter(nullptr);
    return ok ? 0 : 1;
}
