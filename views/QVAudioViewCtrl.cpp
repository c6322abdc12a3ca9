/*
 * Drives the audio panel: the volume and mute of the selected slides' sounds, and a fade table for
 * the first slide with fields bound to its selected fades. setSlides rebinds everything. The
 * table's selection feeds fadeSelectionChanged, which rebinds the fade fields and tells the
 * delegate only of selections the user made; m_selectingByCode is raised around selection changes
 * made by code. Adding a fade asks the delegate, passing the level from the fade-volume slider,
 * and shows the message for the returned code in the error line.
 */
#include "views/QVAudioViewCtrl.h"

#include "model/QVAudioAttribute.h"
#include "model/QVAudioFade.h"
#include "model/QVSlide.h"
#include "ui_QVAudioViewCtrl.h"
#include "views/QVEffectListController.h"
#include "views/QVFlipView.h"

#include <QLocale>

namespace {
QString percent(double level)
{
    // A level of 0.5 gives "50 %" and 1.25 gives "125 %"; the level is rounded to a whole percent.
    return QStringLiteral("%1 %").arg(qRound(level * 100));
}
} // namespace

QVAudioViewCtrl::QVAudioViewCtrl(QWidget* parent)
    : QVAttributeViewCtrl(parent)
    , ui(std::make_unique<Ui::QVAudioViewCtrl>())
{
    ui->setupUi(this);
    ui->flipView->setMinHeight(560);
    adoptControls();
    // Stays hidden until showAddResult gets a refusal.
    ui->errorLabel->hide();

    const auto level = QVBinding::Options::limits(0, 2, 100, 0);
    m_soundBindings << bind(ui->volumeSlider, QStringLiteral("volume"), level)
                    << bind(ui->volumeField, QStringLiteral("volume"), level)
                    << bind(ui->muteAudioButton, QStringLiteral("muteAudio"));

    // Each row carries the fade, its identifier and three texts: timestamp, duration and level.
    // The identifiers let selection be read and set by identifier.
    m_fadesController = new QVEffectListController(ui->fadeTable, QStringLiteral("audioFades"),
        { QStringLiteral("timestamp"), QStringLiteral("duration"), QStringLiteral("volume") },
        [](const QVSlide& slide) {
            QList<QVEffectListController::Item> items;
            for (const auto& fade : slide.audioFades())
                items.append({ fade, fade->identifier(),
                    { QVEffectListController::secondsText(fade->timestamp()), QVEffectListController::secondsText(fade->duration()), percent(fade->volume()) } });
            return items;
        });
    connect(m_fadesController, &QVEffectListController::selectionChanged, this,
        [this] { fadeSelectionChanged(!m_selectingByCode); });

    const auto inSeconds = QVBinding::Options::limits({}, {}, 1e-6, 2);
    m_fadeBindings << bind(ui->fadeTimestampField, QStringLiteral("timestamp"), inSeconds)
                   << bind(ui->fadeDurationField, QStringLiteral("duration"), inSeconds)
                   << bind(ui->fadeLevelSlider, QStringLiteral("volume"), level)
                   << bind(ui->fadeLevelField, QStringLiteral("volume"), level);

    // The slider works in hundredths, so 1.0 becomes 100.
    setFadeVolume(1.0);
    connect(ui->fadeVolume, &QSlider::valueChanged, this,
        [this](int value) { ui->fadeVolumeValue->setText(percent(value / 100.0)); });
    // valueChanged fires only when the value changes, so the label is also filled once here.
    ui->fadeVolumeValue->setText(percent(fadeVolume()));
    connect(ui->addFadeButton, &QPushButton::clicked, this, &QVAudioViewCtrl::addFade);
    connect(ui->removeFadesButton, &QPushButton::clicked, this, &QVAudioViewCtrl::removeFades);
    // With no slides there are no bound sounds and no fade slide, and Add is disabled.
    setSlides({});
}

QVAudioViewCtrl::~QVAudioViewCtrl() = default;

void QVAudioViewCtrl::setSlides(const QList<std::shared_ptr<QVSlide>>& slides)
{
    m_slides = slides;
    QList<std::shared_ptr<QVAudioAttribute>> sounds;
    // Null slides and slides without an audio attribute are skipped, so the sound bindings cover
    // only slides that have sound.
    for (const auto& slide : slides)
        if (slide)
            if (auto sound = slide->audioAttributes())
                sounds.append(sound);
    setBoundObjects(m_soundBindings, QVBinding::objectsOf(sounds));
    m_selectingByCode = true;
    // The table is reset with the guard raised, so any selection it drops isn't reported as the
    // user's.
    m_fadesController->setSlide(firstSlide());
    m_selectingByCode = false;
    ui->addFadeButton->setEnabled(firstSlide() != nullptr);
    // Rebinds the fade fields to whatever selection survived the reset, without telling the
    // delegate.
    fadeSelectionChanged(false);
}

double QVAudioViewCtrl::fadeVolume() const
{
    // A slider value of 75 reads as 0.75.
    return ui->fadeVolume->value() / 100.0;
}

void QVAudioViewCtrl::setFadeVolume(double volume)
{
    // The value is rounded to the slider's hundredths: 0.756 becomes 76.
    ui->fadeVolume->setValue(qRound(volume * 100));
}

void QVAudioViewCtrl::setSelectedFadesWithIdentifiers(const QStringList& identifiers)
{
    const auto slide = firstSlide();
    m_selectingByCode = true;
    // With no slide, an empty index set clears the selection.
    m_fadesController->setSelectionIndexes(slide ? slide->indexesOfAudioFadesWithIdentifiers(identifiers) : QVIndexSet());
    m_selectingByCode = false;
}

QStringList QVAudioViewCtrl::selectedFadeIdentifiers() const
{
    return m_fadesController->selectedIdentifiers();
}

void QVAudioViewCtrl::fadeSelectionChanged(bool byUser)
{
    const auto fades = m_fadesController->selectedObjects();
    setBoundObjects(m_fadeBindings, fades);
    ui->removeFadesButton->setEnabled(!fades.isEmpty());
    // Only a change the user made reaches the delegate, which then receives the new identifiers.
    if (byUser && m_delegate)
        m_delegate->audioViewCtrlSelectedAudioFadesChanged(this, selectedFadeIdentifiers());
}

QString QVAudioViewCtrl::errorTextForCode(int code)
{
    // Code 0 gives empty text, codes 1 to 3 are the delegate's refusals, and any other code shows
    // a generic warning.
    switch (code) {
    case 0:
        return {};
    case 1:
        return QStringLiteral(
            "Error! Failed to add fade effect, because some fade effect allready exist at current timestamp.");
    case 2:
        return QStringLiteral("Error! The cursor of timeline out of the selected slide time range.");
    case 3:
        return QStringLiteral(
            "Error! Failed to add fade effect, because the selected slide has no audio stream exist.");
    default:
        return QStringLiteral("Warning: unknown error");
    }
}

void QVAudioViewCtrl::addFade()
{
    if (!m_delegate)
        return;
    // The delegate decides whether the fade can be added. Its code decides whether the error line
    // shows or hides.
    const int code = m_delegate->audioViewCtrl(this, fadeVolume());
    showAddResult(code, errorTextForCode(code), ui->errorLabel);
}

void QVAudioViewCtrl::removeFades()
{
    if (m_delegate)
        m_delegate->audioViewCtrlRemoveSelectedAudioFades(this);
}
