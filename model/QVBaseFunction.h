#pragma once
// Shared utilities: time constants and conversions, identifiers, display formats, per-user folders,
// file queries, fixed sizes and geometry. Class operations only; callable from any thread unless
// noted.

#include "platform/imaging/BezierPath.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>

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
    // Points with y up, angles in degrees unless noted.
    // 3.1415925 held in single precision, widened: every degree and radian conversion uses it.
    static double PI() { return double(3.1415925f); }
    static double radiansFromDegree(double degrees);
    static double radiansToDegree(double radians);
    static QPointF centerOfRect(const QRectF& rect);
    static double distanceWithPoint(const QPointF& p1, const QPointF& p2);
    // The normalised rectangle with the two points as opposite corners.
    static QRectF makeRectWithPoint1(const QPointF& p1, const QPointF& p2);
    // Direction of the line from p1 to p2, between -90 and 270.
    static double angleWithPoint(const QPointF& p1, const QPointF& p2);
    // Signed angle at the vertex from the ray towards `from` to the ray towards `to`: positive
    // counter-clockwise. Never NaN (the cosine is clamped).
    static double angleAtPoint(const QPointF& vertex, const QPointF& from, const QPointF& to);
    // Rotation by the degrees (counter-clockwise for positive) about the point.
    static QTransform transformRotate(double degrees, const QPointF& point);
    // Aspect fill: the largest rectangle of the bounds' aspect centred in the picture, in the
    // picture's coordinates. Zero-size bounds answer the zero rectangle.
    static QRectF sizeCutToBounds(const QSizeF& size, const QRectF& bounds);
    // Aspect fit: the largest rectangle of the size's aspect centred in the bounds. Zero-size
    // bounds answer the zero rectangle.
    static QRectF sizeStretchToBounds(const QSizeF& size, const QRectF& bounds);
    // A line from start to end with round caps.
    static std::shared_ptr<mv::BezierPath> lineWithStart(const QPointF& start, const QPointF& end);
    // An arrow from start to end (a head at the start too when doubleHead); null when the points
    // coincide.
    static std::shared_ptr<mv::BezierPath> arrowWithStart(
        const QPointF& start, const QPointF& end, double lineWidth, bool doubleHead);
};

// The bounding box of a rectangle's outline after the transform; the zero rectangle when it is
// not finite.
QRectF transformRect(const QTransform& transform, const QRectF& rect);
