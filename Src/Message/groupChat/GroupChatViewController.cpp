/*
 * Builds the group conversation page and moves it from one group to the next. The constructor
 * creates both side panels, the header, the message list and the input pane, then subscribes to
 * notifications that lead back into the refresh methods. loadData is the centre: it puts away the
 * old group's draft and registration, hands the new group to the list and the input, then
 * refreshes members, files and buttons. Both side tables take their rows from this object, out of
 * m_sortArray and m_inComingFileArray. Hiding the page ends the conversation's registration and
 * stores the draft; showing it again may renew the registration.
 */
#include "Message/groupChat/GroupChatViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/LayoutItemBuilder.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/Group/GroupMemberTableView.h"
#include "Contact/MyTableRowView.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Controller/GroupMessageTableViewController.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/chat/FileTableViewCell.h"
#include "Message/chat/MyTextView.h"
#include "Message/groupChat/GroupChatSplitViewController.h"
#include "Message/groupChat/GroupInputViewController.h"
#include "Message/groupChat/GroupMemberCell.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtWidgets/QMenu>

namespace {

const QString kFileColumn = QStringLiteral("fileTableColumn");

} // namespace

GroupChatViewController::GroupChatViewController(QWidget* parent)
    : ChatBaseViewController(QStringLiteral("groupChat"), parent, OwnLayout{})
{
    // The side panels go in before the conversation frame, which covers them where it reaches.
    makeMemberPanel();
    makeFilePanel();
    makeHeader();
    m_splitVC = new GroupChatSplitViewController(this);
    m_msgVC = new GroupMessageTableViewController;
    m_inputVC = new GroupInputViewController;
    m_splitVC->setRecordView(m_msgVC);
    m_splitVC->setInputView(m_inputVC);
    m_inputVC->setDelegate(this);
    setPageParts(m_nameLabel, m_splitVC);
    // An empty user stands in until the first loadData. Its Jid is empty, which the draft,
    // registration and forwarding methods treat as "no group yet".
    m_chatGroup = std::make_shared<AppUser>();

    // The callbacks capture this without a guard, so the destructor deletes m_observers before
    // anything else.
    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("changeGroupName"),
                         [this](const Notification&) { refreshName(); });
    m_observers->observe(
        QStringLiteral("Notification_networkReachable"),
        [this](const Notification& n) { missNetWorkFileCellChange(n.object.toInt()); });
    // loadData also collects waiting files; this subscription covers files queued while their
    // group is already on screen.
    m_observers->observe(QStringLiteral("handleFileMessageForwarding"),
                         [this](const Notification&) { handleForwardingFile(); });
    m_observers->observe(QStringLiteral("RefreshGroupMessage"),
                         [this](const Notification&) { refreshFileArray(); });
    m_observers->observe(QStringLiteral("Notification_changeGroupSetting"),
                         [this](const Notification&) { setShowCreateBtn(); });
    m_observers->observe(QStringLiteral("ShowGroupMember"),
                         [this](const Notification&) { showGroupMember(); });
    m_observers->observe(QStringLiteral("HideGroupMember"),
                         [this](const Notification&) { hideGroupMember(); });
    m_observers->observe(QStringLiteral("ReloadGroupTable"),
                         [this](const Notification&) { reRefreshTable(); });
    // Admin changes are announced for any group, so the table is redrawn only when the
    // notification's groupJid is the group on this page. Both notification names below share the
    // handler.
    const auto adminsChanged = [this](const Notification& n) {
        if (m_myGroup && n.userInfo.value(QStringLiteral("groupJid")).toString() == m_myGroup->Jid)
            reRefreshTable();
    };
    m_observers->observe(QStringLiteral("groupSetInfoAdmim_Notification"), adminsChanged);
    m_observers->observe(QStringLiteral("groupChatSetAdmin_Notification"), adminsChanged);
    followMemberChanges();
    // Has to come last: layoutPage uses the header, the split view, both panels and both tables
    // without null checks.
    layoutPage();
}

