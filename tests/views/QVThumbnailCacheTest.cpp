/*
 * Checks a byte-bounded image cache. Each entry is charged by its image size. Reading an entry
 * makes it the most recent, and inserts past the limit evict from the least recent end. Replacing
 * a key charges only the new size. An image larger than the whole budget is not kept, and the
 * existing entries stay.
 */
#include "views/QVThumbnailCache.h"

#include <gtest/gtest.h>

namespace {
QImage imageOfBytes(int kib)
{
    // ARGB32 is 4 bytes a pixel, so a 256-pixel line is 1024 bytes and `kib` lines weigh exactly
    // `kib` KiB.
    return QImage(256, kib, QImage::Format_ARGB32); // 1 KiB a line
}
} // namespace

TEST(QVThumbnailCacheTest, TheLeastRecentlyUsedGoFirstWhenTheBytesRunOver)
{
    QVThumbnailCache cache(3 * 1024);
    cache.insert("a", imageOfBytes(1));
    cache.insert("b", imageOfBytes(1));
    cache.insert("c", imageOfBytes(1));
    EXPECT_EQ(cache.bytes(), 3 * 1024);
    EXPECT_FALSE(cache.value("a").isNull()); // a is now the most recent
    // This takes the total to 4 KiB against a 3 KiB limit. Reading a made b the least recent, so b
    // alone goes.
    cache.insert("d", imageOfBytes(1));
    EXPECT_TRUE(cache.contains("a"));
    EXPECT_FALSE(cache.contains("b"));
    EXPECT_TRUE(cache.contains("c"));
    EXPECT_TRUE(cache.contains("d"));
    EXPECT_LE(cache.bytes(), cache.maxBytes());
}

TEST(QVThumbnailCacheTest, ReplacingCountsTheNewSizeAndTooLargeIsNotKept)
{
    QVThumbnailCache cache(4 * 1024);
    cache.insert("a", imageOfBytes(1));
    cache.insert("a", imageOfBytes(2));
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.bytes(), 2 * 1024);
    // At 5 KiB this image outweighs the 4 KiB budget on its own, yet a is expected to survive.
    cache.insert("huge", imageOfBytes(5));
    EXPECT_FALSE(cache.contains("huge"));
    EXPECT_TRUE(cache.contains("a"));
    cache.remove("a");
    EXPECT_EQ(cache.bytes(), 0);
}
