#pragma once
// The save-frame options view: a pop-up menu of still-image types, shown below the save panel of
// frame saving. One per process; the choice lasts until the application quits. Main thread.

#include <QWidget>
#include <memory>

namespace Ui {
class QVSaveFrameOptions;
}

class QVSaveFrameOptions : public QWidget {
    Q_OBJECT

public:
    static QVSaveFrameOptions* shareSaveFrameOptions();
    ~QVSaveFrameOptions() override;

    // The chosen description; the PNG description (not stored) before any choice.
    QString currentType() const;
    void setCurrentType(const QString& description);
    // The type identifier of the choice; PNG before any choice.
    QString uttype() const;
    // The six still-image descriptions, PNG first.
    static QStringList supportPhotoTypes();

    // Action of the type pop-up: in a save panel, the panel allows only the extension of uttype().
    void outTypeChanged();

private:
    QVSaveFrameOptions();
    std::unique_ptr<Ui::QVSaveFrameOptions> ui;
    QString m_currentType;
};
