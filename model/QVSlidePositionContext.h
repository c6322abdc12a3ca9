#pragma once
// The undo record of one direct change of a slide picture's frame or rotation on the preview:
// the changed attribute or motion (owned here) with its old and new frame and rotation. Each
// value is read and written whole; the setters store exactly what they are given.

#include <QRectF>
#include <memory>
#include <mutex>

class QVImageAttribute;

class QVSlidePositionContext {
    struct Private { };

public:
    explicit QVSlidePositionContext(Private, std::shared_ptr<QVImageAttribute> target);
    // Zero rectangles and rotations; null for a null target.
    static std::shared_ptr<QVSlidePositionContext> initWithTarget(std::shared_ptr<QVImageAttribute> target);

    // The image attribute or motion that was changed.
    const std::shared_ptr<QVImageAttribute>& target() const { return m_target; }
    QRectF posOld() const;
    void setPosOld(const QRectF& rect);
    QRectF posNew() const;
    void setPosNew(const QRectF& rect);
    // Degrees.
    double rotateOld() const;
    void setRotateOld(double degrees);
    double rotateNew() const;
    void setRotateNew(double degrees);

private:
    const std::shared_ptr<QVImageAttribute> m_target;
    mutable std::mutex m_lock;
    QRectF m_posOld;
    QRectF m_posNew;
    double m_rotateOld = 0;
    double m_rotateNew = 0;
};
