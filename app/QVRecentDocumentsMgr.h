#pragma once
// The recent-documents list (newest first, at most five, kept in the user defaults under
// "QVRecentDocuments") and the shared view of it that the start-up wizard shows. Main thread.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

class QVDocumentController {
public:
    static QVDocumentController& sharedDocumentController();
    static constexpr int maximumRecentDocumentCount() { return 5; }

    QList<QUrl> recentDocumentURLs() const;
    // Puts the URL first (once), dropping the oldest beyond the maximum.
    void noteNewRecentDocumentURL(const QUrl& url);
    // The list stays as it is; only logs "None".
    void clearRecentDocuments();
};

class QVRecentDocumentsMgr {
public:
    static QVRecentDocumentsMgr& shareRecentDocumentsMgr();

    uint64_t numberOfRecentDocuments() const;
    // Null at or past the count.
    QUrl urlOfRecentDocumentAtIndex(uint64_t index) const;
    QString titleOfRecentDocumentAtIndex(uint64_t index) const;
    QImage imageOfRecentDocumentAtIndex(uint64_t index) const;
    uint64_t currentRecentDocument() const { return m_current; }
    void setCurrentRecentDocument(uint64_t index) { m_current = index; }
    QUrl currentRecentDocumentURL() const { return urlOfRecentDocumentAtIndex(m_current); }

private:
    QVRecentDocumentsMgr();
    uint64_t m_current;
};
