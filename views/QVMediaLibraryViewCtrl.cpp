/*
 * Builds the panel's outline tree from OutlineItem values through numberOfChildrenOfItem and
 * childOfItem, and records each row's value in m_rows so that a selected row maps back to its
 * item. Selecting a row refills m_items, and the media browser reads that list through the data
 * source overrides. Imports come from the open panel or a drop, are filtered by type, pass through
 * the resource manager and come back as identifiers to updateAddResourceWithIdentifiers. Removals
 * wait for m_confirm and then run performRemoval. Every asynchronous callback holds a QPointer, so
 * it does nothing once the panel is destroyed, and every zoom or mode change is written to the
 * user defaults.
 */
#include "views/QVMediaLibraryViewCtrl.h"

#include "media/QVFormatManager.h"
#include "media/QVResourceMgr.h"
#include "media/QVSlideSource.h"
#include "media/QVVideoSource.h"
#include "model/QVBaseFunction.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/OpenPanel.h"
#include "platform/foundation/UserDefaults.h"
#include "ui_QVMediaLibraryViewCtrl.h"
#include "views/QVImageAndTextCell.h"
#include "views/QVImportPathFilter.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

namespace {

// The browser registers this MIME type only while a project library group is selected, and
// mediaBrowserDropData refuses data that lacks it.
const QString kFileNamesType = QStringLiteral("text/uri-list");

// Outline items that hold a QString are compared against these two names; any string other than
// the slide group name is treated as the sound and movie group.
QString slideGroup()
{
    return QString::fromLatin1(kQVSlideSourceGroup);
}

QString videoGroup()
{
    return QString::fromLatin1(kQVVideoSourceGroup);
}

// Sound types come first, then movie types; the open panel and drop filtering for the
// "Audio&Video" group both use this list.
QStringList audioAndVideoTypes()
{
    return QVFormatManager::supportAudioTypes() + QVFormatManager::supportVideoTypes();
}

// The message box that stands in when the application has not set its confirmation sheet.
void confirmWithMessageBox(
    QWidget* window, const QString& title, const QString& informativeText, std::function<void(int)> completion)
{
    // open() returns at once, so completion runs later from finished. It gets 0 only when Continue
    // was the clicked button and 1 for every other outcome, and the box deletes itself when it
    // closes.
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), title, QMessageBox::NoButton, window);
    box->setInformativeText(informativeText);
    QPushButton* go = box->addButton(QObject::tr("Continue"), QMessageBox::AcceptRole);
    box->addButton(QObject::tr("Stop"), QMessageBox::RejectRole);
    box->setDefaultButton(go);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // With no window there is nothing to be modal to, so the box blocks the whole application
    // instead.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box,
        [box, go, completion] { completion(box->clickedButton() == go ? 0 : 1); });
    box->open();
}

} // namespace

