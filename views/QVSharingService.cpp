/*
 * Builds the share targets for local files and runs their actions, with the two helpers those
 * actions use: starting a program detached and revealing a file in the file manager. Each service
 * pairs a title and icons with an action closure, and performWithItems only calls that closure.
 * launch and revealFile both go through one process-wide launcher slot when it is set, and
 * otherwise through QStandardPaths and QProcess. Each action filters its URLs again down to
 * existing local files, so other URLs are skipped without a message.
 */
#include "views/QVSharingService.h"

#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>

namespace {

// A function-local static, so there is one slot for the whole process. While it is empty, the real
// start-up path is used.
QVSharingService::Launcher& launcher()
{
    static QVSharingService::Launcher shared;
    return shared;
}

// Keeps only file URLs that name an existing regular file. Folders, remote URLs and missing paths
// are dropped, so an empty result means nothing can be shared.
QStringList localFiles(const QList<QUrl>& items)
{
    QStringList files;
    for (const QUrl& url : items)
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    return files;
}

void warn(const QString& message, const QString& informative)
{
    mv::runAlert({ message, informative, {} });
}

QIcon standardIcon(QStyle::StandardPixmap pixmap)
{
    // Without an application object there is no style to ask, so a null icon is returned instead
    // of dereferencing one.
    return qApp ? QApplication::style()->standardIcon(pixmap) : QIcon();
}

} // namespace

QVSharingService::QVSharingService(
    const QString& title, const QIcon& image, const QIcon& alternateImage, Action action)
    : m_title(title)
    , m_image(image)
    , m_alternateImage(alternateImage)
    , m_action(std::move(action))
{
}

void QVSharingService::performWithItems(const QList<QUrl>& items) const
{
    // An empty action makes this call do nothing.
    if (m_action)
        m_action(items);
}

void QVSharingService::setLauncher(Launcher replacement)
{
    // Assigning an empty function sends launch and revealFile back to real process starting.
    launcher() = std::move(replacement);
}

bool QVSharingService::launch(const QString& program, const QStringList& arguments)
{
    // A set launcher decides alone; its answer is returned unchanged and PATH is not searched.
    if (launcher())
        return launcher()(program, arguments);
    // findExecutable searches PATH. An empty result means the program is absent, which is reported
    // as false without trying to start anything.
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
        return false;
    return QProcess::startDetached(found, arguments);
}

bool QVSharingService::revealFile(const QString& path)
{
    const QFileInfo info(path);
    const QUrl folder = QUrl::fromLocalFile(info.absolutePath());
    // The file manager's D-Bus interface selects the file; the folder is opened when no file
    // manager offers it. Commas separate dbus-send's array items, so they are percent-encoded.
    QByteArray url = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();
    url.replace(",", "%2C");
    // Calls ShowItems with a one-item URL array and an empty startup-id string. --print-reply
    // makes dbus-send wait, so its exit code tells whether a file manager took the call.
    const QStringList arguments { QStringLiteral("--session"), QStringLiteral("--print-reply"),
        QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
        QStringLiteral("array:string:") + QString::fromLatin1(url), QStringLiteral("string:") };
    if (launcher())
        return launcher()(QStringLiteral("dbus-send"), arguments) || QDesktopServices::openUrl(folder);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    // No dbus-send at all, so the containing folder is opened directly and its result returned.
    if (program.isEmpty())
        return QDesktopServices::openUrl(folder);
    // Asynchronous: the answer may take a file manager's start-up.
    auto* process = new QProcess(qApp);
    QObject::connect(process, &QProcess::finished, process, [process, folder](int code, QProcess::ExitStatus status) {
        // A non-zero exit or a crash means no file manager took the call, so the folder opens
        // instead. Either way the process object is freed.
        if (code != 0 || status != QProcess::NormalExit)
            QDesktopServices::openUrl(folder);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, folder](QProcess::ProcessError error) {
        // FailedToStart is followed by no finished signal, so this branch must open the folder and
        // free the process itself. Other errors still end in finished, which does both.
        if (error == QProcess::FailedToStart) {
            QDesktopServices::openUrl(folder);
            process->deleteLater();
        }
    });
    process->start(program, arguments);
    // True only means the request was sent; the result, and any folder fallback, arrive later.
    return true;
}

QList<std::shared_ptr<QVSharingService>> QVSharingService::sharingServicesForItems(const QList<QUrl>& items)
{
    // Without one existing local file the picker gets an empty list.
    if (localFiles(items).isEmpty())
        return {};
    QList<std::shared_ptr<QVSharingService>> services;
    const QIcon open = standardIcon(QStyle::SP_DialogOpenButton);
    // Opens each file on its own: a file with no handler gets its own alert while the others still
    // open.
    services << std::make_shared<QVSharingService>(QStringLiteral("Open with Default Application"), open, open,
        [](const QList<QUrl>& urls) {
            for (const QString& file : localFiles(urls))
                if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
                    warn(QStringLiteral("No application opens this file."), file);
        });
    const QIcon mail = QIcon::fromTheme(QStringLiteral("mail-send"), standardIcon(QStyle::SP_ArrowRight));
    services << std::make_shared<QVSharingService>(QStringLiteral("E-mail"), mail, mail, [](const QList<QUrl>& urls) {
        QStringList arguments;
        // Builds "--attach f1 --attach f2" for xdg-email, one pair per file.
        for (const QString& file : localFiles(urls))
            arguments << QStringLiteral("--attach") << file;
        if (!launch(QStringLiteral("xdg-email"), arguments))
            warn(QStringLiteral("No e-mail program could be started."),
                QStringLiteral("Sending the file by e-mail needs xdg-email (package xdg-utils) and a mail "
                               "program. The file stays at %1.")
                    .arg(localFiles(urls).join(QStringLiteral(", "))));
    });
    const QIcon copy = QIcon::fromTheme(QStringLiteral("edit-copy"), standardIcon(QStyle::SP_FileIcon));
    services << std::make_shared<QVSharingService>(QStringLiteral("Copy to Clipboard"), copy, copy,
        [](const QList<QUrl>& urls) {
            QList<QUrl> files;
            QByteArray gnome = "copy";
            for (const QString& file : localFiles(urls)) {
                files << QUrl::fromLocalFile(file);
                gnome += '\n' + QUrl::fromLocalFile(file).toEncoded();
            }
            auto* mime = new QMimeData;
            mime->setUrls(files);
            // File managers of GNOME lineage paste files from this form.
            mime->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
            // The clipboard takes ownership of mime, so it is not deleted here.
            QApplication::clipboard()->setMimeData(mime);
        });
    const QIcon folder = standardIcon(QStyle::SP_DirOpenIcon);
    services << std::make_shared<QVSharingService>(QStringLiteral("Show in File Manager"), folder, folder,
        [](const QList<QUrl>& urls) {
            // One alert for each file whose reveal reports failure; the others are still revealed.
            for (const QString& file : localFiles(urls))
                if (!revealFile(file))
                    warn(QStringLiteral("No file manager could be opened."), file);
        });
    return services;
}
