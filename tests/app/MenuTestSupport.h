#pragma once
// A controller with an open project of slides laid out in seconds, and the clipboard emptied.

#include "app/QVDocumentWizardCtrl.h"
#include "app/QVPasteboard.h"
#include "app/QVUndoRedoContext.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/EventPump.h"

#include <QClipboard>
#include <QMimeData>

namespace app_test {
namespace {

// In each test file's own namespace: it holds the test library double, which is file-local too.
class MenuFixture : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        QVProject::registerArchiveClasses();
        QApplication::clipboard()->clear();
        previousLibrary = QVResourceProvider::shareResourceMgr();
        library = std::make_shared<FakeLibrary>();
        delegate->setProject(QVProject::init());
        project()->tracks();
    }
    void TearDown() override
    {
        // Tests answer these with lambdas over their own locals, which are gone by now.
        delegate->isPreviewPlaying = nullptr;
        delegate->seams = {};
        QVResourceProvider::setShareResourceMgr(previousLibrary);
        QApplication::clipboard()->clear();
        AppFixture::TearDown();
    }

    std::shared_ptr<QVProject> project() const { return delegate->project(); }

    // Slides of the fake library (installed on first use) or text slides, placed on a track.
    void useFakeLibrary() { QVResourceProvider::setShareResourceMgr(library); }
    std::shared_ptr<QVSlide> place(
        const std::shared_ptr<QVSlide>& slide, int track, double start, double length)
    {
        slide->setTimestamp(sec(start));
        slide->setDuration(sec(length));
        auto target = project()->trackAtIndex(track);
        slide->setProject(project());
        target->addSlidesObject(slide);
        return slide;
    }
    std::shared_ptr<QVSlide> text(int track, double start, double length)
    {
        return place(QVSlide::initWithText(QVTextAttribute::init()), track, start, length);
    }
    std::shared_ptr<QVSlide> movie(
        int track, double start, double length, bool audio = true, bool video = true)
    {
        useFakeLibrary();
        const QString id = QStringLiteral("movie-%1-%2").arg(track).arg(start);
        library->addMedia(id, sec(600), audio, video);
        return place(QVSlide::initWithResourceID(id), track, start, length);
    }
    std::shared_ptr<QVSlide> photo(
        int track, double start, double length, const QString& id = QStringLiteral("photo"))
    {
        useFakeLibrary();
        library->addPhoto(id);
        return place(QVSlide::initWithResourceID(id), track, start, length);
    }

    void select(const QVSlideList& slides)
    {
        delegate->selectedSlideIdentifiers.clear();
        for (const auto& slide : slides)
            delegate->selectedSlideIdentifiers.append(slide->identifier());
    }
    template <class T> static QStringList idsOf(const QList<std::shared_ptr<T>>& items)
    {
        QStringList ids;
        for (const auto& item : items)
            ids.append(item->identifier());
        return ids;
    }

    // Puts raw bytes on the clipboard under the type (with anything else the data already holds).
    static void putOnClipboard(const QString& type, const QByteArray& data, QMimeData* mime = new QMimeData)
    {
        mime->setData(type, data);
        QApplication::clipboard()->setMimeData(mime);
    }
    static QByteArray archiveOf(const QVariantList& items)
    {
        return mv::KeyedArchiver::archivedData(QVariant(items));
    }
    template <class T> static QVariantList listOf(const QList<std::shared_ptr<T>>& objects)
    {
        QVariantList list;
        for (const auto& object : objects)
            list.append(mv::archivedObjectVariant(object));
        return list;
    }

    static int64_t undoCount() { return QVCommandMgr::shareCommandMgr().undoCount(); }
    std::shared_ptr<QVCommand> lastCommand() const { return QVCommandMgr::shareCommandMgr().lastCommand(); }

    std::shared_ptr<QVResourceProvider> previousLibrary;
    std::shared_ptr<FakeLibrary> library;
};

} // namespace
} // namespace app_test
