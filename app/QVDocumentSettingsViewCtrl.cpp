/*
 * Keeps the canvas preset, size, background colour and codec identifiers, and mirrors them in the
 * interface's widgets. Each setter stores a value, refreshes the widgets through showValues() with
 * their signals blocked, and emits settingsChanged(). The widgets' own signals call those same
 * setters, so typing and code take one path. Sizes pass through boundedSide(). The one shared
 * instance is moved by moveIntoHost() into whichever sheet is showing it.
 */
#include "app/QVDocumentSettingsViewCtrl.h"

#include "app/SharedInstancePrivate.h"
#include "ui_QVDocumentSettingsViewCtrl.h"

#include <QApplication>
#include <QColorDialog>
#include <QGroupBox>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// A row of the preset menu; a width of 0, as in Custom, leaves the current size alone while still
// setting the video codec.
struct Preset {
    const char* name;
    double width; // 0: the size stays
    double height;
    int videoCodecID;
};

constexpr Preset kPresets[] = {
    { "2160p 4K with AVC", 4096, 2160, 1 },
    { "2160p UHD with AVC", 3840, 2160, 1 },
    { "2160p 4K with HEVC", 4096, 2160, 2 },
    { "2160p UHD with HEVC", 3840, 2160, 2 },
    { "1080p HD", 1920, 1080, 1 },
    { "720p HD", 1280, 720, 1 },
    { "Web", 640, 480, 1 },
    { "Custom", 0, 0, 1 },
};

constexpr int kAudioCodecID = 100;

// Rounds, then clamps to the side bounds; NaN or infinity returns the current side, so setSide()
// sees no change. Example: 15.4 rounds to 15 and clamps up to 16, and 2000.6 becomes 2001.
double boundedSide(double side, double current)
{
    if (!std::isfinite(side))
        return current;
    return std::clamp(std::round(side), QVDocumentSettingsViewCtrl::minimumSide(),
        QVDocumentSettingsViewCtrl::maximumSide());
}

} // namespace

QVDocumentSettingsViewCtrl* QVDocumentSettingsViewCtrl::shareDocumentSettingViewCtrl()
{
    static QPointer<QVDocumentSettingsViewCtrl> shared;
    return sharedInstance(shared, [] { return new QVDocumentSettingsViewCtrl; });
}

QVDocumentSettingsViewCtrl::QVDocumentSettingsViewCtrl()
    : ui(std::make_unique<Ui::QVDocumentSettingsViewCtrl>())
{
    ui->setupUi(this);
    ui->presetPopUp->addItems(presets());
    for (QSpinBox* field : { ui->widthField, ui->heightField })
        field->setRange(int(minimumSide()), int(maximumSide()));
    connect(ui->presetPopUp, &QComboBox::activated, this,
        [this](int index) { setCurrentPreset(ui->presetPopUp->itemText(index)); });
    connect(ui->widthField, &QSpinBox::valueChanged, this, [this](int value) { setWidth(value); });
    connect(ui->heightField, &QSpinBox::valueChanged, this, [this](int value) { setHeight(value); });
    connect(ui->colorWell, &QPushButton::clicked, this, [this] { chooseColor(); });
    showValues();
}

QVDocumentSettingsViewCtrl::~QVDocumentSettingsViewCtrl() = default;

QStringList QVDocumentSettingsViewCtrl::presets()
{
    QStringList names;
    for (const Preset& preset : kPresets)
        names << QString::fromLatin1(preset.name);
    return names;
}

void QVDocumentSettingsViewCtrl::setCurrentPreset(const QString& preset)
{
    // The codecs are reset first, so an unknown name still ends with video 1 and audio 100, and a
    // matched row then sets its own video identifier. Example: "2160p UHD with HEVC" gives
    // 3840×2160 and video 2, while "Custom" keeps the size and gives video 1.
    m_videoCodecID = 1;
    m_audioCodecID = kAudioCodecID;
    for (const Preset& p : kPresets) {
        if (preset != QLatin1String(p.name))
            continue;
        if (p.width > 0) {
            m_width = p.width;
            m_height = p.height;
        }
        m_videoCodecID = p.videoCodecID;
        break;
    }
    // The name is stored even when no row matches; findText() then returns -1 and the menu shows
    // no selection.
    m_currentPreset = preset;
    showValues();
    emit settingsChanged();
}

