#pragma once
// A target the sharing picker offers for the shared file, and the targets a Linux desktop has
// for files: open with the default application, e-mail with the file attached (xdg-email), copy
// the file to the clipboard (as a file URL), show in the file manager. Programs are started
// detached with an argument list (no shell), through a launcher that tests replace. Main thread.

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QVSharingService {
public:
    using Action = std::function<void(const QList<QUrl>& items)>;
    QVSharingService(const QString& title, const QIcon& image, const QIcon& alternateImage, Action action);

    QString title() const { return m_title; }
    QIcon image() const { return m_image; }
    QIcon alternateImage() const { return m_alternateImage; }
    void performWithItems(const QList<QUrl>& items) const;

    // The desktop's targets for the items, in the order the picker lists them.
    static QList<std::shared_ptr<QVSharingService>> sharingServicesForItems(const QList<QUrl>& items);

    // Starts a program detached; false when it could not be started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    // nullptr restores the real one.
    static void setLauncher(Launcher launcher);
    static bool launch(const QString& program, const QStringList& arguments);
    // Shows the file selected in the file manager (its folder when none answers); false when
    // nothing could be opened.
    static bool revealFile(const QString& path);

private:
    QString m_title;
    QIcon m_image;
    QIcon m_alternateImage;
    Action m_action;
};
