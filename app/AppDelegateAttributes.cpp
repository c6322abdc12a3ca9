// Changes that reach the project around the timeline and the player: the text colour and font of
// the selected text slides, the attribute panels' changes (one command per gesture) and the
// timeline's drag steps.

#include "app/AppDelegate.h"
#include "app/AppDelegateEditsPrivate.h"
#include "app/QVCommandMgr.h"
#include "app/QVUndoRedoContext.h"
#include "model/QVTextAttribute.h"
#include "platform/foundation/NotificationCenter.h"

#include <QMetaObject>

namespace {

// Names of the three notifications that observeEditNotifications listens for. The first two
// bracket each change made in an attribute panel, and the third carries the slides' new time
// ranges during a timeline drag.
const QString kWillChange = QStringLiteral("QVAttributeWillChangedNotification");
const QString kDidChange = QStringLiteral("QVAttributeDidChangedNotification");
const QString kSlideTimeChanged = QStringLiteral("kolvane.slidetimechanged");

// Returns the context of the newest command only while a gesture is still open and that command
// has the given type. Otherwise it returns null, and the caller must prepare a fresh command.
std::shared_ptr<QVUndoRedoContext> openCommandContext(int type)
{
    auto& commands = QVCommandMgr::shareCommandMgr();
    const auto last = commands.lastCommand();
    if (!commands.hasOpenGesture() || !last || last->commandType() != type)
        return nullptr;
    return last->context();
}

} // namespace

// Each observer's token is stored in m_notificationTokens. The handlers call back into this
// object.
void AppDelegate::observeEditNotifications()
{
    auto& center = mv::NotificationCenter::defaultCenter();
    m_notificationTokens.push_back(
        center.addObserver(kWillChange, [this](const mv::Notification&) { slidesAttributeWillChanged(); }));
    m_notificationTokens.push_back(
        center.addObserver(kDidChange, [this](const mv::Notification&) { slidesAttributeDidChanged(); }));
    m_notificationTokens.push_back(center.addObserver(kSlideTimeChanged, [this](const mv::Notification& note) {
        QHash<QString, QVRange> ranges;
        // Each userInfo key is kept as the key of its converted range, so onSlideTimeChanged
        // receives one range per entry.
        for (auto it = note.userInfo.begin(); it != note.userInfo.end(); ++it)
            ranges.insert(it.key(), qvrangeValue(it.value()));
        onSlideTimeChanged(ranges);
    }));
}

// --- Text colour ---------------------------------------------------------------------------------

void AppDelegate::showColorPanel()
{
    // changeColor ignores picks unless this flag is set. slidesAttributeWillChanged clears it, so
    // a colour pick arriving after another panel's change is dropped until the colour panel is
    // shown again.
    m_fontColorPanel = true;
    emit colorPanelRequested();
    perpareChangeColorCommand();
}

// Records the current state of every selected text slide as its before-state. The command is then
// pushed as an open gesture, so every later pick in the same gesture adds to this one command.
void AppDelegate::perpareChangeColorCommand()
{
    if (!m_project)
        return;
    auto context = std::make_shared<QVUndoRedoContext>();
    for (const QString& id : selectedSlideIdentifiers) {
        const auto slide = m_project->slideWithIdentifier(id);
        if (!slide || !slide->isTextSlide())
            continue;
        auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(slide.get()));
        if (trackContext)
            trackContext->slideContextWithTarget(slide)->slideOld = slide->snapshotCopy();
    }
    // Held apart until a colour is picked: opening the panel alone leaves the history alone.
    auto command = QVCommand::initWithCommandType(QVCommandTypeChangeColor);
    command->setReceiver(this);
    command->setContext(context);
    QVCommandMgr::shareCommandMgr().pushGestureCommand(command);
}

void AppDelegate::changeColor(const QColor& color)
{
    if (!m_fontColorPanel || !m_project)
        return;
    // A pick can arrive with no open colour command, for example after an empty pick removed it.
    // In that case a fresh one is prepared so the pick is still recorded.
    auto context = openCommandContext(QVCommandTypeChangeColor);
    if (!context) {
        perpareChangeColorCommand();
        context = openCommandContext(QVCommandTypeChangeColor);
    }
    // If there is still no open colour command, the pick changes nothing.
    if (!context)
        return;
    bool changed = false;
    {
        std::lock_guard lock(m_project->compositionLock()); // the preview may be playing
        for (const QString& id : selectedSlideIdentifiers) {
            const auto slide = m_project->slideWithIdentifier(id);
            if (!slide || !slide->isTextSlide())
                continue;
            auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(slide.get()));
            if (!trackContext)
                continue;
            auto slideContext = trackContext->slideContextWithTarget(slide);
            // A slide selected after the panel opened: its colour before this pick.
            if (!slideContext->slideOld)
                slideContext->slideOld = slide->snapshotCopy();
            // Only slideNew is overwritten on each pick. Picking red and then blue in one gesture
            // keeps the before-panel colour as slideOld and blue as slideNew, so a single undo
            // returns to the original colour.
            slide->text()->setFontColor(color);
            slideContext->slideNew = slide->snapshotCopy();
            changed = true;
        }
    }
    // No selected text slide took the colour, so the open colour command is removed and no empty
    // entry is left in the history.
    if (!changed) {
        QVCommandMgr::shareCommandMgr().removeLastCommand();
        return;
    }
    // Marks the context as holding a real change.
    context->setValidate(true);
    m_project->setNeedSaved(true);
    emit previewNeedsReload(m_project->timestampOfCursor());
}

