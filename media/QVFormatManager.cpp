/*
 * Answers format questions from two fixed tables: export containers keyed by extension, and
 * still-image types, each with a label, the extension written for it and up to two extensions read
 * as it. Extension lookups ignore case, while label and type lookups need an exact match. Each
 * miss answers a fixed fallback instead of failing. Audio and movie import extensions come
 * straight from the demuxer layer.
 */
#include "media/QVFormatManager.h"

#include "TNCodec3/TNDemuxerContext.h"
#include "platform/imaging/ImageIO.h"

namespace {

// One export format: its extension, its label and the container code handed on to the muxer.
struct OutputFormat {
    const char* extension;
    const char* description;
    int32_t container;
};
constexpr OutputFormat kOutputFormats[] = {
    { "mp4", "MP4 Video", 1 },
    { "m4a", "M4A Audio", 101 },
    { "mp3", "MP3 Audio", 100 },
    { "wav", "WAV Audio", 102 },
};

// One still-image type: the type identifier, its label, the extension it is written with, and the
// extensions read as it, where nullptr fills an unused second slot.
struct StillType {
    const char* type;
    const char* description;
    const char* written;
    const char* read[2];
};
const StillType kStillTypes[] = {
    { mv::kUTTypePNG, "Portable Network Graphics(png)", "png", { "png", nullptr } },
    { mv::kUTTypeJPEG, "JPEG", "jpeg", { "jpg", "jpeg" } },
    { mv::kUTTypeJPEG2000, "JPEG2000", "jp2", { "j2", "jp2" } },
    { mv::kUTTypeBMP, "Windows Bitmap(bmp)", "bmp", { "bmp", nullptr } },
    { mv::kUTTypeGIF, "Graphics Interchange Format(GIF)", "gif", { "gif", nullptr } },
    { mv::kUTTypeTIFF, "TIFF", "tiff", { "tif", "tiff" } },
};

// Scans in table order and returns the first entry whose extension equals the given one ignoring
// case, so "MP4" finds the mp4 entry; answers nullptr when nothing matches.
const OutputFormat* outputFormat(const QString& extension)
{
    for (const OutputFormat& f : kOutputFormats) {
        if (extension.compare(QLatin1String(f.extension), Qt::CaseInsensitive) == 0)
            return &f;
    }
    return nullptr;
}

} // namespace

QStringList QVFormatManager::supportPhotoTypes()
{
    return { "jpg", "jpeg", "png", "bmp", "tiff", "tif", "gif", "giff" };
}

QStringList QVFormatManager::supportInputFormats()
{
    return supportPhotoTypes();
}

QStringList QVFormatManager::supportAudioTypes()
{
    return TNDemuxerContext::supportAudioFormats();
}

QStringList QVFormatManager::supportVideoTypes()
{
    return TNDemuxerContext::supportVideoFormats();
}

QStringList QVFormatManager::supportOutputFormats()
{
    QStringList list;
    for (const OutputFormat& f : kOutputFormats)
        list.append(QLatin1String(f.extension));
    return list;
}

QString QVFormatManager::descriptionFromOutputFormat(const QString& extension)
{
    const OutputFormat* f = outputFormat(extension);
    return f ? QLatin1String(f->description) : QStringLiteral("Unknown");
}

int32_t QVFormatManager::formatTypeFromOutputFormat(const QString& extension)
{
    const OutputFormat* f = outputFormat(extension);
    // An unmatched extension falls back to 1, the same code the mp4 entry carries.
    return f ? f->container : 1;
}

QString QVFormatManager::descriptionToOutputFormat(const QString& description)
{
    for (const OutputFormat& f : kOutputFormats) {
        if (description == QLatin1String(f.description))
            return QLatin1String(f.extension);
    }
    return QStringLiteral("Unknown");
}

QString QVFormatManager::descriptionFromUTType(const QString& type)
{
    for (const StillType& t : kStillTypes) {
        if (type == QLatin1String(t.type))
            return QLatin1String(t.description);
    }
    return QStringLiteral("unknown");
}

QString QVFormatManager::descriptionToUTType(const QString& description)
{
    for (const StillType& t : kStillTypes) {
        // An empty label never matches, so it falls through to unknownUTType.
        if (!description.isEmpty() && description == QLatin1String(t.description))
            return QLatin1String(t.type);
    }
    return unknownUTType();
}

QString QVFormatManager::extensionFromUTType(const QString& type)
{
    for (const StillType& t : kStillTypes) {
        if (type == QLatin1String(t.type))
            return QLatin1String(t.written);
    }
    return QStringLiteral("unknown");
}

QString QVFormatManager::extensionToUTType(const QString& extension)
{
    if (extension.isEmpty())
        return unknownUTType();
    for (const StillType& t : kStillTypes) {
        // nullptr marks an unused read slot and is skipped; because case is ignored, "TIF" and
        // "tiff" both find the TIFF type.
        for (const char* read : t.read) {
            if (read && extension.compare(QLatin1String(read), Qt::CaseInsensitive) == 0)
                return QLatin1String(t.type);
        }
    }
    return unknownUTType();
}
