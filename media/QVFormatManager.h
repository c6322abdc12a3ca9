#pragma once
// Which files are imported and which formats are written: fixed tables, apart from the audio and
// movie extensions, which the codec layer reports. Class operations only; thread-safe.

#include <QString>
#include <QStringList>
#include <cstdint>

class QVFormatManager {
public:
    QVFormatManager() = delete;

    // --- Importable extensions (lower case) ---------------------------------------------------
    // "jpg", "jpeg", "png", "bmp", "tiff", "tif", "gif", "giff".
    static QStringList supportPhotoTypes();
    // The extensions an image source accepts: the photo extensions.
    static QStringList supportInputFormats();
    static QStringList supportAudioTypes();
    static QStringList supportVideoTypes();

    // --- Movie export ----------------------------------------------------------------------------
    // "mp4", "m4a", "mp3", "wav".
    static QStringList supportOutputFormats();
    // The label of an output extension (case ignored); "Unknown" for any other.
    static QString descriptionFromOutputFormat(const QString& extension);
    // The muxer's container code of an output extension (case ignored); 1 for any other.
    static int32_t formatTypeFromOutputFormat(const QString& extension);
    // The extension of a label (exact match); "Unknown" for any other.
    static QString descriptionToOutputFormat(const QString& description);

    // --- Still-image types (uniform type identifiers) -----------------------------------------
    // The label of a type (exact match); "unknown" for any other.
    static QString descriptionFromUTType(const QString& type);
    // The type of a label (exact match); "unknown.uttype" for an empty or other label.
    static QString descriptionToUTType(const QString& description);
    // The extension written for a type (exact match); "unknown" for any other.
    static QString extensionFromUTType(const QString& type);
    // The type read from an extension (case ignored); "unknown.uttype" for an empty or other one.
    static QString extensionToUTType(const QString& extension);

    // "unknown.uttype": not a type; writers take it as PNG.
    static QString unknownUTType() { return QStringLiteral("unknown.uttype"); }
};
