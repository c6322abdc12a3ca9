#pragma once
// Hands files opened by a second start of the application to the one already running: a local
// socket in XDG_RUNTIME_DIR (the user's own folder), answered only for peers of the same user.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

class QVSingleInstance : public QObject {
    Q_OBJECT

public:
    explicit QVSingleInstance(QObject* parent = nullptr);
    ~QVSingleInstance() override;

    // The socket's path for this user.
    static QString socketPath();
    // Sends the paths (made absolute) to a running instance; true when it took them.
    static bool sendToRunningInstance(const QStringList& paths, int timeoutMs = 2000);
    // Starts answering; false when the socket cannot be made.
    bool listen();
    // Called with each path handed over.
    std::function<void(const QString&)> openFile;

private:
    void acceptConnection();
    QLocalServer* m_server = nullptr;
};
