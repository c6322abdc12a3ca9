/*
 * Models one slide of a track, built from a library resource, a text attribute or an annotation,
 * and carrying picture and sound attributes, motions, audio fades and an out-transition to the
 * next slide. Fields sit behind m_lock, and the accessors hand out shared pointers, so readers
 * keep the objects after the lock is released. Library sources are looked up by identifier at each
 * use and never held. Transitions come from the container track's neighbours. Copies are rebuilt
 * through the same factories and then have their attributes copied, and initWithCoder restores
 * containers and observations after reading the keyed fields.
 */
#include "model/QVSlide.h"

#include "model/QVAnnotationAttribute.h"
#include "model/QVAudioAttribute.h"
#include "model/QVBaseFunction.h"
#include "model/QVDecodedValuesPrivate.h"
#include "model/QVProject.h"
#include "model/QVResourceProvider.h"
#include "model/QVSlideMotion.h"
#include "model/QVSlideTransition.h"
#include "model/QVTextAttribute.h"
#include "model/QVTimeArithmeticPrivate.h"
#include "model/QVTrack.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"

namespace {
// Context strings passed to observe and compared in the handler of observeSources to tell text
// size changes from shape changes.
const QString kTextContext = QStringLiteral("QVTextSizeObservingContext");
const QString kAnnotationContext = QStringLiteral("QVAnnotationBoundsObservingContext");
// Logged by title and nsimageOfThumbnail when a slide has no resource ID, no text and no
// annotation.
const QString kNoKindLine = QStringLiteral("Error slide data, none text, annotation, resource exist.");
} // namespace

// Built only by make and initWithCoder in this file, which pass Private {} to make_shared.
QVSlide::QVSlide(Private) { }

QVSlide::~QVSlide()
{
    // Tokens end the text and shape observations.
    m_sourceTokens.clear();
}

// Every factory except initWithCoder starts here, so each new slide gets a fresh UUID identifier;
// initWithCoder uses the archived one and falls back to a UUID.
std::shared_ptr<QVSlide> QVSlide::make()
{
    auto slide = std::make_shared<QVSlide>(Private {});
    slide->m_identifier = QVBaseFunction::stringFromUUID();
    return slide;
}

// Null for an empty ID, when no library is installed, or when neither lookup finds the ID. The
// audio/video lookup runs first, so an ID known to both is treated as audio/video. Resource slides
// start no observations; only text and shape slides do.
std::shared_ptr<QVSlide> QVSlide::initWithResourceID(const QString& resourceID)
{
    if (resourceID.isEmpty())
        return nullptr;
    const auto library = QVResourceProvider::shareResourceMgr();
    if (!library)
        return nullptr;
    auto slide = make();
    slide->m_resourceID = resourceID;
    if (const auto source = library->videoSourceWithIdentifier(resourceID)) {
        // An audio/video slide lasts as long as its source; an image slide gets the default
        // duration below.
        slide->m_duration = source->duration();
        // Each attribute exists only for a stream the source has, so an audio-only source yields a
        // sound-only slide with no picture attributes.
        if (source->audioValidate())
            slide->m_audioAttributes = QVAudioAttribute::init();
        if (source->videoValidate())
            slide->m_imageAttributes = QVImageAttribute::initWithSize(
                QSizeF(double(source->width()), double(source->height())), slide);
    } else if (const auto image = library->slideSourceWithIdentifier(resourceID)) {
        slide->m_imageAttributes
            = QVImageAttribute::initWithSize(QSizeF(double(image->width()), double(image->height())), slide);
        slide->m_duration = QVBaseFunction::defaultSlideDuration();
    } else {
        return nullptr;
    }
    // Reached when the source reports neither stream, or when no picture attributes could be made.
    if (!slide->m_imageAttributes && !slide->m_audioAttributes) {
        mv::logError(QStringLiteral("Failed to create slide with resource id(%1), because of none "
                                    "stream(audio&video) exist.")
                         .arg(resourceID));
        return nullptr;
    }
    return slide;
}

std::shared_ptr<QVSlide> QVSlide::initWithText(const std::shared_ptr<QVTextAttribute>& text)
{
    if (!text)
        return nullptr;
    auto slide = make();
    slide->m_text = text;
    // The picture takes the text's current size. observeSources runs last, once the slide is set
    // up and owned by a shared_ptr, which weak_from_this needs.
    slide->m_imageAttributes = QVImageAttribute::initWithSize(text->size(), slide);
    slide->m_duration = QVBaseFunction::defaultSlideDuration();
    slide->observeSources();
    return slide;
}