// Child widgets outlive this body, because the QWidget base destructor deletes them after this
// class's own members are gone. Every route by which a table, the input pane or a notification
// could call back into the page is therefore cut here first.
GroupChatViewController::~GroupChatViewController()
{
    delete m_observers;
    m_memberChanged.dispose();
    m_memberRemoved.dispose();
    // The file manager is shared and has one delegate. It is cleared only while it still points
    // here, so a page that took it over in the meantime keeps it.
    if (NRFileManager::shareInstance().delegate() == this)
        NRFileManager::shareInstance().setDelegate(nullptr);
    m_fileTableView->setDataSource(nullptr);
    m_fileTableView->setDelegate(nullptr);
    m_memberTableView->setDataSource(nullptr);
    m_memberTableView->setDelegate(nullptr);
    m_memberTableView->setRightDelegate(nullptr);
    m_inputVC->setDelegate(nullptr);
}

void GroupChatViewController::makeHeader()
{
    m_header = new AppView(this);
    m_header->setObjectName(QStringLiteral("groupHeader"));
    m_header->setBackgroundColor(QColor(247, 247, 247));
    // The size is set before the controls are built because width() is read just below: 600 gives
    // a name label 600 - 200 = 400 wide.
    m_header->setGeometry(0, 0, 600, kHeaderHeight);
    // Both names must match the ones written in the button descriptions below, colon included.
    setAction(QStringLiteral("btnDetailsGroup:"), [this](AppButton*) { btnDetailsGroup(); });
    setAction(QStringLiteral("btnCreateGroup:"), [this](AppButton*) { btnCreateGroup(); });
    QList<QWidget*> controls;
    const double width = m_header->width();
    LayoutItemBuilder::createControls(
        m_header, controls,
        {QStringLiteral("label;100;%1;%2;30;;default;15;72,72,72,1;left")
             .arg(kHeaderHeight - 40)
             .arg(width - 200),
         QStringLiteral("btnImg;55;6;30;30;btnDetailsGroup:;1;查看详情（普通状态）;"
                        "查看详情（鼠标移入）;查看详情（点击状态）"),
         QStringLiteral("btnImg;20;5;30;30;btnCreateGroup:;1;创建讨论组（普通状态）;"
                        "创建讨论组（鼠标移入）;创建讨论组（点击状态）")},
        this);
    // The controls are picked up by position, in the order of the description strings. A missing
    // entry or one of another type gives null, so reordering the strings means changing these
    // indexes too.
    m_nameLabel = qobject_cast<AppLabel*>(controls.value(0));
    m_detailBtn = qobject_cast<AppButton*>(controls.value(1));
    m_createBtn = qobject_cast<AppButton*>(controls.value(2));
    if (m_nameLabel)
        m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    if (m_detailBtn)
        m_detailBtn->setObjectName(QStringLiteral("detailBtn"));
    if (m_createBtn)
        m_createBtn->setObjectName(QStringLiteral("createBtn"));
}

