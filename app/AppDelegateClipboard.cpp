// Copy, cut and paste. The clipboard carries our motions, fades and slides as keyed archives
// under private types; pictures and texts from other programs become new slides at the cursor.
// Whatever comes from the clipboard is outside input: an archive that does not hold an array of
// the expected class, or holds values no edit could make, counts as absent.

#include "app/AppDelegate.h"
#include "app/AppDelegateEditsPrivate.h"
#include "app/QVPasteboard.h"
#include "app/QVUndoRedoContext.h"
#include "media/QVResourceMgr.h"
#include "media/QVSlideSource.h"
#include "model/QVAudioFade.h"
#include "model/QVBaseFunction.h"
#include "model/QVSlideMotion.h"
#include "model/QVTextAttribute.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProgressSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

// No slide, motion or fade of a real project lasts longer.
constexpr int64_t kMaxPastedDuration = int64_t(24) * 3600 * 1000000;

// Accepts a duration only if it is above zero and no more than kMaxPastedDuration (the product 24
// × 3600 × 1000000). So 0 or a negative value fails, kMaxPastedDuration passes, and
// kMaxPastedDuration + 1 fails.
bool isPastableDuration(int64_t duration)
{
    return duration > 0 && duration <= kMaxPastedDuration;
}

// Rejects the rectangle if any of its four values is NaN or infinite. Empty or negative sizes are
// not checked here.
bool isFinite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
        && std::isfinite(rect.height());
}

// Checks the frame, the source rectangle and the original size together. A motion is checked
// through this same routine, so its geometry gets the same test.
bool hasFiniteGeometry(const QVImageAttribute& attribute)
{
    const QSizeF size = attribute.oriSize();
    return isFinite(attribute.frame()) && isFinite(attribute.srcRect()) && std::isfinite(size.width())
        && std::isfinite(size.height());
}

// A motion needs both an acceptable duration and finite geometry.
bool isPastable(const QVSlideMotion& motion)
{
    return isPastableDuration(motion.duration()) && hasFiniteGeometry(motion);
}

// A fade is judged by its duration alone; it has no geometry to check.
bool isPastable(const QVAudioFade& fade)
{
    return isPastableDuration(fade.duration());
}

// A source timestamp of 0 is accepted; only a negative one fails. Image attributes are checked
// only when the slide has them.
bool isPastable(const QVSlide& slide)
{
    if (!isPastableDuration(slide.duration()) || slide.timestampOfSource() < 0)
        return false;
    if (const auto attributes = slide.imageAttributes(); attributes && !hasFiniteGeometry(*attributes))
        return false;
    const auto motions = slide.motions();
    const auto fades = slide.audioFades();
    // Every nested motion and fade must pass, so one bad item rejects the whole slide. Empty lists
    // pass, because all_of of nothing is true.
    return std::all_of(motions.begin(), motions.end(), [](const auto& m) { return isPastable(*m); })
        && std::all_of(fades.begin(), fades.end(), [](const auto& f) { return isPastable(*f); });
}

// The array of T under the clipboard type; empty when absent or not acceptable.
template <class T> QList<std::shared_ptr<T>> readClipboardArray(const QString& type)
{
    // An absent or empty type returns nothing without logging. Only a decode that fails or a
    // member that is refused writes a warning.
    const QByteArray data = QVPasteboard::dataForType(type);
    if (data.isEmpty())
        return {};
    QVProject::registerArchiveClasses();
    QString error;
    const QVariant root = mv::KeyedUnarchiver::unarchivedValue(data, &error);
    // The root must be a list; a single archived object is refused like a failed decode. The log
    // gives the unarchiver's error if it reported one, otherwise "not a list".
    if (root.metaType().id() != QMetaType::QVariantList) {
        mv::logWarning(QStringLiteral("Ignored the clipboard's %1 data: %2")
                           .arg(type, error.isEmpty() ? QStringLiteral("not a list") : error));
        return {};
    }
    QList<std::shared_ptr<T>> items;
    // All or nothing: one member that is not a T, or that fails isPastable, empties the whole
    // result, so a paste never takes part of the clipboard.
    for (const QVariant& value : root.toList()) {
        std::shared_ptr<T> item = mv::objectFromVariant<T>(value);
        if (!item || !isPastable(*item)) {
            mv::logWarning(
                QStringLiteral("Ignored the clipboard's %1 data: a member is not acceptable").arg(type));
            return {};
        }
        items.append(item);
    }
    // A list that is present but empty also returns empty, so callers cannot tell it from an
    // absent one.
    return items;
}

