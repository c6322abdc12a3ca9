#pragma once
// Stands in for the array controller over one of a slide's two lists (motions or audio fades):
// shows the items in a table, one row each, follows the slide's announcements of the list and
// of the items' keys, and keeps the selection by identifier across reloads. Main thread.

#include "model/QVSlide.h"
#include "platform/foundation/ObserverToken.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QTableWidget;

class QVEffectListController : public QObject {
    Q_OBJECT

public:
    struct Item {
        std::shared_ptr<mv::Observable> object;
        QString identifier;
        QStringList columns;
    };
    using Reader = std::function<QList<Item>(const QVSlide& slide)>;

    // listKey: the slide's to-many key; itemKeys: the item keys the rows show.
    QVEffectListController(QTableWidget* table, const QString& listKey, const QStringList& itemKeys, Reader reader);
    ~QVEffectListController() override;

    std::shared_ptr<QVSlide> slide() const { return m_slide; }
    void setSlide(const std::shared_ptr<QVSlide>& slide);

    QVIndexSet selectionIndexes() const;
    // Selects exactly these rows (bad indexes are left out).
    void setSelectionIndexes(const QVIndexSet& indexes);
    QStringList selectedIdentifiers() const { return m_selected; }
    QList<std::shared_ptr<mv::Observable>> selectedObjects() const;
    qsizetype count() const { return m_items.size(); }

    // Microseconds as the rows show them: seconds with two decimals.
    static QString secondsText(int64_t microseconds);

signals:
    // The selected items changed (by the user, by code or because items went away).
    void selectionChanged();

private:
    void reload();
    void observe();
    void tableSelectionChanged();
    void showSelection();

    QPointer<QTableWidget> m_table;
    QString m_listKey;
    QStringList m_itemKeys;
    Reader m_reader;
    std::shared_ptr<QVSlide> m_slide;
    QList<Item> m_items;
    QStringList m_selected;
    std::vector<mv::ObserverToken> m_tokens;
    bool m_showing = false;
    bool m_reloadQueued = false;
};
