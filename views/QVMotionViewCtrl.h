#pragma once
// The motion panel: the motions of one slide in a list, their start, duration and pacing, and
// the image values of the selected motions (the image panel's controls, bound to those motions).
// Adding asks the delegate for a motion ending at the cursor; a refused add shows its error line.

#include "views/QVVideoViewCtrl.h"

#include <QStringList>

class QVMotionViewCtrl;
class QVSlide;
class QVEffectListController;

namespace Ui {
class QVMotionViewCtrl;
}

class QVMotionViewCtrlDelegate {
public:
    virtual ~QVMotionViewCtrlDelegate() = default;
    // Adds a motion ending at the cursor to the panel's slide: 0 added; 1 a motion lies at the
    // cursor or there is no room; 2 the cursor is outside the slide; 3 the slide has no picture.
    virtual int motionViewCtrlAddMotion(QVMotionViewCtrl* panel) = 0;
    virtual void motionViewCtrlRemoveSelectedMotions(QVMotionViewCtrl* panel) = 0;
    // The user chose other motions in the panel's list (so removing removes what the list shows
    // selected).
    virtual void motionViewCtrlSelectedMotionsChanged(QVMotionViewCtrl*, const QStringList&) { }
};

class QVMotionViewCtrl : public QVVideoViewCtrl {
    Q_OBJECT

public:
    explicit QVMotionViewCtrl(QWidget* parent = nullptr);
    ~QVMotionViewCtrl() override;

    std::shared_ptr<QVSlide> slide() const;
    void setSlide(const std::shared_ptr<QVSlide>& slide);
    QVMotionViewCtrlDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVMotionViewCtrlDelegate* delegate) { m_delegate = delegate; }
    QVEffectListController* motionController() const { return m_motionController; }

    // Actions.
    void addMotion();
    void removeMotions();
    // Selects the slide's motions with these identifiers.
    void setSelectedMotionsWithIdentifiers(const QStringList& identifiers);
    QStringList selectedMotionIdentifiers() const;

    // The error line's text for an add code.
    static QString errorTextForCode(int code);

private:
    void selectionChanged(bool byUser);

    std::unique_ptr<Ui::QVMotionViewCtrl> motionUi;
    QVEffectListController* m_motionController = nullptr;
    QVMotionViewCtrlDelegate* m_delegate = nullptr;
    QList<QVBinding*> m_timingBindings;
    bool m_selectingByCode = false;
};
