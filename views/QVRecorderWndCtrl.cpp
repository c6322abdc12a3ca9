/*
 * Drives the recording dialog. It keeps the video, audio and full-screen options in user defaults,
 * tracks an Idle, Recording or Paused state, and enables the dialog's controls from both. Record
 * makes a new live stream for each take. Audio-only takes start at once; screen takes start after
 * a delay, once the main window is minimised and a status item offering stop is shown. Stop ends
 * the take and restores the window. On OK, the finished signal hands the stream to the completion
 * handler only if it became a slide. keyPathsForValuesAffectingValueForKey ties derived keys such
 * as canRecord to the stored keys they are computed from.
 */
#include "views/QVRecorderWndCtrl.h"

#include "TNAudioControl/TNAudioControl.h"
#include "TNAudioControl/TNAudioRecorder.h"
#include "media/QVBlockInfo.h"
#include "media/QVVideoSource.h"
#include "model/QVBaseFunction.h"
#include "platform/capture/DisplayCapture.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/StatusItem.h"
#include "ui_QVRecorderWndCtrl.h"
#include "views/LKRecoderView.h"
#include "views/LKRecoderWindow.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTimer>

namespace {

// Property names reported through ChangeScope and answered by valueForKey; options are stored
// under separate defaults keys.
const QString kState = QStringLiteral("state");
const QString kFullScreen = QStringLiteral("isRecordFullScreen");
const QString kAudio = QStringLiteral("isRecordAudio");
const QString kVideo = QStringLiteral("isRecordVideo");
const QString kLength = QStringLiteral("length");

// Codes passed to done(); only kResponseOK makes the finished handler call the completion handler.
constexpr int kResponseOK = 1;
constexpr int kResponseAbort = -1001;

// Sets or clears only the minimised bit, so other state bits such as maximised survive the round
// trip; a null window is ignored.
void minimise(QWidget* window, bool minimised)
{
    if (!window)
        return;
    const Qt::WindowStates state = window->windowState();
    window->setWindowState(minimised ? state | Qt::WindowMinimized : state & ~Qt::WindowMinimized);
}

} // namespace

QVRecorderWndCtrl* QVRecorderWndCtrl::shareRecorderWndCtrl()
{
    // The QPointer turns null once the controller is deleted on aboutToQuit, so a later call
    // builds a fresh one instead of returning a dangling pointer.
    static QPointer<QVRecorderWndCtrl> shared;
    if (!shared) {
        shared = new QVRecorderWndCtrl;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(), &QObject::deleteLater);
    }
    return shared;
}

QVRecorderWndCtrl::QVRecorderWndCtrl(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::QVRecorderWndCtrl>())
{
    ui->setupUi(this);
    ui->audioDevices->setPlaceholderText(QStringLiteral("No input device"));
    // The recorder window has no parent, so the destructor deletes it explicitly.
    m_recordWnd = new LKRecoderWindow;
    m_recordView = m_recordWnd->view();

    // Each toggle writes its option first, so onChangeRecordVideoState reads the new value when it
    // shows or hides the area window.
    connect(ui->recordVideoCheck, &QCheckBox::clicked, this, [this](bool on) {
        setIsRecordVideo(on);
        onChangeRecordVideoState();
    });
    connect(ui->fullScreenRadio, &QRadioButton::clicked, this, [this] {
        setIsRecordFullScreen(true);
        onChangeRecordVideoState();
    });
    connect(ui->areaRadio, &QRadioButton::clicked, this, [this] {
        setIsRecordFullScreen(false);
        onChangeRecordVideoState();
    });
    connect(ui->recordAudioCheck, &QCheckBox::clicked, this, [this](bool on) { setIsRecordAudio(on); });
    connect(ui->recordButton, &QPushButton::clicked, this, &QVRecorderWndCtrl::record);
    connect(ui->pauseButton, &QPushButton::clicked, this, &QVRecorderWndCtrl::pause);
    connect(ui->stopButton, &QPushButton::clicked, this, &QVRecorderWndCtrl::stop);
    connect(ui->okButton, &QPushButton::clicked, this, &QVRecorderWndCtrl::ok);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QVRecorderWndCtrl::cancel);
    // finished fires for OK and abort alike; after OK with no take, or a take that never became a
    // slide, the handler still runs but receives nullptr.
    connect(this, &QDialog::finished, this, [this](int response) {
        if (response != kResponseOK || !m_completeHandler)
            return;
        // Only a take that became a slide has anything to place.
        const bool recorded = m_liveStream && m_liveStream->slide();
        m_completeHandler(recorded ? m_liveStream : nullptr);
    });

    // Registering as delegate makes device-list changes arrive at audioControlInputDeviceChanged.
    TNAudioControl::sharedAudioControl()->setDelegate(this);
    updateDeviceInfo();
    // setState also refreshes the controls, so they match the stored options from the start.
    setState(Idle);
}

