#include "Message/Main/Controller/ChatUserViewController.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/Group/GroupMemberTableView.h"
#include "Contact/MyTableRowView.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Controller/ChatUserVCDelegate.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/View/ChatUserCell.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <algorithm>
#include <utility>

namespace {

const QString kCellIdentifier = QStringLiteral("ChatUserCell");
const QString kBannerText = QStringLiteral("连接服务器失败,请检查网络设置");
constexpr int kMainTag = 1;
constexpr int kSubTag = 2;

void post(const QString& name, const QVariantMap& userInfo = {})
{
    NotificationCenter::defaultCenter().post(name, {}, userInfo);
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

ChatUserViewController::ChatUserViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChatUserViewController"));
    viewDidLoad();
}

ChatUserViewController::~ChatUserViewController()
{
    m_listSubscription.dispose();
    m_subListSubscription.dispose();
    delete m_observers;
    // The tables may still ask while they go.
    for (TableView* table : {static_cast<TableView*>(m_chatUserTableView), m_secondTableView}) {
        table->setDelegate(nullptr);
        table->setDataSource(nullptr);
    }
}

void ChatUserViewController::viewDidLoad()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    m_tableBaseView = new QWidget(this);
    m_tableBaseView->setObjectName(QStringLiteral("tableBaseView"));
    m_chatUserTableView = new GroupMemberTableView(m_tableBaseView);
    m_chatUserTableView->setObjectName(QStringLiteral("chatUserTableView"));
    m_chatUserTableView->setRightDelegate(this);
    // The list never takes the keyboard focus.
    m_chatUserTableView->setFocusPolicy(Qt::NoFocus);
    m_chatUserTableView->setFrameShape(QFrame::NoFrame);
    m_chatUserTableView->setProperty("tag", kMainTag);
    m_chatUserTableView->setRowHeight(kRowHeight);
    m_chatUserTableView->setDataSource(this);
    m_chatUserTableView->setDelegate(this);
    m_preSelectedRow = -1;
    m_tempPreSelectedRow = -1;

    observeNotifications();

    m_secondScrollView = new QWidget(m_tableBaseView);
    m_secondScrollView->setObjectName(QStringLiteral("secondScrollView"));
    buildSubListHeader();
    m_secondTableView = new TableView(m_secondScrollView);
    m_secondTableView->setObjectName(QStringLiteral("secondTableView"));
    m_secondTableView->setFocusPolicy(Qt::NoFocus);
    m_secondTableView->setFrameShape(QFrame::NoFrame);
    m_secondTableView->setProperty("tag", kSubTag);
    m_secondTableView->setRowHeight(kRowHeight);
    m_secondTableView->setDataSource(this);
    m_secondTableView->setDelegate(this);
    m_secondTableView->hide();
    m_secondScrollView->hide();

    m_showLabel = new QLabel(QStringLiteral("暂时没有对话"), m_chatUserTableView->viewport());
    m_showLabel->setObjectName(QStringLiteral("showLabel"));
    m_showLabel->setAlignment(Qt::AlignCenter);
    QFont font = m_showLabel->font();
    font.setPixelSize(15);
    m_showLabel->setFont(font);
    setTextColour(m_showLabel, QColor(46, 53, 65));
    // In the list's viewport the inherited role would be the list's text colour.
    m_showLabel->setForegroundRole(QPalette::WindowText);
    m_showLabel->lower();
    buildBanner();

    m_viewModel = &NBSessionMgr::defaultMgr();
    m_preArrayCount = quint64(sessions().size());
    QPointer<ChatUserViewController> self(this);
    m_listSubscription =
        m_viewModel->nbSessionsArrayChanged().subscribe([self](const NBSessionListChange& change) {
            if (self)
                self->scheduleListChange(change);
        });
    // The list as it is now comes first.
    scheduleListChange({});
    layoutViews();
}

