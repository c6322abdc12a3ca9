/*
 * Runs one resumable upload as a small state machine on the Qt event loop. start() checks the file
 * and the endpoint, then openSession() POSTs the video details. Each answer comes back through
 * onReply(), which routes it by Step to onSessionAnswer() or onUploadAnswer(). These either send
 * the next chunk from the offset the server reports, schedule a retry on the single-shot timer, or
 * end the upload with fail() or the finished signal. Only the reply in m_reply is acted on, and
 * the ends go through stop(), which drops the reply, the file and the token.
 */
#include "ESSVideoShare/ESSResumableUpload.h"

#include "platform/foundation/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

namespace {

// The server's own words from a JSON error body, else the HTTP reason.
QString serverMessage(QNetworkReply* reply, const QByteArray& body)
{
    // A body that is empty or not JSON gives an empty object, so text stays empty and the HTTP
    // reason phrase is used instead.
    const QJsonObject error = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
    QString text = error.value(QStringLiteral("message")).toString();
    if (text.isEmpty())
        text = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // With a status the text gets a suffix: the message "Bad title" with 400 gives "Bad title
    // (HTTP 400)", and an empty text with 503 gives "Refused (HTTP 503)". Without a status the
    // bare text is returned, even if it is empty.
    return status ? QStringLiteral("%1 (HTTP %2)").arg(text.isEmpty() ? QStringLiteral("Refused") : text).arg(status)
                  : text;
}

// The last byte the server holds from "Range: bytes=0-N"; -1 when it holds nothing.
qint64 lastHeldByte(QNetworkReply* reply)
{
    // Only a range that starts at 0 matches, with optional whitespace. A missing header reads as
    // an empty string, does not match, and so means the server holds nothing.
    static const QRegularExpression range(QStringLiteral("^\\s*bytes\\s*=\\s*0-(\\d+)\\s*$"));
    const auto match = range.match(QString::fromLatin1(reply->rawHeader("Range")));
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    // Digits that overflow qint64 make toLongLong fail, and that is also reported as -1.
    const qint64 last = match.captured(1).toLongLong(&ok);
    return ok ? last : -1;
}

} // namespace

ESSResumableUpload::ESSResumableUpload(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_retryTimer(new QTimer(this))
    , m_endpoint(defaultEndpoint())
{
    // Single-shot, so each failure schedules exactly one attempt. With no session yet the handler
    // POSTs again; otherwise it asks the existing session how much it holds.
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_session.isEmpty())
            openSession();
        else
            queryStatus();
    });
}

ESSResumableUpload::~ESSResumableUpload()
{
    // Aborts any request still in flight and wipes the token before the object goes away.
    stop();
}

QUrl ESSResumableUpload::defaultEndpoint()
{
    return QUrl(QStringLiteral(
        "https://www.googleapis.com/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status"));
}

void ESSResumableUpload::setChunkSize(qint64 bytes)
{
    // Integer division rounds down, and max keeps at least one granule. For example, 1,000,000
    // bytes gives 3 × 262144 = 786432, while 100 bytes, 0 or a negative value gives 262144.
    m_chunkSize = std::max<qint64>(1, bytes / ChunkGranularity) * ChunkGranularity;
}

void ESSResumableUpload::setRetryPolicy(int firstDelayMs, int retries)
{
    // Negative values are clamped to 0. With zero retries the first retryable failure ends the
    // upload; with a zero delay the retry runs on the next event-loop turn.
    m_firstDelayMs = std::max(0, firstDelayMs);
    m_retries = std::max(0, retries);
}

bool ESSResumableUpload::isInsecure(const QUrl& url)
{
    // An invalid, relative or hostless URL cannot be checked, so it counts as insecure.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return true;
    if (url.scheme() == QLatin1String("https"))
        return false;
    return !(url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback());
}