std::shared_ptr<QVSlide> QVSlide::initWithAnnotations(
    const std::shared_ptr<QVAnnotationAttribute>& annotations)
{
    if (!annotations)
        return nullptr;
    auto slide = make();
    slide->m_annotations = annotations;
    // The picture takes the shape's frame size; on later changes the handler also moves it to the
    // frame's position.
    slide->m_imageAttributes = QVImageAttribute::initWithSize(annotations->frame().size(), slide);
    slide->m_duration = QVBaseFunction::defaultSlideDuration();
    slide->observeSources();
    return slide;
}

// Keeps the picture's size (and a shape's place) in step with the text or shape.
void QVSlide::observeSources()
{
    // The capture is weak so the handler never keeps the slide alive; once the slide is gone,
    // notifications are ignored.
    std::weak_ptr<QVSlide> weak = weak_from_this();
    auto handler
        = [weak](mv::Observable&, const QString&, const mv::KeyChange& change, const QString& context) {
              const auto slide = weak.lock();
              // Prior notifications, sent before the change, are skipped so that only new values
              // are applied.
              if (!slide || change.isPrior)
                  return;
              const auto attributes = slide->imageAttributes();
              if (!attributes)
                  return;
              if (context == kTextContext) {
                  if (const auto text = slide->text())
                      attributes->updateOrisize(text->size());
              } else if (context == kAnnotationContext) {
                  if (const auto shape = slide->annotations()) {
                      const QRectF frame = shape->frame();
                      attributes->updateOrisize(frame.size());
                      attributes->setX(frame.x());
                      attributes->setY(frame.y());
                  }
              }
          };
    // Assigning the new token list drops any old tokens and ends the earlier observations, so a
    // second call does not observe twice.
    std::vector<mv::ObserverToken> tokens;
    if (m_text)
        tokens.push_back(m_text->observe(QStringLiteral("size"), handler, mv::ObserveNew, kTextContext));
    if (m_annotations) {
        tokens.push_back(
            m_annotations->observe(QStringLiteral("bounds"), handler, mv::ObserveNew, kAnnotationContext));
        tokens.push_back(
            m_annotations->observe(QStringLiteral("lineWidth"), handler, mv::ObserveNew, kAnnotationContext));
    }
    m_sourceTokens = std::move(tokens);
}

// --- Fields ------------------------------------------------------------------------------------

QString QVSlide::resourceID() const
{
    // Each accessor copies the field under m_lock; the returned value stays usable after the lock
    // is released.
    std::lock_guard lock(m_lock);
    return m_resourceID;
}

std::shared_ptr<QVAnnotationAttribute> QVSlide::annotations() const
{
    std::lock_guard lock(m_lock);
    return m_annotations;
}

std::shared_ptr<QVTextAttribute> QVSlide::text() const
{
    std::lock_guard lock(m_lock);
    return m_text;
}

std::shared_ptr<QVImageAttribute> QVSlide::imageAttributes() const
{
    std::lock_guard lock(m_lock);
    return m_imageAttributes;
}

void QVSlide::setImageAttributes(const std::shared_ptr<QVImageAttribute>& attributes)
{
    std::lock_guard lock(m_lock);
    m_imageAttributes = attributes;
}

std::shared_ptr<QVAudioAttribute> QVSlide::audioAttributes() const
{
    std::lock_guard lock(m_lock);
    return m_audioAttributes;
}

void QVSlide::setAudioAttributes(const std::shared_ptr<QVAudioAttribute>& attributes)
{
    std::lock_guard lock(m_lock);
    m_audioAttributes = attributes;
}

QString QVSlide::identifier() const
{
    std::lock_guard lock(m_lock);
    return m_identifier;
}

std::shared_ptr<QVSlideResource> QVSlide::videoSource() const
{
    // Looked up anew on each call, so a resource removed from the library gives null at once; text
    // and shape slides have an empty ID and get null.
    const QString resource = resourceID();
    const auto library = QVResourceProvider::shareResourceMgr();
    if (resource.isEmpty() || !library)
        return nullptr;
    return library->videoSourceWithIdentifier(resource);
}