QVMediaLibraryViewCtrl::QVMediaLibraryViewCtrl(QWidget* parent, Services services)
    : QWidget(parent)
    , ui(std::make_unique<Ui::QVMediaLibraryViewCtrl>())
    , m_services(std::move(services))
    , m_confirm(confirmWithMessageBox)
{
    // Empty services are filled before anything else, because setZoomValue, setBrowserMode and
    // reloadOutline below dereference all three.
    if (!m_services.resourceMgr)
        m_services.resourceMgr = QVResourceMgr::shareResourceMgr();
    if (!m_services.mediaLibrary)
        m_services.mediaLibrary = QVMediaLibrary::shareMediaLibrary();
    if (!m_services.defaults)
        m_services.defaults = &mv::UserDefaults::standardUserDefaults();
    ui->setupUi(this);
    // The delegate draws the icon that fillRow stores under kQVCellImageRole.
    ui->mediaGroups->setItemDelegate(new QVImageAndTextCell(ui->mediaGroups));
    ui->mediaGroups->setIconSize(QSize(18, 16));
    // The first pane keeps its size on resize and the second pane takes all the extra space.
    ui->splitter->setStretchFactor(0, 0);
    ui->splitter->setStretchFactor(1, 1);

    m_deleteAction = new QAction(tr("Delete"), this);
    m_deleteAction->setShortcuts({ QKeySequence::Delete, QKeySequence(Qt::Key_Backspace) });
    // Both actions are added to the browser with this context, so Delete, Backspace and Select All
    // fire only while focus is in the browser or one of its children.
    m_deleteAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_deleteAction, &QAction::triggered, this, &QVMediaLibraryViewCtrl::deleteSelection);
    m_selectAllAction = new QAction(tr("Select All"), this);
    m_selectAllAction->setShortcut(QKeySequence::SelectAll);
    m_selectAllAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_selectAllAction, &QAction::triggered, this, &QVMediaLibraryViewCtrl::selectAll);
    ui->mediaBrowser->addAction(m_deleteAction);
    ui->mediaBrowser->addAction(m_selectAllAction);

    connect(ui->addButton, &QToolButton::clicked, this, &QVMediaLibraryViewCtrl::addResource);
    connect(ui->removeButton, &QToolButton::clicked, this, &QVMediaLibraryViewCtrl::removeResource);
    connect(ui->modeButton, &QToolButton::clicked, this, &QVMediaLibraryViewCtrl::browserModeChanged);
    // The slider works in hundredths of zoom; for example, a slider value of 75 sets a zoom of
    // 0.75.
    connect(ui->zoomSlider, &QSlider::valueChanged, this, [this](int value) { setZoomValue(value / 100.0); });
    connect(ui->mediaGroups, &QTreeWidget::itemSelectionChanged, this,
        &QVMediaLibraryViewCtrl::outlineViewSelectionDidChange);
    // Each emission of this signal re-enables or disables the add and remove buttons.
    connect(this, &QVMediaLibraryViewCtrl::allowedEditResourceChanged, this, &QVMediaLibraryViewCtrl::updateControls);

    // As the interface file leaves it: half zoom, no rubber band; then the stored settings.
    ui->mediaBrowser->setZoomValue(0.5);
    // The destructor detaches these two again.
    ui->mediaBrowser->setDelegate(this);
    ui->mediaBrowser->setDataSource(this);
    mv::UserDefaults& defaults = *m_services.defaults;
    // An invalid QVariant means the key was never stored, so 0.5 and mode 0 are used instead of
    // whatever the typed getters return for a missing key; both setters then write the value back
    // to the defaults.
    const QVariant zoom = defaults.objectForKey(QLatin1String(kQVUserDefaultMediaBrowserZoomValue));
    setZoomValue(zoom.isValid() ? defaults.floatForKey(QLatin1String(kQVUserDefaultMediaBrowserZoomValue)) : 0.5);
    const QVariant mode = defaults.objectForKey(QLatin1String(kQVUserDefaultMediaBrowserMode));
    setBrowserMode(mode.isValid() ? int32_t(defaults.integerForKey(QLatin1String(kQVUserDefaultMediaBrowserMode))) : 0);

    // The outline is first built from whatever the library holds now and is rebuilt only when the
    // load reports success and the panel still exists.
    reloadOutline();
    QPointer<QVMediaLibraryViewCtrl> self(this);
    m_services.mediaLibrary->loadMediaLibraryCompleteHandler([self](bool ok) {
        if (self && ok)
            self->reloadOutline();
    });
    // No outline row is selected yet, so this disables both buttons.
    updateControls();
}

// Child widgets are deleted after this body runs, so the browser is detached first to keep it from
// calling back into a panel that is being destroyed.
QVMediaLibraryViewCtrl::~QVMediaLibraryViewCtrl()
{
    ui->mediaBrowser->setDataSource(nullptr);
    ui->mediaBrowser->setDelegate(nullptr);
}

QVMediaBrowser* QVMediaLibraryViewCtrl::mediaBrowser() const
{
    return ui->mediaBrowser;
}

QTreeWidget* QVMediaLibraryViewCtrl::mediaGroups() const
{
    return ui->mediaGroups;
}

// --- Mode and zoom -------------------------------------------------------------------------------

int32_t QVMediaLibraryViewCtrl::browserMode() const
{
    return ui->mediaBrowser->browserMode();
}

void QVMediaLibraryViewCtrl::setBrowserMode(int32_t mode)
{
    ui->mediaBrowser->setBrowserMode(mode);
    // The mode is stored on every call, including the call made from the constructor.
    m_services.defaults->setInteger(mode, QLatin1String(kQVUserDefaultMediaBrowserMode));
    ui->modeButton->setIcon(QIcon(QPixmap::fromImage(iconForBrowserMode())));
}

double QVMediaLibraryViewCtrl::zoomValue() const
{
    return ui->mediaBrowser->zoomValue();
}