// --- Text font -----------------------------------------------------------------------------------

void AppDelegate::changeFont(const std::function<QFont(const QFont&)>& convertFont)
{
    if (!m_project || !convertFont)
        return;
    // Unlike colour, the context is built first and pushed as a finished command only when at
    // least one slide actually changed.
    auto context = std::make_shared<QVUndoRedoContext>();
    bool changed = false;
    {
        std::lock_guard lock(m_project->compositionLock()); // the preview may be playing
        // A slide listed twice is converted once: twice would toggle a bold back and record it.
        for (const QString& id : distinctIdentifiers(selectedSlideIdentifiers)) {
            const auto slide = m_project->slideWithIdentifier(id);
            if (!slide || !slide->isTextSlide())
                continue;
            const QFont old = slide->text()->font();
            const QFont font = convertFont(old);
            // For example, a converter that makes text bold returns an equal font for a slide that
            // is already bold. That slide is skipped and gets no snapshots.
            if (font == old)
                continue; // nothing to undo
            auto trackContext = context->trackContextWithTarget(m_project->trackWithSlide(slide.get()));
            if (!trackContext)
                continue;
            auto slideContext = trackContext->slideContextWithTarget(slide);
            slideContext->slideOld = slide->snapshotCopy();
            slide->text()->setFont(font);
            slideContext->slideNew = slide->snapshotCopy();
            changed = true;
        }
    }
    if (!changed)
        return;
    emit previewNeedsReload(m_project->timestampOfCursor());
    pushCommandType(QVCommandTypeChangeFont, context);
    m_project->setNeedSaved(true);
}

// --- Attribute panels ----------------------------------------------------------------------------

void AppDelegate::slidesAttributeWillChanged()
{
    // stopPlayer runs before any state is recorded, so the before-state is not taken while the
    // preview is playing.
    m_fontColorPanel = false;
    stopPlayer();
    const auto context = openCommandContext(QVCommandTypeSlidePropertiesChanged);
    // An open properties command that no did-change has validated already holds this gesture's
    // before-state. Preparing another would replace that before-state.
    if (context && !context->validate())
        return; // the gesture's command is still open
    perpareSlidePropertiesChangedCommand();
}

void AppDelegate::perpareSlidePropertiesChangedCommand()
{
    if (!m_project)
        return;
    auto context = std::make_shared<QVUndoRedoContext>();
    for (const QString& id : selectedSlideIdentifiers) {
        // Unlike the colour path, every kind of selected slide is recorded here, not only text
        // slides.
        auto trackContext = context->trackContextWithTarget(m_project->trackWithSlideIdentifier(id));
        const auto slide = m_project->slideWithIdentifier(id);
        if (!trackContext || !slide)
            continue;
        auto slideContext = trackContext->slideContextWithTarget(slide);
        slideContext->recordOld();
    }
    // The command stays unvalidated until slidesAttributeDidChanged records an after-state.
    context->setValidate(false);
    auto command = QVCommand::initWithCommandType(QVCommandTypeSlidePropertiesChanged);
    command->setReceiver(this);
    command->setContext(context);
    QVCommandMgr::shareCommandMgr().pushGestureCommand(command);
}

void AppDelegate::slidesAttributeDidChanged()
{
    if (!m_project)
        return;
    // The after-state is recorded only into an open properties command. The save flag and preview
    // reload below still run when there is none.
    if (const auto context = openCommandContext(QVCommandTypeSlidePropertiesChanged)) {
        for (const QString& id : selectedSlideIdentifiers) {
            const auto slideContext = context->slideContextWithTargetIdentifier(id);
            const auto slide = m_project->slideWithIdentifier(id);
            if (!slideContext || !slide)
                continue;
            slideContext->recordNew();
            // One recorded slide is enough to validate the command. The next will-change then
            // starts a new command instead of reusing this one.
            context->setValidate(true);
        }
    }
    m_project->setNeedSaved(true);
    emit previewNeedsReload(m_project->timestampOfCursor());
}

// --- Drag steps on the timeline ------------------------------------------------------------------

void AppDelegate::onSlideTimeChanged(const QHash<QString, QVRange>& ranges)
{
    if (!m_project)
        return;
    const int64_t t = m_project->timestampOfCursor();
    for (const QVRange& r : ranges) {
        // The cursor must lie inside the half-open range. With location 100 and length 50, cursors
        // from 100 to 149 reload, 150 does not, and a zero length never matches. At most one
        // reload is emitted per notification.
        if (r.location <= t && t - r.location < r.length) {
            emit previewNeedsReload(t);
            return;
        }
    }
}