std::shared_ptr<QVSlideResource> QVSlide::resourceSource(bool* isMovie) const
{
    const QString resource = resourceID();
    const auto library = QVResourceProvider::shareResourceMgr();
    if (resource.isEmpty() || !library)
        return nullptr;
    // The audio/video lookup runs first, and the image lookup only when it fails. *isMovie is
    // written only once the lookups run; with an empty ID or no library it keeps the caller's
    // value.
    auto source = library->videoSourceWithIdentifier(resource);
    if (isMovie)
        *isMovie = source != nullptr;
    return source ? source : library->slideSourceWithIdentifier(resource);
}

bool QVSlide::validate() const
{
    // A text or annotation slide passes on its kind; a resource slide needs its source still in
    // the library.
    return isTextSlide() || isAnnotationSlide() || resourceSource();
}

QString QVSlide::title() const
{
    // A resource ID takes precedence: when the source is gone the title is empty, with no fallback
    // to text or shape.
    if (!resourceID().isEmpty()) {
        const auto source = resourceSource();
        return source ? source->name() : QString();
    }
    if (const auto t = text())
        return t->title();
    if (const auto shape = annotations())
        return shape->title();
    mv::logError(kNoKindLine);
    return {};
}

QImage QVSlide::nsimageOfThumbnail() const
{
    if (!resourceID().isEmpty()) {
        const auto source = resourceSource();
        return source ? source->thumbnailImage() : QImage();
    }
    // Text and shape slides share one class-wide face image from a static call rather than a
    // rendering of their own content.
    if (isTextSlide())
        return QVTextAttribute::nsImageOfFace();
    if (isAnnotationSlide())
        return QVAnnotationAttribute::nsImageOfFace();
    mv::logError(kNoKindLine);
    return {};
}

// --- Links -------------------------------------------------------------------------------------

std::shared_ptr<QVTrack> QVSlide::container() const
{
    std::lock_guard lock(m_lock);
    // The track is held weakly, so this gives null once the track is gone; project() behaves the
    // same way.
    return m_container.lock();
}

void QVSlide::setContainer(const std::shared_ptr<QVTrack>& track)
{
    std::lock_guard lock(m_lock);
    m_container = track;
}

std::shared_ptr<QVProject> QVSlide::project() const
{
    std::lock_guard lock(m_lock);
    return m_project.lock();
}

void QVSlide::setProject(const std::shared_ptr<QVProject>& project)
{
    std::lock_guard lock(m_lock);
    m_project = project;
}

QSizeF QVSlide::projectResolution() const
{
    const auto p = project();
    // An empty size when the slide belongs to no project.
    return p ? p->resolution() : QSizeF();
}

std::shared_ptr<QVSlideTransition> QVSlide::storedOutTransition() const
{
    std::lock_guard lock(m_lock);
    return m_outTransition;
}

void QVSlide::setOutTransition(const std::shared_ptr<QVSlideTransition>& transition)
{
    std::lock_guard lock(m_lock);
    m_outTransition = transition;
}

// What the table of updateTransitions keeps: the stored transition when it still leads into an
// overlapping next slide, else null (the caller decides whether to make a new one).
std::shared_ptr<QVSlideTransition> QVSlide::inLineTransition(
    const std::shared_ptr<QVSlide>& next, const std::shared_ptr<QVSlideTransition>& stored) const
{
    // Example: this slide at 0 lasting 5 and the next at 4 overlap, so a stored transition whose
    // outSlideID is the next slide's identifier is kept. With the next at 5 or later, or with
    // another outSlideID, the answer is null.
    if (!stored || !next)
        return nullptr;
    const bool overlap = next->timestamp() < qvtime::add(timestamp(), duration());
    if (!overlap || stored->outSlideID() != next->identifier())
        return nullptr;
    return stored;
}

void QVSlide::updateTransitions()
{
    // No track or no next slide means no overlap, so the stored transition is cleared.
    const auto track = container();
    const auto next = track ? track->slideAfterSlide(this) : nullptr;
    const auto stored = storedOutTransition();
    const bool overlap = next && next->timestamp() < qvtime::add(timestamp(), duration());
    std::shared_ptr<QVSlideTransition> result;
    // With an overlap, a stored transition that still leads into the next slide is reused, and any
    // other is replaced by a new one.
    if (overlap) {
        result = inLineTransition(next, stored);
        if (!result)
            result = QVSlideTransition::initWithSlideIn(shared_from_this(), next);
    }
    // Stored only when it differs, so an unchanged transition is not set again.
    if (result != stored)
        setOutTransition(result);
}

