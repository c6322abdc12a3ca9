/*
 * Implements QVBaseFunction's static helpers. Integer time and sample conversions all pass through
 * one 128-bit multiply-divide, so the product never overflows and each result saturates at the
 * int64 limits. The rest builds date and UUID strings, resolves per-user folder paths, and queries
 * file size and free space, with an alert for low space. The quick-look image tries a scaled
 * decode of the file first and, failing that, paints a 240-pixel square from the type's theme icon
 * or a drawn page.
 */
#include "model/QVBaseFunction.h"

#include "TNCodec3/TNCodec3.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/FileKind.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QUuid>
#include <sys/statvfs.h>

namespace {

// __int128 is a GCC/Clang extension; __extension__ keeps pedantic builds from warning about its
// use.
__extension__ using Int128 = __int128;
__extension__ using UInt128 = unsigned __int128;

// a × b / c with the product formed exactly; the quotient truncates toward zero and saturates.
int64_t mulDiv(int64_t a, int64_t b, int64_t c)
{
    // A zero divisor answers 0 instead of trapping, which is how timestampOfSampleAtIndex turns a
    // sample rate of 0 into 0.
    if (c == 0)
        return 0;
    // Two int64 factors always fit in 128 bits, so only the quotient can leave the int64 range;
    // for example INT64_MAX × 1000000 / 1 saturates to INT64_MAX below.
    const Int128 q = static_cast<Int128>(a) * b / c;
    if (q > INT64_MAX)
        return INT64_MAX;
    if (q < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(q);
}

constexpr int kQuickLookSide = 240;

} // namespace

// Inverse of convertToTimebase only up to truncation, so a round trip can lose a fraction of a
// unit.
int64_t QVBaseFunction::convertFromTimebase(int64_t value)
{
    return mulDiv(value, 1000000, TNTimebase);
}

int64_t QVBaseFunction::convertToTimebase(int64_t value)
{
    return mulDiv(value, TNTimebase, 1000000);
}

// Example: 1,500,000 µs at 44100 Hz gives 66150 samples; 10 µs at 44100 Hz gives 0.441, which
// truncates to sample 0.
int64_t QVBaseFunction::indexOfSamplesWithTimestamp(int64_t timestamp, int64_t sampleRate)
{
    return mulDiv(timestamp, sampleRate, unitsPerSecond());
}

// A length of time converts exactly like a timestamp, so it shares the same truncation.
int64_t QVBaseFunction::numberOfSamplesWithDuration(int64_t duration, int64_t sampleRate)
{
    return indexOfSamplesWithTimestamp(duration, sampleRate);
}

// Example: index 66150 at 44100 Hz gives 66150 × 1000000 / 44100 = 1,500,000 µs, the inverse of
// the example above.
int64_t QVBaseFunction::timestampOfSampleAtIndex(int64_t index, int64_t sampleRate)
{
    return mulDiv(index, unitsPerSecond(), sampleRate);
}

QString QVBaseFunction::stringFromUUID()
{
    // WithoutBraces gives the bare 36-character form, and toUpper makes the hexadecimal digits
    // upper-case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString QVBaseFunction::stringFromDate(const QDateTime& date)
{
    // The C locale keeps the digits and the quoted literal independent of the user's language
    // settings; the time part is separated by hyphens.
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH-mm-ss"));
}

QString QVBaseFunction::stringFromCurrentDate()
{
    return stringFromDate(QDateTime::currentDateTime());
}

QString QVBaseFunction::formatTimestamps(int64_t timestamp)
{
    // Non-positive times skip the division and show zeros. Example: 3,723,450,000 µs gives
    // 3,723,450 ms and then 01:02:03.45. Hours do not wrap, so the hours field widens past two
    // digits after 99 hours.
    const int64_t ms = timestamp > 0 ? mulDiv(timestamp, 1000, unitsPerSecond()) : 0;
    return QString::asprintf("%02lu:%02lu:%02lu.%02lu", static_cast<unsigned long>(ms / 3600000),
        static_cast<unsigned long>((ms / 60000) % 60), static_cast<unsigned long>((ms / 1000) % 60),
        static_cast<unsigned long>((ms % 1000) / 10));
}

QString QVBaseFunction::pathWithSearchDirecty(SearchDirectory directory)
{
    // Any value other than Caches maps to the application-support folder.
    return directory == SearchDirectory::Caches ? mv::cachesFolder() : mv::applicationSupportFolder();
}

QString QVBaseFunction::pathForCache()
{
    return pathWithSearchDirecty(SearchDirectory::Caches);
}

QString QVBaseFunction::pathForResource()
{
    return pathWithSearchDirecty(SearchDirectory::ApplicationSupport);
}

int64_t QVBaseFunction::fileSizeAtPath(const QString& path)
{
    const QFileInfo info(path);
    // A missing path answers 0, the same as an empty file.
    return info.exists() ? static_cast<int64_t>(info.size()) : 0;
}

int64_t QVBaseFunction::freespaceOfFilesystemAtPath(const QString& path)
{
    struct statvfs fs { };
    // An empty path or a failed statvfs is logged and answers INT64_MAX, so a caller comparing
    // needed bytes against the result sees no shortage it cannot confirm.
    if (path.isEmpty() || statvfs(QFile::encodeName(path).constData(), &fs) != 0) {
        mv::logError(QStringLiteral("Failde get Filesystem free space."));
        return INT64_MAX;
    }
    // f_bavail counts the blocks available to unprivileged users in units of f_frsize; the product
    // is formed in 128 bits and clamped to INT64_MAX.
    const UInt128 bytes = static_cast<UInt128>(fs.f_bavail) * fs.f_frsize;
    return bytes > INT64_MAX ? INT64_MAX : static_cast<int64_t>(bytes);
}

QString QVBaseFunction::lackOfSpaceInformativeText(int64_t neededBytes)
{
    // Truncates to whole gibibytes and then adds one, so 0 bytes reads as 1G, 1.5 GiB reads as 2G,
    // and exactly 1073741824 bytes also reads as 2G.
    return QString::asprintf("You should free up space up to %lldG, and try again.",
        static_cast<long long>(neededBytes / 1073741824 + 1));
}

void QVBaseFunction::notifyLackOfSpace(int64_t neededBytes)
{
    mv::runAlert({ QStringLiteral("Lack of free disk space"), lackOfSpaceInformativeText(neededBytes),
        { QStringLiteral("OK") } });
}

QImage QVBaseFunction::imageForQuickLook(const QUrl& fileUrl)
{
    // Non-local URLs pass on their string form; isRegularFile then decides whether the file is
    // read at all.
    const QString path = fileUrl.isLocalFile() ? fileUrl.toLocalFile() : fileUrl.toString();
    // Only a regular file is opened: a FIFO would block the reader for good.
    const bool regular = mv::isRegularFile(path);
    // A non-regular path gives the reader an empty file name, so nothing is opened, and the
    // fallback below matches the type by extension only, without touching the content.
    QImageReader reader(regular ? path : QString());
    // Applies orientation metadata such as EXIF rotation while decoding.
    reader.setAutoTransform(true);
    if (regular && reader.canRead()) {
        QSize size = reader.size();
        // Only images larger than 240 on some side shrink, keeping their aspect: 4000 × 3000
        // becomes 240 × 180, while 100 × 50 stays as it is. An invalid reported size leaves the
        // image at full size.
        if (size.isValid() && (size.width() > kQuickLookSide || size.height() > kQuickLookSide)) {
            size.scale(kQuickLookSide, kQuickLookSide, Qt::KeepAspectRatio);
            reader.setScaledSize(size);
        }
        QImage image = reader.read();
        // A failed decode falls through to the icon instead of returning a null image.
        if (!image.isNull())
            return image;
    }

    // No thumbnail: the icon of the file's type from the icon theme, or a plain document shape.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(
        path, regular ? QMimeDatabase::MatchDefault : QMimeDatabase::MatchExtension);
    // Tries the specific icon name first, then the generic one; both come from the platform icon
    // theme and can be null.
    const QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    // Premultiplied ARGB cleared to transparent, so the icon's own alpha shows through.
    QImage image(kQuickLookSide, kQuickLookSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!icon.isNull()) {
        icon.paint(&painter, image.rect());
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(120, 120, 120), 4));
        painter.setBrush(QColor(245, 245, 245));
        // A page inset in the 240 square: 40 pixels of margin at each side and 16 at the top and
        // bottom.
        painter.drawRoundedRect(QRectF(40, 16, 160, 208), 10, 10);
        // A sound or movie file says which it is, as a file manager's icon would.
        const QString top = mime.name().section(QChar('/'), 0, 0);
        // Only the top-level MIME type picks the mark; any other type gets no text, leaving the
        // bare page.
        const QString mark = top == QLatin1String("audio") ? QStringLiteral("\u266B")
            : top == QLatin1String("video")                ? QStringLiteral("\u25B6")
                                                           : QString();
        // Text needs the font database, which only a GUI application has.
        if (!mark.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QFont font = painter.font();
            font.setPixelSize(110);
            painter.setFont(font);
            painter.setPen(QColor(90, 90, 90));
            painter.drawText(QRectF(40, 16, 160, 208), Qt::AlignCenter, mark);
        }
    }
    return image;
}