void QVMediaLibraryViewCtrl::setZoomValue(double zoom)
{
    ui->mediaBrowser->setZoomValue(zoom);
    m_services.defaults->setFloat(float(zoom), QLatin1String(kQVUserDefaultMediaBrowserZoomValue));
    // Without the blocker, setValue would emit valueChanged and call setZoomValue again.
    const QSignalBlocker block(ui->zoomSlider);
    // The slider reads back the browser's zoom rather than the argument, so it shows the value the
    // browser kept; for example, 0.333 gives lround(33.3) = 33.
    ui->zoomSlider->setValue(int(std::lround(ui->mediaBrowser->zoomValue() * 100)));
}

QImage QVMediaLibraryViewCtrl::iconForBrowserMode() const
{
    return QImage(browserMode() == 1 ? QStringLiteral(":/images/iconMode") : QStringLiteral(":/images/listMode"));
}

void QVMediaLibraryViewCtrl::browserModeChanged()
{
    // Mode 0 becomes 1, and any other mode becomes 0.
    setBrowserMode(browserMode() == 0 ? 1 : 0);
}

// --- Editing state -------------------------------------------------------------------------------

QString QVMediaLibraryViewCtrl::selectedLibraryGroup() const
{
    // Only the QString alternative counts as a library group; the library row, system rows and an
    // empty selection all give an empty string.
    const OutlineItem item = selectdItemInOutlineView();
    const QString* group = std::get_if<QString>(&item);
    return group ? *group : QString();
}

bool QVMediaLibraryViewCtrl::selectedGroupCanEdit() const
{
    const QString group = selectedLibraryGroup();
    // This is the editing rule for the whole panel: adding, dropping and removing are allowed only
    // under these two groups.
    return group == slideGroup() || group == videoGroup();
}

bool QVMediaLibraryViewCtrl::canRemove()
{
    // Removal needs an editable group and at least one selected browser item.
    return allowedEditResource() && !ui->mediaBrowser->selections().empty();
}

void QVMediaLibraryViewCtrl::updateControls()
{
    ui->addButton->setEnabled(allowedEditResource());
    ui->removeButton->setEnabled(canRemove());
}

bool QVMediaLibraryViewCtrl::validateMenuItem(const QAction* item)
{
    // Actions other than these two are always enabled.
    if (item == m_deleteAction)
        return canRemove();
    if (item == m_selectAllAction)
        return !m_items.isEmpty();
    return true;
}

void QVMediaLibraryViewCtrl::reloadData()
{
    ui->mediaBrowser->reloadData();
}

// --- Outline -------------------------------------------------------------------------------------

int64_t QVMediaLibraryViewCtrl::numberOfChildrenOfItem(const OutlineItem& item)
{
    // The root has the project library plus one row per system source; for example, 3 sources give
    // 4. Before the library has any sources, the root has only the project library row.
    if (std::holds_alternative<std::monostate>(item)) {
        if (!m_services.mediaLibrary->mediaLirary()->mediaSources())
            return 1;
        return int64_t(m_services.mediaLibrary->numberOfMediaSource()) + 1;
    }
    // The project library always has exactly two groups, slides and videos.
    if (std::holds_alternative<std::shared_ptr<QVResourceMgr>>(item))
        return 2;
    // A source whose root group has not been loaded reports no children, so it is not expandable
    // until loadMediaSource completes and reloadOutlineItem refills its row.
    if (const auto* source = std::get_if<MLMediaSourcePtr>(&item)) {
        const MLMediaGroupPtr root = (*source)->rootMediaGroup();
        return root ? root->childGroups().size() : 0;
    }
    if (const auto* group = std::get_if<MLMediaGroupPtr>(&item))
        return (*group)->childGroups().size();
    return 0;
}

QVMediaLibraryViewCtrl::OutlineItem QVMediaLibraryViewCtrl::childOfItem(int64_t index, const OutlineItem& item)
{
    // Root index 0 is the project library and root index i is source i - 1. Each time an unloaded
    // source is asked for, another load is requested, and its callback refills that source's row.
    if (std::holds_alternative<std::monostate>(item)) {
        if (index == 0)
            return m_services.resourceMgr;
        const MLMediaSourcePtr source = m_services.mediaLibrary->mediaSourceAtIndex(uint64_t(index - 1));
        if (source && !source->rootMediaGroup()) {
            QPointer<QVMediaLibraryViewCtrl> self(this);
            m_services.mediaLibrary->loadMediaSource(source, [self](const MLMediaSourcePtr& loaded, bool) {
                if (self)
                    self->reloadOutlineItem(loaded);
            });
        }
        // A null source becomes monostate, and reloadOutline skips it.
        return source ? OutlineItem(source) : OutlineItem();
    }
    if (std::holds_alternative<std::shared_ptr<QVResourceMgr>>(item))
        return index == 0 ? slideGroup() : videoGroup();
    QList<MLMediaGroupPtr> children;
    if (const auto* source = std::get_if<MLMediaSourcePtr>(&item)) {
        if (const MLMediaGroupPtr root = (*source)->rootMediaGroup())
            children = root->childGroups();
    } else if (const auto* group = std::get_if<MLMediaGroupPtr>(&item)) {
        children = (*group)->childGroups();
    }
    // An out-of-range index, or a source with no root group, gives monostate instead of reading
    // past the list.
    if (index < 0 || index >= children.size())
        return {};
    return children.at(index);
}