std::shared_ptr<QVSlideTransition> QVSlide::outTransition()
{
    // Brings the stored transition in line with the track first, so this getter may create,
    // replace or clear it.
    updateTransitions();
    const auto transition = storedOutTransition();
    // Fills whichever slide link is empty and leaves links that are already set alone.
    if (transition) {
        if (!transition->inSlide())
            transition->setInSlide(shared_from_this());
        if (!transition->outSlide()) {
            const auto track = container();
            transition->setOutSlide(track ? track->slideAfterSlide(this) : nullptr);
        }
    }
    return transition;
}

std::shared_ptr<QVSlideTransition> QVSlide::inTransition()
{
    // The in-transition is the previous slide's out-transition; a slide stores only the outgoing
    // one.
    const auto track = container();
    const auto previous = track ? track->slideBeforeSlide(this) : nullptr;
    return previous ? previous->outTransition() : nullptr;
}

void QVSlide::setInTransition(const std::shared_ptr<QVSlideTransition>& transition)
{
    const auto track = container();
    // With no previous slide the transition is dropped.
    if (const auto previous = track ? track->slideBeforeSlide(this) : nullptr)
        previous->setOutTransition(transition);
}

std::shared_ptr<QVSlideTransition> QVSlide::currentOutTransition() const
{
    // Unlike outTransition, this stores nothing. It answers the stored transition when it is in
    // line and fully linked, a transient copy with the links filled when one is missing, or a new
    // unsaved transition, so two calls may return different objects.
    const auto track = container();
    const auto next = track ? track->slideAfterSlide(this) : nullptr;
    if (!next || !(next->timestamp() < qvtime::add(timestamp(), duration())))
        return nullptr;
    // The transition factories take a non-const slide.
    auto self = std::const_pointer_cast<QVSlide>(shared_from_this());
    const auto stored = inLineTransition(next, storedOutTransition());
    if (!stored)
        return QVSlideTransition::initWithSlideIn(self, next);
    if (stored->inSlide() && stored->outSlide())
        return stored;
    return stored->transientCopyWithSlideIn(self, next);
}

std::shared_ptr<QVSlideTransition> QVSlide::currentInTransition() const
{
    const auto track = container();
    const auto previous = track ? track->slideBeforeSlide(this) : nullptr;
    return previous ? previous->currentOutTransition() : nullptr;
}

// --- Copying -----------------------------------------------------------------------------------

std::shared_ptr<QVSlide> QVSlide::copyWithZone() const
{
    // A copy with a new identifier and fresh copies of the motions and fades.
    return copyKeepingIdentifiers(false);
}

std::shared_ptr<QVSlide> QVSlide::snapshotCopy() const
{
    // Keeps the identifier and copies state through copyAttributeFromOther, with snapshot copies
    // of motions and fades.
    return copyKeepingIdentifiers(true);
}

