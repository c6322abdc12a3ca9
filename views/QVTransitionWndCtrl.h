#pragma once
// A small window for choosing a transition with an "Apply to all" switch. One per process.

#include <QWidget>
#include <memory>

namespace Ui {
class QVTransitionWndCtrl;
}
class QCheckBox;

class QVTransitionWndCtrl : public QWidget {
    Q_OBJECT

public:
    // Made on first use (main thread).
    static QVTransitionWndCtrl* shareTransitionWndCtrl();
    ~QVTransitionWndCtrl() override;

    bool applyToAll() const;
    void setApplyToAll(bool value);
    QCheckBox* applyToAllBtn() const;

private:
    QVTransitionWndCtrl();
    std::unique_ptr<Ui::QVTransitionWndCtrl> ui;
};