void ChatUserViewController::buildSubListHeader()
{
    m_subListHeader = new AppView(m_secondScrollView);
    m_subListHeader->setObjectName(QStringLiteral("subListHeader"));
    m_subListHeader->setBackgroundColor(QColor(247, 247, 247));
    m_subListHeader->setCanDrag(false);
    m_backButton = new AppButton(m_subListHeader);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setText(QStringLiteral("返回"));
    m_backButton->setBordered(false);
    m_backButton->setGeometry(20, kSubListHeaderHeight - 5 - 25, 30, 25);
    m_backButton->addTarget([this](AppButton*) { btnBack(); });
    auto* title = new QLabel(QStringLiteral("服务中心"), m_subListHeader);
    title->setObjectName(QStringLiteral("subListTitle"));
    QFont font = title->font();
    font.setPixelSize(16);
    title->setFont(font);
    setTextColour(title, QColor(72, 72, 72));
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(60, 0, 130, kSubListHeaderHeight);
    // The title's frame follows the header's width.
    title->setProperty("centred", true);
}

void ChatUserViewController::buildBanner()
{
    m_unReachableView = new AppView(this);
    m_unReachableView->setObjectName(QStringLiteral("unReachableView"));
    m_unReachableView->setBackgroundColor(QColor(253, 195, 196));
    m_unReachableView->setCanDrag(false);
    m_unTextField = new AppLabel(QString(), m_unReachableView);
    m_unTextField->setObjectName(QStringLiteral("unTextField"));
    m_unTextField->setWrapsByCharacter(true);
    m_unTextField->setAlignment(Qt::AlignCenter);
    setTextColour(m_unTextField, Qt::black);
    m_unReachableView->hide();
}

void ChatUserViewController::layoutViews()
{
    const int W = width();
    const int H = height();
    m_unReachableView->setGeometry(0, kListsTop, W, kBannerHeight);
    m_unTextField->setGeometry(0, kBannerHeight - 5 - 20, W, 20);
    m_tableBaseView->setGeometry(0, m_heightConstraint, W, std::max(H - m_heightConstraint, 0));
    const QRect lists = m_tableBaseView->rect();
    m_chatUserTableView->setGeometry(lists);
    m_secondScrollView->setGeometry(lists);
    m_subListHeader->setGeometry(0, 0, W, kSubListHeaderHeight);
    if (QLabel* title = m_subListHeader->findChild<QLabel*>(QStringLiteral("subListTitle")))
        title->setGeometry(0, 0, W, kSubListHeaderHeight);
    m_backButton->raise();
    m_secondTableView->setGeometry(0, kSubListHeaderHeight, W,
                                   std::max(lists.height() - kSubListHeaderHeight, 0));
    // The viewport of a list not yet shown has not taken its size: the list's own width serves.
    m_showLabel->setGeometry(0, 20, lists.width(), 20);
}

void ChatUserViewController::resizeEvent(QResizeEvent*)
{
    layoutViews();
}

void ChatUserViewController::observeNotifications()
{
    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("tableRefresh"),
                         [this](const Notification&) { reloadMainList(); });
    m_observers->observe(QStringLiteral("DidMessageSend"), [this](const Notification& note) {
        const QVariant row = note.userInfo.value(QStringLiteral("row"));
        if (!row.isValid())
            return;
        // After the poster has finished.
        QPointer<ChatUserViewController> self(this);
        const qint64 n = row.toLongLong();
        QTimer::singleShot(0, this, [self, n] {
            if (self)
                self->openByRow(n);
        });
    });
    m_observers->observe(QStringLiteral("changeGroupName"),
                         [this](const Notification&) { restoreSelection(); });
    m_observers->observe(QStringLiteral("DeleteGroup"),
                         [this](const Notification&) { selectFirstRow(); });
    m_observers->observe(
        QStringLiteral("refreshChatListCellData"), [this](const Notification& note) {
            refreshRowPeer(note.userInfo.value(QStringLiteral("row"), -1).toLongLong(),
                           note.userInfo.value(QStringLiteral("userInfo")).value<AppUserPtr>());
        });
    m_observers->observe(QStringLiteral("refreshChatCellUnRead"), [this](const Notification& note) {
        if (const AppMessagePtr message = note.object.value<AppMessagePtr>())
            refreshRowOfFileMessage(message->fromUser);
    });
    m_observers->observe(QStringLiteral("Notification_networkReachable"),
                         [this](const Notification& note) {
                             const int status = note.object.toInt();
                             // Wi-Fi, wired and mobile data all reach the server again.
                             if (status == 2)
                                 showBanner(true);
                             else
                                 showBanner(false);
                         });
    m_observers->observe(QStringLiteral("failConnectServer"),
                         [this](const Notification&) { showBanner(true); });
    m_observers->observe(QStringLiteral("didConnectServer"),
                         [this](const Notification&) { showBanner(false); });
    m_observers->observe(QStringLiteral("logOutMessage"),
                         [this](const Notification&) { logOut(); });
}

