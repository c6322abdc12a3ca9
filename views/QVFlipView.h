#pragma once
// The content of a panel's scroll area: as wide as the area and as high as the larger of its
// minimum height and the area, so short panels fill the area and tall ones scroll.

#include <QWidget>

class QVFlipView : public QWidget {
    Q_OBJECT

public:
    explicit QVFlipView(QWidget* parent = nullptr);

    double minHeight() const { return m_minHeight; }
    // Re-applies the frame.
    void setMinHeight(double height);
    // Keeps the origin and width; the height is the larger of minHeight and the parent's height.
    void setFrame(const QRect& frame);
    // Never smaller than the controls need, nor than minHeight.
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void watchParent();
    QObject* m_watched = nullptr;
    double m_minHeight = 0;
};