// The project library is always expandable; system rows are expandable only when they hold child
// groups now, and group names and monostate never are.
bool QVMediaLibraryViewCtrl::isItemExpandable(const OutlineItem& item)
{
    if (std::holds_alternative<std::shared_ptr<QVResourceMgr>>(item))
        return true;
    if (std::holds_alternative<MLMediaSourcePtr>(item) || std::holds_alternative<MLMediaGroupPtr>(item))
        return numberOfChildrenOfItem(item) > 0;
    return false;
}

QString QVMediaLibraryViewCtrl::objectValueForItem(const OutlineItem& item) const
{
    if (const auto* library = std::get_if<std::shared_ptr<QVResourceMgr>>(&item))
        return (*library)->name();
    if (const auto* group = std::get_if<QString>(&item))
        return *group == slideGroup() ? QStringLiteral("Image") : QStringLiteral("Audio&Video");
    if (const auto* source = std::get_if<MLMediaSourcePtr>(&item))
        return MLMediaSourceInformation::name(**source);
    if (const auto* group = std::get_if<MLMediaGroupPtr>(&item))
        return (*group)->name();
    return {};
}

QImage QVMediaLibraryViewCtrl::iconForItem(const OutlineItem& item) const
{
    if (const auto* library = std::get_if<std::shared_ptr<QVResourceMgr>>(&item))
        return (*library)->iconForUserDefault();
    if (const auto* group = std::get_if<QString>(&item)) {
        return *group == slideGroup() ? m_services.resourceMgr->iconForSlidesource()
                                      : m_services.resourceMgr->iconForVideosource();
    }
    if (const auto* source = std::get_if<MLMediaSourcePtr>(&item))
        return MLMediaSourceInformation::iconImage(**source);
    if (const auto* group = std::get_if<MLMediaGroupPtr>(&item))
        return (*group)->iconImage();
    return {};
}

// The row is recorded in m_rows before its children are built, and the recursion walks the whole
// known subtree depth first, so every row created here has a map entry.
void QVMediaLibraryViewCtrl::fillRow(QTreeWidgetItem* row, const OutlineItem& item)
{
    m_rows.insert(row, item);
    row->setText(0, objectValueForItem(item));
    row->setData(0, kQVCellImageRole, iconForItem(item));
    const int64_t count = isItemExpandable(item) ? numberOfChildrenOfItem(item) : 0;
    for (int64_t i = 0; i < count; ++i) {
        auto* child = new QTreeWidgetItem(row);
        fillRow(child, childOfItem(i, item));
    }
}

// The first call creates the project library row and expands it, while later calls keep it; this
// keeps a selected library group selected across reloads.
void QVMediaLibraryViewCtrl::reloadOutline()
{
    QTreeWidget* tree = ui->mediaGroups;
    // The project library row stays (and with it a selection of its groups); the source rows are
    // made again.
    if (tree->topLevelItemCount() == 0) {
        auto* library = new QTreeWidgetItem(tree);
        fillRow(library, childOfItem(0, OutlineItem()));
        library->setExpanded(true);
    }
    // Each removed row's whole subtree, the row itself included, is forgotten before it is
    // deleted, so m_rows never keeps a key for a deleted row.
    while (tree->topLevelItemCount() > 1) {
        QTreeWidgetItem* row = tree->takeTopLevelItem(1);
        std::function<void(QTreeWidgetItem*)> forget = [&](QTreeWidgetItem* r) {
            m_rows.remove(r);
            for (int i = 0; i < r->childCount(); ++i)
                forget(r->child(i));
        };
        forget(row);
        delete row;
    }
    // Source rows start at root index 1; index 0 is the library row that was kept.
    const int64_t count = numberOfChildrenOfItem(OutlineItem());
    for (int64_t i = 1; i < count; ++i) {
        const OutlineItem source = childOfItem(i, OutlineItem());
        if (std::holds_alternative<std::monostate>(source))
            continue;
        auto* row = new QTreeWidgetItem(tree);
        fillRow(row, source);
    }
}

