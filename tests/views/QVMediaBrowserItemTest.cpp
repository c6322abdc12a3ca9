/*
 * Wraps media-library objects in QVMediaBrowserItem and checks what each answers. A photo with an
 * empty name takes its file's base name, has no duration limit and gives a thumbnail-sized
 * picture. A sound keeps its given name, turns a duration in seconds into microseconds, and gives
 * no picture when its file is missing. Each factory answers nothing for a null source.
 */
#include "views/QVMediaBrowserItem.h"

#include "model/QVBaseFunction.h"

#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(QVMediaBrowserItemTest, ASystemObjectAnswersItsTitleLengthIdentifierAndPicture)
{
    QTemporaryDir dir;
    const QString photoPath = dir.filePath("Beach.png");
    // At 1200 x 900 the photo is wider than the 512-point limit, so the size check has something
    // to catch.
    QImage picture(1200, 900, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(photoPath));

    const auto photo = QVMediaBrowserItem::initWithMediaObject(std::make_shared<const MLMediaObject>(
        "ML1", "", QUrl::fromLocalFile(photoPath), MLMediaTypeImage, QVariantMap()));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->title(), "Beach") << "an empty name gives the file name";
    EXPECT_EQ(photo->duration(), QVBaseFunction::noDurationLimited());
    EXPECT_EQ(photo->identifierForMediaBrowserItem(), "ML1");
    const QImage image = photo->imageForMeidaBrowserItem();
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 512) << "large photos are read at about thumbnail size";

    const auto song = QVMediaBrowserItem::initWithMediaObject(std::make_shared<const MLMediaObject>("ML2", "Song",
        QUrl::fromLocalFile(dir.filePath("missing.mp3")), MLMediaTypeAudio,
        QVariantMap { { MLMediaObjectDurationKey, 1.5 } }));
    EXPECT_EQ(song->title(), "Song");
    // 1.5 seconds times 1,000,000 gives 1500000.
    EXPECT_EQ(song->duration(), 1500000);
    EXPECT_TRUE(song->imageForMeidaBrowserItem().isNull());

    EXPECT_FALSE(QVMediaBrowserItem::initWithMediaObject(nullptr));
    EXPECT_FALSE(QVMediaBrowserItem::initWithSlideSource(nullptr));
    EXPECT_FALSE(QVMediaBrowserItem::initWithVideoSource(nullptr));
}
