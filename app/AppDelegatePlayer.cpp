// The preview player's side of the controller: the project's frames, sound and stream facts for
// the player, the items on the picture (the slides under the cursor), each move, resize or rotation
// made on the picture as one undoable command, the play button and the current-time display.

#include "app/AppDelegate.h"
#include "app/QVCommandMgr.h"
#include "app/QVUndoRedoContext.h"
#include "media/QVSampleData.h"
#include "model/QVSlideTransition.h"
#include "views/QVPlayerController.h"
#include "views/QVPlayerView.h"
#include "views/QVTimelineView.h"
#include "views/QVTimerView.h"

#include <QLayout>
#include <QPushButton>
#include <algorithm>

namespace {

// A slide counts as having a picture only when it exists and videoIsExist() is true; every bounds,
// rotation and position step below skips slides that fail this, so sound-only slides are never
// moved or recorded.
bool hasPicture(const std::shared_ptr<QVSlide>& slide)
{
    return slide && slide->videoIsExist();
}

// The set is taken by value and sorted, so the k-th selected item on the picture, in ascending
// list order, lines up with the k-th value the player hands over in applySlidePositionValues.
QVIndexSet sortedIndexes(QVIndexSet indexes)
{
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

} // namespace

// --- Set-up and controls ------------------------------------------------------------------------------

QVPlayerController* AppDelegate::playerController()
{
    // The controller is made once, on first use; the connections and fallback handlers below are
    // installed only on that first call, and later calls just return it.
    if (!m_playerController) {
        QWidget* host = viewForPlayer();
        m_playerController = std::make_unique<QVPlayerController>(host);
        // The pane's layout keeps the picture filling it as the window and the splitter move.
        if (host->layout())
            host->layout()->addWidget(m_playerController->view());
        // The player's copy of the project is set before the controller becomes the data source,
        // so the first answers it asks for already see a project.
        setPlayerProject(m_project);
        m_playerController->setDataSource(this);
        // On a project reload, the player's copy is swapped for the new project; a paused player
        // redraws the frame at the cursor, while a playing one is left running.
        connect(this, &AppDelegate::projectReloaded, this, [this] {
            setPlayerProject(m_project);
            if (m_project && !m_playerController->isPlaying())
                m_playerController->reloadDataAtTimestamp(m_project->timestampOfCursor());
        });
        // The outlines on the picture follow the selection.
        connect(this, &AppDelegate::selectionChanged, this, [this] {
            if (m_project && !m_playerController->isPlaying())
                m_playerController->reloadDataAtTimestamp(m_project->timestampOfCursor());
        });
        // The play button always goes through playControlAction, which decides between starting
        // and stopping.
        connect(playControlBtn(), &QPushButton::clicked, this, [this] { playControlAction(); });
        // Answers already given (a test's stand-ins) are kept.
        if (!isPreviewPlaying)
            isPreviewPlaying = [this] { return m_playerController && m_playerController->isPlaying(); };
        // Play and pause go through these seams, so a handler set beforehand replaces the
        // controller's own play and pause.
        if (!seams.play)
            seams.play = [this] { startPreview(); };
        if (!seams.pause)
            seams.pause = [this] { m_playerController->pause(); };
        // A new annotation is drawn on the picture.
        if (!startEditAnnotions)
            startEditAnnotions = [this](const std::shared_ptr<QVAnnotationAttribute>& annotation,
                                     std::function<void(bool)> done) {
                m_playerController->startEditAnnotions(annotation, std::move(done));
            };
        if (!cancelEditAnnotation)
            cancelEditAnnotation = [this] { m_playerController->cancelEditAnnotation(); };
    }
    return m_playerController.get();
}

QVTimerView* AppDelegate::timerView()
{
    // Made once; the time display is placed into the curTimestampView pane on first use.
    if (!m_timerView) {
        QWidget* place = curTimestampView();
        m_timerView = new QVTimerView(place);
        place->resize(m_timerView->size()); // the display is always 120 x 34
        if (place->layout())
            place->layout()->addWidget(m_timerView);
        // The cursor is clamped at zero before the unsigned cast, so a negative timestamp shows as
        // 0 and does not wrap to a huge value.
        m_timerView->setTimestamps(
            uint64_t(std::max<int64_t>(m_project ? m_project->timestampOfCursor() : 0, 0)));
    }
    return m_timerView;
}

void AppDelegate::setPlayerProject(const std::shared_ptr<QVProject>& project)
{
    // The player's copy of the project is guarded by m_playerProjectLock because it is also read
    // from the frame queue while playing.
    std::lock_guard lock(m_playerProjectLock);
    m_playerProject = project;
}

std::shared_ptr<QVProject> AppDelegate::playerProject() const
{
    std::lock_guard lock(m_playerProjectLock);
    // The shared pointer is returned by value, so the caller keeps the project alive even if
    // setPlayerProject replaces it right after.
    return m_playerProject;
}

void AppDelegate::playControlAction()
{
    // Called only for its side effect: the controller, isPreviewPlaying and the seams must exist
    // before they are consulted.
    playerController();
    if (isPreviewPlaying && isPreviewPlaying()) {
        stopPlayer();
        return;
    }
    if (seams.play)
        seams.play();
    // The button shows what the player actually reports, not an assumed start: startPreview
    // returns without playing when there is no project or the controller is disabled.
    enablePlayingState(isPreviewPlaying && isPreviewPlaying());
    updateMenuItems();
}

void AppDelegate::startPreview()
{
    QVPlayerController* player = playerController();
    if (!m_project || !m_enabled)
        return;
    // The player's copy is refreshed so that playing uses the current project.
    setPlayerProject(m_project);
    // From the end, playing starts again at the beginning.
    if (m_project->timestampOfCursor() >= m_project->length())
        m_project->setTimestampOfCursor(0);
    player->play();
    enablePlayingState(player->isPlaying());
}

// m_playingState and the button text are always set together here; the label is Pause while
// playing and Play otherwise.
void AppDelegate::enablePlayingState(bool playing)
{
    m_playingState = playing;
    if (QPushButton* button = playControlBtn())
        button->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void AppDelegate::stopPlayer()
{
    // Pausing happens only while the preview plays, but playerStopped is emitted on every call.
    if (isPreviewPlaying && isPreviewPlaying()) {
        if (seams.pause)
            seams.pause();
        enablePlayingState(false);
        updateMenuItems();
    }
    emit playerStopped();
}

// --- Stream facts, frames and sound ---------------------------------------------------------------------

int64_t AppDelegate::playerLengthOfStream(QVPlayerController*)
{
    // Like the other stream answers below, this reads the locked player copy and answers 0 (or
    // null) when there is no project.
    const auto project = playerProject();
    return project ? project->length() : 0;
}

std::shared_ptr<QVSampleData> AppDelegate::playerNextSampleDataWithRange(
    QVPlayerController*, QVRange range, const QVSampleDescription& description)
{
    const auto project = playerProject();
    return project ? project->sampleDataWithDescription(description, range) : nullptr;
}

int64_t AppDelegate::playerDurationPerFrame(QVPlayerController*)
{
    const auto project = playerProject();
    return project ? project->unitsPerFrame() : 0;
}

int64_t AppDelegate::playerCurrentFrameTimestamp(QVPlayerController*)
{
    return m_project ? m_project->timestampOfCursor() : 0;
}

void AppDelegate::playerSetCurrentFrameTimestamp(QVPlayerController* player, int64_t timestamp)
{
    // The cursor moves on the player's copy, then the time display (clamped at zero) and the
    // timeline follow.
    if (const auto project = playerProject())
        project->setTimestampOfCursor(timestamp);
    if (m_timerView)
        m_timerView->setTimestamps(uint64_t(std::max<int64_t>(timestamp, 0)));
    followOnTimeline(player, timestamp);
}

void AppDelegate::followOnTimeline(QVPlayerController* player, int64_t timestamp)
{
    // From the frame queue these hop to the main thread and wait for it.
    if (!m_timelineView)
        return;
    // While playing, the timeline scrolls to keep the cursor in view and redraws only the cursor;
    // when paused it reloads fully.
    if (player && player->isPlaying()) {
        m_timelineView->scrollToTimestamp(timestamp);
        m_timelineView->flushToTimestampCursor();
    } else {
        m_timelineView->reloadData();
    }
}

mv::ImageRef AppDelegate::playerFrameAtTimestamp(QVPlayerController* player, int64_t timestamp)
{
    // On the frame queue while playing: the time display defers its own update to the main thread.
    if (m_timerView)
        m_timerView->setTimestamps(uint64_t(std::max<int64_t>(timestamp, 0)));
    const auto project = playerProject();
    if (!project)
        return nullptr;
    // The cursor is set before compositing, so anything in the project that reads the cursor sees
    // this frame's time.
    project->setTimestampOfCursor(timestamp);
    mv::ImageRef image = project->compositeImageAtTimestamp(timestamp);
    followOnTimeline(player, timestamp);
    return image;
}

QSizeF AppDelegate::playerVideoSize(QVPlayerController*)
{
    const auto project = playerProject();
    return project ? project->resolution() : QSizeF();
}

void AppDelegate::playerCompleted(QVPlayerController* player)
{
    // At the end the player is paused and the button reset; the cursor stays at the end, so the
    // next startPreview restarts from 0.
    player->pause();
    enablePlayingState(false);
}

// --- Items on the picture --------------------------------------------------------------------------------

QVIndexSet AppDelegate::indexsetAtCurrentTimestampWithIdentifiers(const QStringList& identifiers) const
{
    // Gives the positions, in the list of slides under the cursor, of the slides named in
    // identifiers; for items [A, B, C] and names {C, A} it yields {0, 2}. Selected slides not
    // under the cursor add nothing.
    QVIndexSet indexes;
    if (!m_project)
        return indexes;
    const QVSlideList items = m_project->slidesAtTimestampOfCursor();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (identifiers.contains(items[i]->identifier()))
            indexes << i;
    return indexes;
}

QStringList AppDelegate::identifiersInCurrentSlidesWithIndexes(const QVIndexSet& indexes) const
{
    // The inverse mapping: indexes past the list are ignored, so {2, 5} over [A, B, C] yields [C],
    // in list order.
    QStringList identifiers;
    if (!m_project)
        return identifiers;
    const QVSlideList items = m_project->slidesAtTimestampOfCursor();
    for (qsizetype i = 0; i < items.size(); ++i)
        if (indexes.contains(i))
            identifiers << items[i]->identifier();
    return identifiers;
}

qsizetype AppDelegate::playerCountOfVideoSlidesAtCurrentTimestamp(QVPlayerController*)
{
    return m_project ? m_project->slidesAtTimestampOfCursor().size() : 0;
}

QVIndexSet AppDelegate::playerSelectedIndexset(QVPlayerController*)
{
    return indexsetAtCurrentTimestampWithIdentifiers(selectedSlideIdentifiers);
}

QRectF AppDelegate::playerBoundsOfSlideAtIndex(QVPlayerController*, qsizetype index)
{
    if (!m_project)
        return {};
    const QVSlideList items = m_project->slidesAtTimestampOfCursor();
    // An index the list no longer has (the cursor moved since the count) has no picture.
    if (index < 0 || index >= items.size() || !hasPicture(items[index]))
        return {};
    return items[index]->positionOfSourceAtTimestamp(m_project->timestampOfCursor());
}

double AppDelegate::playerRotateBoundsAtIndex(QVPlayerController*, qsizetype index)
{
    if (!m_project)
        return 0;
    const QVSlideList items = m_project->slidesAtTimestampOfCursor();
    if (index < 0 || index >= items.size() || !hasPicture(items[index]))
        return 0;
    return items[index]->rotateDegressOfSourceAtTimestamp(m_project->timestampOfCursor());
}

void AppDelegate::playerSelectItemsAtIndexset(QVPlayerController*, const QVIndexSet& indexes)
{
    // The old selection is captured before anything changes, so the pushed command can restore it.
    const auto context = contextWithOldSelection();
    // Fade and motion choices belong to one slide's panel, so a new choice on the picture clears
    // them.
    selectedFadesIdentifiers.clear();
    selectedMotionsIdentifiers.clear();
    selectedSlideIdentifiers = identifiersInCurrentSlidesWithIndexes(indexes);
    updateTabviewControlsOnSelectedChanged();
    pushSelectionCommand(context);
}

// --- Moves, resizes and rotations on the picture ---------------------------------------------------------

void AppDelegate::perpareSlidePositionChangedCommand()
{
    // The context starts invalid; only a recorded new value makes it valid, and
    // playerDidChangePosition drops the command if none arrives.
    auto context = std::make_shared<QVUndoRedoContext>();
    context->setValidate(false);
    if (m_project) {
        const QVSlideList items = m_project->slidesAtTimestampOfCursor();
        // The old state of each selected slide with a picture is recorded under its track's
        // context; slides whose track is not found are skipped.
        for (qsizetype index : sortedIndexes(playerSelectedIndexset(nullptr))) {
            const auto& slide = items[index];
            if (!hasPicture(slide))
                continue;
            auto track = context->trackContextWithTarget(m_project->trackWithSlide(slide.get()));
            if (!track)
                continue;
            auto record = track->slideContextWithTarget(slide);
            record->recordOld();
        }
    }
    // Held apart from the undo stack until a value makes it valid.
    auto command = QVCommand::initWithCommandType(QVCommandTypeSlidePositionChanged);
    command->setReceiver(this);
    command->setContext(context);
    // The command goes to the manager as an open gesture, held off the undo stack until it is
    // settled.
    QVCommandMgr::shareCommandMgr().pushGestureCommand(command);
}

// Pairs the k-th value with the k-th selected slide in ascending index order, stopping after count
// values. For indexes {0, 1, 2}, where 1 has no picture, slide 0 gets value 0 and slide 2 gets
// value 2.
void AppDelegate::applySlidePositionValues(
    qsizetype count, const std::function<void(QVSlide&, qsizetype)>& apply)
{
    if (!m_project)
        return;
    auto& commands = QVCommandMgr::shareCommandMgr();
    auto last = commands.lastCommand();
    // When no gesture command is open (no playerWillChangePosition came first), one is prepared
    // here, so the change is still recorded.
    if (!last || last->commandType() != QVCommandTypeSlidePositionChanged) {
        perpareSlidePositionChangedCommand();
        last = commands.lastCommand();
    }
    const auto context = last ? last->context() : nullptr;
    const QVSlideList items = m_project->slidesAtTimestampOfCursor();
    qsizetype k = 0;
    for (qsizetype index : sortedIndexes(playerSelectedIndexset(nullptr))) {
        if (k >= count)
            break;
        const qsizetype value = k++;
        const auto& slide = items[index];
        if (!hasPicture(slide))
            continue; // a sound takes its value and leaves it
        {
            // A frame step may still be finishing after the pause.
            std::lock_guard lock(m_project->compositionLock());
            apply(*slide, value);
        }
        auto track
            = context ? context->trackContextWithTarget(m_project->trackWithSlide(slide.get())) : nullptr;
        if (!track)
            continue;
        auto record = track->slideContextWithTarget(slide);
        // The state after apply is recorded, and the first recorded change marks the context
        // valid.
        record->recordNew();
        context->setValidate(true);
    }
    // The picture and its outlines are redrawn at the cursor with the new values.
    playerController()->reloadDataAtTimestamp(m_project->timestampOfCursor());
}

void AppDelegate::playerWillChangePosition(QVPlayerController*)
{
    perpareSlidePositionChangedCommand();
}

void AppDelegate::playerSetBoundsOfSelectedItems(QVPlayerController*, const QList<QRectF>& rects)
{
    // The cursor is read once, so every rect of this step is set at the same timestamp.
    const int64_t cursor = m_project ? m_project->timestampOfCursor() : 0;
    applySlidePositionValues(
        rects.size(), [&](QVSlide& slide, qsizetype k) { slide.setPositionOfSource(rects[k], cursor); });
}

void AppDelegate::playerSetRotateOfSelectedItems(QVPlayerController*, const QList<float>& degrees)
{
    const int64_t cursor = m_project ? m_project->timestampOfCursor() : 0;
    // Degrees arrive as float and are widened to double for the slide.
    applySlidePositionValues(degrees.size(),
        [&](QVSlide& slide, qsizetype k) { slide.setRotateDegressOfSource(double(degrees[k]), cursor); });
}

void AppDelegate::playerDidChangePosition(QVPlayerController*)
{
    auto& commands = QVCommandMgr::shareCommandMgr();
    const auto last = commands.lastCommand();
    // Only an open position command is closed here; any other last command is left untouched.
    if (!last || last->commandType() != QVCommandTypeSlidePositionChanged)
        return;
    if (!last->context() || !last->context()->validate()) {
        commands.removeLastCommand(); // a click without a change leaves the history as it was
        return;
    }
    // A valid gesture is settled into the history.
    commands.settleGesture();
    // A kept change is an edit of the document like any other.
    if (m_project)
        m_project->setNeedSaved(true);
}