// This is a linear scan over m_rows. Variant equality compares shared pointers by address and
// group names by value, and the result is null when no row shows the item.
QTreeWidgetItem* QVMediaLibraryViewCtrl::rowForItem(const OutlineItem& item) const
{
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it.value() == item)
            return it.key();
    }
    return nullptr;
}

// Only the row's descendants are rebuilt; the row keeps its m_rows key because fillRow inserts the
// same row again.
void QVMediaLibraryViewCtrl::reloadOutlineItem(const OutlineItem& item)
{
    QTreeWidgetItem* row = rowForItem(item);
    if (!row)
        return;
    const bool wasSelected = row->isSelected();
    // Unlike the removal in reloadOutline, this leaves the row's own entry in place and removes
    // only its descendants.
    std::function<void(QTreeWidgetItem*)> forget = [&](QTreeWidgetItem* r) {
        for (int i = 0; i < r->childCount(); ++i) {
            m_rows.remove(r->child(i));
            forget(r->child(i));
        }
    };
    {
        // Rebuilding a row's children must not read as the user choosing another group.
        const QSignalBlocker block(ui->mediaGroups);
        // Entries are removed before qDeleteAll so that no key points at a deleted row.
        forget(row);
        qDeleteAll(row->takeChildren());
        fillRow(row, item);
        // Only this row's own selection is restored; its rebuilt children start unselected.
        row->setSelected(wasSelected);
    }
}

// When several rows are selected, the first one is used.
QVMediaLibraryViewCtrl::OutlineItem QVMediaLibraryViewCtrl::selectdItemInOutlineView() const
{
    const QList<QTreeWidgetItem*> selected = ui->mediaGroups->selectedItems();
    if (selected.isEmpty())
        return {};
    // A row missing from m_rows gives a default variant, which is monostate, so it is treated like
    // an empty selection.
    return m_rows.value(selected.first());
}

// Selecting the row emits itemSelectionChanged, which runs outlineViewSelectionDidChange and
// refills the browser.
bool QVMediaLibraryViewCtrl::selectItemInOutlineView(const OutlineItem& item)
{
    QTreeWidgetItem* row = rowForItem(item);
    if (!row)
        return false;
    ui->mediaGroups->setCurrentItem(row);
    row->setSelected(true);
    return true;
}

// --- Showing a group -----------------------------------------------------------------------------

void QVMediaLibraryViewCtrl::outlineViewSelectionDidChange()
{
    // The previous group's items and browser selection are dropped before anything else, so they
    // are never shown under the new group. The library row and source rows match no branch below
    // and leave the list empty.
    m_items.clear();
    ui->mediaBrowser->setSelectionIdentifiers({});
    const OutlineItem item = selectdItemInOutlineView();
    if (std::holds_alternative<std::monostate>(item)) {
        ui->mediaBrowser->unregisterDraggedTypes();
    } else if (const auto* group = std::get_if<QString>(&item)) {
        if (*group == slideGroup()) {
            const int64_t count = m_services.resourceMgr->numberOfSlideSource();
            for (int64_t i = 0; i < count; ++i) {
                // QVMediaBrowserItem returns null for a null source, and such items are skipped.
                if (auto browserItem = QVMediaBrowserItem::initWithSlideSource(m_services.resourceMgr->slideSourceAtIndex(i)))
                    m_items << browserItem;
            }
        } else {
            const int64_t count = m_services.resourceMgr->numberOfVideoSource();
            for (int64_t i = 0; i < count; ++i) {
                if (auto browserItem = QVMediaBrowserItem::initWithVideoSource(m_services.resourceMgr->videoSourceAtIndex(i)))
                    m_items << browserItem;
            }
        }
        // After unregistering, only the URL list type is registered, so files can be dropped only
        // on project groups.
        ui->mediaBrowser->unregisterDraggedTypes();
        ui->mediaBrowser->registerForDraggedTypes({ kFileNamesType });
    } else if (const auto* systemGroup = std::get_if<MLMediaGroupPtr>(&item)) {
        const MLMediaGroupPtr shown = *systemGroup;
        // When the group's objects are already loaded they are shown now; otherwise the list stays
        // empty until the load callback adds them.
        if (shown->mediaObjects()) {
            addObjectsOfGroup(shown);
        } else {
            QPointer<QVMediaLibraryViewCtrl> self(this);
            m_services.mediaLibrary->loadMediaGroup(shown, [self](const MLMediaGroupPtr& loaded, bool) {
                if (!self)
                    return;
                // The folder's sub-folders arrived with it.
                self->reloadOutlineItem(loaded);
                // Objects of a group the user has left are not shown in another group's list.
                const OutlineItem now = self->selectdItemInOutlineView();
                const auto* current = std::get_if<MLMediaGroupPtr>(&now);
                if (!current || *current != loaded)
                    return;
                self->addObjectsOfGroup(loaded);
                // This callback runs after this method's own reloadData, so the browser must be
                // reloaded again to show the late objects.
                self->ui->mediaBrowser->reloadData();
            });
        }
        // System groups accept no drops.
        ui->mediaBrowser->unregisterDraggedTypes();
    }
    // This refreshes the buttons for the new group; the browser reload then shows the new list.
    emit allowedEditResourceChanged();
    ui->mediaBrowser->reloadData();
}

