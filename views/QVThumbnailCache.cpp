/*
 * m_entries holds each image with an iterator into m_uses, the recency list. A lookup can
 * therefore move its key to the front without a search, and trimming drops from the back. m_bytes
 * is the running sum of sizeInBytes over the kept images.
 */
#include "views/QVThumbnailCache.h"

QImage QVThumbnailCache::value(const QString& identifier)
{
    const auto it = m_entries.find(identifier);
    if (it == m_entries.end())
        return {};
    // splice moves the list node itself, so the iterator stored in the entry stays valid.
    m_uses.splice(m_uses.begin(), m_uses, it->use);
    return it->image;
}

void QVThumbnailCache::insert(const QString& identifier, const QImage& image)
{
    // Removing first keeps bytes from being counted twice on replacement. An image over the budget
    // leaves the identifier absent.
    remove(identifier);
    const int64_t size = image.sizeInBytes();
    if (size > m_maxBytes)
        return;
    m_uses.push_front(identifier);
    m_entries.insert(identifier, { image, m_uses.begin() });
    m_bytes += size;
    trim();
}

void QVThumbnailCache::remove(const QString& identifier)
{
    const auto it = m_entries.find(identifier);
    if (it == m_entries.end())
        return;
    m_bytes -= it->image.sizeInBytes();
    m_uses.erase(it->use);
    m_entries.erase(it);
}

void QVThumbnailCache::clear()
{
    m_entries.clear();
    m_uses.clear();
    m_bytes = 0;
}

void QVThumbnailCache::trim()
{
    // Example: with a budget of 100 and entries of 60 then 50 bytes, the 60-byte one is dropped.
    while (m_bytes > m_maxBytes && !m_uses.empty())
        remove(m_uses.back());
}
