#pragma once
// A check box that announces to its target that the user starts a change, on a press while
// enabled; the gesture ends at the release.

#include "views/QVStartEditCell.h"

#include <QCheckBox>

class QVButton : public QCheckBox, public QVStartEditCell {
    Q_OBJECT

public:
    explicit QVButton(QWidget* parent = nullptr);
    explicit QVButton(const QString& text, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
