#pragma once
// A launched controller over a fake media library, and the gestures of the views that are not
// part of the window yet (timeline drags, cursor moves, track moves and mutes), recorded the way
// those views' controller side records them.

#include "app/QVUndoRedoContext.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/ProjectDump.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <functional>

namespace app_test {

class EditFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        launch();
        m_previousLibrary = QVResourceProvider::shareResourceMgr();
        auto fake = std::make_shared<FakeLibrary>();
        fake->addPhoto(QStringLiteral("PHOTO"));
        fake->addMedia(QStringLiteral("MOVIE"), 60'000'000, true, true);
        fake->addMedia(QStringLiteral("SONG"), 60'000'000, true, false);
        QVResourceProvider::setShareResourceMgr(fake);
    }
    void TearDown() override
    {
        QVResourceProvider::setShareResourceMgr(m_previousLibrary);
        AppFixture::TearDown();
    }

    QVProject& project() { return *delegate->project(); }
    QVCommandMgr& commands() { return QVCommandMgr::shareCommandMgr(); }

    // A media slide placed the way an import places it.
    std::shared_ptr<QVSlide> place(const QString& resource, int64_t at)
    {
        auto slide = QVSlide::initWithResourceID(resource);
        if (!slide)
            return nullptr;
        slide->setProject(delegate->project());
        slide->setTimestamp(at);
        slide->setDuration(7'000'000);
        auto context = std::make_shared<QVUndoRedoContext>();
        delegate->insertSlideToProject(slide, *context);
        delegate->updateAddSlides({ slide }, context);
        return slide;
    }

    // Puts a slide on the given track at a time, recording nothing (a fixture's starting state).
    std::shared_ptr<QVSlide> put(const QString& resource, qsizetype track, int64_t at, int64_t duration)
    {
        auto slide = QVSlide::initWithResourceID(resource);
        slide->setProject(delegate->project());
        slide->setTimestamp(at);
        slide->setDuration(duration);
        project().trackAtIndex(track)->addSlidesObject(slide);
        return slide;
    }

    // The timeline's drag of slides through the controller's side of it: will-change on press,
    // the times written by the view (the model clamps them against the neighbours, and may leave
    // a slide starting where its neighbour starts), track moves asked of the controller,
    // did-change on release (dropped when nothing moved).
    void dragSlides(const QStringList& ids, int64_t delta, qsizetype toTrack = -1)
    {
        delegate->timelineViewSlidesPropertiesWillChanged(nullptr, ids);
        // A slide later in time moves first when moving right, so none is held by one that has
        // not moved yet (as the view does it).
        QVSlideList slides = project().slidesWithIdentifiers(ids);
        std::sort(slides.begin(), slides.end(), [delta](const auto& a, const auto& b) {
            return delta > 0 ? a->timestamp() > b->timestamp() : a->timestamp() < b->timestamp();
        });
        for (const auto& slide : slides)
            slide->setTimestamp(slide->timestamp() + delta);
        if (toTrack >= 0) {
            for (const auto& slide : slides) {
                if (delegate->timelineViewCanMoveSlideWithIdentifierToIndexOfTrack(nullptr, slide->identifier(), uint64_t(toTrack)))
                    delegate->timelineViewMoveSlideWithIdentifierToIndexOfTrack(nullptr, slide->identifier(), uint64_t(toTrack));
            }
        }
        delegate->timelineViewSlidesPropertiesDidChanged(nullptr, ids);
    }

    void moveCursor(int64_t to)
    {
        auto context = std::make_shared<QVUndoRedoContext>();
        context->timestampOld = project().timestampOfCursor();
        context->timestampNew = to;
        project().setTimestampOfCursor(to);
        if (context->timestampOld != to)
            delegate->pushCommandType(QVCommandTypeCurrentTimestamp, context);
    }

    void muteTrack(qsizetype index)
    {
        const auto track = project().currentTrackAtIndex(index);
        if (!track)
            return;
        auto context = std::make_shared<QVUndoRedoContext>();
        auto record = context->trackContextWithTarget(track);
        record->muteOld = track->muteAudio();
        record->muteNew = !track->muteAudio();
        track->setMuteAudio(record->muteNew);
        delegate->pushCommandType(QVCommandTypeMuteTrack, context);
    }

    void moveTrack(qsizetype index, bool up)
    {
        const auto track = project().currentTrackAtIndex(index);
        if (!track || !project().moveTrackWithIndex(index, up))
            return;
        auto context = std::make_shared<QVUndoRedoContext>();
        auto record = context->trackContextWithTarget(track);
        record->indexOld = uint64_t(index);
        record->indexNew = uint64_t(up ? index - 1 : index + 1);
        delegate->pushCommandType(QVCommandTypeExchangeTrack, context);
    }

    // An attribute panel's gesture: will-change, the panel's own writes, did-change.
    void panelChange(const std::function<void()>& write)
    {
        auto& center = mv::NotificationCenter::defaultCenter();
        center.post(QStringLiteral("QVAttributeWillChangedNotification"));
        write();
        center.post(QStringLiteral("QVAttributeDidChangedNotification"));
    }

    QString dump() { return dumpProject(project()); }

private:
    std::shared_ptr<QVResourceProvider> m_previousLibrary;
};

} // namespace app_test