QVRecorderWndCtrl::~QVRecorderWndCtrl()
{
    TNAudioControl* control = TNAudioControl::sharedAudioControl();
    // Clear the delegate only if it is still this controller; another object may have taken it
    // over.
    if (control->delegate() == this)
        control->setDelegate(nullptr);
    // A running take is stopped, and the stream is detached so its callbacks cannot reach a
    // destroyed controller.
    if (m_state != Idle && m_liveStream)
        m_liveStream->stopRecord();
    if (m_liveStream)
        m_liveStream->setDelegate(nullptr);
    delete m_recordWnd.data();
}

QComboBox* QVRecorderWndCtrl::audioDevices() const
{
    return ui->audioDevices;
}

// --- Options --------------------------------------------------------------------------------------

void QVRecorderWndCtrl::setUserDefaults(mv::UserDefaults* defaults)
{
    // Passing null makes defaults() fall back to the standard user defaults.
    m_defaults = defaults;
    refreshControls();
}

mv::UserDefaults& QVRecorderWndCtrl::defaults() const
{
    return m_defaults ? *m_defaults : mv::UserDefaults::standardUserDefaults();
}

// The stored value is used only when the key exists. Otherwise the fallback applies, so video and
// audio default to on and full screen to off.
bool QVRecorderWndCtrl::option(const char* key, bool fallback) const
{
    const QString name = QString::fromLatin1(key);
    return defaults().objectForKey(name).isValid() ? defaults().boolForKey(name) : fallback;
}

// The value is written and synchronised inside the ChangeScope for the property name, and the
// controls are refreshed only after that scope ends.
void QVRecorderWndCtrl::setOption(const char* key, const QString& property, bool value)
{
    {
        ChangeScope change(*this, property);
        defaults().setBool(value, QString::fromLatin1(key));
        defaults().synchronize();
    }
    refreshControls();
}

bool QVRecorderWndCtrl::isRecordFullScreen() const
{
    return option(kQVRecorderIsRecordFullScreenKey, false);
}

void QVRecorderWndCtrl::setIsRecordFullScreen(bool value)
{
    setOption(kQVRecorderIsRecordFullScreenKey, kFullScreen, value);
}

bool QVRecorderWndCtrl::isRecordAudio() const
{
    return option(kQVRecorderIsRecordAudioKey, true);
}

void QVRecorderWndCtrl::setIsRecordAudio(bool value)
{
    setOption(kQVRecorderIsRecordAudioKey, kAudio, value);
}

bool QVRecorderWndCtrl::isRecordVideo() const
{
    return option(kQVRecorderIsRecordVideoKey, true);
}

void QVRecorderWndCtrl::setIsRecordVideo(bool value)
{
    setOption(kQVRecorderIsRecordVideoKey, kVideo, value);
}

// --- State ----------------------------------------------------------------------------------------

void QVRecorderWndCtrl::setState(int state)
{
    {
        // Same pattern as setOption: the state changes inside the scope, and the controls refresh
        // after it.
        ChangeScope change(*this, kState);
        m_state = state;
    }
    refreshControls();
}

bool QVRecorderWndCtrl::canRecord() const
{
    // Idle needs at least one source, so with both options off the button is disabled; Paused
    // allows Resume.
    return (m_state == Idle && (isRecordVideo() || isRecordAudio())) || m_state == Paused;
}

bool QVRecorderWndCtrl::canPause() const
{
    // Only audio-only takes can pause; a screen take must be stopped.
    return m_state == Recording && !isRecordVideo();
}

bool QVRecorderWndCtrl::canStop() const
{
    return m_state == Paused || m_state == Recording;
}

bool QVRecorderWndCtrl::allowedEditVideo() const
{
    return isRecordVideo() && m_state == Idle;
}

bool QVRecorderWndCtrl::allowedEditAudio() const
{
    return isRecordAudio() && m_state == Idle;
}

bool QVRecorderWndCtrl::allowedOK() const
{
    return m_state == Idle;
}