std::shared_ptr<QVSlide> QVSlide::copyKeepingIdentifiers(bool keep) const
{
    std::shared_ptr<QVSlide> copy;
    const QString resource = resourceID();
    // Rebuilt through the same factories, so a resource slide whose source has left the library
    // copies to null; a resource ID takes precedence over text and shape.
    if (!resource.isEmpty())
        copy = initWithResourceID(resource);
    else if (const auto t = text())
        copy = initWithText(t->copyWithZone());
    else if (const auto shape = annotations())
        copy = initWithAnnotations(shape->copyWithZone());
    if (!copy)
        return nullptr;
    if (keep) {
        copy->m_identifier = identifier();
        // The factory gives the copy every stream its source has, so the streams this slide lacks
        // are removed. Both disable calls act only while both streams exist, so the copy never
        // loses its last stream.
        if (!videoIsExist())
            copy->disableVideoStream();
        if (!audioIsExist())
            copy->disableAudioStream();
        copy->copyAttributeFromOther(this);
        return copy;
    }

    // Timing is set before motions and fades are added.
    copy->setTimestampOfSource(timestampOfSource());
    copy->setTimestamp(timestamp());
    copy->setDuration(duration());

    if (const auto attributes = imageAttributes()) {
        if (const auto own = copy->imageAttributes()) {
            // The copy's own attribute object stays; only its contents are copied.
            own->copyAttributeFromOther(attributes.get());
            for (const auto& motion : motions()) {
                auto motionCopy = std::dynamic_pointer_cast<QVSlideMotion>(motion->copyWithZone());
                // A copy that is not a QVSlideMotion is skipped.
                if (!motionCopy)
                    continue;
                motionCopy->setContainer(copy);
                copy->addSlideMotion(motionCopy);
            }
        }
    } else {
        // This slide has no picture, so the copy's picture is dropped, but only when the copy has
        // both streams.
        copy->disableVideoStream();
    }

    const auto sound = audioAttributes();
    // Without sound, the copy loses its sound and there are no fades to copy.
    if (!sound) {
        copy->disableAudioStream();
        return copy;
    }
    if (const auto own = copy->audioAttributes()) {
        own->setVolume(sound->volume());
        own->setMuteAudio(sound->muteAudio());
        for (const auto& fade : audioFades()) {
            auto fadeCopy = fade->copyFade();
            fadeCopy->setContainer(copy);
            copy->addAudioFade(fadeCopy);
        }
    }
    return copy;
}

void QVSlide::copyAttributeFromOther(const QVSlide* other)
{
    // Null and self are ignored. Each part is copied only where both slides have it, into this
    // slide's existing objects.
    if (!other || other == this)
        return;
    const auto ownText = text();
    if (const auto otherText = other->text(); ownText && otherText)
        ownText->copyFromOther(otherText.get());
    const auto ownShape = annotations();
    if (const auto otherShape = other->annotations(); ownShape && otherShape)
        ownShape->copyFromOther(otherShape.get());

    setTimestampOfSource(other->timestampOfSource());
    setTimestamp(other->timestamp());
    setDuration(other->duration());

    auto self = shared_from_this();
    const auto ownPicture = imageAttributes();
    if (const auto otherPicture = other->imageAttributes(); ownPicture && otherPicture) {
        ownPicture->copyAttributeFromOther(otherPicture.get());
        // The other's list exactly as it stands: a record put back is not checked again, so a
        // motion reaching past the slide's end (as a split leaves it) is not lost.
        QVSlideMotionList copies;
        for (const auto& motion : other->motions()) {
            auto copy = motion->snapshotCopy();
            copy->setContainer(self);
            copies.append(copy);
        }
        // Cleared first so the list becomes exactly the other's; an empty list leaves none.
        clearMotions();
        if (!copies.isEmpty())
            setMotions(copies);
    }
    const auto ownSound = audioAttributes();
    if (const auto otherSound = other->audioAttributes(); ownSound && otherSound) {
        ownSound->setVolume(otherSound->volume());
        ownSound->setMuteAudio(otherSound->muteAudio());
        QVAudioFadeList copies;
        for (const auto& fade : other->audioFades()) {
            auto copy = fade->snapshotFade();
            copy->setContainer(self);
            copies.append(copy);
        }
        // Replaced as a whole, like the motions above.
        clearAudioFades();
        if (!copies.isEmpty())
            setAudioFades(copies);
    }
}

// --- Detaching the sound -----------------------------------------------------------------------

void QVSlide::disableVideoStream()
{
    // Acts only while both streams exist, so a slide never loses its last stream; the motions are
    // cleared together with the picture attributes.
    if (!videoIsExist() || !audioIsExist())
        return;
    clearMotions();
    setImageAttributes(nullptr);
}

void QVSlide::disableAudioStream()
{
    if (!videoIsExist() || !audioIsExist())
        return;
    clearAudioFades();
    setAudioAttributes(nullptr);
}

std::optional<QVDetachAudioInfo> QVSlide::detachAudioInfo() const
{
    std::lock_guard lock(m_lock);
    // Only a slide with both streams can detach its sound. The attribute and the fade list are
    // read under one lock so that they match.
    if (!m_imageAttributes || !m_audioAttributes)
        return std::nullopt;
    QVDetachAudioInfo info;
    info.audioAttribute = m_audioAttributes;
    // info.audioFades stays empty when the slide has no fade list.
    if (m_audioFades)
        info.audioFades = *m_audioFades;
    return info;
}

