// What the user does with the conversation rows: selecting and opening them, the sub-list of
// the service centre, the row menu and closing a conversation.

#include "Message/Main/Controller/ChatUserViewController+Private.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Group/GroupMemberTableView.h"
#include "Message/Main/Controller/ChatUserVCDelegate.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/DispatchQueue.h"

#include <QtCore/QPointer>
#include <QtWidgets/QMenu>

using namespace ChatUserPane;

// Both tables report here, and the table that changed decides which selection rules apply.
void ChatUserViewController::tableViewSelectionDidChange(TableView* tableView)
{
    // applyMoves sets this flag while it clears and restores the selection around its row edits.
    // Without the check, those steps would pass for the user's choice and could open another page.
    if (m_quietSelection)
        return;
    if (tableView == m_chatUserTableView)
        selectInMainList();
    else if (tableView == m_secondTableView)
        selectInSubList();
}

// Turns the selected row into the open conversation. With row 2 open and row 5 clicked, row 2
// loses its mark, m_preSelectedRow and m_selectedRow become 5, and the delegate is asked for the
// new page.
void ChatUserViewController::selectInMainList()
{
    const qint64 r = m_chatUserTableView->selectedRow();
    const QList<NBSessionItemPtr> list = sessions();
    const qint64 count = list.size();
    if (r == m_preSelectedRow && !m_isDelectedRow)
        return;
    // A cleared selection leaves the open conversation and its mark alone.
    if (r < 0)
        return;
    // When m_isDelectedRow is set, the old row number may belong to another conversation by now,
    // so nothing is unmarked through it.
    if (m_preSelectedRow != -1 && !m_isDelectedRow) {
        if (m_preSelectedRow >= count)
            return;
        unmark(list.at(m_preSelectedRow));
    }
    m_preSelectedRow = r;
    if (!m_delegate)
        return;
    m_isDelectedRow = false;
    m_selectedRow = r;
    if (r >= count)
        return;
    const NBSessionItemPtr c = list.at(r);
    // A marked conversation is already open. If it only moved, its new row was recorded above and
    // its page is not opened a second time.
    if (c->isSelected)
        return;
    const AppUserPtr peer = c->toUser();
    // This kind of entry opens the sub-list instead of a page. Both rows return to -1 before
    // goToSecondTable stores them away, so after coming back the main list has no previous row to
    // unmark or to compare with.
    if (peer && peer->infoType == 3) {
        m_preSelectedRow = -1;
        m_selectedRow = -1;
        if (!m_serviceCenterItem) {
            m_serviceCenterItem = c;
            QPointer<ChatUserViewController> self(this);
            m_subListSubscription = c->subSessionItemArrayChanged().subscribeOnMain(
                [self](const QList<NBSessionItemPtr>&) {
                    if (self)
                        self->m_secondTableView->reloadData();
                });
        }
        goToSecondTable();
        return;
    }
    mark(c);
    m_delegate->changeViewControllerUser(peer, c);
    m_viewModel->setCurrentSessionId(c->jId);
    DBserver::sharedInstance().setFileMsgUnReadNum(c->jId);
}

// Uses the same row fields as selectInMainList, which exchangeSelectionSets has filled with the
// sub-list's values by now. Marks are set directly on the items and do not enter m_marked, which
// follows main list rows.
void ChatUserViewController::selectInSubList()
{
    const qint64 r = m_secondTableView->selectedRow();
    const QList<NBSessionItemPtr> list = subSessions();
    const qint64 count = list.size();
    if (r < 0)
        return;
    if (m_preSelectedRow != -1) {
        if (m_preSelectedRow >= count)
            return;
        list.at(m_preSelectedRow)->isSelected = false;
    }
    m_preSelectedRow = r;
    m_selectedRow = r;
    m_isDelectedRow = false;
    if (r >= count)
        return;
    const NBSessionItemPtr s = list.at(r);
    if (s->isSelected)
        return;
    if (const AppUserPtr peer = s->toUser())
        peer->infoType = 3;
    s->isSelected = true;
    if (m_delegate)
        m_delegate->changeViewControllerItem(s);
    // m_serviceCenterItem is set here: without it subSessions() is empty and the range check above
    // has already returned.
    m_serviceCenterItem->setCurrentSessionId(s->jId);
}

void ChatUserViewController::unmarkAll()
{
    // Only the pane marks conversations: the ones it marked are every marked one.
    for (const Mark& known : m_marked) {
        if (const NBSessionItemPtr item = known.item.lock())
            item->isSelected = false;
    }
    m_marked.clear();
    // Sub-list items have no entry in m_marked, so their marks are cleared by walking the list.
    for (const NBSessionItemPtr& item : subSessions())
        item->isSelected = false;
}

// The row fields serve whichever list is in front, and the m_temp fields keep those of the other.
// Each switch between the lists must call this exactly once, since a second call would undo the
// first.
void ChatUserViewController::exchangeSelectionSets()
{
    unmarkAll();
    std::swap(m_selectedRow, m_tempSelectedRow);
    std::swap(m_preSelectedRow, m_tempPreSelectedRow);
    std::swap(m_isDelectedRow, m_tempIsDelectedRow);
}