// Keeps the input order, which is the order the items are later pasted in.
template <class T> QVariantList archivedList(const QList<std::shared_ptr<T>>& objects)
{
    QVariantList list;
    for (const auto& object : objects)
        list.append(mv::archivedObjectVariant(object));
    return list;
}

// Records only the selection from before the edit, which the undo selection step restores. The
// new-selection fields are filled in by the caller.
std::shared_ptr<QVUndoRedoContext> contextWithSelection(
    const QStringList& slides, const QVItemSelection& fades, const QVItemSelection& motions)
{
    auto context = std::make_shared<QVUndoRedoContext>();
    context->oldSelectedSlides = slides;
    context->oldSelectedFades = fades;
    context->oldSelectedMotions = motions;
    return context;
}

// The first of the selected slides, in selection order, that passes the test.
std::shared_ptr<QVSlide> firstSelected(
    const QVProject& project, const QStringList& identifiers, bool (QVSlide::*test)() const)
{
    // Identifiers that no longer match a slide are skipped. If none passes, the result is null and
    // the caller pastes nothing onto a slide.
    for (const QString& id : identifiers) {
        auto slide = project.slideWithIdentifier(id);
        if (slide && ((*slide).*test)())
            return slide;
    }
    return nullptr;
}

} // namespace

// --- Copy and cut --------------------------------------------------------------------------------------

bool AppDelegate::copy()
{
    QVariantList items;
    QString type;
    // Motions win over fades and fades over slides. With motions and slides both selected, only
    // the motions are copied.
    if (const auto motions = selectedMotionObjects(); !motions.isEmpty()) {
        items = archivedList(motions);
        type = kQVMotionPasteboardType;
    } else if (const auto fades = selectedAudioFadeObjects(); !fades.isEmpty()) {
        items = archivedList(fades);
        type = kQVFadePasteboardType;
    } else if (m_project && !selectedSlideIdentifiers.isEmpty()) {
        // Project order: tracks from the top, each in start order.
        QVSlideList slides;
        // Selected identifiers that no track holds are not copied. If none match, items stays
        // empty.
        for (const auto& track : m_project->currentTracks()) {
            for (const auto& slide : track->slides()) {
                if (selectedSlideIdentifiers.contains(slide->identifier()))
                    slides.append(slide);
            }
        }
        items = archivedList(slides);
        type = kQVSlidePasteboardType;
    }
    // Returning false here leaves the clipboard as it was. cut relies on this to remove nothing.
    if (items.isEmpty())
        return false;
    // The clipboard changes only once there is something to put on it.
    const QByteArray data = mv::KeyedArchiver::archivedData(QVariant(items));
    // An archive that comes out empty is logged and nothing is written.
    if (data.isEmpty()) {
        mv::logError(QStringLiteral("Failed to copy: the %1 data could not be archived.").arg(type));
        return false;
    }
    QVPasteboard::writeData(data, type);
    return true;
}

void AppDelegate::cut()
{
    stopPlayer();
    // Nothing is removed unless the clipboard holds it.
    if (!copy())
        return;
    // Repeats the priority order that copy used, so the kind removed is the kind just copied. If
    // the matching seam is unset, the items stay in place.
    if (!selectedMotionObjects().isEmpty()) {
        if (seams.removeMotion)
            seams.removeMotion();
    } else if (!selectedAudioFadeObjects().isEmpty()) {
        if (seams.removeAudioFade)
            seams.removeAudioFade();
    } else if (seams.removeSlides) {
        seams.removeSlides();
    }
}

// --- Paste ---------------------------------------------------------------------------------------------

