#pragma once

#include "Base/Tools/NRFileManager/NRFileManagerDelegate.h"
#include "Base/Views/LayoutResponse.h"
#include "Message/Main/Controller/ChatBaseViewController.h"
#include "Message/Main/Controller/OpenConversationMark.h"
#include "Message/chat/FileCellDelegate.h"
#include "Message/chat/InputDelegate.h"
#include "Platform/Widgets/TableView.h"

#include <QtCore/QList>
#include <memory>

class AppButton;
class AppLabel;
class AppView;
class ChatSplitViewController;
class InputViewController;
class MessageTableViewController;
class NBChatFileMsg;
class NBChatMsgViewModel;
class NotificationObservers;

// The one-to-one conversation page: a header with the peer's name and the create-discussion-group
// button, the message list above the input pane, and at the right edge the panel of files the
// peer offers (280 wide; the window grows by its width while it shows). It is the file manager's
// delegate while a conversation is open.
class MyChatViewController : public ChatBaseViewController,
                             public InputDelegate,
                             public FileCellDelegate,
                             public TableViewDataSource,
                             public TableViewDelegate,
                             public NRFileManagerDelegate,
                             public LayoutResponse
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 65;
    static constexpr int kFilePanelWidth = 280;

    explicit MyChatViewController(QWidget* parent = nullptr);
    ~MyChatViewController() override;

    void loadData(const std::shared_ptr<AppUser>& user) override;

    AppLabel* nameLabel() const { return m_nameLabel; }
    AppButton* createBtn() const { return m_createBtn; }
    ChatSplitViewController* splitVC() const { return m_splitVC; }
    MessageTableViewController* msgVC() const { return m_msgVC; }
    InputViewController* inputVC() const { return m_inputVC; }
    // The input pane while it is the split's second item, none for a watch.
    bool hasInputItem() const;
    std::shared_ptr<NBChatMsgViewModel> chatMsgModel() const;

    AppView* filrTansferView() const { return m_filrTansferView; }
    TableView* fileTableView() const { return m_fileTableView; }
    bool isFilePanelShown() const { return m_filePanelShown; }
    const QList<std::shared_ptr<NBChatFileMsg>>& inComingFileArray() const
    {
        return m_inComingFileArray;
    }

    void chatSendFile(const QStringList& files) override;
    void recipientSaveDown(AppButton* sender) override;
    void recipientCancelDown(AppButton* sender) override;

    void nrNewFileIncoming(const NBChatFileMsgPtr& message) override;
    void nrInComingFileProgress(double progress, const QString& speed,
                                const NBChatFileMsgPtr& message) override;
    void nrInComingFileSuccess(const NBChatFileMsgPtr& message) override;
    void nrInComingFileFailure(const NBChatFileMsgPtr& message) override;
    void nrReceiveCancelSendFile(const NBChatFileMsgPtr& message) override;
    void nrReceiveSwitchSendFile(const NBChatFileMsgPtr& message) override;
    void nrRecipentCancelSendFile(const NBChatFileMsgPtr& message) override;
    void nrRefreshFileTableView() override;

    void judegementWatchUser(const std::shared_ptr<AppUser>& user);
    void refreshItem();
    void refreshFileTable();
    void showReceiveFileView();
    void hideReceiveFileView();
    void removeItems(const std::shared_ptr<NBChatFileMsg>& message);
    void registerConversation();
    void unRegisterConversation();
    void handleForwardingFile();
    void btnCreateGroup();
    // Reachability: 0 Wi-Fi, 1 mobile data, 2 not reachable.
    void missNetWorkFileCellChange(int reachability);
    // The rows holding a file of the same stream id.
    QList<int> getIndexArray(const std::shared_ptr<NBChatFileMsg>& message) const;

    int numberOfRowsInTableView(TableView* tableView) override;
    double tableViewHeightOfRow(TableView* tableView, int row) override;
    QWidget* tableViewViewForRow(TableView* tableView, int row) override;
    TableRowView* tableViewRowViewForRow(TableView* tableView, int row) override;
    bool tableViewShouldSelectRow(TableView*, int) override { return false; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void makeMessageView();
    void makeFileTransferView();
    void layoutPage();
    void storeDraft();
    bool isFromPeer(const std::shared_ptr<NBChatFileMsg>& message) const;
    // Back to the message list with a final state, stored.
    void moveToConversation(const std::shared_ptr<NBChatFileMsg>& message, int status);
    void dropTransfers(const std::shared_ptr<NBChatFileMsg>& message);

    AppView* m_header = nullptr;
    AppLabel* m_nameLabel = nullptr;
    AppButton* m_createBtn = nullptr;
    ChatSplitViewController* m_splitVC = nullptr;
    MessageTableViewController* m_msgVC = nullptr;
    InputViewController* m_inputVC = nullptr;
    AppView* m_filrTansferView = nullptr;
    TableView* m_fileTableView = nullptr;
    QList<std::shared_ptr<NBChatFileMsg>> m_inComingFileArray;
    bool m_filePanelShown = false;
    OpenConversationMark m_openMark;
    NotificationObservers* m_observers = nullptr;
};
