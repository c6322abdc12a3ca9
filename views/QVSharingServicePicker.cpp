/*
 * Shows a menu of sharing services for a fixed set of URLs and reports one outcome per showing to
 * the delegate: the chosen service, or null when the menu closed without a choice. m_chosen guards
 * that single report and is reset each time the menu is rebuilt. A chosen service is announced to
 * the delegate before it runs.
 */
#include "views/QVSharingServicePicker.h"

#include <QMenu>
#include <QTimer>
#include <QWidget>

QVSharingServicePicker::QVSharingServicePicker(const QList<QUrl>& items, QObject* parent)
    : QObject(parent)
    , m_items(items)
{
}

QVSharingServicePicker::~QVSharingServicePicker()
{
    // data() is null when the menu already went with its parent view, and deleting null does
    // nothing.
    delete m_menu.data();
}

void QVSharingServicePicker::showRelativeToRect(const QRect& rect, QWidget* view, Qt::Edge preferredEdge)
{
    const auto proposed = QVSharingService::sharingServicesForItems(m_items);
    m_services = m_delegate ? m_delegate->sharingServicesForItems(this, m_items, proposed) : proposed;
    // Drops the menu of an earlier showing, so its pending signals cannot report for this one.
    delete m_menu.data();
    m_menu = new QMenu(view);
    m_chosen = false;
    for (const auto& service : std::as_const(m_services)) {
        QAction* action = m_menu->addAction(service->image(), service->title());
        connect(action, &QAction::triggered, this, [this, service] { choose(service); });
    }
    // A menu closed without a choice is reported once the click that may choose has arrived.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        // aboutToHide comes before the clicked action's triggered signal. The zero delay lets
        // choose() set m_chosen first, so a real choice is never also reported as null.
        QTimer::singleShot(0, this, [this] {
            if (!m_chosen) {
                m_chosen = true;
                if (m_delegate)
                    m_delegate->didChooseSharingService(this, nullptr);
            }
        });
    });
    const QSize size = m_menu->sizeHint();
    // TopEdge moves the menu up by its own height so its bottom meets the rectangle's top.
    // Otherwise its top-left sits at the rectangle's bottom-left.
    const QPoint at = preferredEdge == Qt::TopEdge ? view->mapToGlobal(rect.topLeft() - QPoint(0, size.height()))
                                                   : view->mapToGlobal(rect.bottomLeft());
    m_menu->popup(at);
}

void QVSharingServicePicker::choose(const std::shared_ptr<QVSharingService>& service)
{
    // A second call, or one after the null report, is ignored.
    if (m_chosen)
        return;
    m_chosen = true;
    if (m_menu)
        m_menu->hide();
    if (m_delegate)
        m_delegate->didChooseSharingService(this, service);
    if (service)
        service->performWithItems(m_items);
}