void GroupChatViewController::makeMemberPanel()
{
    m_tableBaseView = new AppView(this);
    m_tableBaseView->setObjectName(QStringLiteral("tableBaseView"));
    m_tableBaseView->setBackgroundColor(QColor(Qt::white));
    // Placeholder geometry for a page 600 wide: 451 + 149 = 600. layoutPage replaces it with the
    // real size.
    m_tableBaseView->setGeometry(451, 0, kMemberPanelWidth, 525);
    m_tableBaseView->hide();
    auto* bar = new AppView(m_tableBaseView);
    bar->setObjectName(QStringLiteral("memberHeadBar"));
    bar->setBackgroundColor(QColor(247, 247, 247));
    bar->setGeometry(0, 0, kMemberPanelWidth, 26);
    QList<QWidget*> controls;
    LayoutItemBuilder::createControls(
        bar, controls,
        {QStringLiteral("label;0;0;%1;24;成员;default;16;72,72,72,1;mid").arg(kMemberPanelWidth)},
        nullptr);
    m_memberHeadLabel = qobject_cast<AppLabel*>(controls.value(0));
    if (m_memberHeadLabel)
        m_memberHeadLabel->setObjectName(QStringLiteral("memberHeadLabel"));
    m_memberTableView = new GroupMemberTableView(m_tableBaseView);
    m_memberTableView->setObjectName(QStringLiteral("memberTableView"));
    m_memberTableView->setGeometry(0, 26, kMemberPanelWidth, 525 - 26);
    m_memberTableView->setRowHeight(GroupMemberCell::kRowHeight);
    m_memberTableView->setRightDelegate(this);
    m_memberTableView->setDataSource(this);
    m_memberTableView->setDelegate(this);
    connect(m_memberTableView, &TableView::doubleClicked, this,
            [this](int row) { doubleClick(row); });

    m_myMenu = new QMenu(this);
    // The order must follow the MenuItem enum, since the connections below index the actions by
    // enum value: titles[2] becomes SetAdmin.
    const QString titles[] = {QStringLiteral("发送消息"), QStringLiteral("查看资料"),
                              QStringLiteral("设为管理员"), QStringLiteral("取消管理员"),
                              QStringLiteral("移除该群")};
    // The actions belong to the page, not to the menu, and they are not added to m_myMenu here.
    for (int i = 0; i < 5; ++i)
        m_menuItemsArray[i] = new QAction(titles[i], this);
    connect(m_menuItemsArray[SendMsg], &QAction::triggered, this, [this] { sendMsg(); });
    connect(m_menuItemsArray[MemberData], &QAction::triggered, this, [this] { memberData(); });
    connect(m_menuItemsArray[SetAdmin], &QAction::triggered, this, [this] { setAdmin(); });
    connect(m_menuItemsArray[CancelAdmin], &QAction::triggered, this, [this] { cancelAdmin(); });
    connect(m_menuItemsArray[RemoveMember], &QAction::triggered, this, [this] { removeMember(); });
}

void GroupChatViewController::makeFilePanel()
{
    // No geometry is given to the panel or its table; layoutPage sets both before the constructor
    // ends.
    m_filrTansferView = new AppView(this);
    m_filrTansferView->setObjectName(QStringLiteral("filrTansferView"));
    m_filrTansferView->setBackgroundColor(QColor(211, 217, 225));
    m_filrTansferView->hide();
    m_fileTableView = new TableView(m_filrTansferView);
    m_fileTableView->setObjectName(kFileColumn);
    m_fileTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fileTableView->setRowHeight(FileTableViewCell::kRowHeight);
    m_fileTableView->setDataSource(this);
    m_fileTableView->setDelegate(this);
}

void GroupChatViewController::resizeEvent(QResizeEvent* event)
{
    ChatBaseViewController::resizeEvent(event);
    layoutPage();
}

// The file panel takes precedence when both flags are set, so the two widths are never subtracted
// together. A page 1080 wide gives 800 with the file panel, 931 with only the members panel, and
// 1080 with neither.
int GroupChatViewController::conversationWidth() const
{
    if (m_filePanelShown)
        return width() - kFilePanelWidth;
    if (m_memberPanelOpen)
        return width() - kMemberPanelWidth;
    return width();
}

// Places everything from the current page size, hidden panels included, so a panel is already in
// position when it is shown. A page of 600 by 590 puts the members panel at x 451 with height 525,
// and its table below the 26 high bar with height 499.
void GroupChatViewController::layoutPage()
{
    const int w = width(), h = height();
    m_header->setGeometry(0, 0, w, kHeaderHeight);
    if (m_nameLabel)
        m_nameLabel->setGeometry(20, kHeaderHeight - 40 - 20, 350, 20);
    // A page narrower than the panel or lower than the header would give a negative size; qMax
    // stops at zero.
    m_splitVC->setGeometry(0, kHeaderHeight, qMax(0, conversationWidth()),
                           qMax(0, h - kHeaderHeight));
    m_tableBaseView->setGeometry(w - kMemberPanelWidth, kHeaderHeight, kMemberPanelWidth,
                                 qMax(0, h - kHeaderHeight));
    m_memberTableView->setGeometry(0, 26, kMemberPanelWidth,
                                   qMax(0, m_tableBaseView->height() - 26));
    m_filrTansferView->setGeometry(w - kFilePanelWidth, kHeaderHeight, kFilePanelWidth,
                                   qMax(0, h - kHeaderHeight));
    m_fileTableView->setGeometry(m_filrTansferView->rect());
}