std::shared_ptr<QVSlide> QVSlide::detachAudio(std::optional<QVDetachAudioInfo>* info)
{
    // Null, with *info untouched, when the slide lacks a stream or the copy fails.
    auto detachInfo = detachAudioInfo();
    if (!detachInfo)
        return nullptr;
    // Copy first: when the copy fails (the resource left the library) the slide keeps its sound.
    auto copy = copyWithZone();
    if (!copy)
        return nullptr;
    if (info)
        *info = std::move(detachInfo);
    // The copy keeps only the sound, under a new identifier, and this slide keeps only the
    // picture.
    copy->disableVideoStream();
    disableAudioStream();
    return copy;
}

void QVSlide::undoDetachAudioWithContext(const QVDetachAudioInfo& info)
{
    setAudioAttributes(info.audioAttribute);
    // Restores the saved attribute object itself; a missing fade list becomes an empty one.
    setAudioFades(info.audioFades.value_or(QVAudioFadeList()));
}

void QVSlide::redoDetachAudioWithContext(const QVDetachAudioInfo&)
{
    // Acts only after undo has put the sound back, since disableAudioStream needs both streams.
    disableAudioStream();
}

// --- Keyed archive -----------------------------------------------------------------------------

void QVSlide::encodeWithCoder(mv::KeyedArchiver& coder) const
{
    const QString resource = resourceID();
    // The test is isNull, not isEmpty, so an empty but non-null ID is still written. Parts a slide
    // lacks are not written at all.
    if (!resource.isNull())
        coder.encodeObject(resource, QStringLiteral("self.resourceID"));
    if (const auto shape = annotations())
        coder.encodeObject(shape, QStringLiteral("self.annotations"));
    if (const auto t = text())
        coder.encodeObject(t, QStringLiteral("self.text"));
    if (const auto picture = imageAttributes())
        coder.encodeObject(picture, QStringLiteral("self.imageAttributes"));
    if (const auto sound = audioAttributes())
        coder.encodeObject(sound, QStringLiteral("self.audioAttributes"));
    // timestampOfSource, timestamp, duration and identifier are written in every case.
    coder.encodeInt64(timestampOfSource(), QStringLiteral("_timestampOfSource"));
    if (const auto list = motions(); !list.isEmpty()) {
        // Motions and fades are written as lists of archived objects, and only when the list is
        // non-empty.
        QVariantList values;
        for (const auto& motion : list)
            values.append(mv::archivedObjectVariant(motion));
        coder.encodeObject(QVariant(values), QStringLiteral("self.motions"));
    }
    if (const auto list = audioFades(); !list.isEmpty()) {
        QVariantList values;
        for (const auto& fade : list)
            values.append(mv::archivedObjectVariant(fade));
        coder.encodeObject(QVariant(values), QStringLiteral("self.audioFades"));
    }
    // Archiving runs on the main thread and stores the transition in line with the track; the
    // key's name is historical: it holds the OUT-transition.
    if (const auto transition = const_cast<QVSlide*>(this)->outTransition())
        coder.encodeObject(transition, QStringLiteral("self.inTransition"));
    coder.encodeInt64(timestamp(), QStringLiteral("_timestamp"));
    coder.encodeInt64(duration(), QStringLiteral("_duration"));
    coder.encodeObject(identifier(), QStringLiteral("_identifier"));
}

