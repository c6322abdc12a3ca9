#pragma once
// The sharing picker: a menu of sharing services for the items, shown on an edge of a view. Its
// delegate may reorder the proposed services and hears which one was chosen (null when the menu
// closed without a choice) before the service runs. Main thread.

#include "views/QVSharingService.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <memory>

class QRect;
class QVSharingServicePicker;
class QWidget;

class QVSharingServicePickerDelegate {
public:
    virtual ~QVSharingServicePickerDelegate() = default;
    virtual QList<std::shared_ptr<QVSharingService>> sharingServicesForItems(QVSharingServicePicker* picker,
        const QList<QUrl>& items, const QList<std::shared_ptr<QVSharingService>>& proposed)
    {
        return proposed;
    }
    virtual void didChooseSharingService(
        QVSharingServicePicker* picker, const std::shared_ptr<QVSharingService>& service)
    {
    }
};

class QVSharingServicePicker : public QObject {
    Q_OBJECT

public:
    explicit QVSharingServicePicker(const QList<QUrl>& items, QObject* parent = nullptr);
    ~QVSharingServicePicker() override;

    QList<QUrl> items() const { return m_items; }
    void setDelegate(QVSharingServicePickerDelegate* delegate) { m_delegate = delegate; } // not owned
    // Pops the menu up on the edge of the rectangle (in the view's coordinates): Qt::TopEdge puts
    // it above, the others below. Returns at once.
    void showRelativeToRect(const QRect& rect, QWidget* view, Qt::Edge preferredEdge);
    // The services of the menu shown last, in its order.
    QList<std::shared_ptr<QVSharingService>> services() const { return m_services; }
    QMenu* menu() const { return m_menu; }
    // What a click on the menu's item does (tests).
    void choose(const std::shared_ptr<QVSharingService>& service);

private:
    QList<QUrl> m_items;
    QVSharingServicePickerDelegate* m_delegate = nullptr;
    QList<std::shared_ptr<QVSharingService>> m_services;
    QPointer<QMenu> m_menu;
    bool m_chosen = false;
};
