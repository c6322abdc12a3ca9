/*
 * Builds the library's three levels lazily: library to sources, source to root group, and group to
 * child groups and objects. Each getter returns its cached value. A first call with nothing cached
 * sets a loading flag, does the file-system work on a global queue, then hops to the main queue.
 * There it stores the result between willChange and didChange for its key. Blocks capture weak
 * pointers, so a result for an object that has since been destroyed is dropped. Groups add every
 * object they load to their source's index, and identifiers come from hashing the source
 * identifier with a path key.
 */
#include "QVMediaLibrary/MLMediaLibrary.h"

#include "QVMediaLibrary/MLFolderScanPrivate.h"
#include "platform/foundation/Dispatch.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>

namespace {

const QString kMediaSourcesKey = QStringLiteral("mediaSources");
const QString kRootMediaGroupKey = QStringLiteral("rootMediaGroup");
const QString kMediaObjectsKey = QStringLiteral("mediaObjects");

// SHA-1 gives 20 bytes, which is 40 hex digits. The first 32 are kept and upper-cased after "ML",
// so every identifier is 34 characters. The same source and key always give the same identifier.
QString hashedIdentifier(const QString& sourceIdentifier, const QString& key)
{
    const QByteArray digest = QCryptographicHash::hash(
        (sourceIdentifier + QLatin1Char('\n') + key).toUtf8(), QCryptographicHash::Sha1);
    return QStringLiteral("ML") + QString::fromLatin1(digest.toHex().left(32).toUpper());
}

// An XDG folder that is missing, or that points at the home folder itself (the way user-dirs
// switches a folder off), gives no group.
QString usableFolder(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.isDir())
        return {};
    // Both sides are compared as directories after resolving links, so a folder that is a link to
    // home is also refused.
    if (QDir(info.canonicalFilePath()) == QDir(QDir::homePath()))
        return {};
    return info.absoluteFilePath();
}

QImage folderIcon()
{
    // Drawn once on first use and shared by every group: a small tab above a larger body.
    static const QImage icon = [] {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(150, 110, 30), 1));
        p.setBrush(QColor(232, 186, 74));
        p.drawRoundedRect(QRectF(2.5, 6.5, 12, 6), 2, 2);
        p.setBrush(QColor(246, 206, 100));
        p.drawRoundedRect(QRectF(2.5, 9.5, 27, 18), 2, 2);
        return image;
    }();
    return icon;
}

} // namespace

// --- MLMediaGroup ------------------------------------------------------------------------------

struct MLMediaGroup::FolderLevel {
    ml::FolderLevel level;
};

MLMediaGroup::MLMediaGroup(
    std::weak_ptr<MLMediaSource> source, QString identifier, QString name, QString folderPath, QString key)
    : m_source(std::move(source))
    , m_identifier(std::move(identifier))
    , m_name(std::move(name))
    , m_folderPath(std::move(folderPath))
    , m_key(std::move(key))
{
}

QImage MLMediaGroup::iconImage() const
{
    return folderIcon();
}

std::optional<QList<MLMediaObjectPtr>> MLMediaGroup::mediaObjects()
{
    // While a read is pending this returns nil without starting another, so repeated calls queue
    // one read only.
    if (m_mediaObjects || m_loading)
        return m_mediaObjects;
    const auto source = m_source.lock();
    // With the source gone, nothing starts and m_loading stays false, so a later call may try
    // again.
    if (!source)
        return m_mediaObjects;
    m_loading = true;
    // The worker gets copies of the path, key and source identifier, and only a weak group
    // pointer, so it touches no member of the group.
    const std::weak_ptr<MLMediaGroup> weak = weak_from_this();
    const QString sourceIdentifier = source->mediaSourceIdentifier();
    const QString folder = m_folderPath;
    const QString key = m_key;
    mv::DispatchQueue::global(mv::QueuePriority::Default).async([weak, sourceIdentifier, folder, key] {
        // Heap-held so the result can ride from the worker block into the main-queue block.
        auto level = std::make_shared<FolderLevel>();
        level->level = ml::readFolderLevel(folder, key, [&](const QString& itemKey) {
            return hashedIdentifier(sourceIdentifier, itemKey);
        });
        mv::DispatchQueue::main().async([weak, level] {
            if (const auto group = weak.lock())
                group->arrive(*level);
        });
    });
    return m_mediaObjects;
}