QString QVRecorderWndCtrl::length() const
{
    // Duration stays 0 when there is no stream, or until the first block arrives, so a fresh take
    // shows a formatted zero.
    int64_t duration = 0;
    if (const auto source = m_liveStream ? m_liveStream->videoSource() : nullptr) {
        // A new source carries a default length until its first picture or sound.
        if (source->lastVideoBlockInfo() || source->lastAudioBlockInfo())
            duration = source->duration();
    }
    return QVBaseFunction::formatTimestamps(duration);
}

// Stores nothing; it only opens and closes a ChangeScope on the length property, so observers
// re-read length().
void QVRecorderWndCtrl::setLength()
{
    ChangeScope change(*this, kLength);
}

// Derived keys are computed on each call rather than stored; any other key goes to the base class.
QVariant QVRecorderWndCtrl::valueForKey(const QString& key) const
{
    if (key == kState)
        return m_state;
    if (key == kFullScreen)
        return isRecordFullScreen();
    if (key == kAudio)
        return isRecordAudio();
    if (key == kVideo)
        return isRecordVideo();
    if (key == QLatin1String("canRecord"))
        return canRecord();
    if (key == QLatin1String("canPause"))
        return canPause();
    if (key == QLatin1String("canStop"))
        return canStop();
    if (key == QLatin1String("canChooseDevices"))
        return canChooseDevices();
    if (key == QLatin1String("allowedEditVideo"))
        return allowedEditVideo();
    if (key == QLatin1String("allowedEditAudio"))
        return allowedEditAudio();
    if (key == QLatin1String("allowedOK"))
        return allowedOK();
    if (key == kLength)
        return length();
    return mv::Observable::valueForKey(key);
}

bool QVRecorderWndCtrl::setValueForKey(const QString& key, const QVariant& value)
{
    // A nil value for one of the four settable keys goes to setNilValueForKey instead of being
    // converted, and counts as handled.
    if (isNil(value) && (key == kState || key == kFullScreen || key == kAudio || key == kVideo)) {
        setNilValueForKey(key);
        return true;
    }
    if (key == kState)
        setState(value.toInt());
    else if (key == kFullScreen)
        setIsRecordFullScreen(value.toBool());
    else if (key == kAudio)
        setIsRecordAudio(value.toBool());
    else if (key == kVideo)
        setIsRecordVideo(value.toBool());
    else
        return mv::Observable::setValueForKey(key, value);
    return true;
}

// canChooseDevices is listed with the state, audio and video keys like the other can- keys.
QStringList QVRecorderWndCtrl::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    QStringList keys = mv::Observable::keyPathsForValuesAffectingValueForKey(key);
    if (key == QLatin1String("canRecord") || key == QLatin1String("canPause") || key == QLatin1String("canStop")
        || key == QLatin1String("canChooseDevices"))
        keys << kState << kAudio << kVideo;
    else if (key == QLatin1String("allowedEditVideo"))
        keys << kVideo << kState;
    else if (key == QLatin1String("allowedEditAudio"))
        keys << kAudio << kState;
    else if (key == QLatin1String("allowedOK"))
        keys << kState;
    return keys;
}

// --- The sheet ------------------------------------------------------------------------------------

void QVRecorderWndCtrl::setScreenCaptureCheck(CaptureCheck check)
{
    // Replaces the default capture check, and refreshes the note at once with its answer.
    m_captureCheck = std::move(check);
    showCaptureNote();
}

void QVRecorderWndCtrl::showCaptureNote()
{
    // An empty reason means capture is available, and the note is hidden.
    const QString reason = m_captureCheck ? m_captureCheck() : mv::screenCaptureUnavailableReason();
    ui->captureNote->setText(reason);
    ui->captureNote->setVisible(!reason.isEmpty());
}

// Any previous take is dropped, so a new session starts at zero length and the finished handler
// cannot see an old stream.
void QVRecorderWndCtrl::startRecorder(QWidget* window, CompleteHandler handler)
{
    m_completeHandler = std::move(handler);
    m_mainWnd = window;
    if (m_liveStream)
        m_liveStream->setDelegate(nullptr);
    m_liveStream.reset();
    setLength();
    showCaptureNote();
    refreshControls();
    if (window) {
        // With a window, the dialog becomes a window-modal sheet on it; without one, it blocks the
        // whole application.
        setParent(window, windowFlags() | Qt::Sheet);
        setWindowModality(Qt::WindowModal);
    } else {
        setWindowModality(Qt::ApplicationModal);
    }
    open();
    // The area window is shown only for area video recording, matching onChangeRecordVideoState.
    if (isRecordVideo() && !isRecordFullScreen() && m_recordWnd) {
        m_recordWnd->show();
        m_recordWnd->raise();
    }
}

