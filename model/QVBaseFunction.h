#pragma once
// Shared utilities: time constants and conversions, identifiers, display formats, per-user folders,
// file queries, fixed sizes and geometry. Class operations only; callable from any thread unless
// noted.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <cstdint>

class QDateTime;

class QVBaseFunction {
public:
    QVBaseFunction() = delete;

    // --- Time (microseconds) ---------------------------------------------------------------
    static int64_t unitsPerSecond() { return 1000000; }
    static int64_t minDurationSupported() { return unitsPerSecond() / 2; }
    static int64_t defaultSlideDuration() { return 7 * unitsPerSecond(); }
    static int64_t defaultMotionDuration() { return 2 * unitsPerSecond(); }
    static int64_t defaultFadeDuration() { return 2 * unitsPerSecond(); }
    // No limit: the source length of photo, text and annotation slides.
    static int64_t noDurationLimited() { return INT64_MAX; }
    // Tolerance of every floating-point near-equality test.
    static double expression() { return 1e-6; }

    // value × 1000000 / TNTimebase. Products are exact in 128 bits; results saturate to int64.
    static int64_t convertFromTimebase(int64_t value);
    // value × TNTimebase / 1000000.
    static int64_t convertToTimebase(int64_t value);
    // t × rate / 1000000, truncated toward zero.
    static int64_t indexOfSamplesWithTimestamp(int64_t timestamp, int64_t sampleRate);
    static int64_t numberOfSamplesWithDuration(int64_t duration, int64_t sampleRate);
    // index × 1000000 / rate; a rate of 0 answers 0.
    static int64_t timestampOfSampleAtIndex(int64_t index, int64_t sampleRate);

    // --- Identifiers and texts ---------------------------------------------------------------
    // A fresh random UUID: 36 characters, upper-case hexadecimal groups 8-4-4-4-12.
    static QString stringFromUUID();
    // "yyyy-MM-dd 'at' HH-mm-ss" in the C locale and the local time zone.
    static QString stringFromDate(const QDateTime& date);
    static QString stringFromCurrentDate();
    // "%02lu:%02lu:%02lu.%02lu" of hours, minutes, seconds, hundredths (truncated). A negative time
    // shows 00:00:00.00.
    static QString formatTimestamps(int64_t timestamp);

    // --- Folders and files ---------------------------------------------------------------------
    enum class SearchDirectory { Caches, ApplicationSupport };
    // The folder of that kind named by the bundle identifier, created when missing.
    static QString pathWithSearchDirecty(SearchDirectory directory);
    static QString pathForCache();
    static QString pathForResource();
    // Bytes of the item; 0 when it cannot be read.
    static int64_t fileSizeAtPath(const QString& path);
    // Free bytes of the volume holding the path; INT64_MAX (with a log line) when unknown.
    static int64_t freespaceOfFilesystemAtPath(const QString& path);
    // Main thread only: a modal alert asking to free the given number of bytes.
    static void notifyLackOfSpace(int64_t neededBytes);
    // The informative text of that alert.
    static QString lackOfSpaceInformativeText(int64_t neededBytes);

    // --- Fixed values --------------------------------------------------------------------------
    static QString UTITypeForResourcePasteboard()
    {
        return QStringLiteral("com.quembrix.mirovantel.resource");
    }
    static QString UTITypeForTimelineItemsPasteboard()
    {
        return QStringLiteral("com.quembrix.mirovante.timelineitems");
    }
    static QSizeF limitedPhotoSize() { return { 2000.0, 2000.0 }; }
    static QSizeF defaultVideoSize() { return { 1920.0, 1080.0 }; }
    static double minSupportSourceSize() { return 0.5; }

    // A thumbnail of the file of at most 240 × 240 pixels, or an icon for its type.
    static QImage imageForQuickLook(const QUrl& fileUrl);

    // --- Geometry --------------------------------------------------------------------------------
};