// Objects are appended to m_items without clearing it, which relies on the caller having already
// cleared the list.
void QVMediaLibraryViewCtrl::addObjectsOfGroup(const MLMediaGroupPtr& group)
{
    const auto objects = group->mediaObjects();
    if (!objects)
        return;
    for (const MLMediaObjectPtr& object : *objects) {
        if (object->attributes().value(QLatin1String(MLMediaObjectProtectedKey)).toBool()) {
            mv::logWarning(QStringLiteral("Resource protected by DRM."));
            continue;
        }
        // A URL that is not a local file gives an empty path, which does not exist, so that object
        // is skipped.
        if (!QFileInfo::exists(object->URL().toLocalFile())) {
            mv::logWarning(QStringLiteral("Original Resource don't exist."));
            continue;
        }
        if (auto item = QVMediaBrowserItem::initWithMediaObject(object))
            m_items << item;
    }
}

// --- Browser data source -------------------------------------------------------------------------

uint64_t QVMediaLibraryViewCtrl::numberOfBrowserItems(QVMediaBrowser&)
{
    return uint64_t(m_items.size());
}

QVMediaBrowserItemPtr QVMediaLibraryViewCtrl::itemForMediaBrowserAtIndex(QVMediaBrowser&, uint64_t index)
{
    // An index past the end gives nullptr instead of an out-of-range read.
    return index < uint64_t(m_items.size()) ? m_items.at(qsizetype(index)) : nullptr;
}

// This is a linear search, and the first item with a matching identifier wins.
std::shared_ptr<QVMediaBrowserItem> QVMediaLibraryViewCtrl::browserItemWithIdentifier(const QString& identifier) const
{
    for (const auto& item : m_items) {
        if (item->identifierForMediaBrowserItem() == identifier)
            return item;
    }
    return nullptr;
}

QVMediaBrowserItemPtr QVMediaLibraryViewCtrl::itemForMediaBrowserWithIdentifer(QVMediaBrowser&, const QString& identifier)
{
    return browserItemWithIdentifier(identifier);
}

uint64_t QVMediaLibraryViewCtrl::indexOfItemForMediaBrowserWithIdentifer(QVMediaBrowser&, const QString& identifier)
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i)->identifierForMediaBrowserItem() == identifier)
            return uint64_t(i);
    }
    // The browser receives kQVNoItemIndex when no item has the identifier.
    return kQVNoItemIndex;
}

void QVMediaLibraryViewCtrl::mediaBrowserSortDataSourceAtColomn(QVMediaBrowser& browser, int32_t column, bool ascending)
{
    using ItemPtr = std::shared_ptr<QVMediaBrowserItem>;
    // Column 2 sorts by duration and column 1 by locale-aware title. Any other column leaves the
    // order unchanged and skips the reload. Descending order swaps the operands, which keeps a
    // strict ordering, and stable_sort keeps equal keys in their previous order.
    if (column == 2) {
        std::stable_sort(m_items.begin(), m_items.end(), [ascending](const ItemPtr& a, const ItemPtr& b) {
            return ascending ? a->duration() < b->duration() : b->duration() < a->duration();
        });
    } else if (column == 1) {
        std::stable_sort(m_items.begin(), m_items.end(), [ascending](const ItemPtr& a, const ItemPtr& b) {
            const int order = a->title().localeAwareCompare(b->title());
            return ascending ? order < 0 : order > 0;
        });
    } else {
        return;
    }
    browser.reloadData();
}

