/*
 * Holds a preview edit's undo record: the target it owns and its old and new frame and rotation,
 * each behind one mutex so that readers on any thread get whole values.
 */
#include "model/QVSlidePositionContext.h"

QVSlidePositionContext::QVSlidePositionContext(Private, std::shared_ptr<QVImageAttribute> target)
    : m_target(std::move(target))
{
}

// The factory is the only way to build one without the private tag.
std::shared_ptr<QVSlidePositionContext> QVSlidePositionContext::initWithTarget(
    std::shared_ptr<QVImageAttribute> target)
{
    if (!target)
        return nullptr;
    return std::make_shared<QVSlidePositionContext>(Private {}, std::move(target));
}

QRectF QVSlidePositionContext::posOld() const
{
    // The lock is held for each copy, so a QRectF is never read while half of it has been written.
    std::lock_guard lock(m_lock);
    return m_posOld;
}

void QVSlidePositionContext::setPosOld(const QRectF& rect)
{
    std::lock_guard lock(m_lock);
    m_posOld = rect;
}

QRectF QVSlidePositionContext::posNew() const
{
    std::lock_guard lock(m_lock);
    return m_posNew;
}

void QVSlidePositionContext::setPosNew(const QRectF& rect)
{
    std::lock_guard lock(m_lock);
    m_posNew = rect;
}

double QVSlidePositionContext::rotateOld() const
{
    std::lock_guard lock(m_lock);
    return m_rotateOld;
}

void QVSlidePositionContext::setRotateOld(double degrees)
{
    std::lock_guard lock(m_lock);
    m_rotateOld = degrees;
}

double QVSlidePositionContext::rotateNew() const
{
    std::lock_guard lock(m_lock);
    return m_rotateNew;
}

void QVSlidePositionContext::setRotateNew(double degrees)
{
    std::lock_guard lock(m_lock);
    m_rotateNew = degrees;
}
