#pragma once
// A canonical text of a project: every field of the settings, tracks, slides, attributes,
// motions, fades and transitions, with identifiers, in order. Two projects that dump alike hold
// the same document. Each slide also carries a digest of its archive, which covers whatever the
// readable lines leave out.

#include "model/QVAnnotationAttribute.h"
#include "model/QVAudioAttribute.h"
#include "model/QVProject.h"
#include "model/QVSlideMotion.h"
#include "model/QVSlideTransition.h"
#include "model/QVTextAttribute.h"
#include "platform/foundation/KeyedArchiver.h"

#include <QCryptographicHash>
#include <QString>
#include <QTextStream>

namespace app_test {

inline QString dumpRect(const QRectF& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x(), 0, 'g', 12).arg(r.y(), 0, 'g', 12).arg(r.width(), 0, 'g', 12).arg(r.height(), 0, 'g', 12);
}

inline void dumpImageAttribute(QTextStream& out, const QVImageAttribute& a)
{
    out << " frame" << dumpRect(a.frame()) << " src" << dumpRect(a.srcRect()) << " ori" << a.oriSize().width() << 'x'
        << a.oriSize().height() << " rot " << a.rotateDegree() << " op " << a.opacity() << " shadow "
        << a.shadowValidate() << '/' << a.shadowOffsetX() << '/' << a.shadowOffsetY() << '/' << a.blurRadius()
        << " cc " << a.useColorControls() << '/' << a.brightness() << '/' << a.contrast() << '/' << a.saturation();
}

inline QString dumpProject(const QVProject& project)
{
    QString text;
    QTextStream out(&text);
    out.setRealNumberPrecision(12);
    out << "project " << project.width() << 'x' << project.height() << " bg " << project.backgroundColor().name(QColor::HexArgb)
        << " codecs " << project.videoCodecID() << '/' << project.audioCodecID() << " fps " << project.currentFrameRate()
        << " cursor " << project.timestampOfCursor() << '\n';
    for (const auto& track : project.currentTracks()) {
        out << "track " << track->identifier() << " mute " << track->muteAudio() << '\n';
        for (const auto& slide : track->slides()) {
            out << "  slide " << slide->identifier() << " res '" << slide->resourceID() << "' t " << slide->timestamp()
                << " d " << slide->duration() << " src " << slide->timestampOfSource() << " on "
                << (slide->container() == track ? "own track" : "OTHER TRACK") << '\n';
            if (const auto text = slide->text())
                out << "    text '" << text->title() << "' font " << text->font().toString() << " colour "
                    << text->fontColor().name(QColor::HexArgb) << " size " << text->fontSize() << '\n';
            if (const auto shape = slide->annotations())
                out << "    shape " << int(shape->type()) << " frame" << dumpRect(shape->frame()) << " colour "
                    << shape->color().name(QColor::HexArgb) << " line " << shape->lineWidth() << '\n';
            if (const auto picture = slide->imageAttributes()) {
                out << "    picture";
                dumpImageAttribute(out, *picture);
                out << '\n';
            }
            for (const auto& motion : slide->motions()) {
                out << "    motion " << motion->identifier() << " t " << motion->timestamp() << " d " << motion->duration()
                    << " pace " << int(motion->timeFunction());
                dumpImageAttribute(out, *motion);
                out << '\n';
            }
            if (const auto sound = slide->audioAttributes())
                out << "    sound vol " << sound->volume() << " mute " << sound->muteAudio() << '\n';
            for (const auto& fade : slide->audioFades())
                out << "    fade " << fade->identifier() << " t " << fade->timestamp() << " d " << fade->duration() << " vol "
                    << fade->volume() << " mute " << fade->muteAudio() << '\n';
            // A transition by its two slides and effect: one the timeline made on its own carries an
            // identifier nothing refers to.
            if (const auto transition = slide->outTransition())
                out << "    out '" << transition->transitionName() << "' " << transition->inSlideID() << " -> "
                    << transition->outSlideID() << '\n';
            // The slide's own fields (the record copy holds no transition).
            const QByteArray archive = mv::KeyedArchiver::archivedData(mv::CodingPtr(slide->snapshotCopy()));
            out << "    archive " << QCryptographicHash::hash(archive, QCryptographicHash::Md5).toHex() << '\n';
        }
    }
    out.flush();
    return text;
}

} // namespace app_test
