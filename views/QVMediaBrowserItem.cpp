/*
 * Wraps one slide source, video source or media-library object as an item the media browser can
 * show. Each factory rejects a null source with nullptr and sets just that source, and every
 * accessor checks slide, then video, then media object, answering from the first one set. A media
 * object's picture comes from its thumbnail file, else its artwork, else, for images only, the
 * file itself, with files decoded at most 512 x 384.
 */
#include "views/QVMediaBrowserItem.h"

#include "media/QVSlideSource.h"
#include "media/QVVideoSource.h"
#include "model/QVBaseFunction.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

// A picture file read at about thumbnail size: large photos decode scaled down, not in full.
QImage readThumbnailSized(const QString& path)
{
    // size() reads the header without decoding; when the format gives no size it is invalid and
    // the picture is read at full size.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Only a picture larger than 512 x 384 on either side is scaled: 4000 x 3000 reads as 512 x
    // 384, and 3000 x 1000 as 512 x 170.
    if (size.isValid() && (size.width() > 512 || size.height() > 384))
        reader.setScaledSize(size.scaled(512, 384, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

std::shared_ptr<QVMediaBrowserItem> QVMediaBrowserItem::initWithSlideSource(std::shared_ptr<QVSlideSource> source)
{
    // A null source gives no item rather than an item with no source.
    if (!source)
        return nullptr;
    std::shared_ptr<QVMediaBrowserItem> item(new QVMediaBrowserItem);
    item->m_slideSource = std::move(source);
    return item;
}

std::shared_ptr<QVMediaBrowserItem> QVMediaBrowserItem::initWithVideoSource(std::shared_ptr<QVVideoSource> source)
{
    if (!source)
        return nullptr;
    std::shared_ptr<QVMediaBrowserItem> item(new QVMediaBrowserItem);
    item->m_videoSource = std::move(source);
    return item;
}

std::shared_ptr<QVMediaBrowserItem> QVMediaBrowserItem::initWithMediaObject(MLMediaObjectPtr object)
{
    if (!object)
        return nullptr;
    std::shared_ptr<QVMediaBrowserItem> item(new QVMediaBrowserItem);
    item->m_mediaObject = std::move(object);
    return item;
}

QImage QVMediaBrowserItem::imageForMeidaBrowserItem() const
{
    if (m_slideSource)
        return m_slideSource->thumbnailImage();
    if (m_videoSource)
        return m_videoSource->nsimageOfFace();
    if (!m_mediaObject)
        return {};
    const QString thumbnail = m_mediaObject->thumbnailURL().toLocalFile();
    // A thumbnail file that is missing or fails to decode falls through to the artwork.
    if (!thumbnail.isEmpty() && QFileInfo(thumbnail).isFile()) {
        const QImage image = readThumbnailSized(thumbnail);
        if (!image.isNull())
            return image;
    }
    if (!m_mediaObject->artworkImage().isNull())
        return m_mediaObject->artworkImage();
    // Sounds and movies have no picture of their own here.
    const QString file = m_mediaObject->URL().toLocalFile();
    if (m_mediaObject->mediaType() == MLMediaTypeImage && QFileInfo(file).isFile())
        return readThumbnailSized(file);
    return {};
}

QString QVMediaBrowserItem::title() const
{
    if (m_slideSource)
        return m_slideSource->name();
    if (m_videoSource)
        return m_videoSource->name();
    if (m_mediaObject) {
        if (!m_mediaObject->name().isEmpty())
            return m_mediaObject->name();
        return QFileInfo(m_mediaObject->URL().path()).completeBaseName();
    }
    return QStringLiteral("Unknown");
}

int64_t QVMediaBrowserItem::duration() const
{
    // Slides, like media-library images, have no length.
    if (m_slideSource)
        return QVBaseFunction::noDurationLimited();
    if (m_videoSource)
        return m_videoSource->duration();
    if (m_mediaObject) {
        if (m_mediaObject->mediaType() == MLMediaTypeImage)
            return QVBaseFunction::noDurationLimited();
        // The duration attribute is in seconds; 2.5 seconds becomes 2.5 times unitsPerSecond,
        // truncated toward zero.
        const float seconds = m_mediaObject->attributes().value(QLatin1String(MLMediaObjectDurationKey)).toFloat();
        return int64_t(seconds * float(QVBaseFunction::unitsPerSecond()));
    }
    return 0;
}

QString QVMediaBrowserItem::identifierForMediaBrowserItem() const
{
    if (m_slideSource)
        return m_slideSource->identifier();
    if (m_videoSource)
        return m_videoSource->identifier();
    if (m_mediaObject)
        return m_mediaObject->identifier();
    return QStringLiteral("No implement media item");
}

// Slide and media-library items always answer false, so the browser keeps their blank thumbnails.
// A video with a duration of zero or less counts as not yet parsed.
bool QVMediaBrowserItem::imageMayArriveLater() const
{
    // A movie that is still being imported has no picture yet.
    return m_videoSource && m_videoSource->duration() <= 0;
}
