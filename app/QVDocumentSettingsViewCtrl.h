#pragma once
// The project settings view: a size preset, the canvas width and height and the background
// colour, with the codec identifiers the preset implies. One shared instance; the start-up
// wizard and the project settings sheet take turns showing it. Main thread.

#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>

class QGroupBox;
namespace Ui {
class QVDocumentSettingsViewCtrl;
}

class QVDocumentSettingsViewCtrl : public QWidget {
    Q_OBJECT

public:
    static QVDocumentSettingsViewCtrl* shareDocumentSettingViewCtrl();
    ~QVDocumentSettingsViewCtrl() override;

    // Canvas sides are kept within these bounds (pixels).
    static constexpr double minimumSide() { return 16; }
    static constexpr double maximumSide() { return 16384; }

    static QStringList presets();
    QString currentPreset() const { return m_currentPreset; }
    // Sets width and height from the preset ("Custom" and unknown names keep them), the codec
    // identifiers the preset implies, then the name.
    void setCurrentPreset(const QString& preset);

    double width() const { return m_width; }
    // Clamped to the side bounds; a value that is not a number is ignored.
    void setWidth(double width);
    double height() const { return m_height; }
    void setHeight(double height);
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    bool enableCustom() const { return m_currentPreset == QLatin1String("Custom"); }

    // 2 for the HEVC presets, else 1, until setCodecIDs() puts in a project's own.
    int videoCodecID() const { return m_videoCodecID; }
    int audioCodecID() const { return m_audioCodecID; }
    // Starts the view from a project's codecs (0 keeps the preset's); a preset choice replaces them.
    void setCodecIDs(int videoCodecID, int audioCodecID);

    QGroupBox* settingBoxs() const;
    // Keeps the controls box centred in the view.
    void boundsChanged();
    // The colour control's action; the colour arrives through setBackgroundColor.
    void colorChanged() { }
    // The open colour chooser, or null.
    QColorDialog* colorPanel() const { return m_colorPanel; }
    // Commits a width or height still being typed.
    void commitEditing();
    // Takes the view out of whatever holds it and fills the host's layout with it.
    void moveIntoHost(QWidget* host);

signals:
    // Any value changed (preset, size, colour, codecs).
    void settingsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVDocumentSettingsViewCtrl();
    void showValues();
    void setSide(double& side, double value);
    void chooseColor();

    std::unique_ptr<Ui::QVDocumentSettingsViewCtrl> ui;
    QString m_currentPreset = QStringLiteral("1080p HD");
    double m_width = 1920;
    double m_height = 1080;
    QColor m_backgroundColor = Qt::black;
    int m_videoCodecID = 1;
    int m_audioCodecID = 100;
    QPointer<QColorDialog> m_colorPanel;
    bool m_showing = false;
};