void MLMediaGroup::arrive(const FolderLevel& folderLevel)
{
    const auto source = m_source.lock();
    QList<MLMediaGroupPtr> children;
    for (const ml::SubFolder& sub : folderLevel.level.subFolders) {
        children.append(std::make_shared<MLMediaGroup>(m_source, sub.identifier, sub.name, sub.path, sub.key));
    }
    // Objects are indexed before any observer hears of them, so mediaObjectForIdentifier already
    // resolves them inside the change notification.
    if (source)
        source->indexObjects(folderLevel.level.objects);
    // Children first: an observer of the objects finds the group complete.
    willChangeValueForKey(QStringLiteral("childGroups"));
    m_childGroups = std::move(children);
    didChangeValueForKey(QStringLiteral("childGroups"));
    willChangeValueForKey(kMediaObjectsKey);
    m_mediaObjects = folderLevel.level.objects;
    // Cleared inside the change bracket, so observers see a loaded, non-loading group.
    m_loading = false;
    didChangeValueForKey(kMediaObjectsKey);
}

QVariant MLMediaGroup::valueForKey(const QString& key) const
{
    if (key == kMediaObjectsKey)
        return m_mediaObjects ? QVariant(qsizetype(m_mediaObjects->size())) : QVariant();
    if (key == QLatin1String("childGroups"))
        return QVariant(qsizetype(m_childGroups.size()));
    return Observable::valueForKey(key);
}

// --- MLMediaSource -----------------------------------------------------------------------------

MLMediaSource::MLMediaSource(QString identifier, QString rootName, QList<Folder> folders)
    : m_identifier(std::move(identifier))
    , m_rootName(std::move(rootName))
    , m_folders(std::move(folders))
{
}

QString MLMediaSource::identifierForKey(const QString& key) const
{
    return hashedIdentifier(m_identifier, key);
}

MLMediaGroupPtr MLMediaSource::rootMediaGroup()
{
    // Returns nil while the check runs. m_rootGroup is a plain pointer, so nil is both "not
    // loaded" and the value that the first call returns.
    if (m_rootGroup || m_loading)
        return m_rootGroup;
    m_loading = true;
    const std::weak_ptr<MLMediaSource> weak = weak_from_this();
    const QList<Folder> folders = m_folders;
    mv::DispatchQueue::global(mv::QueuePriority::Default).async([weak, folders] {
        // The folders may have gone since the library loaded.
        auto present = std::make_shared<QList<Folder>>();
        for (const Folder& folder : folders) {
            // A folder that is no longer a directory is dropped, and the root simply gets one
            // child fewer.
            if (QFileInfo(folder.path).isDir())
                present->append(folder);
        }
        mv::DispatchQueue::main().async([weak, present] {
            const auto source = weak.lock();
            if (!source)
                return;
            auto root = std::make_shared<MLMediaGroup>(
                weak, source->identifierForKey(QString()), source->m_rootName, QString(), QString());
            QList<MLMediaGroupPtr> children;
            for (const Folder& folder : *present) {
                // A top folder's key is its role plus '/', such as "Pictures/". Files directly
                // under it then get keys like "Pictures/x.jpg", independent of the folder's
                // absolute path.
                children.append(std::make_shared<MLMediaGroup>(weak, source->identifierForKey(folder.role + '/'),
                    QFileInfo(folder.path).fileName(), folder.path, folder.role + '/'));
            }
            root->setChildGroups(children);
            // Giving the root an empty list up front means mediaObjects() on the root finds a
            // value and never starts a folder read.
            root->setMediaObjects({});
            source->willChangeValueForKey(kRootMediaGroupKey);
            source->m_rootGroup = root;
            source->m_loading = false;
            source->didChangeValueForKey(kRootMediaGroupKey);
        });
    });
    return m_rootGroup;
}

