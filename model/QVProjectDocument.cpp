// The project document: one gzip stream (level 1) of a keyed archive whose root is a dictionary.
// Reading trusts nothing in the file: sizes are capped before and after inflating, every value is
// type-checked, and out-of-range settings are brought back into range.

#include "media/NSDataCompression.h"
#include "model/QVBaseFunction.h"
#include "model/QVDecodedValuesPrivate.h"
#include "model/QVProject.h"
#include "model/QVSlide.h"
#include "model/QVTrack.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/Log.h"
#include "platform/imaging/ArchivedColor.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <mutex>
#include <zlib.h>

namespace {
const QString kResolution = QStringLiteral("self.resolution");
const QString kTracks = QStringLiteral("self.tracks");
const QString kVersion = QStringLiteral("kQVProjectVersion");
const QString kBackgroundColor = QStringLiteral("self.backgroundColor");
const QString kFrameRate = QStringLiteral("self.frameRate");
const QString kCursor = QStringLiteral("self.timestampOfCursor");
const QString kVideoCodec = QStringLiteral("self.videoCodecID");
const QString kAudioCodec = QStringLiteral("self.audioCodecID");
const QString kDefaultVersion = QStringLiteral("1.0.0");

// Same ceiling as the unarchiver's byte limit: a document that inflates beyond it is refused
// before it can take the memory.
constexpr qint64 kMaxDocumentBytes = 256ll * 1024 * 1024;
// Canvas sides beyond this are not a movie any encoder here accepts.
constexpr double kMaxCanvasSide = 16384;
// The highest frame rate a document may hold (high-speed footage); beyond it the value is damage.
constexpr double kMaxFrameRate = 240;

// gzip or zlib (header detected), first member only, at most `limit` bytes out.
std::optional<QByteArray> boundedInflate(const QByteArray& input, qint64 limit)
{
    z_stream stream {};
    // Window bits of 15 plus 32 let zlib detect a gzip or a zlib header by itself, using the
    // largest window.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::nullopt;
    QByteArray out;
    // The first buffer is four times the input, but at least 64 KiB and never over the limit. So
    // 10 KiB in starts at 64 KiB out, and 100 MiB in starts at the 256 MiB cap.
    out.resize(std::min<qint64>(limit, std::max<qint64>(64 * 1024, qint64(input.size()) * 4)));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = uInt(input.size());
    qint64 produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        // A full buffer doubles, up to the limit. A full buffer already at the limit ends the loop
        // with status still Z_OK, so output that would pass the limit is refused as a whole rather
        // than cut short.
        if (produced == out.size()) {
            if (out.size() >= limit)
                break;
            out.resize(std::min<qint64>(limit, qint64(out.size()) * 2));
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        // avail_out is an unsigned int, so one pass offers at most UINT_MAX bytes of the remaining
        // space.
        stream.avail_out = uInt(std::min<qint64>(out.size() - produced, UINT_MAX));
        const uInt before = stream.avail_out;
        status = inflate(&stream, Z_NO_FLUSH);
        produced += before - stream.avail_out;
        // No input left and no progress means the stream ended early. Only Z_STREAM_END counts as
        // success below, so truncated, corrupt and over-long data all answer nullopt.
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break; // truncated
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.resize(produced);
    return out;
}

double clampedSide(double side)
{
    // Negative or non-finite sides become 0, and larger ones are cut to 16384. A stored 20000 × -5
    // reads as 16384 × 0.
    if (!std::isfinite(side) || side < 0)
        return 0;
    return std::min(side, kMaxCanvasSide);
}

// A known key holding a value of another type reads as missing, and says so.
bool hasValueOfType(const QVariantMap& root, const QString& key, QMetaType::Type type)
{
    const auto it = root.constFind(key);
    if (it == root.constEnd() || !it->isValid())
        return false;
    // The type must match exactly. A value of a related type, such as a QSize where QSizeF is
    // expected, is treated as missing and logged.
    if (it->metaType().id() == type)
        return true;
    mv::logError(QStringLiteral("Ignored the project value \"%1\" of an unexpected type.").arg(key));
    return false;
}

std::optional<qint64> integerValue(const QVariantMap& root, const QString& key)
{
    const auto it = root.constFind(key);
    if (it == root.constEnd() || !it->isValid())
        return std::nullopt;
    // Integers of any width pass. A floating value passes only when it is whole and within
    // ±9.2e18, so the cast cannot overflow: 3.0 reads as 3, while 3.5 or NaN is logged and
    // ignored.
    switch (it->metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return it->toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double value = it->toDouble();
        if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
            return qint64(value);
        break;
    }
    default:
        break;
    }
    mv::logError(QStringLiteral("Ignored the project value \"%1\" of an unexpected type.").arg(key));
    return std::nullopt;
}

std::optional<double> realValue(const QVariantMap& root, const QString& key)
{
    const auto it = root.constFind(key);
    if (it == root.constEnd() || !it->isValid())
        return std::nullopt;
    switch (it->metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return it->toDouble();
    default:
        break;
    }
    mv::logError(QStringLiteral("Ignored the project value \"%1\" of an unexpected type.").arg(key));
    return std::nullopt;
}

int32_t codecValue(const std::optional<qint64>& value, int32_t fallback)
{
    // A missing value, a zero or one outside int32 falls back to what the caller passes. So a
    // stored 0 never survives reading.
    if (!value || *value == 0 || *value < INT32_MIN || *value > INT32_MAX)
        return fallback;
    return int32_t(*value);
}
} // namespace

