/*
 * Keeps the recent-project list as local file paths in the user defaults and serves it to the
 * wizard. The document controller rereads the stored list on each call, skipping non-strings,
 * empty paths and duplicates and stopping at the maximum count. The manager's accessors go through
 * that controller each time, while the selected index lives only in the manager.
 */
#include "app/QVRecentDocumentsMgr.h"

#include "model/QVBaseFunction.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QFileInfo>
#include <limits>

namespace {
const QString kRecentKey = QStringLiteral("QVRecentDocuments");
constexpr uint64_t kNotFound = uint64_t(std::numeric_limits<int64_t>::max());
}

QVDocumentController& QVDocumentController::sharedDocumentController()
{
    static QVDocumentController shared;
    return shared;
}

QList<QUrl> QVDocumentController::recentDocumentURLs() const
{
    QList<QUrl> urls;
    const QVariant stored = mv::UserDefaults::standardUserDefaults().objectForKey(kRecentKey);
    for (const QVariant& item : stored.toList()) {
        // Entries that are not strings are skipped, so a damaged stored value yields a shorter
        // list rather than a failure.
        if (item.typeId() != QMetaType::QString)
            continue;
        const QUrl url = QUrl::fromLocalFile(item.toString());
        if (!item.toString().isEmpty() && !urls.contains(url))
            urls.append(url);
        if (urls.size() == maximumRecentDocumentCount())
            break;
    }
    return urls;
}

void QVDocumentController::noteNewRecentDocumentURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return;
    QList<QUrl> urls = recentDocumentURLs();
    // Example: with [a, b, c] stored, noting b gives [b, a, c], and the list is cut to the maximum
    // count before saving.
    urls.removeAll(url);
    urls.prepend(url);
    QVariantList stored;
    for (const QUrl& u : urls.mid(0, maximumRecentDocumentCount()))
        stored.append(u.toLocalFile());
    mv::UserDefaults::standardUserDefaults().setObject(stored, kRecentKey);
}

void QVDocumentController::clearRecentDocuments()
{
    mv::logInfo(QStringLiteral("None"));
}

QVRecentDocumentsMgr& QVRecentDocumentsMgr::shareRecentDocumentsMgr()
{
    static QVRecentDocumentsMgr shared;
    return shared;
}

QVRecentDocumentsMgr::QVRecentDocumentsMgr()
    : m_current(numberOfRecentDocuments() > 0 ? 0 : kNotFound)
{
}

uint64_t QVRecentDocumentsMgr::numberOfRecentDocuments() const
{
    return uint64_t(QVDocumentController::sharedDocumentController().recentDocumentURLs().size());
}

QUrl QVRecentDocumentsMgr::urlOfRecentDocumentAtIndex(uint64_t index) const
{
    const auto urls = QVDocumentController::sharedDocumentController().recentDocumentURLs();
    // Out-of-range indices, including the not-found marker, give an empty URL, which the title and
    // image accessors pass on as an empty name and a null image.
    return index < uint64_t(urls.size()) ? urls[qsizetype(index)] : QUrl();
}

QString QVRecentDocumentsMgr::titleOfRecentDocumentAtIndex(uint64_t index) const
{
    return QFileInfo(urlOfRecentDocumentAtIndex(index).toLocalFile()).completeBaseName();
}

QImage QVRecentDocumentsMgr::imageOfRecentDocumentAtIndex(uint64_t index) const
{
    const QUrl url = urlOfRecentDocumentAtIndex(index);
    return url.isEmpty() ? QImage() : QVBaseFunction::imageForQuickLook(url);
}
