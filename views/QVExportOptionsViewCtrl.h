#pragma once
// The export options view: pop-up menus of the container and the sample rate, shown below the
// export's save panel and on the first page of the sharing sheet. One per process; the choice
// lives in QVExportOptions and lasts until the application quits. Main thread.

#include "media/QVExportOptions.h"

#include <QWidget>
#include <memory>

namespace Ui {
class QVExportOptionsViewCtrl;
}

class QVExportOptionsViewCtrl : public QWidget {
    Q_OBJECT

public:
    // The shared view, made on first use and registered as the options' view.
    static QVExportOptionsViewCtrl* shareExportOptionsViewCtrl();
    ~QVExportOptionsViewCtrl() override;

    QString currentFormat() const { return options().currentFormat(); }
    void setCurrentFormat(const QString& description);
    QString currentFmtExt() const { return options().currentFmtExt(); }
    int32_t formatType() const { return options().formatType(); }
    QStringList supportFormats() const { return QVExportOptions::supportFormats(); }
    QList<int64_t> supportSamplerate() const { return QVExportOptions::supportSamplerate(); }
    bool checkSamplerate(int64_t rate) const { return QVExportOptions::checkSamplerate(rate); }
    int64_t sampleRate() const { return options().sampleRate(); }
    void setSampleRate(int64_t rate);

    // Action of the format pop-up: in a save panel, the panel allows only currentFmtExt().
    void fmtChanged();

private:
    QVExportOptionsViewCtrl();
    static QVExportOptions& options() { return QVExportOptions::shareExportOptions(); }
    void showChoice();

    std::unique_ptr<Ui::QVExportOptionsViewCtrl> ui;
};
