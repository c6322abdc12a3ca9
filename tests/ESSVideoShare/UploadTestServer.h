/*
 * Each connection's bytes collect in a per-socket buffer until a whole request (head plus
 * Content-Length body) is there; read() then parses it, logs it in requests and hands it to
 * answer(), which picks the reply from the behaviour fields. A session POST clears received, sets
 * total and opens a new upload_id. A chunk PUT is appended to received only when its range starts
 * where received ends. Chunk PUTs are numbered in m_chunkIndex across all connections, and
 * dropChunk and sessionGoneAt both compare against that number. Tests set the behaviour fields
 * before the client starts and read received, requests and connections afterwards.
 */
#pragma once
// A YouTube upload server on 127.0.0.1 for tests: the resumable protocol's session POST, chunk
// PUTs answered 308 with the range held, status queries ("bytes */total") and the video resource
// at the end. It can refuse the session, fail chunks with 503 and drop a connection in the middle
// of a chunk after keeping part of it, as a real server may.

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace uploadtest {

// One parsed HTTP request; body holds only the Content-Length bytes, or for a dropped chunk just
// the part the server kept.
struct Request {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    // The name is lower-cased here so callers may write it in any case; a header that is absent
    // gives an empty array.
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

class UploadTestServer : public QObject {
public:
    UploadTestServer()
    {
        // Takes every pending connection on each signal, because one signal may stand for several
        // connections.
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                // On disconnect the socket's partial buffer is dropped and the socket is deleted
                // later, not inside its own signal.
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_buffers.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        // No port is given, so the system picks a free one; port() reads it back.
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }
    QUrl endpoint() const
    {
        // answer() does not check the POST's path; only PUTs must name the session's upload_id.
        return QUrl(QStringLiteral("http://127.0.0.1:%1/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status")
                        .arg(port()));
    }
    QList<Request> chunkPuts() const
    {
        QList<Request> puts;
        for (const Request& r : requests)
            if (r.method == "PUT" && !r.header("Content-Range").startsWith("bytes */"))
                puts << r;
        return puts;
    }
    int count(const QByteArray& method, bool statusQuery = false) const
    {
        int n = 0;
        for (const Request& r : requests)
            if (r.method == method && (method != "PUT" || r.header("Content-Range").startsWith("bytes */") == statusQuery))
                ++n;
        return n;
    }

    // What the server holds, and what every request asked.
    QByteArray received;
    // Stays -1 until a session POST succeeds; a POST without X-Upload-Content-Length sets it to 0.
    qint64 total = -1;
    QList<Request> requests;
    int connections = 0;

    // Behaviour.
    QByteArray videoId = "Vid_42-xyz";
    // Any other value answers the POST with that status and openBody, and opens no session.
    int openStatus = 200;
    QByteArray openBody;
    QByteArray location; // empty: this server's own session address
    int chunkFailures = 0; // chunk PUTs answered 503 before any is taken
    // Example: dropChunk 1 with drops 2 drops chunk PUTs 1 and 2, because each drop advances
    // m_chunkIndex and uses up one of drops; PUT 3 onward is answered.
    int dropChunk = -1; // the chunk PUT (0-based) whose connection drops, nothing answered
    int drops = 2; // from there, this many chunk PUTs in a row (Qt resends a dropped PUT once)
    qint64 keepOfDropped = 100000; // bytes of the dropped chunk the server keeps
    // Compared with the same chunk index as dropChunk, so dropped PUTs count too; it is checked
    // before chunkFailures.
    int sessionGoneAt = -1; // the chunk PUT answered 404 (the session expired)

private:
    void read(QTcpSocket* socket)
    {
        // operator[] makes an empty buffer the first time a socket reads.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            // Loops so that several requests arriving in one read are each answered in turn.
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            // Lines are split on '\n' and trimmed, which removes the '\r' of each CRLF.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // A missing Content-Length reads as 0, so a request without a body is answered as soon
            // as its head is in.
            const qint64 length = request.header("Content-Length").toLongLong();
            const qint64 have = buffer.size() - (end + 4);
            // Only chunk PUTs can drop; status queries are always answered.
            const bool dropping = request.method == "PUT" && !request.header("Content-Range").startsWith("bytes */")
                && dropChunk >= 0 && m_chunkIndex >= dropChunk && drops > 0;
            // Waits for min(length, keepOfDropped) body bytes. Example: a 262144-byte chunk drops
            // once 100000 bytes are in and keeps those; a 50000-byte last chunk drops only when it
            // is whole, keeping all 50000.
            if (dropping && have >= std::min(length, keepOfDropped)) {
                // Keep part of the chunk, then drop the connection without an answer.
                const qint64 from = rangeStart(request.header("Content-Range"));
                // The kept part is appended only when it continues received, so a resent chunk
                // that starts earlier is not added twice.
                if (from == received.size())
                    received += buffer.mid(end + 4, keepOfDropped);
                request.body = buffer.mid(end + 4, keepOfDropped);
                requests << request;
                ++m_chunkIndex;
                --drops;
                // The buffer goes before abort(), so nothing of the aborted request is parsed
                // again.
                m_buffers.remove(socket);
                socket->abort();
                return;
            }
            // Body incomplete: wait for the next readyRead with the buffer left as it is.
            if (have < length)
                return;
            request.body = buffer.mid(end + 4, length);
            // Consumes exactly this request, so the next one starts at the buffer's front.
            buffer.remove(0, end + 4 + length);
            requests << request;
            answer(socket, request);
        }
    }

    // Skips "bytes " and reads the first number: "bytes 262144-524287/1000000" gives 262144.
    static qint64 rangeStart(const QByteArray& contentRange)
    {
        // "bytes a-b/t"
        const QByteArray spec = contentRange.mid(6);
        return spec.left(spec.indexOf('-')).toLongLong();
    }

    void reply(QTcpSocket* socket, int status, const QByteArray& reason, const QList<QByteArray>& headers = {},
        const QByteArray& body = {})
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        for (const QByteArray& h : headers)
            out += h + "\r\n";
        // Content-Length is sent even for an empty body, so the client knows where each reply ends
        // on a connection that stays open.
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket->write(out);
    }

    // With 100000 bytes held this gives "Range: bytes=0-99999"; with nothing held, no Range
    // header, as for a fresh upload.
    QList<QByteArray> heldRange() const
    {
        if (received.isEmpty())
            return {};
        return { "Range: bytes=0-" + QByteArray::number(received.size() - 1) };
    }

    void answer(QTcpSocket* socket, const Request& request)
    {
        if (request.method == "POST") {
            if (openStatus != 200) {
                reply(socket, openStatus, "Refused", { "Content-Type: application/json" }, openBody);
                return;
            }
            // A new session starts from nothing, whatever an earlier one held.
            total = request.header("X-Upload-Content-Length").toLongLong();
            received.clear();
            // Session ids only grow, so a PUT that names an earlier session's id no longer matches
            // and gets 404.
            m_session = QByteArray::number(++m_sessions);
            const QByteArray where = location.isEmpty()
                ? "http://127.0.0.1:" + QByteArray::number(port()) + "/upload/youtube/v3/videos?uploadType=resumable&upload_id=" + m_session
                : location;
            reply(socket, 200, "OK", { "Location: " + where });
            return;
        }
        // Also answers 404 to any method other than POST and PUT.
        if (request.method != "PUT" || !request.path.contains("upload_id=" + m_session)) {
            reply(socket, 404, "Not Found");
            return;
        }
        const QByteArray range = request.header("Content-Range");
        if (range.startsWith("bytes */")) {
            // A status query gets the video resource once every byte is held, otherwise the held
            // range.
            if (total >= 0 && received.size() == total)
                reply(socket, 201, "Created", { "Content-Type: application/json" }, videoResource());
            else
                reply(socket, 308, "Resume Incomplete", heldRange());
            return;
        }
        // Every chunk PUT that gets this far takes an index, including those answered 404 or 503.
        const int index = m_chunkIndex++;
        if (index == sessionGoneAt) {
            reply(socket, 404, "Not Found", { "Content-Type: application/json" },
                R"({"error":{"code":404,"message":"Upload session expired"}})");
            return;
        }
        if (chunkFailures > 0) {
            --chunkFailures;
            reply(socket, 503, "Service Unavailable");
            return;
        }
        // A chunk that does not start at the end of received is ignored; the 308's Range then
        // tells the client where to resume.
        if (rangeStart(range) == received.size())
            received += request.body;
        if (received.size() == total)
            reply(socket, 201, "Created", { "Content-Type: application/json" }, videoResource());
        else
            reply(socket, 308, "Resume Incomplete", heldRange());
    }

    QByteArray videoResource() const
    {
        return QJsonDocument(QJsonObject { { "kind", "youtube#video" }, { "id", QString::fromLatin1(videoId) } })
            .toJson(QJsonDocument::Compact);
    }

    QHash<QTcpSocket*, QByteArray> m_buffers;
    QByteArray m_session;
    int m_sessions = 0;
    int m_chunkIndex = 0;
    // Destroyed first, while m_buffers and the other members its sockets' handlers touch still
    // exist.
    QTcpServer m_server; // last: its sockets may still report while it goes
};

} // namespace uploadtest
