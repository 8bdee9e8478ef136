// The message list's rows: following the view model's changes with the fewest row updates,
// serving the table, and the unread bar for a message that arrives while the user reads further
// up.

#include "Message/Main/Controller/ChatBaseMessageViewController.h"

#include "Base/Model/NBChatHintMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/TextMeasure.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppView.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageTable.h"
#include "Message/Main/View/cell/MsgCell/ChatBaseCell.h"
#include "Message/Main/View/cell/MsgCell/ChatCellKinds.h"
#include "Message/Main/View/cell/MsgCell/ProgressIndicator.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <typeinfo>

// Compares the message's subUser with the signed-in account. Nobody signed in means no message
// counts as own.
bool ChatBaseMessageViewController::isOwnForChange(const AppMessagePtr& message) const
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me && message && message->subUser == me->account;
}

// Gives the first row in sight and how many there are; the last one is first + count - 1. An empty
// table gives {0, 0}.
std::pair<int, int> ChatBaseMessageViewController::visibleRows() const
{
    const int rows = m_msgTable->numberOfRows();
    if (rows == 0)
        return {0, 0};
    const qint64 top = m_msgTable->scrollOffset();
    const qint64 bottom = top + m_msgTable->viewport()->height();
    int first = -1;
    int count = 0;
    // Only the rows that have views can be in sight.
    const auto [from, made] = m_msgTable->rowsWithViews();
    for (int row = from; row < from + made; ++row) {
        const QRect frame = m_msgTable->rectOfRow(row);
        // QRect::bottom() is the last pixel inside the row. A row of height 50 at top 100 ends at
        // 149: at scroll offset 149 it still counts, at 150 it does not.
        if (frame.bottom() < top || frame.top() >= bottom)
            continue;
        if (first < 0)
            first = row;
        ++count;
    }
    return {std::max(first, 0), count};
}