std::shared_ptr<NBChatMsgViewModel> GroupChatViewController::chatMsgModel() const
{
    return m_msgVC->chatMsgModel();
}

void GroupChatViewController::setSeesionItem(const std::shared_ptr<NBSessionItem>& item)
{
    ChatBaseViewController::setSeesionItem(item);
}

// The draft is filed under the Jid in m_chatGroup, so this has to run before loadData points
// m_chatGroup at the next group.
void GroupChatViewController::storeDraft()
{
    if (m_chatGroup && !m_chatGroup->Jid.isEmpty())
        m_inputVC->storeDraftForJid(m_chatGroup->Jid);
}

// The order matters: the old group is put away while m_chatGroup still names it, and the steps
// after the assignment of m_chatGroup rely on the new one. A null user leaves the page as it was.
void GroupChatViewController::loadData(const std::shared_ptr<AppUser>& user)
{
    if (!user)
        return;
    // The page is reused for every group: the group being left keeps its unsent text.
    const bool sameGroup = m_chatGroup && m_chatGroup->Jid == user->Jid;
    if (m_chatGroup && !m_chatGroup->Jid.isEmpty() && !sameGroup) {
        storeDraft();
        unRegisterConversation();
    }
    // May be null when the database has no record of the group. The page still opens, with a
    // general title and without the invite button.
    const AppGroupPtr stored = DBserver::sharedInstance().loadGroupInfo(user->Jid);
    m_myGroup = stored;
    NRFileManager::shareInstance().setDelegate(this);
    m_msgVC->unReadView()->hide();
    m_msgVC->setSeesionItem(seesionItem());
    m_msgVC->loadData(user);

    MyTextView* text = m_inputVC->myTextView();
    text->setGroupId(user->Jid);
    // The same group again keeps what is being typed: a draft stored a moment ago reaches the
    // application centre only on a later turn of the main loop.
    if (!sameGroup) {
        text->clear();
        m_inputVC->restoreDraftForJid(user->Jid);
    }
    // Fetched only after the message list has loaded the group, so that the input pane works with
    // the same model as the list.
    m_inputVC->setChatMsgModel(m_msgVC->chatMsgModel());
    if (isVisible())
        text->setFocus();
    m_inputVC->loadData(stored);

    ChatBaseViewController::loadData(user);
    m_nameLabel->setText(stored ? stored->gName : QStringLiteral("讨论组"));
    // From here on registration, drafts and forwarding refer to the new group.
    m_chatGroup = user;
    registerConversation();

    // The member lists are prepared before the reload and the count below, because the table draws
    // from m_sortArray and the title counts m_groupMember.
    setupGroupMember();
    sortArrayForOnline();
    setShowCreateBtn();
    m_memberTableView->reloadData();
    if (m_memberHeadLabel)
        m_memberHeadLabel->setText(QStringLiteral("成员(%1)").arg(m_groupMember.size()));

    refreshFileArray();

    // The members panel opens only for a stored value of "on"; a group without an entry yields an
    // empty string and starts closed.
    const bool spread =
        AppCenter::sharedInstance().groupIsSpreedDict().value(user->Jid).toString() ==
        QLatin1String("on");
    if (spread)
        showGroupMember();
    else
        hideGroupMember();
    // Sending needs both m_chatGroup and the list's model, so files waiting for this group are
    // picked up at the end.
    handleForwardingFile();
}

