/*
 * Pairs two slides of a track into a timed overlap and answers timeline queries for it: before the
 * overlap the earlier slide answers, inside it the cached effect answers, and after it the later
 * slide answers. Slide links are weak and can be empty after decoding, so the timing methods
 * return 0 until setInSlide/setOutSlide or transientCopyWithSlideIn supply them. The identifiers,
 * the effect name, the links and the cached effect share one non-recursive mutex. Every method
 * that goes through inSlide()/outSlide() must run outside that lock. The effect reads its pictures
 * back through the data-source methods, with times measured from the overlap's start.
 */
#include "model/QVSlideTransition.h"

#include "model/QVBaseFunction.h"
#include "model/QVSlide.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "model/QVTransition.h"
#include "model/QVTransitionMgr.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"

#include <cmath>

std::shared_ptr<QVSlideTransition> QVSlideTransition::initWithSlideIn(
    const std::shared_ptr<QVSlide>& inSlide, const std::shared_ptr<QVSlide>& outSlide)
{
    // Both links are checked before anything is built, so a transition from here always has two
    // live links and identifiers taken from them.
    if (!inSlide || !outSlide) {
        mv::logError(QStringLiteral("Must have in and out slide"));
        return nullptr;
    }
    auto transition = std::make_shared<QVSlideTransition>(Private {});
    transition->m_inSlideID = inSlide->identifier();
    transition->m_outSlideID = outSlide->identifier();
    // Stored as weak links: the transition never keeps a slide alive, and inSlide()/outSlide()
    // yield null once a slide is destroyed.
    transition->m_inSlide = inSlide;
    transition->m_outSlide = outSlide;
    transition->m_transitionName = QVTransitionMgr::shareTransitionMgr()->defaultTransitionID();
    transition->m_identifier = QVBaseFunction::stringFromUUID();
    return transition;
}

std::shared_ptr<QVSlideTransition> QVSlideTransition::transientCopyWithSlideIn(
    const std::shared_ptr<QVSlide>& inSlide, const std::shared_ptr<QVSlide>& outSlide) const
{
    auto copy = std::make_shared<QVSlideTransition>(Private {});
    // Only the source is locked; the copy is not yet shared with anyone. Its effect pointer starts
    // empty, so its first transition() call builds its own effect.
    std::lock_guard lock(m_lock);
    copy->m_inSlideID = m_inSlideID;
    copy->m_outSlideID = m_outSlideID;
    copy->m_transitionName = m_transitionName;
    // Keeps the source's identifier, unlike initWithSlideIn, which always draws a new one.
    copy->m_identifier = m_identifier;
    copy->m_inSlide = inSlide;
    copy->m_outSlide = outSlide;
    return copy;
}

QString QVSlideTransition::inSlideID() const
{
    std::lock_guard lock(m_lock);
    return m_inSlideID;
}

QString QVSlideTransition::outSlideID() const
{
    std::lock_guard lock(m_lock);
    return m_outSlideID;
}

QString QVSlideTransition::identifier() const
{
    std::lock_guard lock(m_lock);
    return m_identifier;
}

QString QVSlideTransition::transitionName() const
{
    std::lock_guard lock(m_lock);
    return m_transitionName;
}

void QVSlideTransition::setTransitionName(const QString& name)
{
    std::lock_guard lock(m_lock);
    m_transitionName = name;
}

std::shared_ptr<QVSlide> QVSlideTransition::inSlide() const
{
    std::lock_guard lock(m_lock);
    return m_inSlide.lock();
}

void QVSlideTransition::setInSlide(const std::shared_ptr<QVSlide>& slide)
{
    std::lock_guard lock(m_lock);
    m_inSlide = slide;
}

std::shared_ptr<QVSlide> QVSlideTransition::outSlide() const
{
    std::lock_guard lock(m_lock);
    return m_outSlide.lock();
}

void QVSlideTransition::setOutSlide(const std::shared_ptr<QVSlide>& slide)
{
    std::lock_guard lock(m_lock);
    m_outSlide = slide;
}

int64_t QVSlideTransition::timestamps() const
{
    const auto later = outSlide();
    return later ? later->timestamp() : 0;
}

int64_t QVSlideTransition::duration() const
{
    const auto earlier = inSlide();
    const auto later = outSlide();
    if (!earlier || !later)
        return 0;
    // Widened so the sum cannot overflow, then clamped back into 64 bits. Example: the earlier
    // slide starts at 1000 and lasts 500, so it ends at 1500; the later slide starts at 1200,
    // giving 300. Slides that do not overlap give 0 or a negative length.
    const qvtime::Wide d = qvtime::Wide(earlier->timestamp()) + earlier->duration() - later->timestamp();
    return int64_t(std::clamp<qvtime::Wide>(d, INT64_MIN, INT64_MAX));
}

