#pragma once

#include "Base/Views/RightClickDelegate.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/View/ChatUserCellDelegate.h"
#include "Platform/Signal.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <memory>
#include <vector>

class AppButton;
class AppLabel;
class AppUser;
class AppView;
class ChatUserVCDelegate;
class GroupMemberTableView;
class NBSessionItem;
class NotificationObservers;
class QAction;
class QLabel;
class QMenu;

// The conversation list pane: the ordered conversations of the conversation-list manager, one
// 60-point row each, and the service-centre sub-list in the same place. Choosing a row asks the
// message tab to show that conversation. The pane neither orders nor stores conversations.
class ChatUserViewController : public QWidget,
                               public TableViewDataSource,
                               public TableViewDelegate,
                               public RightClickDelegate,
                               public ChatUserCellDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kListsTop = 65;
    static constexpr int kListsTopWithBanner = 95;
    static constexpr int kBannerHeight = 30;
    static constexpr int kSubListHeaderHeight = 40;

    explicit ChatUserViewController(QWidget* parent = nullptr);
    ~ChatUserViewController() override;

    // Not owned; the message tab.
    void setDelegate(ChatUserVCDelegate* delegate) { m_delegate = delegate; }
    ChatUserVCDelegate* delegate() const { return m_delegate; }

    int numberOfRowsInTableView(TableView* tableView) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    TableRowView* tableViewRowViewForRow(TableView* tableView, int row) override;
    void tableViewSelectionDidChange(TableView* tableView) override;

    void didRightMouseRow(qint64 row) override;
    void didClickBtnClose(qint64 row) override;

    // The context menu's actions on the row of the last right click.
    void setInTop();
    void personalData();
    void deleteAction();
    // The sub-list's back button, and the way into the sub-list.
    void btnBack();
    void goToSecondTable();

    GroupMemberTableView* chatUserTableView() const { return m_chatUserTableView; }
    TableView* secondTableView() const { return m_secondTableView; }
    QWidget* tableBaseView() const { return m_tableBaseView; }
    std::shared_ptr<NBSessionItem> serviceCenterItem() const { return m_serviceCenterItem; }
    qint64 selectedRow() const { return m_selectedRow; }
    qint64 preSelectedRow() const { return m_preSelectedRow; }
    bool isDelectedRow() const { return m_isDelectedRow; }
    quint64 preArrayCount() const { return m_preArrayCount; }
    qint64 rightClickRow() const { return m_rightClickRow; }
    QMenu* myMenu() const { return m_myMenu; }
    const QList<QAction*>& menuItemsArray() const { return m_menuItemsArray; }
    QLabel* showLabel() const { return m_showLabel; }
    AppView* unReachableView() const { return m_unReachableView; }
    AppLabel* unTextField() const { return m_unTextField; }
    AppButton* backButton() const { return m_backButton; }
    // The distance of the lists below the pane's top: 65, or 95 while the banner shows.
    int heightConstraint() const { return m_heightConstraint; }
    bool isShowingSubList() const;
    // True while a list change waits to be applied on the main queue.
    bool hasPendingListChange() const { return m_listChangePending; }

Q_SIGNALS:
    // "查看资料" on a group conversation: the group details window shows this group.
    void groupDetailsRequested(const std::shared_ptr<AppUser>& group);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void viewDidLoad();
    void observeNotifications();
    void buildSubListHeader();
    void buildBanner();
    void layoutViews();
    const QList<std::shared_ptr<NBSessionItem>>& sessions() const;
    QList<std::shared_ptr<NBSessionItem>> subSessions() const;
    std::shared_ptr<NBSessionItem> sessionAt(qint64 row) const;

    void selectInMainList();
    void selectInSubList();
    void scheduleListChange(const NBSessionListChange& change);
    void sessionsArrayChanged();
    // Applies the manager's moves to the rows the table has; false when only a reload serves.
    bool applyMoves(const QList<NBSessionListChange>& changes);
    void reloadMainList();
    // Marks a conversation of the main list as the one the pane opened.
    void mark(const std::shared_ptr<NBSessionItem>& item);
    void unmark(const std::shared_ptr<NBSessionItem>& item);
    // The rows of the marked conversations, in list order. A mark whose entry a reload replaced
    // passes to the new entry of the same conversation.
    std::vector<qint64> markedRows();
    // The row of the first marked conversation, -1 when none is.
    qint64 firstMarkedRow();
    // Selects a row of the main list and handles it as a changed selection, also when the row
    // is selected already (the table reports no change then).
    void selectMainRow(qint64 row);
    void restoreSelection();
    void openByRow(qint64 row);
    void selectFirstRow();
    void refreshRowPeer(qint64 row, const std::shared_ptr<AppUser>& user);
    void refreshRowOfFileMessage(const QString& fromUser);
    void showBanner(bool show);
    void logOut();
    void exchangeSelectionSets();
    void unmarkAll();
    void closeOnServer(const std::shared_ptr<NBSessionItem>& item);
    void showRow(qint64 row, const std::shared_ptr<NBSessionItem>& item);
    void postEmptyWhenListEmpty();

    GroupMemberTableView* m_chatUserTableView = nullptr;
    TableView* m_secondTableView = nullptr;
    QWidget* m_tableBaseView = nullptr;
    QWidget* m_secondScrollView = nullptr;
    AppView* m_subListHeader = nullptr;
    AppButton* m_backButton = nullptr;
    NBSessionMgr* m_viewModel = nullptr;
    std::shared_ptr<NBSessionItem> m_serviceCenterItem;
    qint64 m_selectedRow = 0;
    qint64 m_preSelectedRow = -1;
    bool m_isDelectedRow = false;
    qint64 m_tempSelectedRow = 0;
    qint64 m_tempPreSelectedRow = -1;
    bool m_tempIsDelectedRow = false;
    quint64 m_preArrayCount = 0;
    qint64 m_rightClickRow = -1;
    QMenu* m_myMenu = nullptr;
    QList<QAction*> m_menuItemsArray;
    QLabel* m_showLabel = nullptr;
    AppView* m_unReachableView = nullptr;
    AppLabel* m_unTextField = nullptr;
    ChatUserVCDelegate* m_delegate = nullptr;
    int m_heightConstraint = kListsTop;
    bool m_listChangePending = false;
    QList<NBSessionListChange> m_pendingChanges;
    // Selection changes the pane makes itself while it re-places rows are not the user's.
    bool m_quietSelection = false;
    // The main list's conversations the pane marked, so that the marks are found without a walk
    // over the whole list; with their keys, since a reload replaces every entry.
    struct Mark
    {
        std::weak_ptr<NBSessionItem> item;
        QString jId;
    };
    std::vector<Mark> m_marked;
    Disposable m_listSubscription;
    Disposable m_subListSubscription;
    NotificationObservers* m_observers = nullptr;
};