// Renews the registration that hideEvent ended, but only if the application still regards this
// group as the current session. Without that test, a page shown while another conversation is
// selected would register the wrong one.
void GroupChatViewController::showEvent(QShowEvent* event)
{
    ChatBaseViewController::showEvent(event);
    if (m_chatGroup && !m_chatGroup->Jid.isEmpty() &&
        AppCenter::sharedInstance().currenSessionJid() == m_chatGroup->Jid)
        registerConversation();
}

// Stores the draft here as well as in loadData, since the page can be left without another group
// being loaded.
void GroupChatViewController::hideEvent(QHideEvent* event)
{
    ChatBaseViewController::hideEvent(event);
    if (NRFileManager::shareInstance().delegate() == this)
        NRFileManager::shareInstance().setDelegate(nullptr);
    hideReceiveFileView();
    unRegisterConversation();
    storeDraft();
}

void GroupChatViewController::registerConversation()
{
    if (!m_chatGroup || m_chatGroup->Jid.isEmpty())
        return;
    // Remembered separately from m_chatGroup so that the later sign-off names exactly the Jid that
    // was signed on.
    m_registeredJid = m_chatGroup->Jid;
    // The request goes out on the stream's own queue; nothing here waits for it.
    XMPPManager::sharedInstance().registerConversation(m_registeredJid, 1);
}

// Clearing the Jid makes a repeated call do nothing, for example when the page is hidden and
// another group is loaded afterwards.
void GroupChatViewController::unRegisterConversation()
{
    if (m_registeredJid.isEmpty())
        return;
    XMPPManager::sharedInstance().registerConversation(m_registeredJid, 0);
    m_registeredJid.clear();
}

// Updates only the label; m_myGroup keeps its old record. If the record is missing or its name is
// empty, the name already shown stays.
void GroupChatViewController::refreshName()
{
    if (!m_myGroup)
        return;
    const AppGroupPtr group = DBserver::sharedInstance().loadGroupInfo(m_myGroup->Jid);
    if (group && !group->gName.isEmpty())
        m_nameLabel->setText(group->gName);
}

// Rereads the group first, because its settings may have changed since loadData. If the read finds
// nothing, the record already held is used.
void GroupChatViewController::setShowCreateBtn()
{
    if (m_myGroup) {
        if (const AppGroupPtr fresh = DBserver::sharedInstance().loadGroupInfo(m_myGroup->Jid))
            m_myGroup = fresh;
    }
    const int kind = m_myGroup ? m_myGroup->type : -1;
    // Type 2 always offers the button. Type 0 offers it to the owner, or to everyone when
    // isAddMember is not 0. Other types, and -1 for no record, never do. So type 0 with
    // isAddMember 0 hides it from a member who is not the owner.
    const bool invite = (kind == 0 || kind == 2) &&
                        (m_isOwner || (m_myGroup && m_myGroup->isAddMember != 0) || kind == 2);
    if (invite) {
        m_createBtn->show();
        m_detailBtn->setGeometry(55, kHeaderHeight - 6 - 30, 30, 30);
    } else {
        m_createBtn->hide();
        // With the invite button gone, the details button moves left into its place, from x 55 to
        // x 20.
        m_detailBtn->setGeometry(20, kHeaderHeight - 5 - 30, 30, 30);
    }
}

// Takes the Jid from m_chatGroup, which is set even when the database has no record and m_myGroup
// is null.
void GroupChatViewController::btnDetailsGroup()
{
    WindowOpeners::openGroupPage(m_chatGroup->Jid);
}

void GroupChatViewController::btnCreateGroup()
{
    if (!m_myGroup || m_myGroup->Jid.isEmpty())
        return;
    // The members are fixed in the window: only new people are invited.
    const QList<AppUserPtr> members =
        NBCacheManager::sharedInstance().getGroupMembers(m_myGroup->Jid).value_or(QList<AppUserPtr>());
    // Posted before the window is opened; if opening fails, the matching cancel notification below
    // takes it back.
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_addBuildGroupGroupGrayView"));
    // Type 2 groups open the window in mode 7, all others in mode 2.
    if (!WindowOpeners::openSetGroupWindow(m_myGroup->type == 2 ? 7 : 2, members, m_myGroup))
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
}