bool ESSResumableUpload::start(const QString& path, const QString& token, const Details& details)
{
    // This is the only false return; every later problem arrives as the failed signal.
    if (m_running)
        return false;
    m_running = true;
    m_path = path;
    m_token = token;
    m_details = details;
    // Clears the state of any earlier upload so progress and the retry count start fresh. The
    // empty session also makes the retry timer open a new one.
    m_session.clear();
    m_offset = 0;
    m_percent = 0;
    m_failuresInRow = 0;
    m_file = std::make_unique<QFile>(path);
    m_total = QFileInfo(path).size();
    // A missing path, a directory, an unreadable file or an empty one all end with NoFile. An
    // m_total of 0 would leave no byte to send.
    if (!QFileInfo(path).isFile() || !m_file->open(QIODevice::ReadOnly) || m_total <= 0) {
        // Reported after start() returns, like every other end.
        QTimer::singleShot(0, this, [this] { fail(Failure::NoFile, QStringLiteral("The file cannot be read.")); });
        return true;
    }
    m_mimeType = QMimeDatabase().mimeTypeForFile(path).name().toLatin1();
    if (!m_mimeType.startsWith("video/"))
        m_mimeType = "application/octet-stream";
    // Checked before any request, so the token never goes to an endpoint that isInsecure rejects.
    // setEndpoint can change the endpoint between uploads.
    if (isInsecure(m_endpoint)) {
        QTimer::singleShot(0, this, [this] {
            fail(Failure::Insecure, QStringLiteral("Refusing to send the access token to %1.").arg(m_endpoint.host()));
        });
        return true;
    }
    openSession();
    return true;
}

void ESSResumableUpload::cancel()
{
    if (m_running)
        mv::logInfo(QStringLiteral("Upload of %1 cancelled").arg(m_path));
    stop();
}