void QVDocumentSettingsViewCtrl::setSide(double& side, double value)
{
    const double bounded = boundedSide(value, side);
    if (bounded == side)
        return;
    side = bounded;
    showValues();
    emit settingsChanged();
}

void QVDocumentSettingsViewCtrl::setWidth(double width)
{
    setSide(m_width, width);
}

void QVDocumentSettingsViewCtrl::setHeight(double height)
{
    setSide(m_height, height);
}

void QVDocumentSettingsViewCtrl::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    showValues();
    emit settingsChanged();
}

void QVDocumentSettingsViewCtrl::setCodecIDs(int videoCodecID, int audioCodecID)
{
    // Zero or negative keeps the current identifier. Unlike the other setters this skips
    // showValues(), since no widget shows the codecs.
    if (videoCodecID > 0)
        m_videoCodecID = videoCodecID;
    if (audioCodecID > 0)
        m_audioCodecID = audioCodecID;
    emit settingsChanged();
}

QGroupBox* QVDocumentSettingsViewCtrl::settingBoxs() const
{
    return ui->settingBoxs;
}

void QVDocumentSettingsViewCtrl::boundsChanged()
{
    QGroupBox* box = ui->settingBoxs;
    // The view's own extent: width() and height() here are the canvas values.
    const QSize bounds = rect().size();
    const QSize size = box->size();
    // Integer halving: a 600×400 view with a 300×201 box puts the box at (150, 99), and a box
    // larger than the view gets negative offsets.
    box->move((bounds.width() - size.width()) / 2, (bounds.height() - size.height()) / 2);
}

void QVDocumentSettingsViewCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    boundsChanged();
}

void QVDocumentSettingsViewCtrl::commitEditing()
{
    // interpretText() makes a spin box parse its pending text and emit valueChanged, which reaches
    // setWidth or setHeight before the caller reads the values.
    for (QSpinBox* field : { ui->widthField, ui->heightField })
        field->interpretText();
}

void QVDocumentSettingsViewCtrl::moveIntoHost(QWidget* host)
{
    if (!host || parentWidget() == host)
        return;
    if (QWidget* holder = parentWidget(); holder && holder->layout())
        holder->layout()->removeWidget(this);
    // setParent() hides the widget, hence the show() at the end.
    setParent(host);
    if (!host->layout()) {
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    host->layout()->addWidget(this);
    show();
}

void QVDocumentSettingsViewCtrl::showValues()
{
    // The fields echo the values; their signals would only write the same values back.
    const QSignalBlocker presetBlock(ui->presetPopUp);
    const QSignalBlocker widthBlock(ui->widthField);
    const QSignalBlocker heightBlock(ui->heightField);
    ui->presetPopUp->setCurrentIndex(ui->presetPopUp->findText(m_currentPreset));
    ui->widthField->setValue(int(m_width));
    ui->heightField->setValue(int(m_height));
    ui->widthField->setEnabled(enableCustom());
    ui->heightField->setEnabled(enableCustom());
    const QColor shown = m_backgroundColor.isValid() ? m_backgroundColor : QColor(Qt::black);
    ui->colorWell->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid #808080; }")
                                     .arg(shown.name(QColor::HexRgb)));
}

void QVDocumentSettingsViewCtrl::chooseColor()
{
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(this);
        m_colorPanel->setOption(QColorDialog::ShowAlphaChannel, false);
        // With window modality, open() blocks only the window holding the view; the colour arrives
        // later through colorSelected rather than as a return value.
        m_colorPanel->setWindowModality(Qt::WindowModal);
        connect(m_colorPanel, &QColorDialog::colorSelected, this, [this](const QColor& color) {
            setBackgroundColor(color);
            colorChanged();
        });
    }
    m_colorPanel->setCurrentColor(m_backgroundColor);
    m_colorPanel->open();
}
