#pragma once
// The library tab of the panel area: an outline of groups above the media browser. The outline
// lists the project library (its groups "Image" and "Audio&Video") and then each source of the
// system media library with its groups; the browser shows the items of the selected group. The
// panel is the browser's data source and delegate: it imports files chosen in an open panel or
// dropped on the browser into the project library, removes resources after the user confirmed,
// and keeps the browser's zoom and mode in the user defaults. Main thread.

#include "QVMediaLibrary/QVMediaLibrary.h"
#include "views/QVMediaBrowser.h"
#include "views/QVMediaBrowserItem.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <variant>

class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class QVResourceMgr;
namespace mv {
class UserDefaults;
}
namespace Ui {
class QVMediaLibraryViewCtrl;
}

inline constexpr const char* kQVUserDefaultMediaBrowserZoomValue = "kQVUserDefaultMediaBrowserZoomValue";
inline constexpr const char* kQVUserDefaultMediaBrowserMode = "kQVUserDefaultMediaBrowserMode";
// The two groups of the project library in the outline.
inline constexpr const char* kQVSlideSourceGroup = "QVSlideSourceGroup";
inline constexpr const char* kQVVideoSourceGroup = "QVVideoSourceGroup";

// What the panel works on; empty members take the process-wide instances.
struct QVMediaLibraryPanelServices {
    std::shared_ptr<QVResourceMgr> resourceMgr;
    std::shared_ptr<QVMediaLibrary> mediaLibrary;
    mv::UserDefaults* defaults = nullptr;
};

class QVMediaLibraryViewCtrl : public QWidget, public QVMediaBrowserDataSource, public QVMediaBrowserDelegate {
    Q_OBJECT

public:
    using Services = QVMediaLibraryPanelServices;
    // Asks the user to confirm on the window; the completion gets 0 to continue, 1 to stop.
    using ConfirmationHandler = std::function<void(QWidget* window, const QString& title,
        const QString& informativeText, std::function<void(int code)> completion)>;
    // An outline row: nothing (the top), the project library, one of its two group names, a
    // system source or a system group.
    using OutlineItem = std::variant<std::monostate, std::shared_ptr<QVResourceMgr>, QString, MLMediaSourcePtr, MLMediaGroupPtr>;

    explicit QVMediaLibraryViewCtrl(QWidget* parent = nullptr, Services services = {});
    ~QVMediaLibraryViewCtrl() override;

    QVMediaBrowser* mediaBrowser() const;
    QTreeWidget* mediaGroups() const;
    // The confirmation of removals; a window-modal message box until one is set.
    void setConfirmationHandler(ConfirmationHandler handler) { m_confirm = std::move(handler); }

    int32_t browserMode() const;
    void setBrowserMode(int32_t mode);
    double zoomValue() const;
    void setZoomValue(double zoom);
    // The picture of the mode the mode button switches to.
    QImage iconForBrowserMode() const;
    // True while a group of the project library is selected.
    bool allowedEditResource() const { return selectedGroupCanEdit(); }
    bool canRemove();

    // Actions of the controls and of the Edit menu.
    void addResource();
    void removeResource();
    void browserModeChanged();
    void deleteSelection();
    void selectAll();
    bool validateMenuItem(const QAction* item);

    // Reloads the browser (after an import that reported failures).
    void reloadData();

    // The outline, as the tree is built from it.
    int64_t numberOfChildrenOfItem(const OutlineItem& item);
    OutlineItem childOfItem(int64_t index, const OutlineItem& item);
    bool isItemExpandable(const OutlineItem& item);
    QString objectValueForItem(const OutlineItem& item) const;
    QImage iconForItem(const OutlineItem& item) const;
    OutlineItem selectdItemInOutlineView() const;
    // Selects the row of the item; false when the outline does not show it.
    bool selectItemInOutlineView(const OutlineItem& item);

    QList<std::shared_ptr<QVMediaBrowserItem>> items() const { return m_items; }

    // Imports into the project library: kind 0 photos, any other value sounds and movies.
    void importResources(const QStringList& paths, int kind);
    void updateAddResourceWithIdentifiers(const QStringList& identifiers);
    // Asks the user; on continue the resources leave the browser and the library.
    void removeResouceWithIdentifiers(const QStringList& identifiers);

    // QVMediaBrowserDataSource
    uint64_t numberOfBrowserItems(QVMediaBrowser& browser) override;
    QVMediaBrowserItemPtr itemForMediaBrowserAtIndex(QVMediaBrowser& browser, uint64_t index) override;
    QVMediaBrowserItemPtr itemForMediaBrowserWithIdentifer(QVMediaBrowser& browser, const QString& identifier) override;
    uint64_t indexOfItemForMediaBrowserWithIdentifer(QVMediaBrowser& browser, const QString& identifier) override;
    bool answersSort() const override { return true; }
    void mediaBrowserSortDataSourceAtColomn(QVMediaBrowser& browser, int32_t column, bool ascending) override;
    bool mediaBrowserDropData(QVMediaBrowser& browser, const QMimeData& data) override;
    bool answersDragOut() const override { return true; }
    bool mediaBrowserWriteDataWithIdentifier(
        QVMediaBrowser& browser, const QString& identifier, QVPasteboardItem& item) override;
    bool mediaBrowserDragDataRemove(QVMediaBrowser& browser, const QMimeData& data) override;
    bool mediaBrowserSupportDragRemove(QVMediaBrowser& browser) override { return allowedEditResource(); }
    // QVMediaBrowserDelegate
    void seletionDidChanged(QVMediaBrowser& browser) override;

signals:
    // Announced when what the controls show may have changed.
    void allowedEditResourceChanged();

private:
    bool selectedGroupCanEdit() const;
    QString selectedLibraryGroup() const;
    void outlineViewSelectionDidChange();
    void reloadOutline();
    void reloadOutlineItem(const OutlineItem& item);
    void fillRow(QTreeWidgetItem* row, const OutlineItem& item);
    QTreeWidgetItem* rowForItem(const OutlineItem& item) const;
    void addObjectsOfGroup(const MLMediaGroupPtr& group);
    void updateRemoveResourceWithIdentifiers(const QStringList& identifiers);
    QStringList identifiersAtIndexset(const std::set<uint64_t>& indexes) const;
    std::shared_ptr<QVMediaBrowserItem> browserItemWithIdentifier(const QString& identifier) const;
    void confirmRemoval(const QStringList& identifiers, bool fromDragOut);
    void performRemoval(const QStringList& identifiers);
    void updateControls();

    std::unique_ptr<Ui::QVMediaLibraryViewCtrl> ui;
    Services m_services;
    ConfirmationHandler m_confirm;
    QList<std::shared_ptr<QVMediaBrowserItem>> m_items;
    QHash<QTreeWidgetItem*, OutlineItem> m_rows;
    QAction* m_deleteAction = nullptr;
    QAction* m_selectAllAction = nullptr;
};
