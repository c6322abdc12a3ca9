// Writes a project document of N text slides on a few tracks, for the start-up timing:
//   make_project FILE N

#include "model/QVProject.h"
#include "model/QVSlide.h"
#include "model/QVTextAttribute.h"
#include "model/QVTrack.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv); // text layout needs the font database
    if (argc != 3)
        return 2;
    const int count = std::atoi(argv[2]);
    auto project = QVProject::init();
    constexpr int tracks = 4;
    for (int i = 0; i < count; ++i) {
        auto text = QVTextAttribute::init();
        text->setTitle(QStringLiteral("Slide %1").arg(i + 1));
        auto slide = QVSlide::initWithText(text);
        const int perTrack = (count + tracks - 1) / tracks;
        slide->setTimestamp(int64_t(i % perTrack) * slide->duration());
        project->trackAtIndex(i / perTrack)->addSlidesObject(slide);
    }
    if (!project->saveToFile(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