void ChatUserViewController::goToSecondTable()
{
    m_chatUserTableView->hide();
    WindowHelpers::animationView(m_tableBaseView, QStringLiteral("push"),
                                 QStringLiteral("fromRight"), 0.25f);
    m_secondTableView->show();
    m_secondScrollView->show();
    m_secondScrollView->raise();
    exchangeSelectionSets();
    // An empty sub-list is not reloaded here; the subscription made in selectInMainList reloads it
    // when its items arrive.
    if (!subSessions().isEmpty())
        m_secondTableView->reloadData();
}

// Undoes goToSecondTable. The selection sets are exchanged before the reload, so the main list has
// its own row numbers back by then.
void ChatUserViewController::btnBack()
{
    m_chatUserTableView->show();
    WindowHelpers::animationView(m_tableBaseView, QStringLiteral("push"),
                                 QStringLiteral("fromLeft"), 0.25f);
    m_secondTableView->hide();
    exchangeSelectionSets();
    reloadMainList();
    m_secondScrollView->hide();
}

// Builds the actions once and refills the menu on each right click. A row outside the list leaves
// the menu empty.
void ChatUserViewController::didRightMouseRow(qint64 row)
{
    if (!m_myMenu) {
        m_myMenu = new QMenu(this);
        const auto add = [this](const QString& title, void (ChatUserViewController::*action)()) {
            // Owned by the pane, so emptying the menu keeps them.
            auto* item = new QAction(title, this);
            connect(item, &QAction::triggered, this, action);
            m_menuItemsArray.append(item);
        };
        add(QStringLiteral("置顶"), &ChatUserViewController::setInTop);
        add(QStringLiteral("查看资料"), &ChatUserViewController::personalData);
        add(QStringLiteral("移除该会话"), &ChatUserViewController::deleteAction);
    }
    m_myMenu->clear();
    // The actions take no argument: each looks its conversation up from this row when it is
    // triggered.
    m_rightClickRow = row;
    const NBSessionItemPtr c = sessionAt(row);
    if (c) {
        // The positions follow the order of the add calls: 0 pins, 1 shows the profile, 2 removes.
        QAction* pin = m_menuItemsArray.at(0);
        pin->setText(c->weight != 0 ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
        m_myMenu->addAction(pin);
        // This conversation can only be pinned or unpinned, not removed.
        if (c->jId != QLatin1String("relnotice.q")) {
            const AppUserPtr peer = c->toUser();
            if (!(peer && peer->userType == 3))
                m_myMenu->addAction(m_menuItemsArray.at(1));
            m_myMenu->addAction(m_menuItemsArray.at(2));
        }
    }
    m_chatUserTableView->setMenu(m_myMenu);
}

void ChatUserViewController::setInTop()
{
    const NBSessionItemPtr c = sessionAt(m_rightClickRow);
    const AppUserPtr peer = c ? c->toUser() : nullptr;
    if (!peer)
        return;
    // A weight other than 0 means pinned, the same test that chose the menu title.
    if (c->weight != 0)
        m_viewModel->cancelSessionToTop(peer->Jid);
    else
        m_viewModel->setSessionToTop(peer->Jid);
}

void ChatUserViewController::personalData()
{
    const NBSessionItemPtr c = sessionAt(m_rightClickRow);
    const AppUserPtr peer = c ? c->toUser() : nullptr;
    if (!peer)
        return;
    // Group conversations are told apart by the ending of their id and open a group page instead
    // of a person's profile.
    if (c->jId.endsWith(QLatin1String("conference.q"))) {
        WindowOpeners::openGroupPage(c->jId);
        Q_EMIT groupDetailsRequested(peer);
        return;
    }
    if (ProfileWindows* windows = ProfileWindows::shared())
        windows->loadPersonInfoUser(peer->account);
}

void ChatUserViewController::deleteAction()
{
    const NBSessionItemPtr c = sessionAt(m_rightClickRow);
    const AppUserPtr peer = c ? c->toUser() : nullptr;
    if (!c)
        return;
    closeOnServer(c);
    // Without a peer the entry's own id is used, the same choice as in closeOnServer, so both
    // calls concern one conversation.
    m_viewModel->deleteSessionWithId(peer ? peer->Jid : c->jId);
    postEmptyWhenListEmpty();
}

void ChatUserViewController::didClickBtnClose(qint64 row)
{
    const NBSessionItemPtr c = sessionAt(row);
    if (!c)
        return;
    closeOnServer(c);
    const qint64 count = sessions().size();
    // The count is taken before the removal, so count - 2 is the last row afterwards. With 5
    // conversations and row 4 selected, 3 is kept; with a single one, -1.
    if (m_selectedRow + 1 >= count)
        m_selectedRow = count - 2;
    // With no mark left, sessionsArrayChanged falls back to m_selectedRow and opens the
    // conversation found there.
    unmarkAll();
    const AppUserPtr peer = c->toUser();
    m_viewModel->deleteSessionWithId(peer ? peer->Jid : c->jId);
    postEmptyWhenListEmpty();
}

void ChatUserViewController::postEmptyWhenListEmpty()
{
    if (sessions().isEmpty())
        post(QStringLiteral("emptySessionItem"));
}

void ChatUserViewController::closeOnServer(const NBSessionItemPtr& item)
{
    // The id is copied out now, so the later call needs neither the entry nor the pane.
    const AppUserPtr peer = item->toUser();
    const QString jid = peer ? peer->Jid : item->jId;
    // The pane does not wait for the answer; a failure is only logged.
    DispatchQueue::main().async(
        [jid] { XMPPManager::sharedInstance().registerConversation(jid, 0); });
}