bool QVProject::registerArchiveClasses()
{
    // The result of the first call is kept and answered by every later call, with no retry. If the
    // track class fails to register, && skips the colour class.
    static bool ok = false;
    static std::once_flag once;
    std::call_once(
        once, [] { ok = QVTrack::registerArchiveClass() && mv::ArchivedColor::registerArchiveClass(); });
    return ok;
}

std::shared_ptr<QVProject> QVProject::initWithPath(const QString& path)
{
    auto project = init();
    // The path is kept even when the file is missing or empty, so a later save() writes there.
    project->m_projectFile = path;
    if (path.isEmpty())
        return project;
    registerArchiveClasses();

    QFile file(path);
    // A missing or zero-length file is a new document, not an error. A file over the cap is
    // refused before any of it is read.
    if (!file.exists() || file.size() == 0)
        return project;
    if (file.size() > kMaxDocumentBytes) {
        mv::logError(QStringLiteral("The project file %1 is too large to be a document.").arg(path));
        return nullptr;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        mv::logError(QStringLiteral("Failed to read the project file %1: %2").arg(path, file.errorString()));
        return nullptr;
    }
    const QByteArray compressed = file.readAll();
    file.close();
    if (compressed.isEmpty())
        return project;

    const auto archive = boundedInflate(compressed, kMaxDocumentBytes);
    // Inflated output that fails or comes out empty is refused, unlike an empty file, which opens
    // as a new document.
    if (!archive || archive->isEmpty()) {
        mv::logError(QStringLiteral("The project file %1 is not a compressed document.").arg(path));
        return nullptr;
    }
    mv::KeyedUnarchiver coder(*archive);
    const QVariant rootValue = coder.decodeObject(QStringLiteral("root"));
    // The archive's root key must decode without error to a dictionary; anything else refuses the
    // file.
    if (coder.failed() || rootValue.metaType().id() != QMetaType::QVariantMap) {
        mv::logError(QStringLiteral("The project file %1 does not hold a project: %2")
                         .arg(path, coder.failed() ? coder.errorString() : QStringLiteral("no dictionary")));
        return nullptr;
    }
    const QVariantMap root = rootValue.toMap();

    // Tracks hold the user's work: a malformed list refuses the document rather than opening it
    // empty, where a save would overwrite what the file still holds.
    QVTrackList tracks;
    if (root.contains(kTracks) && root.value(kTracks).isValid()) {
        const QVariant value = root.value(kTracks);
        if (value.metaType().id() != QMetaType::QVariantList) {
            mv::logError(QStringLiteral("The project file %1 holds no track list.").arg(path));
            return nullptr;
        }
        // Any failure the coder reports while decoding the tracks refuses the whole document.
        tracks = coder.objectsOfClass<QVTrack>(value.toList(), kTracks);
        if (coder.failed()) {
            mv::logError(QStringLiteral("The project file %1 holds a damaged track: %2")
                             .arg(path, coder.errorString()));
            return nullptr;
        }
    }

    // Absent or mistyped settings do not keep init()'s defaults. The resolution becomes 0 × 0 and
    // the colour invalid, meaning no background. An absent version reads as empty, which
    // documentData() writes back as 1.0.0.
    QSizeF resolution(0, 0);
    if (hasValueOfType(root, kResolution, QMetaType::QSizeF)) {
        const QSizeF size = root.value(kResolution).toSizeF();
        resolution = QSizeF(clampedSide(size.width()), clampedSide(size.height()));
    }
    project->m_resolution = resolution;
    project->m_version
        = hasValueOfType(root, kVersion, QMetaType::QString) ? root.value(kVersion).toString() : QString();
    project->m_backgroundColor = QColor();
    if (root.contains(kBackgroundColor) && root.value(kBackgroundColor).isValid()) {
        const auto color = mv::objectFromVariant<mv::ArchivedColor>(root.value(kBackgroundColor));
        if (color)
            project->m_backgroundColor = mv::ArchivedColor::colorOf(color);
        else
            mv::logError(QStringLiteral("Ignored the project value \"%1\" of an unexpected type.")
                             .arg(kBackgroundColor));
    }
    // Every rate a document may honestly hold is kept as stored (a document may say 5 or 120);
    // nonsense reads as 0, which the frame rate's reader turns into 30, and a rate above the
    // highest as the highest.
    double rate = realValue(root, kFrameRate).value_or(0);
    // A missing key reads as 0 with no warning. A present value is kept when it lies in (0, 240]:
    // 120 stays 120 and 500 becomes 240. -5, 0, NaN or a string become 0, with a warning.
    if (root.contains(kFrameRate) && !(std::isfinite(rate) && rate > 0 && rate <= kMaxFrameRate)) {
        const double kept = std::isfinite(rate) && rate > kMaxFrameRate ? kMaxFrameRate : 0;
        mv::logWarning(QStringLiteral("The project file %1 holds the frame rate %2; read as %3.")
                           .arg(path)
                           .arg(rate)
                           .arg(kept == 0 ? QStringLiteral("the default") : QString::number(kept)));
        rate = kept;
    }
    project->m_frameRate.store(rate);
    project->m_timestampOfCursor.store(
        qvdecode::boundedTime(integerValue(root, kCursor).value_or(0), kCursor));
    // Codec identifiers that are 0 or outside int32 fall back to 1 for video and 100 for audio.
    project->m_videoCodecID.store(codecValue(integerValue(root, kVideoCodec), 1));
    project->m_audioCodecID.store(codecValue(integerValue(root, kAudioCodec), 100));

    // tracks() adds an empty first track when the list is empty, so a document without tracks
    // opens with one. Each slide is then linked back to this project.
    project->setTracks(tracks);
    for (const auto& track : project->tracks())
        for (const auto& slide : track->slides())
            slide->setProject(project);
    return project;
}