std::shared_ptr<QVSlide> QVSlide::initWithCoder(mv::KeyedUnarchiver& coder)
{
    // Fields are set directly without m_lock, since no other thread can reach the new slide yet.
    auto slide = std::make_shared<QVSlide>(Private {});
    slide->m_resourceID = coder.decodeString(QStringLiteral("self.resourceID"));
    slide->m_annotations
        = coder.decodeObjectOfClass<QVAnnotationAttribute>(QStringLiteral("self.annotations"));
    slide->m_text = coder.decodeObjectOfClass<QVTextAttribute>(QStringLiteral("self.text"));
    slide->m_imageAttributes
        = coder.decodeObjectOfClass<QVImageAttribute>(QStringLiteral("self.imageAttributes"));
    slide->m_audioAttributes
        = coder.decodeObjectOfClass<QVAudioAttribute>(QStringLiteral("self.audioAttributes"));
    slide->m_timestampOfSource = qvdecode::time(coder, QStringLiteral("_timestampOfSource"));
    slide->m_outTransition
        = coder.decodeObjectOfClass<QVSlideTransition>(QStringLiteral("self.inTransition"));
    const auto motions = coder.decodeArrayOfObjectsOfClass<QVSlideMotion>(QStringLiteral("self.motions"));
    const auto fades = coder.decodeArrayOfObjectsOfClass<QVAudioFade>(QStringLiteral("self.audioFades"));
    slide->m_timestamp = qvdecode::time(coder, QStringLiteral("_timestamp"));
    slide->m_duration = qvdecode::time(coder, QStringLiteral("_duration"));
    slide->m_identifier = coder.decodeString(QStringLiteral("_identifier"));
    // Any decode failure gives null, whatever was read before it.
    if (coder.failed())
        return nullptr;
    // An archive without an identifier gets a fresh UUID.
    if (slide->m_identifier.isEmpty())
        slide->m_identifier = QVBaseFunction::stringFromUUID();
    // The picture attributes, motions and fades are given this slide as their container here.
    if (slide->m_imageAttributes)
        slide->m_imageAttributes->setContainer(slide);
    // A fade (motion) list only on a slide with the matching stream.
    if (!motions.isEmpty() && slide->m_imageAttributes) {
        for (const auto& motion : motions)
            motion->setContainer(slide);
        slide->m_motions = motions;
    }
    if (!fades.isEmpty() && slide->m_audioAttributes) {
        for (const auto& fade : fades)
            fade->setContainer(slide);
        slide->m_audioFades = fades;
    }
    // Runs last, once the text or shape is in place and the slide is owned by a shared_ptr, which
    // weak_from_this needs.
    slide->observeSources();
    return slide;
}

bool QVSlide::registerArchiveClass()
{
    // Each step calls its registration before testing ok, so every class is registered even after
    // a failure; the result is false if any one failed.
    bool ok = QVImageAttribute::registerArchiveClass();
    ok = QVSlideMotion::registerArchiveClass() && ok;
    ok = QVTextAttribute::registerArchiveClass() && ok;
    ok = QVAnnotationAttribute::registerArchiveClasses() && ok;
    ok = QVAudioAttribute::registerArchiveClass() && ok;
    ok = QVAudioFade::registerArchiveClass() && ok;
    ok = QVSlideTransition::registerArchiveClass() && ok;
    ok = mv::registerArchiveClass<QVSlide>({ QStringLiteral("QVSlide"), QStringLiteral("NSObject") }) && ok;
    return ok;
}

QVariant QVSlide::valueForKey(const QString& key) const
{
    // Times are boxed as qint64; keys not listed here fall through to Observable.
    if (key == QLatin1String("timestamp"))
        return QVariant::fromValue<qint64>(timestamp());
    if (key == QLatin1String("duration"))
        return QVariant::fromValue<qint64>(duration());
    if (key == QLatin1String("timestampOfSource"))
        return QVariant::fromValue<qint64>(timestampOfSource());
    if (key == QLatin1String("identifier"))
        return identifier();
    // The to-many keys answer their items, so list observers get the elements at the indexes.
    if (key == QLatin1String("motions")) {
        QVariantList values;
        for (const auto& motion : motions())
            values.append(QVariant::fromValue(motion));
        return values;
    }
    if (key == QLatin1String("audioFades")) {
        QVariantList values;
        for (const auto& fade : audioFades())
            values.append(QVariant::fromValue(fade));
        return values;
    }
    return Observable::valueForKey(key);
}

bool QVSlide::setValueForKey(const QString& key, const QVariant& value)
{
    // A nil value is accepted for the three time keys and changes nothing; any other key is
    // refused.
    if (isNil(value))
        return key == QLatin1String("timestamp") || key == QLatin1String("duration")
            || key == QLatin1String("timestampOfSource");
    bool ok = false;
    // Example: "duration" with the string "abc" fails conversion and returns false, while with
    // 2000000 it sets the duration. A number for a key outside the three is refused too.
    const qint64 number = value.toLongLong(&ok);
    if (!ok)
        return false;
    if (key == QLatin1String("timestamp"))
        setTimestamp(number);
    else if (key == QLatin1String("duration"))
        setDuration(number);
    else if (key == QLatin1String("timestampOfSource"))
        setTimestampOfSource(number);
    else
        return false;
    return true;
}
