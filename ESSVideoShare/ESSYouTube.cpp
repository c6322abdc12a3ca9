/*
 * Coordinates one YouTube share at a time on the main thread. uploadVideoAtURL() checks the file
 * and looks up a stored token, askUser() shows the form through the interaction, and startUpload()
 * hands file, token and details to the ESSResumableUpload member. That member's progress, finished
 * and failed signals become progress updates, delegate callbacks and user messages. m_busy marks a
 * running share, and m_generation grows with each new share and each cancel, so late answers from
 * the token store or the form that belong to an older share are ignored.
 */
#include "ESSVideoShare/ESSYouTube.h"

#include "ESSVideoShare/ESSSecretTokenStore.h"
#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QUrlQuery>

namespace {

QString staysAt(const QString& path)
{
    return QStringLiteral("The exported movie stays at %1.").arg(path);
}

} // namespace

ESSYouTube* ESSYouTube::shareYoutube()
{
    // A QPointer, so a shared instance that has been deleted is made again on the next call.
    static QPointer<ESSYouTube> shared;
    if (!shared) {
        shared = new ESSYouTube;
        if (auto* app = QCoreApplication::instance()) // no upload outlives the event loop
            QObject::connect(app, &QCoreApplication::aboutToQuit, shared.data(), &ESSYouTube::cancelUpload);
    }
    return shared;
}

QUrl ESSYouTube::videoURLForID(const QString& videoId)
{
    QUrl url(QStringLiteral("https://www.youtube.com/watch"));
    // QUrlQuery percent-encodes the id, so an id with reserved characters still gives a valid
    // address.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), videoId);
    url.setQuery(query);
    return url;
}

ESSYouTube::ESSYouTube(QObject* parent)
    : QObject(parent)
{
    // Each progress update also passes the cancel action along to the interaction.
    connect(&m_upload, &ESSResumableUpload::progress, this, [this](double percent) {
        if (m_interaction)
            m_interaction->showProgress(window(), percent, [this] { cancelUpload(); });
    });
    connect(&m_upload, &ESSResumableUpload::finished, this, [this](const QString& videoId) {
        if (m_interaction)
            m_interaction->hideProgress();
        // The order is: hide the progress, give the delegate the address, show the message, then
        // finish().
        const QUrl url = videoURLForID(videoId);
        if (m_delegate)
            m_delegate->ESSYouTubeDidUploadVideoWithYouTubeURL(url);
        message(QStringLiteral("The video was uploaded to YouTube."), url.toString());
        finish();
    });
    connect(&m_upload, &ESSResumableUpload::failed, this, &ESSYouTube::onFailed);
}

ESSYouTube::~ESSYouTube() = default;

ESSTokenStore* ESSYouTube::tokenStore() const
{
    static ESSSecretTokenStore secretStore;
    // The secret store is a function-local static, made on first use and shared by every instance.
    return m_tokenStore ? m_tokenStore : &secretStore;
}

QObject* ESSYouTube::window()
{
    // With no delegate the dialogs get a null window.
    return m_delegate ? m_delegate->ESSYouTubeNeedsWindowToAttachTo(this) : nullptr;
}

void ESSYouTube::message(const QString& text, const QString& informative)
{
    mv::logInfo(QStringLiteral("%1 %2").arg(text, informative));
    if (m_interaction)
        m_interaction->showMessage(window(), text, informative);
}

void ESSYouTube::finish()
{
    // The busy flag is cleared before the delegate call, so the delegate can start another share
    // from inside it.
    m_busy = false;
    m_path.clear();
    if (m_delegate)
        m_delegate->ESSYouTubeDidFinish(this);
}

void ESSYouTube::uploadVideoAtURL(const QUrl& url)
{
    // These early exits tell the delegate directly instead of calling finish(), which would clear
    // the path and busy flag of a share already running.
    if (m_busy) {
        message(QStringLiteral("Another video is being uploaded to YouTube."),
            QStringLiteral("Share again when it has finished."));
        if (m_delegate)
            m_delegate->ESSYouTubeDidFinish(this);
        return;
    }
    // Only local file URLs are accepted; any other URL gives an empty path and the
    // unreadable-movie message.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (path.isEmpty() || !QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        message(QStringLiteral("The movie to upload cannot be read."), url.toDisplayString());
        if (m_delegate)
            m_delegate->ESSYouTubeDidFinish(this);
        return;
    }
    if (!m_interaction) {
        mv::logError(QStringLiteral("No window to ask for the YouTube upload of %1").arg(path));
        if (m_delegate)
            m_delegate->ESSYouTubeDidFinish(this);
        return;
    }
    m_busy = true;
    m_path = path;
    // Each share takes a new generation, which every later callback compares against.
    const quint64 generation = ++m_generation;
    tokenStore()->lookup([this, generation](const QString& token, const QString& error) {
        if (generation != m_generation || !m_busy)
            return;
        if (!error.isEmpty())
            mv::logWarning(QStringLiteral("The secret store could not be read: %1").arg(error));
        // A store error is only logged, and the form is then shown as if no token were stored.
        askUser(!token.isEmpty());
    });
}

