/*
 * Declares the page widget and the interfaces through which its parts call back into it. The two
 * side tables ask it for rows, while the input pane, file cells, member table and file manager
 * hold it as their delegate. Its state centres on two views of the current group: m_chatGroup, the
 * conversation passed to loadData, and m_myGroup, the database record, which can be null. The
 * lists and flags beneath them drive the panels, so a change to one of them shows only after the
 * matching refresh method or layout has run.
 */
#pragma once

#include "Base/Tools/NRFileManager/NRFileManagerDelegate.h"
#include "Base/Views/LayoutResponse.h"
#include "Base/Views/RightClickDelegate.h"
#include "Message/Main/Controller/ChatBaseViewController.h"
#include "Message/chat/FileCellDelegate.h"
#include "Message/chat/InputDelegate.h"
#include "Platform/Signal.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <array>
#include <memory>

// Forward declarations are enough, since the members and signatures here use these types only
// through pointers and shared_ptr. The interfaces are base classes and need their full headers.
class AppButton;
class AppGroup;
class AppLabel;
class AppMessage;
class AppView;
class GroupChatSplitViewController;
class GroupInputViewController;
class GroupMemberTableView;
class GroupMessageTableViewController;
class NBChatFileMsg;
class NBChatMsgViewModel;
class NotificationObservers;
class QAction;
class QMenu;

