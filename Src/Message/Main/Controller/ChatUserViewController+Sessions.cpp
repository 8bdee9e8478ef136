// The conversation rows: the lists the tables show, and how the pane follows the session
// manager's changes while keeping the selected conversation selected.

#include "Message/Main/Controller/ChatUserViewController+Private.h"

#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Contact/Group/GroupMemberTableView.h"
#include "Contact/MyTableRowView.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/View/ChatUserCell.h"
#include "Platform/Log.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <algorithm>

using namespace ChatUserPane;

namespace {

const QString kSessionCellIdentifier = QStringLiteral("ChatUserCell");
const QString kBannerText = QStringLiteral("连接服务器失败,请检查网络设置");

} // namespace

const QList<NBSessionItemPtr>& ChatUserViewController::sessions() const
{
    return NBSessionMgr::defaultMgr().nbSessionsArray();
}

QList<NBSessionItemPtr> ChatUserViewController::subSessions() const
{
    if (!m_serviceCenterItem || !m_serviceCenterItem->subSessionItemArray())
        return {};
    return *m_serviceCenterItem->subSessionItemArray();
}

NBSessionItemPtr ChatUserViewController::sessionAt(qint64 row) const
{
    const QList<NBSessionItemPtr>& list = sessions();
    return row >= 0 && row < list.size() ? list.at(row) : nullptr;
}

int ChatUserViewController::numberOfRowsInTableView(TableView* tableView)
{
    const int tag = tableView ? tableView->property("tag").toInt() : 0;
    if (tag == kMainTag)
        return int(sessions().size());
    if (tag == kSubTag)
        return int(subSessions().size());
    return 0;
}

double ChatUserViewController::tableViewHeightOfRow(TableView*, int)
{
    return kRowHeight;
}

QWidget* ChatUserViewController::tableViewViewForRow(TableView* tableView, int row)
{
    const bool main = tableView == m_chatUserTableView;
    const QList<NBSessionItemPtr> list = main ? sessions() : subSessions();
    // A row the table still counts after the list shrank stays empty until the reload.
    if (row < 0 || row >= list.size())
        return nullptr;
    auto* cell = qobject_cast<ChatUserCell*>(
        tableView->makeViewWithIdentifier(kSessionCellIdentifier, this));
    if (!cell) {
        cell = new ChatUserCell(QRect(0, 0, std::max(width(), 1), kRowHeight));
        TableView::setIdentifier(cell, kSessionCellIdentifier);
    }
    // Closing acts on rows of the main list only.
    cell->setDelegate(main ? this : nullptr);
    cell->setCellTag(row);
    cell->showUserData(list.at(row));
    return cell;
}

TableRowView* ChatUserViewController::tableViewRowViewForRow(TableView*, int)
{
    return new MyTableRowView;
}

void ChatUserViewController::showRow(qint64 row, const NBSessionItemPtr& item)
{
    auto* cell = qobject_cast<ChatUserCell*>(m_chatUserTableView->viewAtRow(int(row)));
    if (!cell) {
        // Out of sight: the row is drawn anew when it comes into view.
        m_chatUserTableView->reloadDataForRowIndexes(IndexSet{int(row)});
        return;
    }
    cell->setCellTag(row);
    cell->showUserData(item);
}

bool ChatUserViewController::isShowingSubList() const
{
    return !m_secondScrollView->isHidden();
}

void ChatUserViewController::openByRow(qint64 row)
{
    // A row from a notification may be stale: only rows of the list as it is now are opened.
    if (row < 0 || row >= sessions().size()) {
        TLOG_WARN(QStringLiteral("no conversation at row %1").arg(row));
        return;
    }
    const std::vector<qint64> open = markedRows();
    const bool selected = m_chatUserTableView->selectedRowIndexes() == IndexSet{int(row)};
    // The conversation asked for is the open one: its page stays as it is.
    if (!(selected && std::binary_search(open.begin(), open.end(), row))) {
        m_isDelectedRow = true;
        unmarkAll();
        selectMainRow(row);
    }
    m_chatUserTableView->scrollRowToVisible(int(row));
}

void ChatUserViewController::selectMainRow(qint64 row)
{
    if (m_chatUserTableView->selectedRowIndexes() == IndexSet{int(row)})
        tableViewSelectionDidChange(m_chatUserTableView);
    else
        m_chatUserTableView->selectRowIndexes(IndexSet{int(row)}, true);
}

void ChatUserViewController::selectFirstRow()
{
    if (m_selectedRow == 0)
        m_chatUserTableView->deselectRow(0);
    m_isDelectedRow = true;
    m_chatUserTableView->selectRowIndexes(IndexSet{0}, false);
}

void ChatUserViewController::refreshRowPeer(qint64 row, const AppUserPtr& user)
{
    const NBSessionItemPtr item = sessionAt(row);
    if (!item || !user) {
        TLOG_WARN(QStringLiteral("no conversation at row %1 to refresh").arg(row));
        return;
    }
    item->setToUser(user);
    // Only the row is drawn again: neither the list nor the selection changed, so the selection
    // state stays as it is.
    QPointer<ChatUserViewController> self(this);
    QTimer::singleShot(0, this, [self, item] {
        if (!self)
            return;
        const qint64 at = self->sessions().indexOf(item);
        if (at >= 0)
            self->showRow(at, item);
    });
}

void ChatUserViewController::refreshRowOfFileMessage(const QString& fromUser)
{
    const QList<NBSessionItemPtr> list = sessions();
    qint64 found = -1;
    for (qint64 i = 0; i < list.size(); ++i) {
        if (list.at(i)->jId == fromUser)
            found = i;
    }
    if (found >= 0) {
        showRow(found, list.at(found));
        return;
    }
    const quint64 row = m_viewModel->temporarySetToTop(fromUser);
    post(QStringLiteral("DidMessageSend"), {{QStringLiteral("row"), row}});
}

void ChatUserViewController::showBanner(bool show)
{
    m_heightConstraint = show ? kListsTopWithBanner : kListsTop;
    if (show)
        m_unTextField->setText(kBannerText);
    m_unReachableView->setVisible(show);
    layoutViews();
}

void ChatUserViewController::logOut()
{
    m_isDelectedRow = true;
    unmarkAll();
    m_selectedRow = -1;
    post(QStringLiteral("emptySessionItem"));
}
