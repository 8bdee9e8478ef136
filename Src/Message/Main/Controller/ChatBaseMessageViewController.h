#pragma once

#include "Base/Views/ReMessageMenuDelegate.h"
#include "Message/Main/View/RefreshDelegate.h"
#include "Message/Main/View/cell/MsgCell/MsgCellDelegate.h"
#include "Message/Main/ViewModel/NBChatMsgViewModelDelegate.h"
#include "Platform/Signal.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>

class AppButton;
class AppMessage;
class AppUser;
class AppView;
class HeaderCell;
class MessageClipView;
class MessageTable;
class NBChatFileMsg;
class NBChatMsgViewModel;
class NBChatViewBaseModel;
class NBSessionItem;
class QLabel;
class QPushButton;
struct MsgRecordsChange;
struct Notification;
using AppMessagePtr = std::shared_ptr<AppMessage>;
using AppUserPtr = std::shared_ptr<AppUser>;

// The message list of a conversation page: the loaded messages of the open conversation, oldest
// at the top, under a header row that pages in older ones, with an unread bar for a message that
// arrives while the user reads further up. The messages belong to the conversation view model;
// the list follows its changes, decides when history must come from the server first, fills
// gaps in the message ids and answers the cells' resend, delete and avatar clicks.
class ChatBaseMessageViewController : public QWidget,
                                      public TableViewDataSource,
                                      public TableViewDelegate,
                                      public RefreshDelegate,
                                      public MsgCellDelegate,
                                      public ReMessageMenuDelegate,
                                      public NBChatMsgViewModelDelegate
{
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;
    static constexpr int kHeaderRowHeight = 15;
    static constexpr int kUnreadBarHeight = 30;

    // Asks the server for the `num` messages of `jid` ending at sequence `fromID`; `done` runs
    // on the main thread whatever the outcome.
    using HistoryRequester =
        std::function<void(const QString& jid, quint64 recordType, qint64 fromID, qint64 num,
                           std::function<void(bool ok)> done)>;

    explicit ChatBaseMessageViewController(QWidget* parent = nullptr);
    ~ChatBaseMessageViewController() override;

    // Opens a conversation with the peer (a person or a group), replacing the one shown.
    virtual void loadData(const AppUserPtr& user);

    std::shared_ptr<NBChatMsgViewModel> chatMsgModel() const { return m_chatMsgModel; }
    std::shared_ptr<NBChatViewBaseModel> baseViewModel() const { return m_baseViewModel; }
    MessageTable* msgTable() const { return m_msgTable; }
    MessageClipView* clipView() const { return m_clipView; }
    AppView* unReadView() const { return m_unReadView; }
    QPushButton* unReadBtn() const { return m_unReadBtn; }
    QLabel* unReadTextField() const { return m_unReadTextField; }
    HeaderCell* cell() const;
    AppUserPtr baseUser() const { return m_baseUser; }
    qint64 localMaxIDNumber() const { return m_localMaxIDNumber; }
    bool isHaveHistory() const { return m_isHaveHistory; }
    AppMessagePtr currentLastMessage() const { return m_currentLastMessage; }
    std::shared_ptr<NBSessionItem> seesionItem() const { return m_seesionItem; }
    void setSeesionItem(const std::shared_ptr<NBSessionItem>& item) { m_seesionItem = item; }

    // The loaded messages, newest first; empty without a conversation.
    const QList<AppMessagePtr>& msgRecords() const;
    // The record a row shows (row 1 the oldest), none for the header row or a stale row.
    AppMessagePtr recordAtRow(long long row) const;

    // Loading and paging.
    virtual void setupMsgModel();
    // `loaded` runs once the first page is in.
    void initData(std::function<void()> loaded = {});
    void ifNeedLoadHistoryWithMaxMsgIDFromNetOrNot(qint64 maxMsgIDFromNet, qint64 localMaxID);
    void ifNeedDownLoadHistoryOrNot();
    void refreshHistoryMessage() override;
    qint64 findFirstMsgIDOfNextPage() const;
    void loadPullData(std::function<void()> completion);
    void handleRecievedMessage(const AppMessagePtr& message);
    AppMessagePtr findUpMessage(const AppMessagePtr& message) const;
    int findCurrentMessage(const AppMessagePtr& message) const;
    void isToScrollBottom();
    static QString notifiContent(const AppMessagePtr& message);
    // What the unread bar shows of a message's content: the text of a mixed one, a tag otherwise.
    static QString unreadPreview(const AppMessagePtr& message);
    // The unread bar with `text`, elided to its width (whole in the tooltip), over the list.
    void showUnreadText(const QString& text);

    // Table data source and delegate.
    int numberOfRowsInTableView(TableView* tableView) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    double tableViewCellForHeight(const AppMessagePtr& message);
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    virtual QWidget* viewOfRowsInTableView(const AppMessagePtr& message, int row,
                                           TableView* tableView);
    bool tableViewShouldSelectRow(TableView*, int) override { return false; }

    // Cell callbacks; rows as the cells' tags.
    void msgCellClickUserHead(long long row) override;
    void updateCurrentCell(long long row) override;
    void msgFileIsMove(long long row) override;
    void didClickReSendBtn(long long row) override;
    void didClickDeleteBtn(long long row) override;
    void didClickItem(int item, int row) override;
    void reMessageRow(long long row);
    void deleteRow(long long row);

    // Unread bar.
    void scrollAction();
    void removeUnReadView();
    void myBoundsChangeNotificationHandler();

    // The file row's buttons: switch a waiting online send to the file server, cancel, and
    // download a received offline file. Tags are rows.
    void messageUploadFileDown(AppButton* button) override;
    void messageCancelFileDown(AppButton* button) override;
    void messageDownloadFileDown(AppButton* button) override;

    // Forwarding through the recipient picker.
    void messageForwardingDown(AppButton* button) override;
    void handleForwardingMessage(const AppMessagePtr& message);
    // The picker's choice: the first recipient gets a copy of `message`.
    void selectPersonConfirm(const AppMessagePtr& message, const QList<AppUserPtr>& recipients);
    void forwardingMessage(const AppMessagePtr& message, const AppUserPtr& user);
    static AppMessagePtr handleforwardMsgToUser(const QString& userJid, const QString& msgType,
                                                const AppMessagePtr& forwardMsg);
    // The message type a forward to this recipient goes out as: "groupchat" for a group only,
    // "chat" for a person, none for a peer that takes no forwards (notices, services, helper).
    static QString forwardMsgType(const AppUser& recipient);

    // File-state reports for the open conversation.
    void handleFileSuccess(const Notification& note);
    void handleFileFailure(const Notification& note);
    void handleFileProgress(const Notification& note);

    // Only the one-to-one list sends files peer to peer.
    void sendFileMessageByFileMessage(const QVariantMap& info) override { Q_UNUSED(info) }

    static void setHistoryRequesterForTesting(HistoryRequester requester);
    // Scales the list's fixed delays (the re-arm after a pull, the scroll after a jump).
    static void setDelayScaleForTesting(double scale);

Q_SIGNALS:
    // After each handled change of the loaded messages.
    void recordsHandled();

protected:
    void resizeEvent(QResizeEvent* event) override;

    static void requestHistory(const QString& jid, qint64 fromID, qint64 num,
                               std::function<void(bool ok)> done);
    static int scaledDelay(int ms);
    // Installs the models the list follows; the helper list brings a model of its own.
    void setViewModels(const std::shared_ptr<NBChatMsgViewModel>& chatModel,
                       const std::shared_ptr<NBChatViewBaseModel>& baseModel);
    // The table rows that lie in the visible rectangle: first row and count.
    std::pair<int, int> visibleRows() const;
    void showUnreadBar(const AppMessagePtr& message);
    // The helper list follows the changes in its own way.
    virtual void handleRecordsChange(const MsgRecordsChange& change);
    bool isOwnForChange(const AppMessagePtr& message) const;
    void placeUnreadBar();

    MessageTable* m_msgTable = nullptr;
    MessageClipView* m_clipView = nullptr;
    AppView* m_unReadView = nullptr;
    QPushButton* m_unReadBtn = nullptr;
    QLabel* m_unReadTextField = nullptr;
    QPointer<HeaderCell> m_cell;
    AppMessagePtr m_currentLastMessage;
    AppUserPtr m_baseUser;
    qint64 m_localMaxIDNumber = 0;
    bool m_isHaveHistory = false;
    std::shared_ptr<NBChatMsgViewModel> m_chatMsgModel;
    std::shared_ptr<NBChatViewBaseModel> m_baseViewModel;
    std::shared_ptr<NBSessionItem> m_seesionItem;

private:
    void reloadRows();
    // The file message a button's row shows, none for a stale row or another kind.
    std::shared_ptr<NBChatFileMsg> fileRecordOfButton(AppButton* button) const;
    void openConversationOf(const QString& jid);

    Disposable m_recordsSubscription;
    QList<quint64> m_observers;
    // Bumped by every loadData(), so that late answers for an earlier conversation are dropped.
    quint64 m_generation = 0;
    // An older page is being fetched or read.
    bool m_pagingInFlight = false;
    // Deletions made by the user: their removal only reloads, it does not scroll.
    int m_quietRemovals = 0;
};