void GroupChatViewController::handleForwardingFile()
{
    if (!m_chatGroup || m_chatGroup->Jid.isEmpty())
        return;
    NRFileManager& files = NRFileManager::shareInstance();
    const QStringList waiting = files.getForwardingFileDicWithJid(m_chatGroup->Jid);
    if (!waiting.isEmpty())
        chatSendFile(waiting);
    // Removed once handed over, so the next loadData or forwarding notification does not send the
    // same files again.
    files.removeForwardingFileDicWithJid(m_chatGroup->Jid);
}

void GroupChatViewController::chatSendFile(const QStringList& files)
{
    if (const auto model = chatMsgModel())
        model->sendFileMsg(files);
}

// ---- tables

int GroupChatViewController::numberOfRowsInTableView(TableView* tableView)
{
    // One object serves both tables, so each callback tells them apart by pointer. The count comes
    // straight from the list, and a table needs reloading after its list changes.
    if (tableView == m_memberTableView)
        return int(m_sortArray.size());
    if (tableView == m_fileTableView)
        return int(m_inComingFileArray.size());
    return 0;
}

// Same constants as the setRowHeight calls in the two panel builders; change them together.
double GroupChatViewController::tableViewHeightOfRow(TableView* tableView, int)
{
    if (tableView == m_memberTableView)
        return GroupMemberCell::kRowHeight;
    if (tableView == m_fileTableView)
        return FileTableViewCell::kRowHeight;
    return 0;
}

QWidget* GroupChatViewController::tableViewViewForRow(TableView* tableView, int row)
{
    if (tableView == m_memberTableView) {
        // A table may still ask for a row that existed before its list shrank; it gets no view
        // instead of an out-of-range read.
        if (row < 0 || row >= m_sortArray.size())
            return nullptr;
        // Reuses a cell the table hands back. If there is none, or it is of another class, the
        // cast gives null and a new cell is made and tagged with the identifier so that it can be
        // found next time.
        auto* cell = qobject_cast<GroupMemberCell*>(tableView->makeViewWithIdentifier(
            QString::fromLatin1(GroupMemberCell::kIdentifier), this));
        if (!cell) {
            cell = new GroupMemberCell(QRect(0, 0, kMemberPanelWidth, GroupMemberCell::kRowHeight));
            TableView::setIdentifier(cell, QString::fromLatin1(GroupMemberCell::kIdentifier));
        }
        // A reused cell still carries the number of its former row.
        cell->setCellTag(row);
        cell->showGroupMember(m_sortArray.at(row), m_myGroup ? m_myGroup->type : 0);
        return cell;
    }
    if (tableView == m_fileTableView) {
        if (row < 0 || row >= m_inComingFileArray.size())
            return nullptr;
        auto* cell = qobject_cast<FileTableViewCell*>(tableView->makeViewWithIdentifier(
            QString::fromLatin1(FileTableViewCell::kIdentifier), this));
        if (!cell) {
            cell = new FileTableViewCell(
                QRect(0, 0, tableView->width(), FileTableViewCell::kRowHeight));
            TableView::setIdentifier(cell, QString::fromLatin1(FileTableViewCell::kIdentifier));
        }
        // Progress is reset before the new message is applied, so that a reused cell does not show
        // the previous file's progress.
        cell->refreshFileProgress(0);
        cell->setCellTag(row);
        cell->setDelegate(this);
        cell->refreshFileCell(m_inComingFileArray.at(row));
        return cell;
    }
    return nullptr;
}

TableRowView* GroupChatViewController::tableViewRowViewForRow(TableView*, int)
{
    return new MyTableRowView;
}