// Data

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
    auto* cell =
        qobject_cast<ChatUserCell*>(tableView->makeViewWithIdentifier(kCellIdentifier, this));
    if (!cell) {
        cell = new ChatUserCell(QRect(0, 0, std::max(width(), 1), kRowHeight));
        TableView::setIdentifier(cell, kCellIdentifier);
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

// Selection

void ChatUserViewController::tableViewSelectionDidChange(TableView* tableView)
{
    if (m_quietSelection)
        return;
    if (tableView == m_chatUserTableView)
        selectInMainList();
    else if (tableView == m_secondTableView)
        selectInSubList();
}

void ChatUserViewController::selectInMainList()
{
    const qint64 r = m_chatUserTableView->selectedRow();
    const QList<NBSessionItemPtr> list = sessions();
    const qint64 count = list.size();
    if (r == m_preSelectedRow && !m_isDelectedRow)
        return;
    if (r < 0)
        return;
    if (m_preSelectedRow != -1 && !m_isDelectedRow) {
        if (m_preSelectedRow >= count)
            return;
        list.at(m_preSelectedRow)->isSelected = false;
    }
    m_preSelectedRow = r;
    if (!m_delegate)
        return;
    m_isDelectedRow = false;
    m_selectedRow = r;
    if (r >= count)
        return;
    const NBSessionItemPtr c = list.at(r);
    if (c->isSelected)
        return;
    const AppUserPtr peer = c->toUser();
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
    m_serviceCenterItem->setCurrentSessionId(s->jId);
}

void ChatUserViewController::unmarkAll()
{
    // Only the pane marks conversations: the ones it marked are every marked one.
    for (const std::weak_ptr<NBSessionItem>& known : m_marked) {
        if (const NBSessionItemPtr item = known.lock())
            item->isSelected = false;
    }
    m_marked.clear();
    for (const NBSessionItemPtr& item : subSessions())
        item->isSelected = false;
}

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
    if (!subSessions().isEmpty())
        m_secondTableView->reloadData();
}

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

void ChatUserViewController::openByRow(qint64 row)
{
    // A row from a notification may be stale: only rows of the list as it is now are opened.
    if (row < 0 || row >= sessions().size()) {
        TLOG_WARN(QStringLiteral("no conversation at row %1").arg(row));
        return;
    }
    m_isDelectedRow = true;
    unmarkAll();
    m_chatUserTableView->selectRowIndexes(IndexSet{int(row)}, true);
    m_chatUserTableView->scrollRowToVisible(int(row));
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
    QPointer<ChatUserViewController> self(this);
    QTimer::singleShot(0, this, [self, item] {
        if (!self)
            return;
        self->m_isDelectedRow = true;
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

// Menu and closing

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
    m_rightClickRow = row;
    const NBSessionItemPtr c = sessionAt(row);
    if (c) {
        QAction* pin = m_menuItemsArray.at(0);
        pin->setText(c->weight != 0 ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
        m_myMenu->addAction(pin);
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
    if (c->jId.endsWith(QLatin1String("conference.q"))) {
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
    if (m_selectedRow + 1 >= count)
        m_selectedRow = count - 2;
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
    const AppUserPtr peer = item->toUser();
    const QString jid = peer ? peer->Jid : item->jId;
    // The pane does not wait for the answer; a failure is only logged.
    DispatchQueue::main().async(
        [jid] { XMPPManager::sharedInstance().registerConversation(jid, 0); });
}

// Appearing

void ChatUserViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const QString open = AppCenter::sharedInstance().currenSessionJid();
    if (!open.isEmpty())
        m_viewModel->setCurrentSessionId(open);
}

void ChatUserViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window is not a switch to another tab.
    if (event->spontaneous())
        return;
    if (const NBSessionItemPtr open = m_viewModel->currentSessionItem()) {
        AppCenter::sharedInstance().setCurrenSessionJid(open->jId);
        m_viewModel->setCurrentSessionItem(nullptr);
    }
}