bool QVMediaLibraryViewCtrl::mediaBrowserWriteDataWithIdentifier(
    QVMediaBrowser&, const QString& identifier, QVPasteboardItem& item)
{
    // Only the identifier is written, under the resource pasteboard type;
    // mediaBrowserDragDataRemove reads the same type back.
    return item.setString(identifier, QVBaseFunction::UTITypeForResourcePasteboard());
}

void QVMediaLibraryViewCtrl::seletionDidChanged(QVMediaBrowser&)
{
    // A new browser selection can change whether removal is allowed, so the buttons are refreshed.
    emit allowedEditResourceChanged();
}

// --- Adding --------------------------------------------------------------------------------------

void QVMediaLibraryViewCtrl::addResource()
{
    if (!allowedEditResource())
        return;
    // allowedEditResource has passed at this point, so any group other than slides is the video
    // group.
    const int kind = selectedLibraryGroup() == slideGroup() ? 0 : 1;
    const QStringList types = kind == 0 ? QVFormatManager::supportPhotoTypes() : audioAndVideoTypes();
    QPointer<QVMediaLibraryViewCtrl> self(this);
    mv::OpenPanelRequest request;
    request.allowedFileTypes = types;
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    // The type list and kind are captured now, so the import goes to the group that was selected
    // when the panel opened, even if the user picks another one meanwhile. Only a result of 1 goes
    // on, and an empty filtered list imports nothing.
    mv::beginOpenPanel(request, [self, types, kind](int result, const QStringList& chosen) {
        if (!self || result != 1)
            return;
        QList<QUrl> urls;
        for (const QString& path : chosen)
            urls << QUrl::fromLocalFile(path);
        const QStringList paths = filterPathFile(urls, types);
        if (!paths.isEmpty())
            self->importResources(paths, kind);
    });
}

bool QVMediaLibraryViewCtrl::mediaBrowserDropData(QVMediaBrowser&, const QMimeData& data)
{
    // A drop is accepted only on a project group and only with a URL list. Returning false when no
    // path passes the filter tells the browser nothing was taken.
    if (!selectedGroupCanEdit() || !data.hasFormat(kFileNamesType))
        return false;
    const bool videos = selectedLibraryGroup() == videoGroup();
    const QStringList types = videos ? audioAndVideoTypes() : QVFormatManager::supportPhotoTypes();
    const QStringList paths = filterPathFile(data.urls(), types);
    if (paths.isEmpty())
        return false;
    importResources(paths, videos ? 1 : 0);
    return true;
}

// Paths are passed to the manager as a QVariantList, and the completion reaches this panel only
// while it still exists.
void QVMediaLibraryViewCtrl::importResources(const QStringList& paths, int kind)
{
    QVariantList items;
    for (const QString& path : paths)
        items << path;
    QPointer<QVMediaLibraryViewCtrl> self(this);
    auto done = [self](const QStringList& identifiers) {
        if (self)
            self->updateAddResourceWithIdentifiers(identifiers);
    };
    if (kind == 0)
        m_services.resourceMgr->importSlidesWithPathFiles(items, done);
    else
        m_services.resourceMgr->importVideoPathFiles(items, done);
}

// Identifiers already in the list are skipped, so a repeated result adds no duplicates. Slides are
// checked before videos, and identifiers of neither kind are ignored. The browser selection is
// still set to every identifier returned.
void QVMediaLibraryViewCtrl::updateAddResourceWithIdentifiers(const QStringList& identifiers)
{
    // An import that ends after the user chose another group adds only what that group shows.
    const QString group = selectedLibraryGroup();
    for (const QString& identifier : identifiers) {
        if (browserItemWithIdentifier(identifier))
            continue;
        if (auto slide = m_services.resourceMgr->slideSourceWithIdentifier(identifier)) {
            if (group == slideGroup())
                m_items << QVMediaBrowserItem::initWithSlideSource(slide);
        } else if (auto video = m_services.resourceMgr->videoSourceWithIdentifier(identifier)) {
            if (group == videoGroup())
                m_items << QVMediaBrowserItem::initWithVideoSource(video);
        }
    }
    ui->mediaBrowser->setSelectionIdentifiers(identifiers);
    ui->mediaBrowser->reloadData();
    emit allowedEditResourceChanged();
}