void AppDelegate::paste()
{
    stopPlayer();
    if (!m_project)
        return;
    // Pictures and texts from other programs are read first. If there are any, they alone are
    // pasted and the private types are not looked at.
    const auto objects = QVPasteboard::readImagesAndStyledTexts(
        QApplication::clipboard()->mimeData(), QVTextAttribute::defaultAttributes());
    // addSlidesAtTimestamp returns true as soon as there is something to paste, before the
    // background work finishes, so paste ends here.
    if (addSlidesAtTimestamp(m_project->timestampOfCursor(), objects))
        return;
    // Motions and fades need a selected slide to land on. Motions go to the first selected slide
    // with video, fades to the first with audio.
    if (!selectedSlideIdentifiers.isEmpty()) {
        // When the motion type is present, fades are not tried even if the motion paste fails;
        // control falls through to slides.
        if (QVPasteboard::hasType(kQVMotionPasteboardType)) {
            const auto motions = readClipboardArray<QVSlideMotion>(kQVMotionPasteboardType);
            const auto target = firstSelected(*m_project, selectedSlideIdentifiers, &QVSlide::videoIsExist);
            if (target && !motions.isEmpty() && pasteMotions(motions, target))
                return;
        } else if (QVPasteboard::hasType(kQVFadePasteboardType)) {
            const auto fades = readClipboardArray<QVAudioFade>(kQVFadePasteboardType);
            const auto target = firstSelected(*m_project, selectedSlideIdentifiers, &QVSlide::audioIsExist);
            if (target && !fades.isEmpty() && pasteAudioFades(fades, target))
                return;
        }
    }
    // Slides are the fallback. They are also tried when a motion or fade paste came to nothing.
    if (QVPasteboard::hasType(kQVSlidePasteboardType))
        pasteSlides(readClipboardArray<QVSlide>(kQVSlidePasteboardType));
}

void AppDelegate::refreshAfterPaste()
{
    emit projectReloaded();
    updateTabviewControlsOnSelectedChanged();
    // The player is reloaded only when the seam is set, and always at the cursor's timestamp.
    if (m_project && seams.reloadPlayerAtTimestamp)
        seams.reloadPlayerAtTimestamp(m_project->timestampOfCursor());
}

namespace {

// Copies of the items on the slide one after another, the first ending at t; an item the slide
// refuses (overlap, outside) is dropped and leaves t where it was. Answers the added identifiers.
template <class Item, class Copy, class Add, class Record>
QStringList placeOneAfterAnother(const QList<std::shared_ptr<Item>>& items,
    const std::shared_ptr<QVSlide>& slide, int64_t t, Copy copyOf, Add add, Record record)
{
    // Each copy is timed to end at the running t, and t then moves forward by that copy's
    // duration. For example, with t = 10 and a first duration of 3, the copy starts at 7 and t
    // becomes 13.
    QStringList added;
    for (const auto& item : items) {
        auto copy = copyOf(*item);
        // A copy that could not be made is skipped silently and does not move t.
        if (!copy)
            continue;
        copy->setContainer(slide);
        copy->setTimestamp(t - copy->duration());
        // A non-zero result means the slide refused the copy. It is not recorded, its identifier
        // is not returned, and t stays where it was.
        if (add(copy) != 0)
            continue;
        record(copy);
        t += copy->duration();
        added.append(copy->identifier());
    }
    return added;
}

} // namespace

std::shared_ptr<QVUndoRedoSlideContext> AppDelegate::itemPasteContext(
    const std::shared_ptr<QVSlide>& slide, std::shared_ptr<QVUndoRedoContext>& context) const
{
    // Fills the caller's context with the selection as it is before the paste. The returned slide
    // context is null if no track context is found, and then added items are not recorded in it.
    context = contextWithSelection(
        selectedSlideIdentifiers, selectedFadesIdentifiers, selectedMotionsIdentifiers);
    auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(slide.get()));
    return trackContext ? trackContext->slideContextWithTarget(slide) : nullptr;
}

bool AppDelegate::finishItemPaste(const std::shared_ptr<QVUndoRedoContext>& context,
    const std::shared_ptr<QVSlide>& slide, const QStringList& added, int commandType)
{
    // With nothing added, no undo step is pushed and the project's unsaved flag is left alone.
    if (added.isEmpty())
        return false; // nothing recorded, the selection stays
    // The command type decides whether the new identifiers are chosen as motions or as fades.
    const bool motions = commandType == QVCommandTypeMotionAdd;
    selectedSlideIdentifiers = { slide->identifier() };
    chooseItemsOfSlide(slide, added, motions);
    // Runs after the selection is narrowed to the target slide and its new items, so the context
    // stores that selection for redo.
    storeNewSelection(*context, *this);
    refreshAfterPaste();
    pushCommandType(commandType, context);
    m_project->setNeedSaved(true);
    return true;
}

bool AppDelegate::pasteMotions(
    const QList<std::shared_ptr<QVSlideMotion>>& motions, const std::shared_ptr<QVSlide>& slide)
{
    if (!m_project || !slide)
        return false;
    std::shared_ptr<QVUndoRedoContext> context;
    const auto slideContext = itemPasteContext(slide, context);
    const QStringList added = placeOneAfterAnother(
        motions, slide, m_project->timestampOfCursor(),
        [](const QVSlideMotion& motion) {
            // The copy comes back as a general object. A copy of any other class casts to null and
            // is skipped.
            return std::dynamic_pointer_cast<QVSlideMotion>(motion.copyWithZone());
        },
        [&](const auto& copy) { return slide->addSlideMotion(copy); },
        [&](const auto& copy) {
            if (slideContext)
                slideContext->appendTargetMotion(copy);
        });
    // Same ending as for fades, differing only in the command type.
    return finishItemPaste(context, slide, added, QVCommandTypeMotionAdd);
}

