/*
 * Lists one folder's direct entries for the media library, off the main thread. Sub-folders become
 * SubFolder records with a key and identifier. Files are kept only when their extension names a
 * known kind, and audio or video files are also opened with the demuxer to confirm a stream and
 * read its length or mark it protected. Each kept file becomes an immutable MLMediaObject in name
 * order.
 */
#include "QVMediaLibrary/MLFolderScanPrivate.h"

#include "TNCodec3/TNCodec3.h"
#include "TNCodec3/TNDemuxerContext.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace ml {

namespace {

const QStringList& imageExtensions()
{
    // Compared against the lower-cased suffix, so every entry here must stay lower case.
    static const QStringList list { "jpg", "jpeg", "png", "bmp", "tiff", "tif", "gif" };
    return list;
}

} // namespace

int mediaTypeForExtension(const QString& extension)
{
    const QString lower = extension.toLower();
    // Images are tested first and are never opened, so an image extension wins even if the demuxer
    // also lists it.
    if (imageExtensions().contains(lower))
        return MLMediaTypeImage;
    // Both lists are fetched once, on the first call, and reused afterwards.
    static const QStringList audio = TNDemuxerContext::supportAudioFormats();
    static const QStringList video = TNDemuxerContext::supportVideoFormats();
    if (video.contains(lower))
        return MLMediaTypeMovie;
    if (audio.contains(lower))
        return MLMediaTypeAudio;
    return 0;
}

FolderLevel readFolderLevel(
    const QString& folder, const QString& key, const std::function<QString(const QString&)>& identifierFor)
{
    FolderLevel level;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        // Keys grow by path. With key "Music/", a folder "Live" gets "Music/Live/" and a file
        // "a.mp3" gets "Music/a.mp3".
        const QString itemKey = key + entry.fileName();
        if (entry.isDir()) {
            level.subFolders.append({ entry.fileName(), entry.absoluteFilePath(), itemKey + QLatin1Char('/'),
                identifierFor(itemKey + QLatin1Char('/')) });
            continue;
        }
        // Regular files only (a symbolic link to one too): no pipes, sockets or devices.
        if (!entry.isFile())
            continue;
        int type = mediaTypeForExtension(entry.suffix());
        if (type == 0)
            continue;
        QVariantMap attributes;
        if (type != MLMediaTypeImage) {
            int error = TNDemuxerErrorNone;
            const auto demuxer = TNDemuxerContext::initWithFilenameError(entry.absoluteFilePath(), &error);
            // A protected file is still listed, with no duration and its kind taken from the
            // extension alone.
            if (error == TNDemuxerErrorProtected) {
                attributes.insert(QLatin1String(MLMediaObjectProtectedKey), true);
            } else if (!demuxer || (!demuxer->audioStreamExist() && !demuxer->videoStreamExist())) {
                continue; // not a media file after all
            } else {
                if (!demuxer->videoStreamExist())
                    type = MLMediaTypeAudio;
                // The longer of the two streams is the length. A missing stream counts as 0, so an
                // audio-only file uses its audio length.
                const int64_t length = std::max(demuxer->audioStreamExist() ? demuxer->audioStreamLength() : 0,
                    demuxer->videoStreamExist() ? demuxer->videoStreamLength() : 0);
                // Stream lengths are in TNTimebase units, so a length of 90 × TNTimebase gives
                // 90.0 seconds.
                attributes.insert(QLatin1String(MLMediaObjectDurationKey), double(length) / double(TNTimebase));
                attributes.insert(QLatin1String(MLMediaObjectProtectedKey), false);
            }
        } else {
            attributes.insert(QLatin1String(MLMediaObjectProtectedKey), false);
        }
        level.objects.append(std::make_shared<const MLMediaObject>(identifierFor(itemKey), entry.completeBaseName(),
            QUrl::fromLocalFile(entry.absoluteFilePath()), type, attributes));
    }
    return level;
}

} // namespace ml
