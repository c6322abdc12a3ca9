#pragma once
// The recorder sheet: the user chooses to record the screen (the whole screen or the area framed
// by the screen-area window), the sound of an input device, or both; records, pauses (sound-only
// takes), stops, and closes the sheet with OK or Cancel. Each take runs through a new
// QVLiveStream. While a screen take runs the main window is minimised and a status item shows the
// elapsed time and stops the take. On OK the caller's handler gets the take, whose slide is made.
//
// One shared controller, on the main thread. Observable keys: the three options, "state" and
// the derived keys below, each announced when what it depends on changes.

#include "TNAudioControl/TNAudioControlDelegate.h"
#include "media/QVLiveStream.h"
#include "platform/foundation/Observable.h"
#include "views/LKRecoderWindow.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

class LKRecoderView;
class QComboBox;
namespace Ui {
class QVRecorderWndCtrl;
}
namespace mv {
class StatusItem;
class UserDefaults;
}

inline constexpr const char* kQVRecorderIsRecordFullScreenKey = "QVRecorderWndCtrl.isRecordFullScreen";
inline constexpr const char* kQVRecorderIsRecordAudioKey = "QVRecorderWndCtrl.isRecordAudio";
inline constexpr const char* kQVRecorderIsRecordVideoKey = "QVRecorderWndCtrl.isRecordVideo";

class QVRecorderWndCtrl : public QDialog,
                          public mv::Observable,
                          public TNAudioControlDelegate,
                          public QVLiveStreamDelegate {
    Q_OBJECT

public:
    enum State { Idle = 0, Paused = 1, Recording = 2 };
    // Called when the sheet ends with OK: the take with its slide made, or null when nothing was
    // recorded.
    using CompleteHandler = std::function<void(const std::shared_ptr<QVLiveStream>& liveStream)>;
    using LiveStreamFactory = std::function<std::shared_ptr<QVLiveStream>()>;
    // Why screen capture is not available now; empty when it is.
    using CaptureCheck = std::function<QString()>;

    static constexpr int kStartDelayMilliseconds = 500;

    // The shared controller, made on first use (after the application object exists).
    static QVRecorderWndCtrl* shareRecorderWndCtrl();
    // Tests make their own; the application uses the shared one.
    explicit QVRecorderWndCtrl(QWidget* parent = nullptr);
    ~QVRecorderWndCtrl() override;

    // Keeps the handler and the window, clears the take, shows the sheet on the window.
    void startRecorder(QWidget* window, CompleteHandler handler);

    // --- Actions ---------------------------------------------------------------------------------
    void record();
    void pause();
    void stop();
    void ok();
    void cancel();
    void onChangeRecordVideoState();
    void setStatusBar();
    void updateDeviceInfo();
    void loadCurrenDeviceInfo() { }

    void audioControlInputDeviceChanged(TNAudioControl* control) override;
    void QVLiveStreamLengthChanged(QVLiveStream* liveStream) override;

    // --- Options, kept in the user defaults and flushed at once -------------------------------------
    bool isRecordFullScreen() const;
    void setIsRecordFullScreen(bool value);
    bool isRecordAudio() const;
    void setIsRecordAudio(bool value);
    bool isRecordVideo() const;
    void setIsRecordVideo(bool value);

    // --- State and what follows from it ----------------------------------------------------------------
    int state() const { return m_state; }
    void setState(int state);
    bool canRecord() const;
    bool canPause() const;
    bool canStop() const;
    bool canChooseDevices() const { return m_canChooseDevices; } // nothing sets it
    bool allowedEditVideo() const;
    bool allowedEditAudio() const;
    bool allowedOK() const;
    // The take's elapsed time as "00:01:05.40"; zero until something was recorded.
    QString length() const;
    // Announces a change of length; stores nothing.
    void setLength();

    std::shared_ptr<QVLiveStream> liveStream() const { return m_liveStream; }
    QWidget* mainWnd() const { return m_mainWnd; }
    mv::StatusItem* statusItem() const { return m_statusItem.get(); }
    QComboBox* audioDevices() const;
    LKRecoderWindow* recordWnd() const { return m_recordWnd; }
    LKRecoderView* recordView() const { return m_recordView; }

    QVariant valueForKey(const QString& key) const override;
    bool setValueForKey(const QString& key, const QVariant& value) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    // --- Seams ----------------------------------------------------------------------------------------
    void setLiveStreamFactory(LiveStreamFactory factory) { m_liveStreamFactory = std::move(factory); }
    void setScreenCaptureCheck(CaptureCheck check);
    // The defaults that keep the options (the standard ones by default; not owned).
    void setUserDefaults(mv::UserDefaults* defaults);

    // The status item's picture: a stop square on a red disc.
    static QIcon recordStopMiniIcon();

    // Escape and the close box cancel, so a running take is always stopped.
    void reject() override;

private:
    mv::UserDefaults& defaults() const;
    bool option(const char* key, bool fallback) const;
    void setOption(const char* key, const QString& property, bool value);
    void chooseDevice(QVLiveStream& stream);
    void delayedStart(const std::weak_ptr<QVLiveStream>& take);
    void finish(int response);
    void refreshControls();
    void showCaptureNote();

    std::unique_ptr<Ui::QVRecorderWndCtrl> ui;
    QPointer<QWidget> m_mainWnd;
    std::shared_ptr<QVLiveStream> m_liveStream;
    std::unique_ptr<mv::StatusItem> m_statusItem;
    CompleteHandler m_completeHandler;
    int m_state = Idle;
    bool m_canChooseDevices = false;
    // What the running take records, fixed when it starts.
    bool m_takeVideo = false;
    bool m_takeAudio = false;
    bool m_takeFullScreen = false;
    QPointer<LKRecoderWindow> m_recordWnd;
    LKRecoderView* m_recordView = nullptr;
    LiveStreamFactory m_liveStreamFactory;
    CaptureCheck m_captureCheck;
    mv::UserDefaults* m_defaults = nullptr;
};
