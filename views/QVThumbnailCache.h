#pragma once
// Thumbnails by item identifier, bounded by their bytes: when an insertion goes over the budget
// the thumbnails used least recently are dropped first. Main thread.

#include <QHash>
#include <QImage>
#include <QString>
#include <cstdint>
#include <list>

class QVThumbnailCache {
public:
    explicit QVThumbnailCache(int64_t maxBytes)
        : m_maxBytes(maxBytes)
    {
    }

    // The thumbnail, now the most recently used; null when absent.
    QImage value(const QString& identifier);
    bool contains(const QString& identifier) const { return m_entries.contains(identifier); }
    // Replaces any thumbnail of the identifier. One larger than the whole budget is not kept.
    void insert(const QString& identifier, const QImage& image);
    void remove(const QString& identifier);
    void clear();

    int64_t bytes() const { return m_bytes; }
    int64_t maxBytes() const { return m_maxBytes; }
    qsizetype count() const { return m_entries.size(); }

private:
    struct Entry {
        QImage image;
        std::list<QString>::iterator use;
    };
    void trim();

    int64_t m_maxBytes;
    int64_t m_bytes = 0;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_uses; // most recent first
};