void ESSResumableUpload::stop()
{
    // m_running goes false first, so a late reply and any later fail() call ignore this upload.
    m_running = false;
    m_retryTimer->stop();
    if (QNetworkReply* reply = m_reply.data()) {
        m_reply = nullptr;
        // Disconnecting before abort() keeps the abort's own finished signal away from onReply.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_file.reset();
    // send() reads m_token for every request, so once it is zeroed and cleared no later request
    // can carry the old token.
    m_token.fill(QChar(0));
    m_token.clear();
}

QNetworkReply* ESSResumableUpload::send(
    Step step, const QByteArray& verb, const QUrl& url, QNetworkRequest& request, const QByteArray& body)
{
    request.setUrl(url);
    // The token goes on every request, including retries and status queries.
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    // A redirect would carry the token elsewhere, and 308 is the protocol's own answer here.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A request idle for this many milliseconds is aborted with no HTTP status, which onReply
    // treats as a network failure and retries.
    request.setTransferTimeout(m_transferTimeoutMs);
    // Set explicitly so that the empty status query also carries a Content-Length of 0.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    QNetworkReply* reply = m_network->sendCustomRequest(request, verb, body);
    // Only the newest request is tracked; onReply drops answers from any other.
    m_reply = reply;
    // The step is captured so the answer reaches the matching handler.
    connect(reply, &QNetworkReply::finished, this, [this, reply, step] { onReply(reply, step); });
    return reply;
}

void ESSResumableUpload::openSession()
{
    QJsonObject snippet {
        { QStringLiteral("title"), m_details.title },
        { QStringLiteral("description"), m_details.description },
        { QStringLiteral("categoryId"), QStringLiteral("22") },
    };
    QJsonObject status { { QStringLiteral("privacyStatus"), m_details.privacyStatus } };
    const QByteArray body = QJsonDocument(QJsonObject { { QStringLiteral("snippet"), snippet },
                                                         { QStringLiteral("status"), status } })
                                .toJson(QJsonDocument::Compact);
    QNetworkRequest request;
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json; charset=UTF-8"));
    // The first request announces the whole file's size and type; the chunks that follow must add
    // up to this size.
    request.setRawHeader("X-Upload-Content-Length", QByteArray::number(m_total));
    request.setRawHeader("X-Upload-Content-Type", m_mimeType);
    send(Step::Open, "POST", m_endpoint, request, body);
}

void ESSResumableUpload::sendChunk()
{
    // The last chunk is whatever remains. With 8 MiB chunks and a 20 MiB file, the offsets 0, 8
    // and 16 MiB send 8, 8 and 4 MiB.
    const qint64 length = std::min(m_chunkSize, m_total - m_offset);
    QByteArray bytes;
    if (length > 0 && m_file->seek(m_offset))
        bytes = m_file->read(length);
    // A short read means the file shrank or failed after start(). The upload then ends with NoFile
    // rather than sending a range it cannot fill.
    if (bytes.size() != length || length <= 0) {
        fail(Failure::NoFile, QStringLiteral("The file changed or could not be read while uploading."));
        return;
    }
    QNetworkRequest request;
    request.setHeader(QNetworkRequest::ContentTypeHeader, m_mimeType);
    // The range is inclusive: the first 8 MiB chunk of a 20,000,000-byte file is "bytes
    // 0-8388607/20000000".
    request.setRawHeader("Content-Range",
        QStringLiteral("bytes %1-%2/%3").arg(m_offset).arg(m_offset + length - 1).arg(m_total).toLatin1());
    QNetworkReply* reply = send(Step::Chunk, "PUT", m_session, request, bytes);
    // The chunk's start is captured because m_offset can move before the last progress report of
    // this reply arrives.
    const qint64 base = m_offset;
    connect(reply, &QNetworkReply::uploadProgress, this, [this, base](qint64 sent, qint64 of) {
        if (m_total <= 0 || of <= 0)
            return; // the reply's closing report says nothing of the bytes sent
        // Progress counts the bytes already held plus this chunk's bytes sent. For example, base
        // 8388608 plus 1048576 sent, of 20,000,000, gives about 47.2%.
        const double percent = 100.0 * double(std::min(m_total, base + sent)) / double(m_total);
        // After a resume the server may hold less than was sent: the bar never goes back.
        if (percent > m_percent) {
            m_percent = percent;
            emit progress(percent);
        }
    });
}

void ESSResumableUpload::queryStatus()
{
    QNetworkRequest request;
    request.setRawHeader("Content-Range", QStringLiteral("bytes */%1").arg(m_total).toLatin1());
    send(Step::Query, "PUT", m_session, request, {});
}

void ESSResumableUpload::onReply(QNetworkReply* reply, Step step)
{
    // Every reply is scheduled for deletion here, whether or not it is still the current one.
    reply->deleteLater();
    // A reply from a superseded request, or one that finishes after stop(), is dropped.
    if (reply != m_reply || !m_running)
        return;
    m_reply = nullptr;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid()) { // no HTTP answer: refused, dropped, timed out, TLS failure
        // A TLS handshake failure ends the upload at once instead of being retried.
        if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
            fail(Failure::Network, reply->errorString());
            return;
        }
        retry(Failure::Network, reply->errorString());
        return;
    }
    const int status = statusValue.toInt();
    // Any HTTP status, errors included, is passed on. Query answers share the chunk handler.
    if (step == Step::Open)
        onSessionAnswer(reply, status);
    else
        onUploadAnswer(reply, status);
}

void ESSResumableUpload::onSessionAnswer(QNetworkReply* reply, int status)
{
    const QByteArray body = reply->readAll();
    if (status == 200 || status == 201) {
        // Location may be relative, so it is resolved against the endpoint before the host check
        // below.
        const QUrl session = m_endpoint.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        if (reply->rawHeader("Location").isEmpty()) {
            retry(Failure::Server, QStringLiteral("The server opened no upload session."));
            return;
        }
        // The token follows the session's address: keep it on the endpoint's own server.
        if (isInsecure(session) || session.scheme() != m_endpoint.scheme()
            || session.host().compare(m_endpoint.host(), Qt::CaseInsensitive) != 0
            || session.port() != m_endpoint.port()) {
            fail(Failure::Insecure, QStringLiteral("The server named an upload address on another host."));
            return;
        }
        // From here on a non-empty m_session makes the retry timer query the status instead of
        // reopening the session.
        m_session = session;
        m_failuresInRow = 0;
        // A new session starts at byte 0, whatever an expired session held.
        m_offset = 0;
        sendChunk();
        return;
    }
    onRefusal(reply, status, body);
}