void QVRecorderWndCtrl::refreshControls()
{
    const bool idle = m_state == Idle;
    ui->recordVideoCheck->setChecked(isRecordVideo());
    ui->recordVideoCheck->setEnabled(idle);
    ui->fullScreenRadio->setChecked(isRecordFullScreen());
    ui->areaRadio->setChecked(!isRecordFullScreen());
    ui->fullScreenRadio->setEnabled(allowedEditVideo());
    ui->areaRadio->setEnabled(allowedEditVideo());
    ui->recordAudioCheck->setChecked(isRecordAudio());
    ui->recordAudioCheck->setEnabled(idle);
    // The device box follows the sound option while idle.
    ui->audioDevices->setEnabled(allowedEditAudio());
    ui->deviceLabel->setEnabled(allowedEditAudio());
    ui->recordButton->setEnabled(canRecord());
    // While paused, the record button acts as Resume, matching record().
    ui->recordButton->setText(m_state == Paused ? QStringLiteral("Resume") : QStringLiteral("Record"));
    ui->pauseButton->setEnabled(canPause());
    ui->stopButton->setEnabled(canStop());
    ui->okButton->setEnabled(allowedOK());
    ui->lengthLabel->setText(length());
}

void QVRecorderWndCtrl::onChangeRecordVideoState()
{
    if (!m_recordWnd)
        return;
    // The area window is hidden when video is off or the whole screen is captured.
    if (!isRecordVideo() || isRecordFullScreen()) {
        m_recordWnd->hide();
    } else {
        m_recordWnd->show();
        m_recordWnd->raise();
    }
}

// Escape and close go through cancel, so a running take is stopped before the dialog closes.
void QVRecorderWndCtrl::reject()
{
    cancel();
}

void QVRecorderWndCtrl::ok()
{
    // A running take is stopped first, so the finished handler checks slide() on a finished
    // stream.
    if (m_state != Idle)
        stop();
    finish(kResponseOK);
}

void QVRecorderWndCtrl::cancel()
{
    if (m_state != Idle)
        stop();
    finish(kResponseAbort);
}

void QVRecorderWndCtrl::finish(int response)
{
    // The area window is hidden before done(), for OK and cancel alike.
    if (m_recordWnd)
        m_recordWnd->hide();
    done(response);
}

// --- Takes ----------------------------------------------------------------------------------------

void QVRecorderWndCtrl::chooseDevice(QVLiveStream& stream)
{
    // The device is looked up by the combo's current text, which is empty when no input devices
    // exist.
    const uint32_t device = TNAudioControl::sharedAudioControl()->deviceIDFromName(ui->audioDevices->currentText());
    stream.audioRecorder()->setDeviceID(device);
}

void QVRecorderWndCtrl::record()
{
    // Paused resumes the same stream rather than starting a new take.
    if (m_state == Paused) {
        m_liveStream->resumeRecord();
        setState(Recording);
        return;
    }
    if (m_state == Recording)
        return;
    const bool video = isRecordVideo();
    const bool audio = isRecordAudio();
    if (!video && !audio) {
        mv::logError(QStringLiteral("None for recording...."));
        return;
    }
    if (video) {
        // Capture availability is checked before any stream is made; a non-empty reason shows an
        // alert and nothing starts.
        const QString reason = m_captureCheck ? m_captureCheck() : mv::screenCaptureUnavailableReason();
        if (!reason.isEmpty()) {
            mv::runAlert({ QStringLiteral("Screen capture is not available."), reason, {} });
            return;
        }
    }
    // The old stream is detached so its length reports stop reaching this controller.
    if (m_liveStream)
        m_liveStream->setDelegate(nullptr);
    m_liveStream = m_liveStreamFactory ? m_liveStreamFactory() : QVLiveStream::init();
    m_liveStream->setDelegate(this);
    // The take's settings are kept, so delayedStart and stop act on what this take started with
    // even if the options later change.
    m_takeVideo = video;
    m_takeAudio = audio;
    m_takeFullScreen = isRecordFullScreen();
    setLength();

    // Audio-only takes start immediately at timestamp 0, with no status item, no minimising and no
    // delay.
    if (!video) {
        chooseDevice(*m_liveStream);
        m_liveStream->startRecordAudioAtTimestamp(0);
        setState(Recording);
        return;
    }
    if (audio)
        chooseDevice(*m_liveStream);
    setStatusBar();
    minimise(m_mainWnd, true);
    // Only area takes mark the recording view.
    if (!m_takeFullScreen)
        m_recordView->setRecording(true);
    // The pause lets the main window get out of the picture.
    const std::weak_ptr<QVLiveStream> take = m_liveStream;
    QTimer::singleShot(kStartDelayMilliseconds, this, [this, take] { delayedStart(take); });
    // The state becomes Recording before the delay ends, so Stop is enabled and works during the
    // pause.
    setState(Recording);
}