MLMediaObjectPtr MLMediaSource::mediaObjectForIdentifier(const QString& identifier) const
{
    return m_index.value(identifier);
}

void MLMediaSource::indexObjects(const QList<MLMediaObjectPtr>& objects)
{
    for (const MLMediaObjectPtr& object : objects)
        m_index.insert(object->identifier(), object);
}

QVariant MLMediaSource::valueForKey(const QString& key) const
{
    if (key == kRootMediaGroupKey)
        return m_rootGroup ? QVariant(m_rootGroup->identifier()) : QVariant();
    return Observable::valueForKey(key);
}

// --- MLMediaLibrary ----------------------------------------------------------------------------

std::shared_ptr<MLMediaLibrary> MLMediaLibrary::initWithOptions(const QVariantMap& options)
{
    // Plain new is used because the constructor is private, and the result must live in a
    // shared_ptr for weak_from_this in the loaders.
    return std::shared_ptr<MLMediaLibrary>(
        new MLMediaLibrary(options.value(QLatin1String(MLMediaLoadIncludeSourcesKey)).toStringList()));
}

MLMediaLibrary::MLMediaLibrary(QStringList includedSources)
    : m_included(std::move(includedSources))
{
}

std::optional<QList<MLMediaSourcePtr>> MLMediaLibrary::mediaSources()
{
    if (m_sources || m_loading)
        return m_sources;
    m_loading = true;
    const std::weak_ptr<MLMediaLibrary> weak = weak_from_this();
    const QStringList included = m_included;
    mv::DispatchQueue::global(mv::QueuePriority::Default).async([weak, included] {
        struct Plan {
            QString identifier;
            QString rootName;
            QList<MLMediaSource::Folder> folders;
        };
        auto plans = std::make_shared<QList<Plan>>();
        // Only the Photos and iTunes identifiers produce a source. Any other included identifier
        // is skipped, so there may be fewer sources than included identifiers.
        for (const QString& identifier : included) {
            if (identifier == QLatin1String(MLMediaSourcePhotosIdentifier)) {
                Plan plan { identifier, QStringLiteral("Photos"), {} };
                const QString pictures = usableFolder(QStandardPaths::PicturesLocation);
                if (!pictures.isEmpty())
                    plan.folders.append({ QStringLiteral("Pictures"), pictures });
                // A source is kept even with no usable folder, and its root then has no children.
                plans->append(plan);
            } else if (identifier == QLatin1String(MLMediaSourceiTunesIdentifier)) {
                Plan plan { identifier, QStringLiteral("iTunes"), {} };
                const QString music = usableFolder(QStandardPaths::MusicLocation);
                const QString videos = usableFolder(QStandardPaths::MoviesLocation);
                if (!music.isEmpty())
                    plan.folders.append({ QStringLiteral("Music"), music });
                // When the Music and Movies locations resolve to the same path, only the Music
                // group is made, so those files are not listed twice.
                if (!videos.isEmpty() && videos != music)
                    plan.folders.append({ QStringLiteral("Videos"), videos });
                plans->append(plan);
            }
            // The desktop has no iPhoto library and no other source.
        }
        mv::DispatchQueue::main().async([weak, plans] {
            const auto library = weak.lock();
            if (!library)
                return;
            QList<MLMediaSourcePtr> sources;
            for (const Plan& plan : *plans)
                sources.append(std::make_shared<MLMediaSource>(plan.identifier, plan.rootName, plan.folders));
            library->willChangeValueForKey(kMediaSourcesKey);
            library->m_sources = sources;
            library->m_loading = false;
            library->didChangeValueForKey(kMediaSourcesKey);
        });
    });
    return m_sources;
}

QVariant MLMediaLibrary::valueForKey(const QString& key) const
{
    if (key == kMediaSourcesKey)
        return m_sources ? QVariant(qsizetype(m_sources->size())) : QVariant();
    return Observable::valueForKey(key);
}