// Brings the table in line with the records after one change. The change arrives later than it
// happened, so the records may already hold further ones. Single row updates are used only when
// the row counts fit exactly; otherwise the table is reloaded.
void ChatBaseMessageViewController::handleRecordsChange(const MsgRecordsChange& change)
{
    const QList<AppMessagePtr>& records = msgRecords();
    const qsizetype count = records.size();
    // Older messages exist wherever the oldest loaded one is not the conversation's first.
    m_isHaveHistory = false;
    // The oldest sent record decides, as unsent ones are passed over. If its number is 41 there
    // are older messages; if it is 1 there are none.
    for (qsizetype i = count - 1; i >= 0; --i) {
        if (records[i] && records[i]->sndState == AppMessage::Sent) {
            m_isHaveHistory = records[i]->msgId.load() > 1;
            break;
        }
    }
    const int tableRows = m_msgTable->numberOfRows();
    // What the table should hold now: one row for each record plus the header, or nothing at all
    // for an empty list.
    const int wantRows = count > 0 ? int(count) + 1 : 0;

    // The first message of an empty list is not a single insertion, because the header row has to
    // appear with it; it is handled further down by a reload.
    const bool single =
        (change.kind == MsgRecordsChange::Inserted && change.count == 1 && count > 1) ||
        change.kind == MsgRecordsChange::Replaced;
    if (single) {
        // The index belongs to the time of the change and may lie outside the list by now, so it
        // is checked and can leave m null.
        const AppMessagePtr m =
            change.index >= 0 && change.index < count ? records[change.index] : nullptr;
        const bool newest =
            m && records.first() && m->msgId.load() == records.first()->msgId.load();
        // The newest row went in below the rows already shown: add it instead of rebuilding.
        if (change.kind == MsgRecordsChange::Inserted && change.index == 0 &&
            tableRows + 1 == wantRows) {
            // Reached only if the table is exactly one row behind. If two messages came in before
            // the first was handled, a table of 5 rows faces 7 wanted and is reloaded instead.
            m_msgTable->insertRowsAtIndexes(IndexSet::range(wantRows - 1, 1));
            // The header is drawn again because the answer about older messages may have changed
            // above.
            m_msgTable->reloadDataForRowIndexes(IndexSet::range(0, 1));
        } else if (change.kind == MsgRecordsChange::Replaced && tableRows == wantRows && m) {
            const int row = int(count - change.index);
            // The new height is announced before the row is redrawn, as the replaced message may
            // need more or less room.
            m_msgTable->noteHeightOfRowsWithIndexesChanged(IndexSet::range(row, 1));
            m_msgTable->reloadDataForRowIndexes(IndexSet::range(row, 1));
        } else {
            reloadRows();
        }
        // An own message brings the list to its end only if it is the newest, so a change to an
        // older one does not move the page.
        if (m && (isOwnForChange(m) || m->sndState == AppMessage::Sending)) {
            if (newest)
                isToScrollBottom();
        } else if (m && newest) {
            // With 10 records the newest is row 10. Rows 4 to 9 in sight give 4 + 6 + 1 = 11, more
            // than 10, and the list follows. Rows 3 to 8 give 10, and the bar is shown instead.
            const auto [first, shown] = visibleRows();
            // The row of the previous newest message (count - 1) or a later one is in sight.
            if (first + shown + 1 > count) {
                isToScrollBottom();
            } else {
                showUnreadBar(m);
            }
            handleRecievedMessage(m);
        }
        Q_EMIT recordsHandled();
        return;
    }

    if (change.kind == MsgRecordsChange::Removed) {
        // Each deletion made through deleteRow has left one count here, so the user stays at the
        // place of the deletion. Other removals scroll to the end.
        if (m_quietRemovals > 0) {
            --m_quietRemovals;
            reloadRows();
        } else {
            reloadRows();
            isToScrollBottom();
        }
        Q_EMIT recordsHandled();
        return;
    }
    if (change.kind == MsgRecordsChange::Inserted && change.index != 0) {
        // Older messages, a page above the ones shown or a repaired run among them: the rows
        // in sight stay in place.
        const int added = int(change.count);
        const bool olderPage = change.index + change.count == count;
        // The first new table row: records run newest first, rows oldest first below the header.
        const int firstRow = int(count - change.index - change.count) + 1;
        // With 50 records, a page of 20 at index 30 starts at table row 1, and a run of 5 at index
        // 10 starts at row 36. Adding rows this way needs a table that is behind by exactly that
        // number and already shows a message.
        if (tableRows > 1 && tableRows + added == wantRows) {
            const qint64 offset = m_msgTable->scrollOffset();
            // The anchor is at least row 1, because new rows go in below the header and the header
            // itself would not move with the messages.
            const int anchor = std::max(1, visibleRows().first);
            const qint64 oldTop = m_msgTable->rectOfRow(anchor).top();
            m_msgTable->insertRowsAtIndexes(IndexSet::range(firstRow, added));
            // The anchor moves down only when the new rows went in above or at its place. The
            // offset then changes by the same distance: a top that goes from 60 to 1060 turns
            // offset 100 into 1100.
            const int moved = anchor >= firstRow ? anchor + added : anchor;
            m_msgTable->scrollToOffset(offset + m_msgTable->rectOfRow(moved).top() - oldTop);
            m_msgTable->reloadDataForRowIndexes(IndexSet::range(0, 1));
        } else {
            reloadRows();
        }
        if (olderPage && added >= kPageSize) {
            const int index = findCurrentMessage(m_currentLastMessage);
            // Row count - index is that of the message that was oldest before the page came in,
            // and two more lie just below it. With 40 records and that message at index 19, its
            // row is 21 and row 23 is brought into sight.
            const int row = int(count) - index + 2;
            if (row >= 0 && row < m_msgTable->numberOfRows())
                m_msgTable->scrollRowToVisible(row);
        }
    } else if (count > 0) {
        // Covers the first message, several new ones at once and a fresh list; each of them ends
        // at the newest message.
        reloadRows();
        isToScrollBottom();
    } else if (tableRows != 0) {
        // The list has become empty, so the rows still in the table have to go, the header
        // included.
        reloadRows();
    }
    Q_EMIT recordsHandled();
}

// Must follow the same rule as wantRows in handleRecordsChange, which compares the table's count
// with it to decide whether single rows can be added.
int ChatBaseMessageViewController::numberOfRowsInTableView(TableView*)
{
    const qsizetype count = msgRecords().size();
    return count > 0 ? int(count) + 1 : 0;
}

double ChatBaseMessageViewController::tableViewHeightOfRow(TableView*, int row)
{
    if (row == 0)
        return kHeaderRowHeight;
    const AppMessagePtr record = recordAtRow(row);
    // A row that no longer has a record takes no height.
    return record ? tableViewCellForHeight(record) : 0;
}