QByteArray QVProject::documentData()
{
    registerArchiveClasses();
    QVariantMap root;
    root.insert(kResolution, QVariant(resolution()));
    QVariantList tracksValue;
    // This calls tracks() rather than currentTracks(), so saving a project without tracks first
    // adds one empty track and stores it. It therefore needs the main thread.
    for (const auto& track : tracks())
        tracksValue.append(mv::archivedObjectVariant(track));
    root.insert(kTracks, QVariant(tracksValue));
    const QString storedVersion = version();
    root.insert(kVersion, storedVersion.isEmpty() ? kDefaultVersion : storedVersion);
    const QColor color = backgroundColor();
    if (color.isValid())
        root.insert(kBackgroundColor, mv::archivedObjectVariant(mv::ArchivedColor::object(color)));
    // The rate goes out as a float and is read raw rather than through frameRate(), so an
    // uncorrected 0 is written as 0. realValue() accepts the float when it is read back.
    root.insert(kFrameRate, QVariant(float(m_frameRate.load())));
    root.insert(kCursor, QVariant(qint64(timestampOfCursor())));
    root.insert(kVideoCodec, QVariant(qint32(videoCodecID())));
    root.insert(kAudioCodec, QVariant(qint32(audioCodecID())));

    const QByteArray archive = mv::KeyedArchiver::archivedData(QVariant(root));
    // An empty archive answers empty data, which saveToFile() then treats as a failure.
    if (archive.isEmpty())
        return {};
    const auto compressed = gzipDeflateWithLevel(archive, 0);
    if (!compressed || compressed->isEmpty()) {
        mv::logError(QStringLiteral("Failed to compress the project document."));
        return {};
    }
    return *compressed;
}

bool QVProject::saveToFile(const QString& path)
{
    // An empty path, or empty document data, answers false before any file is touched.
    if (path.isEmpty()) {
        mv::logError(QStringLiteral("failed to save file to path %1 ").arg(path));
        return false;
    }
    const QByteArray data = documentData();
    if (data.isEmpty()) {
        mv::logError(QStringLiteral("failed to save file to path %1 ").arg(path));
        return false;
    }
    QString error;
    if (!mv::writeFileAtomically(path, data, &error)) {
        mv::logError(QStringLiteral("failed to save file to path %1 ").arg(path));
        mv::logError(error);
        return false;
    }
    return true;
}

bool QVProject::save()
{
    const QString path = projectFile();
    // Without a project file nothing is written; the caller has to pass a path to saveToFile().
    if (path.isEmpty()) {
        mv::logError(QStringLiteral("Please using @saveToFile:, because project file don't exist."));
        return false;
    }
    return saveToFile(path);
}

QStringList QVProject::resourceIDsDroppedOnRead() const
{
    QStringList ids;
    // currentTracks() is used so that asking adds no track. Each track's list is appended in track
    // order.
    for (const auto& track : currentTracks())
        ids += track->resourceIDsDroppedOnRead();
    return ids;
}