bool AppDelegate::pasteAudioFades(
    const QList<std::shared_ptr<QVAudioFade>>& fades, const std::shared_ptr<QVSlide>& slide)
{
    if (!m_project || !slide)
        return false;
    std::shared_ptr<QVUndoRedoContext> context;
    const auto slideContext = itemPasteContext(slide, context);
    const QStringList added = placeOneAfterAnother(
        fades, slide, m_project->timestampOfCursor(), [](const QVAudioFade& fade) { return fade.copyFade(); },
        [&](const auto& copy) { return slide->addAudioFade(copy); },
        [&](const auto& copy) {
            if (slideContext)
                slideContext->appendTargetAudioFade(copy);
        });
    return finishItemPaste(context, slide, added, QVCommandTypeAudioFadesAdd);
}

bool AppDelegate::pasteSlides(const QVSlideList& slides)
{
    if (!m_project || slides.isEmpty())
        return false;
    // A slide whose media left the library cannot be copied: it stays out, and the user hears why.
    QVSlideList copies;
    int leftOut = 0;
    for (const auto& slide : slides) {
        // A null copy means the slide's media are no longer in the library, so it is counted as
        // left out.
        if (auto copy = slide->copyWithZone())
            copies.append(copy);
        else
            ++leftOut;
    }
    // One warning and one alert cover all the slides left out, giving the count.
    if (leftOut > 0) {
        mv::logWarning(
            QStringLiteral("%1 pasted slides were left out: their media are missing from the library")
                .arg(leftOut));
        mv::runAlert({ QStringLiteral("Some slides could not be pasted."),
            QStringLiteral("%1 slide(s) were left out because their media are no longer in the library.")
                .arg(leftOut),
            { QStringLiteral("OK") } });
    }
    // If every slide was left out, no undo step is pushed and the selection is unchanged.
    if (copies.isEmpty())
        return false;

    auto context = contextWithSelection(
        selectedSlideIdentifiers, selectedFadesIdentifiers, selectedMotionsIdentifiers);
    // The first track is the starting target. It is marked in the undo context as an existing
    // track at index 0.
    auto current = m_project->tracks().first();
    auto trackContext = context->trackContextWithTarget(current);
    trackContext->isNew = false;
    trackContext->indexOld = trackContext->indexNew = 0;
    int64_t t = m_project->timestampOfCursor();
    // All three selection lists are cleared only after the context has captured them as the old
    // selection.
    selectedFadesIdentifiers.clear();
    selectedMotionsIdentifiers.clear();
    selectedSlideIdentifiers.clear();
    // Slides are laid end to end from the cursor. With the cursor at 100 and durations 20 and 30,
    // they start at 100 and 120.
    for (const auto& copy : copies) {
        copy->setTimestamp(t);
        const int64_t duration = copy->duration();
        // Once a slide does not fit, a new top track takes it and every later slide. Earlier
        // tracks are not tried again.
        if (!current->canInsertSlide(copy)) {
            // From here on the slides go to a new top track.
            current = m_project->addTrackAtFirst();
            trackContext = context->trackContextWithTarget(current);
            trackContext->isNew = true;
            trackContext->indexOld = trackContext->indexNew = 0;
        }
        // The duration was read before the copy is inserted, and it moves t whether the slide went
        // to the old track or a new one.
        t += duration;
        // The slide is registered in the track's undo context before it is added to the track.
        trackContext->slideContextWithTarget(copy);
        copy->setProject(m_project);
        current->addSlidesObject(copy);
        selectedSlideIdentifiers.append(copy->identifier());
    }
    refreshAfterPaste();
    // The new selection is stored in the context so that redo can restore it.
    context->selectedSlidesNew = selectedSlideIdentifiers;
    pushCommandType(QVCommandTypeAddSlides, context);
    m_project->setNeedSaved(true);
    return true;
}

// --- Pictures and texts from other programs --------------------------------------------------------