std::shared_ptr<QVTransition> QVSlideTransition::transition() const
{
    // The effect is swapped under the lock, but setDuration runs after it is released. duration()
    // locks m_lock again through inSlide/outSlide, and the mutex is not recursive.
    std::shared_ptr<QVTransition> effect;
    {
        std::lock_guard lock(m_lock);
        // A name changed by setTransitionName no longer matches the cached effect's name(), so the
        // next call builds a new effect in its place.
        if (!m_transition || m_transition->name() != m_transitionName) {
            m_transition = QVTransition::transitionWithName(m_transitionName);
            // shared_from_this needs the transition to be owned by a shared_ptr, which every
            // factory here ensures. The data source is handed over as a weak link, so the effect
            // does not keep its transition alive.
            m_transition->setDataSource(std::weak_ptr<QVTransitionDataSource>(
                std::const_pointer_cast<QVSlideTransition>(shared_from_this())));
        }
        effect = m_transition;
    }
    effect->setDuration(duration());
    return effect;
}

QImage QVSlideTransition::nsimageOfFace() const
{
    // Builds a fresh effect on each call instead of using the cached one, so no lock is held and
    // the cache is left untouched.
    return QVTransition::transitionWithName(transitionName())->face();
}

namespace {
enum class Part { Before, Inside, After };
}

// Also writes the overlap's start for callers converting to effect time. Both ends count as
// Inside: with start 1200 and length 300, 1199 is Before, 1200 through 1500 are Inside, and 1501
// is After. With a negative length nothing is Inside; with length 0 only t == start is.
static Part partAt(const QVSlideTransition& transition, int64_t t, int64_t& start)
{
    start = transition.timestamps();
    const qvtime::Wide end = qvtime::Wide(start) + transition.duration();
    if (t < start)
        return Part::Before;
    if (qvtime::Wide(t) > end)
        return Part::After;
    return Part::Inside;
}

mv::ImageRef QVSlideTransition::compositeImageAtTimestamp(int64_t t) const
{
    int64_t start = 0;
    switch (partAt(*this, t, start)) {
    case Part::Before:
        if (const auto s = inSlide())
            return s->compositeImageAtTimestamp(t);
        return nullptr;
    case Part::After:
        if (const auto s = outSlide())
            return s->compositeImageAtTimestamp(t);
        return nullptr;
    case Part::Inside:
        break;
    }
    // An overlap of no length has no effect to run: the later slide shows.
    if (duration() <= 0) {
        const auto s = outSlide();
        return s ? s->compositeImageAtTimestamp(t) : nullptr;
    }
    // The effect gets time from the overlap's start; the data-source methods add timestamps() back
    // when they ask the slides.
    return transition()->compositeImageAtTimestamp(t - start);
}

void QVSlideTransition::drawFrameAtTimestamp(int64_t t, mv::ImageContext& context) const
{
    int64_t start = 0;
    std::shared_ptr<QVSlide> slide;
    switch (partAt(*this, t, start)) {
    case Part::Before:
        slide = inSlide();
        break;
    case Part::After:
        slide = outSlide();
        break;
    case Part::Inside:
        // Same routing as compositeImageAtTimestamp: a zero-length overlap falls through to the
        // later slide.
        if (duration() > 0) {
            transition()->drawFrameAtTimestamp(t - start, context);
            return;
        }
        slide = outSlide();
        break;
    }
    // The slides are always asked at the absolute timeline time.
    if (slide)
        slide->drawFrameAtTimestamp(t, context);
}

QRectF QVSlideTransition::positionOfSourceAtTimestamp(int64_t t) const
{
    int64_t start = 0;
    const auto earlier = inSlide();
    const auto later = outSlide();
    switch (partAt(*this, t, start)) {
    case Part::Before:
        return earlier ? earlier->positionOfSourceAtTimestamp(t) : QRectF();
    case Part::After:
        return later ? later->positionOfSourceAtTimestamp(t) : QRectF();
    case Part::Inside:
        break;
    }
    // Inside the overlap the area covers both slides. A rectangle without a positive width and
    // height, including a NaN one, is skipped so it adds nothing to the union.
    const QRectF a = earlier ? earlier->positionOfSourceAtTimestamp(t) : QRectF();
    const QRectF b = later ? later->positionOfSourceAtTimestamp(t) : QRectF();
    const bool aEmpty = !(a.width() > 0) || !(a.height() > 0);
    const bool bEmpty = !(b.width() > 0) || !(b.height() > 0);
    if (aEmpty && bEmpty)
        return {};
    if (aEmpty)
        return b;
    if (bEmpty)
        return a;
    return a.united(b);
}

