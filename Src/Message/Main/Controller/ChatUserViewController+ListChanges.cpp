/*
 * Keeps the main list's rows and its open conversation in step with the session manager. Changes
 * are queued by scheduleListChange and handled together in a later turn by sessionsArrayChanged,
 * which replays them as row edits through applyMoves or else reloads the table. The selection is
 * then put back from the marks, which hold a weak reference and the conversation id, so they
 * outlast both reordering and replaced entries. m_isDelectedRow tells the selection code that
 * earlier row numbers no longer count.
 */
#include "Message/Main/Controller/ChatUserViewController.h"

#include "Contact/Group/GroupMemberTableView.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/View/ChatUserCell.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <algorithm>
#include <utility>

// isSelected and m_marked change together here and in unmark. An item already known gets no second
// entry.
void ChatUserViewController::mark(const NBSessionItemPtr& item)
{
    item->isSelected = true;
    for (const Mark& known : m_marked) {
        if (known.item.lock() == item)
            return;
    }
    m_marked.push_back({item, item->jId});
}

void ChatUserViewController::unmark(const NBSessionItemPtr& item)
{
    item->isSelected = false;
    std::erase_if(m_marked, [&item](const Mark& known) { return known.item.lock() == item; });
}

// Finds where the marked conversations are now and repairs the marks on the way. The rows come
// back ascending and without duplicates, which openByRow needs for its binary search.
std::vector<qint64> ChatUserViewController::markedRows()
{
    const QList<NBSessionItemPtr>& list = sessions();
    std::vector<qint64> rows;
    for (auto it = m_marked.begin(); it != m_marked.end();) {
        NBSessionItemPtr item = it->item.lock();
        // The flag was cleared elsewhere, so the entry is out of date and dropped.
        if (item && !item->isSelected) {
            it = m_marked.erase(it);
            continue;
        }
        // The search compares pointers, so it finds this very entry and not a new one for the same
        // conversation.
        qint64 row = item ? list.indexOf(item) : -1;
        if (row < 0) {
            // A reload made new entries: the mark passes to the one of the same conversation.
            row = m_viewModel->getSessionIndex(it->jId);
            if (item)
                item->isSelected = false;
            // The conversation has left the list, and its mark goes with it.
            if (row < 0) {
                it = m_marked.erase(it);
                continue;
            }
            it->item = list.at(row);
            list.at(row)->isSelected = true;
        }
        rows.push_back(row);
        ++it;
    }
    std::sort(rows.begin(), rows.end());
    // Two marks can end on the same row once one of them has been passed on by id.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

qint64 ChatUserViewController::firstMarkedRow()
{
    const std::vector<qint64> rows = markedRows();
    return rows.empty() ? -1 : rows.front();
}

void ChatUserViewController::scheduleListChange(const NBSessionListChange& change)
{
    m_pendingChanges.append(change);
    // Several changes in one turn of the main loop are applied once, after the manager is done.
    if (m_listChangePending)
        return;
    m_listChangePending = true;
    QPointer<ChatUserViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // Cleared before the work starts, so a change that arrives meanwhile schedules a turn of
        // its own.
        self->m_listChangePending = false;
        self->sessionsArrayChanged();
    });
}

// A turn already scheduled still runs after this and puts the selection back.
void ChatUserViewController::reloadMainList()
{
    m_chatUserTableView->reloadData();
    // The rows now are the list's: moves still waiting were applied by this reload.
    if (m_listChangePending)
        m_pendingChanges = {NBSessionListChange{}};
}