double ChatBaseMessageViewController::tableViewCellForHeight(const AppMessagePtr& message)
{
    return ChatCellKinds::rowHeight(message);
}

QWidget* ChatBaseMessageViewController::tableViewViewForRow(TableView* tableView, int row)
{
    if (row == 0) {
        return HeaderCell::replace(m_cell, width(), m_isHaveHistory, this);
    }
    const AppMessagePtr record = recordAtRow(row);
    // An empty widget stands in for a row that has lost its record.
    if (!record)
        return new QWidget;
    return viewOfRowsInTableView(record, row, tableView);
}

QWidget* ChatBaseMessageViewController::viewOfRowsInTableView(const AppMessagePtr& message, int row,
                                                              TableView* tableView)
{
    ChatBaseCell* cell = ChatCellKinds::cellForRow(tableView, message, width(), row, this, this);
    if (!cell)
        return nullptr;
    // Hints have no send state; every other own message offers resend and delete.
    if (typeid(*message) != typeid(NBChatHintMsg) && ChatBaseCell::isOwnMessage(*message) &&
        cell->btnReSend()) {
        cell->btnReSend()->setReMessageDelegate(this);
        // The button hands this number back when it is clicked, and recordAtRow turns it into a
        // record again.
        cell->btnReSend()->setRowTag(row);
    }
    return cell;
}

void ChatBaseMessageViewController::showUnreadBar(const AppMessagePtr& message)
{
    // Switches on the check in myBoundsChangeNotificationHandler, which hides the bar once the
    // user has scrolled far enough.
    m_msgTable->setIsShowView(true);
    QString text;
    // A hint shows its own text without a sender. Other messages read "name:preview", with nothing
    // before the colon if the sender is not in the store.
    if (const auto hint = std::dynamic_pointer_cast<NBChatHintMsg>(message)) {
        text = hint->hintMSg;
    } else {
        const AppUserPtr sender = DBserver::sharedInstance().loadUserInfo(message->subUser);
        text = QStringLiteral("%1:%2").arg(sender ? sender->nickName : QString(),
                                           unreadPreview(message));
    }
    showUnreadText(text);
}

void ChatBaseMessageViewController::showUnreadText(const QString& text)
{
    const QFontMetrics metrics(m_unReadTextField->font());
    // The label gets a shortened text that fits its width, while the tooltip keeps the full one.
    m_unReadTextField->setText(
        metrics.elidedText(text, Qt::ElideRight, m_unReadTextField->width()));
    m_unReadTextField->setToolTip(text);
    m_unReadView->show();
    // The bar shares its parent with the table and has to be lifted above it to be seen.
    m_unReadView->raise();
}

void ChatBaseMessageViewController::scrollAction()
{
    isToScrollBottom();
    m_unReadView->hide();
}

void ChatBaseMessageViewController::removeUnReadView()
{
    m_unReadView->hide();
    m_msgTable->setIsShowView(false);
}

void ChatBaseMessageViewController::myBoundsChangeNotificationHandler()
{
    // Runs on every scroll, so it leaves at once while no unread bar is expected.
    if (!m_msgTable->isShowView())
        return;
    const auto [first, shown] = visibleRows();
    // The rows in sight end at the previous newest message.
    if (first + shown == int(msgRecords().size())) {
        m_unReadView->hide();
        m_msgTable->setIsShowView(false);
    }
}

void ChatBaseMessageViewController::placeUnreadBar()
{
    // Along the bottom of the list, where the new message is.
    const int barWidth =
        m_msgTable->viewport()->width() > 0 ? m_msgTable->viewport()->width() : width();
    // The viewport may have no width before the first layout, and the page's width stands in for
    // it. The bar is measured from the page's bottom edge.
    m_unReadView->setGeometry(0, height() - kUnreadBarHeight, barWidth, kUnreadBarHeight);
    m_unReadBtn->setGeometry(0, 0, barWidth, kUnreadBarHeight);
    m_unReadTextField->setGeometry(0, 0, 400, 20);
}

void ChatBaseMessageViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The bar is not part of the layout, so it has to be placed again whenever the size changes.
    placeUnreadBar();
}