void ESSResumableUpload::onRefusal(QNetworkReply* reply, int status, const QByteArray& body)
{
    // For example, 401 ends as TokenRefused, 503 and 429 go to retry(), and 400 or 403 end as
    // Refused with the server's message.
    if (status == 401)
        fail(Failure::TokenRefused, serverMessage(reply, body));
    else if (status >= 500 || status == 429 || status == 408) // busy or failing: worth another try
        retry(Failure::Server, serverMessage(reply, body));
    else
        fail(Failure::Refused, serverMessage(reply, body));
}

void ESSResumableUpload::onUploadAnswer(QNetworkReply* reply, int status)
{
    const QByteArray body = reply->readAll();
    if (status == 200 || status == 201) {
        // A 200 or 201 to a chunk or a query means the whole file arrived; the id comes from the
        // JSON body of the video resource.
        const QString id = QJsonDocument::fromJson(body).object().value(QStringLiteral("id")).toString();
        if (id.isEmpty()) {
            fail(Failure::Server, QStringLiteral("The server answered no video id."));
            return;
        }
        mv::logInfo(QStringLiteral("Uploaded %1 as video %2").arg(m_path, id));
        // stop() runs before finished, so a handler of that signal can start another upload
        // straight away.
        emit progress(100.0);
        stop();
        emit finished(id);
        return;
    }
    if (status == 308) {
        // The held count is the last byte in the Range header plus one, clamped to the file size.
        // "bytes=0-8388607" gives 8388608, and no header gives 0, which re-sends the file from the
        // start within the same session.
        const qint64 held = std::clamp<qint64>(lastHeldByte(reply) + 1, 0, m_total);
        // Only progress resets the count of failures in a row, so failures that gain no bytes
        // still run out of retries.
        if (held > m_offset)
            m_failuresInRow = 0;
        m_offset = held;
        if (m_offset >= m_total) { // all bytes held, yet no video: ask again
            retry(Failure::Server, QStringLiteral("The server holds the whole file but made no video."));
            return;
        }
        sendChunk();
        return;
    }
    if (status == 404 || status == 410) { // the session expired: start over
        mv::logWarning(QStringLiteral("Upload session of %1 expired; starting again").arg(m_path));
        // Clearing the session makes the retry timer open a new one, which starts again at byte 0.
        m_session.clear();
        retry(Failure::Server, serverMessage(reply, body));
        return;
    }
    onRefusal(reply, status, body);
}

void ESSResumableUpload::retry(Failure kind, const QString& detail)
{
    // Once m_failuresInRow reaches m_retries the failure is final. With the default 6 retries, the
    // seventh failure in a row ends the upload.
    if (m_failuresInRow >= m_retries) {
        fail(kind, detail);
        return;
    }
    // The delay doubles after each failure and stops growing after five doublings. With 1000 ms
    // the waits are 1, 2, 4, 8, 16 and 32 s, and 32 s for any further retry.
    const int delay = m_firstDelayMs * (1 << std::min(m_failuresInRow, 5));
    ++m_failuresInRow;
    mv::logWarning(QStringLiteral("Upload of %1 interrupted (%2); trying again in %3 ms")
                       .arg(m_path, detail)
                       .arg(delay));
    m_retryTimer->start(delay);
}

void ESSResumableUpload::fail(Failure failure, const QString& detail)
{
    // Ignored once stopped, so only the first failure of an upload is logged and signalled.
    if (!m_running)
        return;
    mv::logError(QStringLiteral("Upload of %1 failed: %2").arg(m_path, detail));
    // stop() runs before the signal, so the upload is idle when its handlers run.
    stop();
    emit failed(failure, detail);
}