void ESSYouTube::askUser(bool hasStoredToken)
{
    ESSYouTubeUploadForm form;
    form.fileName = QFileInfo(m_path).fileName();
    // The title defaults to the file name without its last suffix: "trip.final.mp4" gives
    // "trip.final".
    form.details.title = QFileInfo(m_path).completeBaseName();
    form.hasStoredToken = hasStoredToken;
    const quint64 generation = m_generation;
    m_interaction->askForUpload(window(), form, [this, generation](bool accepted, const ESSYouTubeUploadForm& answer) {
        if (generation != m_generation || !m_busy)
            return;
        if (!accepted) {
            finish();
            return;
        }
        // A typed token takes precedence over a stored one, and whitespace around a pasted token
        // is trimmed.
        const QString typed = answer.token.trimmed();
        if (!typed.isEmpty()) {
            if (answer.rememberToken) {
                // Storing does not hold up the upload, which starts at once; a failure to store is
                // only logged.
                tokenStore()->store(typed, [](const QString& error) {
                    if (!error.isEmpty())
                        mv::logWarning(QStringLiteral("The access token could not be kept in the secret store: %1")
                                           .arg(error));
                });
            }
            startUpload(answer, typed);
            return;
        }
        // The returned form decides whether the stored token is used. With neither a typed nor a
        // stored token there is nothing to upload with, so the share ends.
        if (!answer.hasStoredToken) {
            message(QStringLiteral("No YouTube access token."),
                QStringLiteral("Paste an OAuth access token with the YouTube upload scope to upload. ")
                    + staysAt(m_path));
            finish();
            return;
        }
        // The stored token is read again here; the first lookup only set hasStoredToken.
        tokenStore()->lookup([this, generation, answer](const QString& token, const QString& error) {
            if (generation != m_generation || !m_busy)
                return;
            if (token.isEmpty()) {
                message(QStringLiteral("No YouTube access token."),
                    (error.isEmpty() ? QString() : QStringLiteral("The secret store could not be read: %1 ").arg(error))
                        + staysAt(m_path));
                finish();
                return;
            }
            startUpload(answer, token);
        });
    });
}

void ESSYouTube::startUpload(const ESSYouTubeUploadForm& form, const QString& token)
{
    // start() refuses only while the member upload is still running.
    if (!m_upload.start(m_path, token, form.details)) {
        message(QStringLiteral("Another video is being uploaded to YouTube."),
            QStringLiteral("Share again when it has finished."));
        finish();
        return;
    }
    // Shows the progress at 0 at once, before the first progress signal arrives.
    m_interaction->showProgress(window(), 0, [this] { cancelUpload(); });
}

void ESSYouTube::cancelUpload()
{
    if (!m_busy)
        return;
    // Bumping the generation drops any token-store or form answer still pending for this share.
    // cancel() emits no signal, so finish() is called here.
    ++m_generation;
    m_upload.cancel();
    if (m_interaction)
        m_interaction->hideProgress();
    finish();
}

void ESSYouTube::onFailed(ESSResumableUpload::Failure failure, const QString& detail)
{
    if (m_interaction)
        m_interaction->hideProgress();
    const QString path = m_path;
    switch (failure) {
    case ESSResumableUpload::Failure::TokenRefused:
        // A refused token is of no further use: the next upload asks for a new one.
        tokenStore()->clear([](const QString&) { });
        message(QStringLiteral("YouTube refused the access token."),
            QStringLiteral("The token may have expired or may lack the upload scope. Share again and "
                           "paste a new token. ")
                + staysAt(path));
        break;
    case ESSResumableUpload::Failure::Network:
        message(QStringLiteral("YouTube cannot be reached."),
            QStringLiteral("Check the network connection and share again (%1). ").arg(detail) + staysAt(path));
        break;
    case ESSResumableUpload::Failure::NoFile:
        message(QStringLiteral("The movie to upload cannot be read."), detail);
        break;
    case ESSResumableUpload::Failure::Insecure:
    case ESSResumableUpload::Failure::Refused:
    case ESSResumableUpload::Failure::Server:
        // Insecure, Refused and Server share one message, which shows the upload's detail text to
        // the user.
        message(QStringLiteral("YouTube did not take the video."), detail + QChar(' ') + staysAt(path));
        break;
    }
    // Every failure ends the share, so the delegate hears ESSYouTubeDidFinish after the message.
    finish();
}
