#pragma once
// Shared between the picture's drawing and its item editing.

#include <QPainter>
#include <QWidget>

// A coordinate that holds this value is not set (the snap guides).
inline constexpr double kQVUnsetCoordinate = 9.223372036854776e18;

inline bool isUnsetCoordinate(double value)
{
    return value == kQVUnsetCoordinate;
}

class QVPlayerView;

// The dimming outside the picture, the outlines and the guides, over the frame layer.
class QVPlayerOverlay : public QWidget {
public:
    explicit QVPlayerOverlay(QVPlayerView* view);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVPlayerView* m_view;
};
