#pragma once
// The shared YouTube uploader: asks the user for the video's details and an OAuth access token
// (kept in the token store, never logged), uploads a movie file over the resumable protocol and
// tells its delegate the new video's address. Every problem (no token, no network, a refused
// token) ends in a clear message through the interaction, and the file is never touched.
// Main thread.

#include "ESSVideoShare/ESSResumableUpload.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class ESSTokenStore;
class ESSYouTube;

class ESSYouTubeDelegate {
public:
    virtual ~ESSYouTubeDelegate() = default;
    // The window the uploader's dialogs attach to (a widget of the application), or null.
    virtual QObject* ESSYouTubeNeedsWindowToAttachTo(ESSYouTube* youtube) = 0;
    virtual void ESSYouTubeDidUploadVideoWithYouTubeURL(const QUrl& url) { }
    // Sent once for every upload asked for, after the last message.
    virtual void ESSYouTubeDidFinish(ESSYouTube* youtube) { }
};

// What the user fills in before an upload.
struct ESSYouTubeUploadForm {
    QString fileName; // shown, not editable
    ESSResumableUpload::Details details;
    bool hasStoredToken = false; // a token is in the store; an empty token keeps using it
    QString token; // a new token typed by the user
    bool rememberToken = true; // keep a new token in the store
};

// The uploader's dialogs, behind an interface so the library needs no widgets and tests can
// answer. The application installs one built on Qt Widgets.
class ESSYouTubeInteraction {
public:
    virtual ~ESSYouTubeInteraction() = default;
    // Returns at once; the completion runs on the main thread with accepted = false on cancel.
    virtual void askForUpload(QObject* window, const ESSYouTubeUploadForm& form,
        std::function<void(bool accepted, const ESSYouTubeUploadForm& form)> done)
        = 0;
    // The first call shows the progress; cancel stops the upload.
    virtual void showProgress(QObject* window, double percent, std::function<void()> cancel) = 0;
    virtual void hideProgress() = 0;
    // A message the user reads; returns at once.
    virtual void showMessage(QObject* window, const QString& message, const QString& informative) = 0;
};

class ESSYouTube : public QObject {
    Q_OBJECT

public:
    // The one uploader of the process, made on first use.
    static ESSYouTube* shareYoutube();
    // "https://www.youtube.com/watch?v=<id>"
    static QUrl videoURLForID(const QString& videoId);

    explicit ESSYouTube(QObject* parent = nullptr);
    ~ESSYouTube() override;

    ESSYouTubeDelegate* delegate() const { return m_delegate; }
    void setDelegate(ESSYouTubeDelegate* delegate) { m_delegate = delegate; } // not owned
    ESSYouTubeInteraction* interaction() const { return m_interaction; }
    void setInteraction(ESSYouTubeInteraction* interaction) { m_interaction = interaction; } // not owned
    // The desktop's secret store unless another is set (not owned; nullptr goes back to it).
    ESSTokenStore* tokenStore() const;
    void setTokenStore(ESSTokenStore* store) { m_tokenStore = store; }
    ESSResumableUpload& session() { return m_upload; }

    // Asks for the details and uploads the local file. While another upload runs, says so and
    // finishes.
    void uploadVideoAtURL(const QUrl& url);
    void cancelUpload();
    bool isUploading() const { return m_busy; }
    // The file being uploaded (or asked about), empty when idle.
    QString uploadingPath() const { return m_busy ? m_path : QString(); }

private:
    void askUser(bool hasStoredToken);
    void startUpload(const ESSYouTubeUploadForm& form, const QString& token);
    void onFailed(ESSResumableUpload::Failure failure, const QString& detail);
    void message(const QString& text, const QString& informative);
    void finish();
    QObject* window();

    ESSYouTubeDelegate* m_delegate = nullptr;
    ESSYouTubeInteraction* m_interaction = nullptr;
    ESSTokenStore* m_tokenStore = nullptr;
    ESSResumableUpload m_upload;
    QString m_path;
    bool m_busy = false;
    quint64 m_generation = 0; // answers of an upload that was cancelled are dropped
};