bool AppDelegate::addSlidesAtTimestamp(int64_t timestamp, const QList<QVPasteObject>& objects)
{
    if (objects.isEmpty() || !m_project)
        return false;
    // Clears any earlier cancel before the sheet is shown again.
    mv::progressSheet().setIsCancelled(false);
    // The QPointer lets the worker see that the delegate is gone. The captured project lets it see
    // that the project was replaced.
    QPointer<AppDelegate> self(this);
    const auto project = m_project;
    mv::DispatchQueue::global(mv::QueuePriority::Background).async([self, project, timestamp, objects] {
        auto& sheet = mv::progressSheet();
        auto& main = mv::DispatchQueue::main();
        // Sheet updates and all project changes run on the main queue with sync, so the worker
        // waits for each one before going on.
        main.sync([&] {
            sheet.setMessage(QStringLiteral("Pasting, please wait..."));
            sheet.setPercent(0);
            sheet.beginSheet();
        });
        auto context = std::make_shared<QVUndoRedoContext>();
        QStringList newSlides;
        int64_t t = timestamp;
        const qsizetype n = objects.size();
        // Cancelling is checked before each object. Slides already placed stay in and still become
        // one undo step.
        for (qsizetype i = 0; i < n; ++i) {
            if (sheet.isCancelled())
                break;
            const QVPasteObject& object = objects[i];
            std::shared_ptr<QVSlide> slide;
            // If an object has both a picture and a text, the picture is used.
            if (!object.image.isNull()) {
                if (auto source = QVSlideSource::initWithCGImageRef(object.image)) {
                    // The source is registered with the resource manager before the slide that
                    // refers to it by identifier is built.
                    QVResourceMgr::shareResourceMgr()->addSlideSource(source);
                    slide = QVSlide::initWithResourceID(source->identifier());
                }
            } else if (object.text) {
                slide = QVSlide::initWithText(QVTextAttribute::initWithAttributeString(object.text));
            }
            if (slide) {
                main.sync([&] {
                    // A slide made after the project was replaced is dropped. It is neither placed
                    // nor selected, and t does not move.
                    if (!self || self->m_project != project)
                        return; // the project was replaced meanwhile
                    newSlides.append(slide->identifier());
                    // Each slide starts where the previous one ended: with t = 100 and durations
                    // 40 and 60, they start at 100 and 140.
                    slide->setTimestamp(t);
                    t += slide->duration();
                    std::shared_ptr<QVTrack> target;
                    // Each slide goes to the first track in currentTracks order that accepts it;
                    // only if none does is a new top track made. Unlike pasteSlides, every slide
                    // searches all tracks again.
                    for (const auto& track : project->currentTracks()) {
                        if (track->canInsertSlide(slide)) {
                            target = track;
                            break;
                        }
                    }
                    std::shared_ptr<QVUndoRedoTrackContext> trackContext;
                    if (target) {
                        trackContext = context->trackContextWithTarget(target);
                    } else {
                        target = project->addTrackAtFirst();
                        trackContext = context->trackContextWithTarget(target);
                        trackContext->isNew = true;
                        trackContext->indexOld = trackContext->indexNew = 0;
                    }
                    trackContext->slideContextWithTarget(slide);
                    slide->setProject(project);
                    target->addSlidesObject(slide);
                });
            }
            // Progress is set after object i, so with 4 objects the last update shows 75; the
            // final call then sets 100.
            main.sync([&] { sheet.setPercent(double(i) * 100.0 / double(n)); });
        }
        main.sync([&] {
            sheet.setPercent(100);
            sheet.endSheet();
            // The step is recorded only if the delegate still exists and holds the same project.
            if (self && self->m_project == project)
                self->finishPaste(context, newSlides);
        });
    });
    return true;
}

void AppDelegate::finishPaste(const std::shared_ptr<QVUndoRedoContext>& context, const QStringList& newSlides)
{
    // Nothing made (every picture failed, or cancelled at once): no step, the selection stays.
    if (newSlides.isEmpty())
        return;
    // The old selection is taken when the paste finishes, not when it started. Any selection
    // change made in between becomes the undo target.
    context->oldSelectedSlides = selectedSlideIdentifiers;
    context->oldSelectedFades = selectedFadesIdentifiers;
    context->oldSelectedMotions = selectedMotionsIdentifiers;
    selectedFadesIdentifiers.clear();
    selectedMotionsIdentifiers.clear();
    selectedSlideIdentifiers = newSlides;
    context->selectedSlidesNew = newSlides;
    refreshAfterPaste();
    // The whole batch becomes a single undo step.
    pushCommandType(QVCommandTypeAddSlides, context);
    m_project->setNeedSaved(true);
}
