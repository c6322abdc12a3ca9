/*
 * Lets a second start of the program pass file paths to one already running, over a local socket
 * kept per user. The running side calls listen() once and then answers each connection in
 * acceptConnection(): it turns away peers of another user, collects the request and, once the
 * closing blank line arrives, replies "ok" and hands each path to openFile. The sending side calls
 * only sendToRunningInstance() and counts the handoff as done only when "ok" comes back.
 */
#include "app/QVSingleInstance.h"

#include "platform/foundation/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Paths travel one per line, UTF-8; a request ends with an empty line and is answered "ok".
constexpr qint64 kMaxRequest = 64 * 1024;

// SO_PEERCRED gives the credentials of the process at the other end; if the query fails, the peer
// is treated as another user and refused.
bool peerIsSameUser(QLocalSocket* socket)
{
    struct ucred credentials { };
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

QVSingleInstance::QVSingleInstance(QObject* parent)
    : QObject(parent)
{
}

QVSingleInstance::~QVSingleInstance() = default;

QString QVSingleInstance::socketPath()
{
    // With no runtime folder this falls back to the temporary folder. The user id in the name, as
    // in "mirovantel-1000.socket", keeps users on a shared folder apart.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("mirovantel-%1.socket").arg(getuid()));
}

bool QVSingleInstance::sendToRunningInstance(const QStringList& paths, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray request;
    for (const QString& path : paths)
        request += QFileInfo(path).absoluteFilePath().toUtf8() + '\n';
    request += '\n';
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // "ok" is two bytes, so reading goes on until at least two have arrived or a wait times out.
    while (socket.bytesAvailable() < 2) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readAll().startsWith("ok");
}

bool QVSingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    if (!m_server->listen(path)) {
        // A socket left by an instance that died answers nobody: take its place.
        QLocalSocket probe;
        probe.connectToServer(path);
        // A failed listen means either a live instance or a leftover socket file. An answer within
        // half a second proves a live owner, so this one steps back.
        if (probe.waitForConnected(500))
            return false;
        QLocalServer::removeServer(path);
        if (!m_server->listen(path)) {
            mv::logWarning(QStringLiteral("Cannot listen on %1: %2").arg(path, m_server->errorString()));
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &QVSingleInstance::acceptConnection);
    return true;
}

void QVSingleInstance::acceptConnection()
{
    // One newConnection signal can stand for several connections, so all pending ones are drained.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            // A request over 64 KiB is cut off rather than buffered without bound.
            if (buffer->size() > kMaxRequest) {
                socket->abort();
                return;
            }
            // Data can come in pieces. Only a request that ends in a blank line, or is just the
            // blank line of an empty list, is acted on.
            if (!buffer->endsWith("\n\n") && *buffer != "\n")
                return;
            socket->write("ok");
            socket->flush();
            const QList<QByteArray> lines = buffer->split('\n');
            buffer->clear();
            // Empty lines, such as the closing pair, are skipped. With no openFile set, the paths
            // are dropped.
            for (const QByteArray& line : lines) {
                if (!line.isEmpty() && openFile)
                    openFile(QString::fromUtf8(line));
            }
        });
    }
}
