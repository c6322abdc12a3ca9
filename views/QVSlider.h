#pragma once
// A slider that announces the start of a change to its target: on a press, and (as the mouse
// is not the only way to move it) on the keys that move it and on the wheel. Only while enabled.
// The gesture ends at the release, after the key, or after the wheel step.

#include "views/QVStartEditCell.h"

#include <QSlider>

class QVSlider : public QSlider, public QVStartEditCell {
    Q_OBJECT

public:
    explicit QVSlider(QWidget* parent = nullptr);
    explicit QVSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool m_keyGesture = false;
};
