#pragma once
// An item of the media browser: one imported photo, one imported sound or movie (or recording),
// or one object of the system media library. Immutable; main thread.

#include "QVMediaLibrary/MLMediaLibrary.h"
#include "views/QVMediaBrowser.h"

#include <memory>

class QVSlideSource;
class QVVideoSource;

class QVMediaBrowserItem : public QVMediaBrowserItemProtocol {
public:
    // Nil for a nil argument.
    static std::shared_ptr<QVMediaBrowserItem> initWithSlideSource(std::shared_ptr<QVSlideSource> source);
    static std::shared_ptr<QVMediaBrowserItem> initWithVideoSource(std::shared_ptr<QVVideoSource> source);
    static std::shared_ptr<QVMediaBrowserItem> initWithMediaObject(MLMediaObjectPtr object);

    const std::shared_ptr<QVSlideSource>& slideSource() const { return m_slideSource; }
    const std::shared_ptr<QVVideoSource>& videoSource() const { return m_videoSource; }
    const MLMediaObjectPtr& mediaObject() const { return m_mediaObject; }

    QString title() const;
    // Microseconds; QVBaseFunction::noDurationLimited() for a picture.
    int64_t duration() const;

    QImage imageForMeidaBrowserItem() const override;
    std::optional<QString> titleForMediaBrowserItem() const override { return title(); }
    std::optional<int64_t> durationForMediaBrowserItem() const override { return duration(); }
    QString identifierForMediaBrowserItem() const override;
    bool imageMayArriveLater() const override;

private:
    QVMediaBrowserItem() = default;

    std::shared_ptr<QVSlideSource> m_slideSource;
    std::shared_ptr<QVVideoSource> m_videoSource;
    MLMediaObjectPtr m_mediaObject;
};
