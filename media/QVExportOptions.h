#pragma once
// The container and sample rate chosen for the next export. One per process; the choice lasts
// until the application quits. The options view (views/QVExportOptionsViewCtrl) edits it.
// Main thread.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>

class QObject;

class QVExportOptions {
public:
    static QVExportOptions& shareExportOptions();

    // The chosen description; "MP4 Video" (stored) before any choice.
    QString currentFormat();
    void setCurrentFormat(const QString& description);
    // "mp4", "m4a", "mp3", "wav"; "Unknown" for a description not in the table.
    QString currentFmtExt();
    // The container code of currentFmtExt(); 1 for anything not in the table.
    int32_t formatType();
    // "MP4 Video", "M4A Audio", "MP3 Audio", "WAV Audio".
    static QStringList supportFormats();
    // 48000, 44100, 32000, 22050.
    static QList<int64_t> supportSamplerate();
    static bool checkSamplerate(int64_t rate);
    // A rate that is not supported is ignored.
    void setSampleRate(int64_t rate);
    // The stored rate; 48000 (stored) when it is not a supported one.
    int64_t sampleRate();

    // The view that shows these options in a save panel, set by the view when it is made.
    QObject* view() const { return m_view; }
    void setView(QObject* view) { m_view = view; }

private:
    QVExportOptions() = default;
    QString m_currentFormat;
    int64_t m_sampleRate = 48000;
    QPointer<QObject> m_view;
};