std::optional<mv::Shadow> QVSlideTransition::shadowOfSourceAtTimestamp(int64_t t) const
{
    int64_t start = 0;
    switch (partAt(*this, t, start)) {
    case Part::Before:
        if (const auto s = inSlide())
            return s->shadowOfSourceAtTimestamp(t);
        return std::nullopt;
    case Part::After:
        if (const auto s = outSlide())
            return s->shadowOfSourceAtTimestamp(t);
        return std::nullopt;
    case Part::Inside:
        break;
    }
    // Inside the overlap no shadow is given, even if either slide has one.
    return std::nullopt;
}

int64_t QVSlideTransition::rotateDegressAtTimestamp(int64_t t) const
{
    int64_t start = 0;
    std::shared_ptr<QVSlide> slide;
    switch (partAt(*this, t, start)) {
    case Part::Before:
        slide = inSlide();
        break;
    case Part::After:
        slide = outSlide();
        break;
    case Part::Inside:
        // Inside the overlap no rotation is reported.
        return 0;
    }
    if (!slide)
        return 0;
    // Truncation goes toward zero: 45.9 gives 45 and -45.9 gives -45. NaN or infinity gives 0,
    // because converting a non-finite double to an integer is undefined.
    const double degrees = std::trunc(slide->rotateDegressOfSourceAtTimestamp(t));
    return std::isfinite(degrees) ? int64_t(degrees) : 0;
}

double QVSlideTransition::opacityOfSourceAtTimestamp(int64_t t) const
{
    int64_t start = 0;
    std::shared_ptr<QVSlide> slide;
    switch (partAt(*this, t, start)) {
    case Part::Before:
        slide = inSlide();
        break;
    case Part::After:
        slide = outSlide();
        break;
    case Part::Inside:
        // Inside the overlap the picture counts as fully opaque; a missing slide counts as fully
        // transparent.
        return 1.0;
    }
    return slide ? slide->opacityOfSourceAtTimestamp(t) : 0.0;
}

mv::ImageRef QVSlideTransition::inputImageAtTimestamp(int64_t t) const
{
    const auto s = inSlide();
    // The effect asks in overlap time: for an overlap starting at 1200, t = 100 asks the slide at
    // 1300.
    return s ? s->compositeImageAtTimestamp(timestamps() + t) : nullptr;
}

mv::ImageRef QVSlideTransition::outputImageAtTimestamp(int64_t t) const
{
    const auto s = outSlide();
    return s ? s->compositeImageAtTimestamp(timestamps() + t) : nullptr;
}

double QVSlideTransition::alphaOfInputImageAtTimestamp(int64_t t) const
{
    const auto s = inSlide();
    // Reports a missing slide as alpha 0 so the effect blends nothing in from it.
    return s ? s->opacityOfSourceAtTimestamp(timestamps() + t) : 0.0;
}

double QVSlideTransition::alphaOfOutputImageAtTimestamp(int64_t t) const
{
    const auto s = outSlide();
    return s ? s->opacityOfSourceAtTimestamp(timestamps() + t) : 0.0;
}

void QVSlideTransition::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    // All four strings are written under one lock so they match each other. The links and the
    // effect are never archived.
    std::lock_guard lock(m_lock);
    coder.encodeObject(m_inSlideID, QStringLiteral("_inSlideID"));
    coder.encodeObject(m_outSlideID, QStringLiteral("_outSlideID"));
    coder.encodeObject(m_transitionName, QStringLiteral("_transitionID"));
    coder.encodeObject(m_identifier, QStringLiteral("_identifier"));
}

std::shared_ptr<QVSlideTransition> QVSlideTransition::initWithCoder(mv::KeyedUnarchiver& coder)
{
    auto transition = std::make_shared<QVSlideTransition>(Private {});
    // Decoded without locking because the object is not shared yet. Any decode failure discards
    // the whole transition.
    transition->m_identifier = coder.decodeString(QStringLiteral("_identifier"));
    transition->m_transitionName = coder.decodeString(QStringLiteral("_transitionID"));
    transition->m_inSlideID = coder.decodeString(QStringLiteral("_inSlideID"));
    transition->m_outSlideID = coder.decodeString(QStringLiteral("_outSlideID"));
    if (coder.failed())
        return nullptr;
    return transition;
}

bool QVSlideTransition::registerArchiveClass()
{
    // Registered under the same string that archiveClassName returns; the two must stay equal for
    // archives to read back.
    return mv::registerArchiveClass<QVSlideTransition>(
        { QStringLiteral("QVSlideTransition"), QStringLiteral("NSObject") });
}
