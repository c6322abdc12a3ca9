#pragma once
// One video upload over the YouTube Data API's resumable protocol: a POST opens a session with
// the video's details, then PUTs send the file in chunks; the server answers 308 with the range it
// holds until the last chunk, which answers the video resource. After a dropped connection or a
// server error the upload asks the session how much it holds ("bytes */total") and goes on from
// there, waiting longer after each failure in a row.
//
// The access token goes in the Authorization header of every request and nowhere else; requests
// go only to HTTPS (plain HTTP is allowed to the loopback address, for tests) and only to the
// endpoint's own host. Main thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTimer;

class ESSResumableUpload : public QObject {
    Q_OBJECT

public:
    enum class Failure {
        NoFile, // the file cannot be read or is empty
        Insecure, // the endpoint or the session's address is not allowed to carry the token
        TokenRefused, // 401: the token is wrong, expired or lacks the upload scope
        Refused, // another 4xx: quota, bad details, ...; the detail is the server's message
        Network, // no answer after the last retry
        Server, // the server kept failing (5xx), or answered what the protocol does not allow
    };
    Q_ENUM(Failure)

    struct Details {
        QString title;
        QString description;
        QString privacyStatus = QStringLiteral("private"); // "private", "unlisted", "public"
    };

    // Chunks are whole multiples of this, as the protocol asks (all but the last).
    static constexpr qint64 ChunkGranularity = 256 * 1024;
    static constexpr qint64 DefaultChunkSize = 32 * ChunkGranularity; // 8 MiB
    static constexpr int DefaultRetries = 6;

    explicit ESSResumableUpload(QObject* parent = nullptr);
    ~ESSResumableUpload() override;

    // "https://www.googleapis.com/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status"
    static QUrl defaultEndpoint();
    QUrl endpoint() const { return m_endpoint; }
    void setEndpoint(const QUrl& endpoint) { m_endpoint = endpoint; }
    // Rounded down to a multiple of ChunkGranularity, at least one.
    void setChunkSize(qint64 bytes);
    qint64 chunkSize() const { return m_chunkSize; }
    // The first wait before a retry (doubled after each failure in a row, at most 32×) and the
    // failures in a row allowed before giving up.
    void setRetryPolicy(int firstDelayMs, int retries);
    // A request with no traffic for this long counts as dropped.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    // True when a token sent to the address could be read on the way.
    static bool isInsecure(const QUrl& url);

    // Starts uploading; false (and nothing sent) while another upload runs.
    bool start(const QString& path, const QString& token, const Details& details);
    // Stops at once; no signal follows.
    void cancel();
    bool isRunning() const { return m_running; }
    QString path() const { return m_path; }
    qint64 totalBytes() const { return m_total; }

signals:
    void progress(double percent);
    // The id of the new video.
    void finished(const QString& videoId);
    void failed(ESSResumableUpload::Failure failure, const QString& detail);

private:
    enum class Step { Open, Chunk, Query };
    void openSession();
    void sendChunk();
    void queryStatus();
    QNetworkReply* send(Step step, const QByteArray& verb, const QUrl& url, QNetworkRequest& request,
        const QByteArray& body);
    void onReply(QNetworkReply* reply, Step step);
    void onSessionAnswer(QNetworkReply* reply, int status);
    void onUploadAnswer(QNetworkReply* reply, int status);
    // 401: the token; 408, 429, 5xx: retry; any other: refused.
    void onRefusal(QNetworkReply* reply, int status, const QByteArray& body);
    // A failure worth another try: wait, then open a session again (none yet) or ask for the
    // session's state; gives up after the retries.
    void retry(Failure kind, const QString& detail);
    void fail(Failure failure, const QString& detail);
    void stop();

    QNetworkAccessManager* m_network;
    QTimer* m_retryTimer;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_file;
    QUrl m_endpoint;
    QUrl m_session;
    QString m_path;
    QString m_token;
    QByteArray m_mimeType;
    Details m_details;
    qint64 m_chunkSize = DefaultChunkSize;
    qint64 m_total = 0;
    qint64 m_offset = 0; // bytes the server holds
    double m_percent = 0; // shown last
    int m_firstDelayMs = 1000;
    int m_retries = DefaultRetries;
    int m_failuresInRow = 0;
    int m_transferTimeoutMs = 60000;
    bool m_running = false;
};