// The group conversation page, one instance for every group: a header with the group's name and
// the details and invite buttons, the group's message list above its input pane, the members
// panel (149 wide) and the incoming-file panel (280 wide, the window grows by its width while it
// shows) at the right edge.
class GroupChatViewController : public ChatBaseViewController,
                                public InputDelegate,
                                public FileCellDelegate,
                                public RightClickDelegate,
                                public TableViewDataSource,
                                public TableViewDelegate,
                                public NRFileManagerDelegate,
                                public LayoutResponse
{
    Q_OBJECT
public:
    // The conversation and both side panels start at this y. The header buttons are placed upwards
    // from its lower edge, for example 65 - 6 - 30 = 29.
    static constexpr int kHeaderHeight = 65;
    // Also the width of the panel's title bar and of each new member cell, so it is the one place
    // to change it.
    static constexpr int kMemberPanelWidth = 149;
    static constexpr int kFilePanelWidth = 280;
    static constexpr int kMaxAdmins = 5;
    // The role menu's items.
    enum MenuItem { SendMsg = 0, MemberData, SetAdmin, CancelAdmin, RemoveMember };

    explicit GroupChatViewController(QWidget* parent = nullptr);
    ~GroupChatViewController() override;

    void loadData(const std::shared_ptr<AppUser>& user) override;
    void setSeesionItem(const std::shared_ptr<NBSessionItem>& item) override;

    std::shared_ptr<AppUser> chatGroup() const { return m_chatGroup; }
    std::shared_ptr<AppGroup> myGroup() const { return m_myGroup; }
    GroupChatSplitViewController* splitVC() const { return m_splitVC; }
    GroupMessageTableViewController* msgVC() const { return m_msgVC; }
    GroupInputViewController* inputVC() const { return m_inputVC; }
    // The message list's model, through which the page sends and adds.
    std::shared_ptr<NBChatMsgViewModel> chatMsgModel() const;
    AppLabel* nameLabel() const { return m_nameLabel; }
    AppButton* detailBtn() const { return m_detailBtn; }
    AppButton* createBtn() const { return m_createBtn; }

    void registerConversation();
    void unRegisterConversation();
    void refreshName();
    void setShowCreateBtn();
    void btnDetailsGroup();
    void btnCreateGroup();
    void handleForwardingFile();
    void chatSendFile(const QStringList& files) override;

    // The incoming-file panel.
    AppView* filrTansferView() const { return m_filrTansferView; }
    TableView* fileTableView() const { return m_fileTableView; }
    // Refers to the live list behind the file table. Copy it before doing anything that may add or
    // remove entries while looping.
    const QList<std::shared_ptr<NBChatFileMsg>>& inComingFileArray() const
    {
        return m_inComingFileArray;
    }
    void refreshFileArray();
    void refreshFileTable();
    void showReceiveFileView();
    void hideReceiveFileView();
    void recipientSaveDown(AppButton* sender) override;
    void recipientCancelDown(AppButton* sender) override;
    // Reachability: 0 Wi-Fi, 1 mobile data, 2 not reachable.
    void missNetWorkFileCellChange(int reachability);

    // The members panel.
    AppView* tableBaseView() const { return m_tableBaseView; }
    GroupMemberTableView* memberTableView() const { return m_memberTableView; }
    AppLabel* memberHeadLabel() const { return m_memberHeadLabel; }
    const QList<std::shared_ptr<AppUser>>& groupMember() const { return m_groupMember; }
    const QList<std::shared_ptr<AppUser>>& sortArray() const { return m_sortArray; }
    bool isOwner() const { return m_isOwner; }
    bool isAdmin() const { return m_isAdmin; }
    qint64 rightRow() const { return m_rightRow; }
    QMenu* myMenu() const { return m_myMenu; }
    // The enum value is used directly as the array index, so a new menu item needs a larger array,
    // another title and a longer loop in makeMemberPanel.
    QAction* menuItem(MenuItem item) const { return m_menuItemsArray[item]; }
    void setupGroupMember();
    void sortArrayForOnline();
    void reRefreshTable();
    void showGroupMember();
    void hideGroupMember();
    void doubleClick(int row);
    void didRightMouseRow(qint64 row) override;
    void sendMsg();
    void memberData();
    void setAdmin();
    void cancelAdmin();
    void removeMember();
    void deleteUser(const QString& memberJid);
    void updateGroupMemberDataBase(const QList<std::shared_ptr<AppUser>>& members);
    // Follows the cache's member signals: a pushed role change or removal redraws the panel.
    void followMemberChanges();
    // The signed-in user's role in the group from the cache as it is now ("" when not listed).
    QString currentRoleInGroup() const;

    // Tables.
    int numberOfRowsInTableView(TableView* tableView) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    TableRowView* tableViewRowViewForRow(TableView* tableView, int row) override;

    // The conversation frame's width now, narrowed by whichever side panel shows.
    int conversationWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void makeHeader();
    void makeMemberPanel();
    void makeFilePanel();
    void layoutPage();
    void storeDraft();
    void changeAdmin(bool make);
    std::shared_ptr<AppUser> rightTarget() const;
    std::shared_ptr<AppUser> signedInUser() const;
    void removeFromLists(const std::shared_ptr<NBChatFileMsg>& message);
    void returnToConversation(const std::shared_ptr<NBChatFileMsg>& message, int status,
                              bool addToList);
    bool isOwnAccount(const std::shared_ptr<AppUser>& member) const;

    // Created empty by the constructor and replaced by loadData. Callers still test both the
    // pointer and the Jid, because chatGroup() can return a user with an empty Jid before the
    // first load.
    std::shared_ptr<AppUser> m_chatGroup;
    // Null when the database does not know the group, so it has to be tested before use.
    // setShowCreateBtn replaces it with a fresh record when one is found.
    std::shared_ptr<AppGroup> m_myGroup;
    // The Jid last signed on with XMPPManager, empty when none is. It can be empty while
    // m_chatGroup is set, for instance after the page has been hidden.
    QString m_registeredJid;

    AppView* m_header = nullptr;
    AppLabel* m_nameLabel = nullptr;
    AppButton* m_detailBtn = nullptr;
    AppButton* m_createBtn = nullptr;
    // The split view is a child of the page. The list and the input pane are created without a
    // parent and handed to it, and the page keeps plain pointers to all three.
    GroupChatSplitViewController* m_splitVC = nullptr;
    GroupMessageTableViewController* m_msgVC = nullptr;
    GroupInputViewController* m_inputVC = nullptr;

    AppView* m_filrTansferView = nullptr;
    TableView* m_fileTableView = nullptr;
    // Row n of the file table shows entry n, so the order here is the order on screen.
    QList<std::shared_ptr<NBChatFileMsg>> m_inComingFileArray;
    // Read by conversationWidth, where it outranks m_memberPanelOpen. After a change the
    // conversation keeps its old width until the page is laid out again.
    bool m_filePanelShown = false;

    AppView* m_tableBaseView = nullptr;
    GroupMemberTableView* m_memberTableView = nullptr;
    AppLabel* m_memberHeadLabel = nullptr;
    // Supplies the number in the panel's title, while the rows come from m_sortArray. The two need
    // to be updated together or the title and the table disagree.
    QList<std::shared_ptr<AppUser>> m_groupMember;
    QList<std::shared_ptr<AppUser>> m_sortArray;
    // setShowCreateBtn reads this, so a change of ownership reaches the invite button only when
    // that method runs again.
    bool m_isOwner = false;
    bool m_isAdmin = false;
    // Starts at -1, which matches no row; check it against the list before using it as an index.
    qint64 m_rightRow = -1;
    QMenu* m_myMenu = nullptr;
    // Indexed by MenuItem. The entries are null until makeMemberPanel fills them, and the page
    // owns the actions.
    std::array<QAction*, 5> m_menuItemsArray{};
    bool m_memberPanelOpen = false;
    // Both subscriptions are disposed of in the destructor, so no member signal reaches a page
    // that is being torn down.
    Disposable m_memberChanged;
    Disposable m_memberRemoved;

    // Deleted explicitly as the destructor's first step instead of being left to a later stage,
    // because its callbacks use this object's members.
    NotificationObservers* m_observers = nullptr;
};