// --- Removing ------------------------------------------------------------------------------------

QStringList QVMediaLibraryViewCtrl::identifiersAtIndexset(const std::set<uint64_t>& indexes) const
{
    // Indexes past the end are dropped, and identifiers follow the set's ascending order.
    QStringList identifiers;
    for (const uint64_t index : indexes) {
        if (index < uint64_t(m_items.size()))
            identifiers << m_items.at(qsizetype(index))->identifierForMediaBrowserItem();
    }
    return identifiers;
}

void QVMediaLibraryViewCtrl::removeResource()
{
    // The remove button works from the browser's index selection, while the Delete key works from
    // its identifier selection; both confirm with no removal effect.
    const std::set<uint64_t> indexes = ui->mediaBrowser->selections();
    if (!indexes.empty())
        confirmRemoval(identifiersAtIndexset(indexes), false);
}

void QVMediaLibraryViewCtrl::deleteSelection()
{
    // A beep answers the shortcut when there is nothing removable.
    if (!canRemove()) {
        QApplication::beep();
        return;
    }
    confirmRemoval(ui->mediaBrowser->selectionIdentifiers(), false);
}

// True is returned once confirmation has been requested, before the user has answered.
bool QVMediaLibraryViewCtrl::mediaBrowserDragDataRemove(QVMediaBrowser&, const QMimeData& data)
{
    if (!allowedEditResource())
        return false;
    const QStringList identifiers = stringsForType(QVBaseFunction::UTITypeForResourcePasteboard(), data);
    if (identifiers.isEmpty())
        return false;
    confirmRemoval(identifiers, true);
    return true;
}

void QVMediaLibraryViewCtrl::confirmRemoval(const QStringList& identifiers, bool fromDragOut)
{
    // An empty list shows no dialog.
    if (identifiers.isEmpty())
        return;
    QPointer<QVMediaLibraryViewCtrl> self(this);
    // The handler can be replaced with setConfirmationHandler. Its completion code 0 means
    // continue, and the identifiers are copied into the callback.
    m_confirm(window(), QStringLiteral("Do you want to remove these resources?"),
        QStringLiteral("Your works based on these resources will be lost if you remove them."),
        [self, identifiers, fromDragOut](int code) {
            if (!self || code != 0)
                return;
            self->performRemoval(identifiers);
            // The puff plays only once the removal has happened.
            if (fromDragOut)
                self->ui->mediaBrowser->showRemovalEffect();
        });
}

void QVMediaLibraryViewCtrl::removeResouceWithIdentifiers(const QStringList& identifiers)
{
    confirmRemoval(identifiers, false);
}

// Items leave the browser list first. Sorting identifiers by kind has to happen before the manager
// removes them, because afterwards neither lookup would find them; identifiers of neither kind are
// ignored.
void QVMediaLibraryViewCtrl::performRemoval(const QStringList& identifiers)
{
    updateRemoveResourceWithIdentifiers(identifiers);
    // Each resource leaves by its own kind, whichever group is shown.
    QStringList photos, videos;
    for (const QString& identifier : identifiers) {
        if (m_services.resourceMgr->slideSourceWithIdentifier(identifier))
            photos << identifier;
        else if (m_services.resourceMgr->videoSourceWithIdentifier(identifier))
            videos << identifier;
    }
    if (!photos.isEmpty())
        m_services.resourceMgr->removeSlidesourceWithIdentifiers(photos);
    if (!videos.isEmpty())
        m_services.resourceMgr->removeVideoSourceWithIdentifiers(videos);
    ui->mediaBrowser->reloadData();
    emit allowedEditResourceChanged();
}

void QVMediaLibraryViewCtrl::updateRemoveResourceWithIdentifiers(const QStringList& identifiers)
{
    // Every item whose identifier is in the list is erased, in one pass with erase-remove.
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(),
                      [&](const auto& item) { return identifiers.contains(item->identifierForMediaBrowserItem()); }),
        m_items.end());
}

void QVMediaLibraryViewCtrl::selectAll()
{
    // The selection covers every item currently listed, then the browser redraws and the buttons
    // are refreshed.
    QStringList identifiers;
    for (const auto& item : m_items)
        identifiers << item->identifierForMediaBrowserItem();
    ui->mediaBrowser->setSelectionIdentifiers(identifiers);
    ui->mediaBrowser->reloadData();
    emit allowedEditResourceChanged();
}
