/*
 * Fills a QTableWidget with the rows that the reader builds from a slide, one per item. It keeps
 * the selection as item identifiers rather than rows, so the selection survives reloads. A change
 * of the slide's list key or of any item key schedules a reload on the next event-loop turn. The
 * reload refills the cells, drops identifiers whose items are gone, shows the selection and emits
 * selectionChanged when the selection differs. m_showing marks updates the controller makes
 * itself, so tableSelectionChanged reacts only to the user.
 */
#include "views/QVEffectListController.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTableWidget>
#include <QTimer>

QVEffectListController::QVEffectListController(
    QTableWidget* table, const QString& listKey, const QStringList& itemKeys, Reader reader)
    : QObject(table)
    , m_table(table)
    , m_listKey(listKey)
    , m_itemKeys(itemKeys)
    , m_reader(std::move(reader))
{
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &QVEffectListController::tableSelectionChanged);
    reload();
}

QVEffectListController::~QVEffectListController() = default;

void QVEffectListController::setSlide(const std::shared_ptr<QVSlide>& slide)
{
    // Moving to another slide forgets the selection; setting the same slide again only reloads and
    // keeps it.
    if (slide != m_slide)
        m_selected.clear();
    m_slide = slide;
    reload();
}

void QVEffectListController::observe()
{
    m_tokens.clear();
    if (!m_slide)
        return;
    // Item changes arrive while a binding writes; the rows follow once the write is over.
    auto later = [this](mv::Observable&, const QString&, const mv::KeyChange&, const QString&) {
        // Several announcements made before the queued reload runs collapse into one reload.
        if (m_reloadQueued)
            return;
        m_reloadQueued = true;
        QTimer::singleShot(0, this, [this] { reload(); });
    };
    m_tokens.push_back(m_slide->observe(m_listKey, later));
    for (const Item& item : m_items)
        for (const QString& key : m_itemKeys)
            m_tokens.push_back(item.object->observe(key, later));
}

void QVEffectListController::reload()
{
    m_reloadQueued = false;
    if (!m_table)
        return;
    // With no slide the table is emptied. Items are read again and observation is rebuilt on each
    // reload, so new items are observed and removed ones no longer are.
    m_items = m_slide ? m_reader(*m_slide) : QList<Item>();
    observe();
    m_showing = true;
    m_table->setRowCount(int(m_items.size()));
    for (int row = 0; row < m_items.size(); ++row) {
        const QStringList& columns = m_items[row].columns;
        // Cells are reused and created only where missing. A row with fewer columns than the table
        // gets empty text, because value returns an empty string past the end of the list.
        for (int column = 0; column < m_table->columnCount(); ++column) {
            auto* cell = m_table->item(row, column);
            if (!cell) {
                cell = new QTableWidgetItem;
                m_table->setItem(row, column, cell);
            }
            cell->setText(columns.value(column));
        }
    }
    m_showing = false;
    // Items that went away leave the selection.
    QStringList kept;
    // Kept identifiers follow row order, so the comparison below also reports a change when only
    // the order differs.
    for (const Item& item : m_items)
        if (m_selected.contains(item.identifier))
            kept.append(item.identifier);
    const bool changed = kept != m_selected;
    m_selected = kept;
    showSelection();
    if (changed)
        emit selectionChanged();
}

void QVEffectListController::showSelection()
{
    m_showing = true;
    auto* model = m_table->selectionModel();
    QItemSelection selection;
    for (int row = 0; row < m_items.size(); ++row)
        if (m_selected.contains(m_items[row].identifier))
            selection.select(m_table->model()->index(row, 0),
                m_table->model()->index(row, std::max(0, m_table->columnCount() - 1)));
    // ClearAndSelect replaces the whole table selection, so rows not in m_selected lose their
    // highlight.
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    m_showing = false;
}

QVIndexSet QVEffectListController::selectionIndexes() const
{
    QVIndexSet indexes;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_selected.contains(m_items[i].identifier))
            indexes.append(i);
    return indexes;
}

void QVEffectListController::setSelectionIndexes(const QVIndexSet& indexes)
{
    QStringList selected;
    // Indexes outside the item list are ignored.
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (indexes.contains(i))
            selected.append(m_items[i].identifier);
    const bool changed = selected != m_selected;
    m_selected = selected;
    showSelection();
    if (changed)
        emit selectionChanged();
}

QList<std::shared_ptr<mv::Observable>> QVEffectListController::selectedObjects() const
{
    QList<std::shared_ptr<mv::Observable>> objects;
    for (const Item& item : m_items)
        if (m_selected.contains(item.identifier))
            objects.append(item.object);
    return objects;
}

void QVEffectListController::tableSelectionChanged()
{
    if (m_showing)
        return;
    QStringList selected;
    const auto rows = m_table->selectionModel()->selectedRows();
    // Identifiers are collected in row order, not in the order the rows were picked.
    for (int row = 0; row < m_items.size(); ++row)
        for (const QModelIndex& index : rows)
            if (index.row() == row)
                selected.append(m_items[row].identifier);
    if (selected == m_selected)
        return;
    m_selected = selected;
    emit selectionChanged();
}

QString QVEffectListController::secondsText(int64_t microseconds)
{
    // Example: 1500000 microseconds shows as 1.50 in a locale using a point.
    return QLocale().toString(double(microseconds) / 1e6, 'f', 2);
}