void QVRecorderWndCtrl::delayedStart(const std::weak_ptr<QVLiveStream>& take)
{
    // A take stopped (or replaced) during the pause must not begin capturing.
    const auto stream = take.lock();
    if (!stream || stream != m_liveStream || m_state == Idle || stream->isStopped())
        return;
    // An empty rect is passed for full screen or when there is no area window; otherwise the rect
    // comes from the area window's validated rect.
    const QRectF rect = m_takeFullScreen || !m_recordWnd
        ? QRectF()
        : LKRecoderWindow::captureRectForArea(m_recordWnd->validateRect());
    // A failed start ends the take through stop(), which restores the window, before the alert is
    // shown.
    if (stream->startRecordScreenWithRect(rect, 0, m_takeAudio))
        return;
    stop();
    mv::runAlert({ QStringLiteral("Screen capture is not available."),
        QStringLiteral("The screen could not be captured, so nothing was recorded."), {} });
}

void QVRecorderWndCtrl::pause()
{
    // Mirrors canPause: only an active audio-only take with a stream can pause.
    if (m_state != Recording || isRecordVideo() || !m_liveStream)
        return;
    m_liveStream->pauseRecord();
    setState(Paused);
}

void QVRecorderWndCtrl::stop()
{
    if (m_state == Idle)
        return;
    // The local copy keeps the stream alive through stop even if the completion path replaces
    // m_liveStream.
    const auto stream = m_liveStream;
    if (stream)
        stream->stopRecord();
    // Removing the status item also drops its connection to stop.
    m_statusItem.reset();
    setState(Idle);
    // Only video takes minimised the main window and marked the view, so only they are restored.
    if (m_takeVideo) {
        minimise(m_mainWnd, false);
        if (!m_takeFullScreen)
            m_recordView->setRecording(false);
    }
    setLength();
    refreshControls();
    // isDiscarded is read after stopRecord, which decides whether the take kept anything.
    if (stream && stream->isDiscarded())
        mv::runAlert({ QStringLiteral("Nothing was recorded."),
            QStringLiteral("The take ended before any picture or sound arrived."), {} });
}

void QVRecorderWndCtrl::setStatusBar()
{
    // The old item is destroyed before a new one is made, so two never show at once.
    m_statusItem.reset();
    m_statusItem = std::make_unique<mv::StatusItem>(recordStopMiniIcon(), QStringLiteral("00:00:00.00"), 108);
    // Queued because stop() resets m_statusItem; a direct call would destroy the item while it is
    // still emitting clicked.
    connect(m_statusItem.get(), &mv::StatusItem::clicked, this, &QVRecorderWndCtrl::stop, Qt::QueuedConnection);
}

void QVRecorderWndCtrl::updateDeviceInfo()
{
    // With no devices, the combo stays empty and shows its placeholder.
    ui->audioDevices->clear();
    TNAudioControl* control = TNAudioControl::sharedAudioControl();
    const QStringList names = control->inputDevicesName();
    if (names.isEmpty())
        return;
    ui->audioDevices->addItems(names);
    // findText gives -1 when the default name is not in the list, which leaves no device selected.
    ui->audioDevices->setCurrentIndex(ui->audioDevices->findText(control->defaultDeviceName()));
    loadCurrenDeviceInfo();
}

void QVRecorderWndCtrl::audioControlInputDeviceChanged(TNAudioControl*)
{
    updateDeviceInfo();
}

void QVRecorderWndCtrl::QVLiveStreamLengthChanged(QVLiveStream* liveStream)
{
    // Reports from a replaced or detached take are ignored.
    if (liveStream != m_liveStream.get())
        return;
    setLength();
    const QString text = length();
    ui->lengthLabel->setText(text);
    // During video takes, the status item's title mirrors the length label.
    if (m_statusItem)
        m_statusItem->setTitle(text);
}

QIcon QVRecorderWndCtrl::recordStopMiniIcon()
{
    // A red circle with a white square, drawn on a transparent 32 by 32 pixmap.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(214, 40, 40));
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(10, 10, 12, 12));
    painter.end();
    return QIcon(pixmap);
}
