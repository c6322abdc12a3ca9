#pragma once
// The overlap of two neighbouring slides of a track. The earlier ("in") slide owns it as its
// out-transition; the later ("out") slide sees it as its in-transition. It remembers the chosen
// effect by display name and answers for the overlap what a slide answers for its span: before
// the overlap the earlier slide, inside it the effect, after it the later slide. It is the
// effect's data source. Archived as "QVSlideTransition" ("_inSlideID", "_outSlideID",
// "_transitionID" holding the effect's display name, "_identifier").
//
// Threads: the names and links are read and written whole under a lock; the effect object is
// made on the composing thread and kept under the same lock.

#include "model/QVTransitionDataSource.h"
#include "platform/foundation/Coding.h"
#include "platform/imaging/Image.h"
#include "platform/imaging/Shadow.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace mv {
class ImageContext;
}

class QVSlide;
class QVTransition;

class QVSlideTransition : public QVTransitionDataSource,
                          public mv::Coding,
                          public std::enable_shared_from_this<QVSlideTransition> {
    struct Private { };

public:
    explicit QVSlideTransition(Private) { }
    // Both slides required (else logged, null). The default effect, a new identifier.
    static std::shared_ptr<QVSlideTransition> initWithSlideIn(
        const std::shared_ptr<QVSlide>& inSlide, const std::shared_ptr<QVSlide>& outSlide);

    QString inSlideID() const;
    QString outSlideID() const;
    QString identifier() const;
    // Display name of the chosen effect; setting it only stores the name.
    QString transitionName() const;
    void setTransitionName(const QString& name);
    std::shared_ptr<QVSlide> inSlide() const;
    void setInSlide(const std::shared_ptr<QVSlide>& slide);
    std::shared_ptr<QVSlide> outSlide() const;
    void setOutSlide(const std::shared_ptr<QVSlide>& slide);
    bool validate() const { return true; }

    // Start of the overlap: the later slide's start; 0 without it.
    int64_t timestamps() const;
    // Earlier slide's end minus the later slide's start; 0 without both slides.
    int64_t duration() const;

    // The effect of transitionName (remade when the name changed), with this transition as its
    // data source and the overlap's current length as its duration.
    std::shared_ptr<QVTransition> transition() const;
    QImage nsimageOfFace() const;
    QImage cgimageOfFace() const { return nsimageOfFace(); }

    // At an absolute timeline time; both ends of the overlap belong to the effect.
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const;
    // Draws what compositeImageAtTimestamp routes to: a slide (with its opacity) or the effect.
    void drawFrameAtTimestamp(int64_t timestamp, mv::ImageContext& context) const;
    QRectF positionOfSourceAtTimestamp(int64_t timestamp) const;
    std::optional<mv::Shadow> shadowOfSourceAtTimestamp(int64_t timestamp) const;
    // Degrees truncated toward zero; 0 inside the overlap.
    int64_t rotateDegressAtTimestamp(int64_t timestamp) const;
    double opacityOfSourceAtTimestamp(int64_t timestamp) const;

    // Data source of the effect: t is measured from the start of the overlap.
    mv::ImageRef inputImageAtTimestamp(int64_t timestamp) const override;
    mv::ImageRef outputImageAtTimestamp(int64_t timestamp) const override;
    double alphaOfInputImageAtTimestamp(int64_t timestamp) const override;
    double alphaOfOutputImageAtTimestamp(int64_t timestamp) const override;

    QString archiveClassName() const override { return QStringLiteral("QVSlideTransition"); }
    void encodeWithCoder(mv::KeyedArchiver& coder) const override;
    // Names and identifier only: no links, no effect yet.
    static std::shared_ptr<QVSlideTransition> initWithCoder(mv::KeyedUnarchiver& coder);
    static bool registerArchiveClass();

    // A transition stored nowhere with the same names and identifier, linked to the given
    // slides: what a reader uses when the stored one has no links yet.
    std::shared_ptr<QVSlideTransition> transientCopyWithSlideIn(
        const std::shared_ptr<QVSlide>& inSlide, const std::shared_ptr<QVSlide>& outSlide) const;

private:
    mutable std::mutex m_lock;
    QString m_inSlideID;
    QString m_outSlideID;
    QString m_transitionName;
    QString m_identifier;
    mutable std::shared_ptr<QVTransition> m_transition;
    std::weak_ptr<QVSlide> m_inSlide;
    std::weak_ptr<QVSlide> m_outSlide;
};