// Replays the changes as row edits. On false the table has not been touched and the caller must
// reload it.
bool ChatUserViewController::applyMoves(const QList<NBSessionListChange>& changes)
{
    // Past a few moves a reload costs no more.
    constexpr qsizetype kMostMoves = 32;
    if (changes.size() > kMostMoves)
        return false;
    // A trial run on the row count alone. From 5 rows, an insertion at 0 gives 6, after which
    // removing row 5 is valid and gives 5 again. Each change counts rows as the ones before it
    // left them, so the order matters.
    qsizetype rows = m_chatUserTableView->numberOfRows();
    for (const NBSessionListChange& change : changes) {
        if (change.kind != NBSessionListChange::Moved || change.from >= rows ||
            (change.from < 0 && change.to < 0))
            return false;
        rows += (change.from < 0 ? 1 : 0) - (change.to < 0 ? 1 : 0);
        if (change.to >= rows)
            return false;
    }
    // A different total means the table and the list had already drifted apart, and replaying
    // would leave wrong rows.
    if (rows != sessions().size())
        return false;

    // As a reload does: the selection keeps its row numbers and no selection change is heard.
    TableView* table = m_chatUserTableView;
    const IndexSet kept = table->selectedRowIndexes();
    m_quietSelection = true;
    table->deselectAll();
    table->beginUpdates();
    for (const NBSessionListChange& change : changes) {
        const int from = int(change.from);
        const int to = int(change.to);
        if (from < 0) {
            table->insertRowsAtIndexes(IndexSet{to});
        } else if (to < 0) {
            table->removeRowsAtIndexes(IndexSet{from});
        } else {
            table->moveRowAtIndex(from, to);
            // The entry changed as it moved: its row is drawn again.
            table->reloadDataForRowIndexes(IndexSet{to});
        }
    }
    table->endUpdates();
    // Rows that moved keep their views: their cells learn their new rows.
    const auto [first, count] = table->rowsWithViews();
    for (int row = first; count > 0 && row < first + count; ++row) {
        if (auto* cell = qobject_cast<ChatUserCell*>(table->viewAtRow(row)))
            cell->setCellTag(row);
    }
    // Rows past the new end are dropped: with row 4 selected and 5 rows shrinking to 4, nothing is
    // restored.
    IndexSet restored;
    for (int row : kept.indexes()) {
        if (row < rows)
            restored.add(row);
    }
    table->selectRowIndexes(restored, false);
    // Lifted only after the selection is back, or restoring it would be handled as a click.
    m_quietSelection = false;
    return true;
}

// After the rows are up to date, the selection follows the conversation and not its row number. If
// row 3 is open and a new conversation enters at 0, the mark is found at 4; selecting it records
// the new row, and the page stays because the item is still marked.
void ChatUserViewController::sessionsArrayChanged()
{
    const QList<NBSessionListChange> changes = std::exchange(m_pendingChanges, {});
    if (!applyMoves(changes))
        m_chatUserTableView->reloadData();
    const QList<NBSessionItemPtr>& list = sessions();
    m_showLabel->setVisible(list.isEmpty());
    if (list.isEmpty())
        return;
    const qint64 length = list.size();
    // A changed count makes old row numbers unreliable, so selectInMainList must not unmark by
    // them.
    if (quint64(length) != m_preArrayCount) {
        m_preArrayCount = quint64(length);
        m_isDelectedRow = true;
    }
    const qint64 marked = firstMarkedRow();
    if (marked >= 0) {
        selectMainRow(marked);
        m_chatUserTableView->scrollRowToVisible(int(marked));
        return;
    }
    // No marked conversation is left, so the last selected row stands in. With an unchanged count
    // it is marked first and its page stays; after a change it is left unmarked, so selecting it
    // opens the page.
    if (m_preSelectedRow >= 0 && m_selectedRow >= 0 && m_selectedRow < length) {
        if (!m_isDelectedRow)
            mark(list.at(m_selectedRow));
        selectMainRow(m_selectedRow);
    }
}

void ChatUserViewController::restoreSelection()
{
    reloadMainList();
    const QList<NBSessionItemPtr> list = sessions();
    m_showLabel->setVisible(list.isEmpty());
    if (list.isEmpty())
        return;
    for (qint64 i : markedRows()) {
        m_chatUserTableView->selectRowIndexes(IndexSet{int(i)}, true);
        m_chatUserTableView->scrollRowToVisible(int(i));
    }
    if (m_preSelectedRow >= 0 && m_selectedRow >= 0 && m_selectedRow < list.size()) {
        // Marked before it is selected, so selectInMainList treats it as open and does not ask the
        // delegate for its page again.
        mark(list.at(m_selectedRow));
        m_chatUserTableView->selectRowIndexes(IndexSet{int(m_selectedRow)}, true);
    }
}
