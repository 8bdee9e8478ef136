/*
 * Runs the one-to-one conversation page, whose widgets are built once and refilled by loadData()
 * for each peer. File offers live in two lists: the file manager's pending list, and
 * m_inComingFileArray with the rows of the peer on screen. refreshItem() rebuilds the second from
 * the first, and refreshFileTable() shows or hides the panel to match. An offer that is refused,
 * or stopped with the network, leaves the panel for the message list with a final status. Online
 * transfers report through the nr... delegate methods, downloads with a URL through callbacks
 * given at their start.
 */
#include "Message/chat/MyChatViewController.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/NRFileTask.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksIncomingFileTransfer.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/LayoutItemBuilder.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowOpeners.h"
#include "Contact/MyTableRowView.h"
#include "Frame/NotificationObservers.h"
#include "Message/Main/Controller/MessageTableViewController.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/chat/ChatSplitViewController.h"
#include "Message/chat/FileTableViewCell.h"
#include "Message/chat/InputViewController.h"
#include "Message/chat/MyTextView.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>

MyChatViewController::MyChatViewController(QWidget* parent)
    : ChatBaseViewController(QStringLiteral("singeChat"), parent, OwnLayout{})
{
    makeFileTransferView();
    makeMessageView();
    // Needs the name label and the split, so both make functions have to run before it.
    setPageParts(m_nameLabel, m_splitVC);

    m_observers = new NotificationObservers(this);
    m_observers->observe(QStringLiteral("RefreshChatMessage"),
                         [this](const Notification&) { refreshItem(); });
    // The value 2 means not reachable; other values are ignored here, and
    // missNetWorkFileCellChange() tests again for its direct callers.
    m_observers->observe(QStringLiteral("Notification_networkReachable"),
                         [this](const Notification& n) {
                             if (n.object.toInt() == 2)
                                 missNetWorkFileCellChange(2);
                         });
    m_observers->observe(QStringLiteral("handleFileMessageForwarding"),
                         [this](const Notification&) { handleForwardingFile(); });
    // Comes last because layoutPage() uses the header, the split and the file panel without
    // testing them for null.
    layoutPage();
}

MyChatViewController::~MyChatViewController()
{
    // The handlers capture this page, so the observers go before anything else is taken down.
    delete m_observers;
    // Another page may have become the delegate since, and it must go on receiving events; the
    // pointer is cleared only if it is still this page.
    if (NRFileManager::shareInstance().delegate() == this)
        NRFileManager::shareInstance().setDelegate(nullptr);
    // Child widgets are deleted later, by the QWidget destructor, when this class's own part no
    // longer exists. Cutting the links here keeps them from calling back into it.
    m_fileTableView->setDataSource(nullptr);
    m_fileTableView->setDelegate(nullptr);
    m_inputVC->setDelegate(nullptr);
}

void MyChatViewController::makeMessageView()
{
    m_header = new AppView(this);
    m_header->setObjectName(QStringLiteral("chatHeader"));
    m_header->setBackgroundColor(QColor(247, 247, 247));
    m_header->setGeometry(0, 0, 600, kHeaderHeight);
    // The name must equal the action name in the button spec below, which is what ties the click
    // to this handler.
    setAction(QStringLiteral("btnCreateGroup:"), [this](AppButton*) { btnCreateGroup(); });
    QList<QWidget*> controls;
    LayoutItemBuilder::createControls(
        m_header, controls,
        {QStringLiteral("label;0;%1;%2;30;;default;15;20,72,72,1;left")
             .arg(kHeaderHeight - 40)
             .arg(m_header->width()),
         QStringLiteral("btnImg;20;5;30;30;btnCreateGroup:;1;创建讨论组（普通状态）;"
                        "创建讨论组（鼠标移入）;创建讨论组（点击状态）")},
        this);
    // The indexes follow the order of the specs above: the label first, then the button.
    m_nameLabel = qobject_cast<AppLabel*>(controls.value(0));
    m_createBtn = qobject_cast<AppButton*>(controls.value(1));
    if (m_nameLabel)
        m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    if (m_createBtn)
        m_createBtn->setObjectName(QStringLiteral("createBtn"));

    m_splitVC = new ChatSplitViewController(this);
    m_msgVC = new MessageTableViewController;
    m_inputVC = new InputViewController;
    m_splitVC->setRecordView(m_msgVC);
    m_splitVC->setInputView(m_inputVC);
    m_inputVC->setDelegate(this);
}

void MyChatViewController::makeFileTransferView()
{
    m_filrTansferView = new AppView(this);
    m_filrTansferView->setObjectName(QStringLiteral("filrTansferView"));
    m_filrTansferView->setBackgroundColor(QColor(211, 217, 225));
    // Hidden at the start to agree with m_filePanelShown, which is false; the show and hide
    // functions trust that flag and do not ask the widget.
    m_filrTansferView->hide();
    m_fileTableView = new TableView(m_filrTansferView);
    m_fileTableView->setObjectName(QStringLiteral("fileTableColumn"));
    m_fileTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fileTableView->setRowHeight(FileTableViewCell::kRowHeight);
    m_fileTableView->setDataSource(this);
    m_fileTableView->setDelegate(this);
}

void MyChatViewController::resizeEvent(QResizeEvent* event)
{
    ChatBaseViewController::resizeEvent(event);
    layoutPage();
}

void MyChatViewController::layoutPage()
{
    const int w = width(), h = height();
    m_header->setGeometry(0, 0, w, kHeaderHeight);
    // With a header of 65, the name takes y from 65 - 40 - 20 = 5 to 25 and the button y from 65 -
    // 5 - 30 = 30 to 60.
    if (m_nameLabel)
        m_nameLabel->setGeometry(20, kHeaderHeight - 40 - 20, 350, 20);
    if (m_createBtn)
        m_createBtn->setGeometry(20, kHeaderHeight - 5 - 30, 30, 30);
    // On a page 900 wide with the panel shown, the split gets 900 - 280 = 620 and the panel starts
    // at x = 620. Without the panel the split takes all 900. The qMax calls keep a very small page
    // from giving negative sizes.
    const int frameWidth = m_filePanelShown ? w - kFilePanelWidth : w;
    m_splitVC->setGeometry(0, kHeaderHeight, qMax(0, frameWidth), qMax(0, h - kHeaderHeight));
    m_filrTansferView->setGeometry(w - kFilePanelWidth, kHeaderHeight, kFilePanelWidth,
                                   qMax(0, h - kHeaderHeight));
    m_fileTableView->setGeometry(m_filrTansferView->rect());
}

bool MyChatViewController::hasInputItem() const
{
    // The count is tested first because the split holds no second item while the pane is taken out
    // for a watch.
    return m_splitVC->count() > 1 && m_splitVC->widget(1) == m_inputVC;
}

std::shared_ptr<NBChatMsgViewModel> MyChatViewController::chatMsgModel() const
{
    return m_msgVC->chatMsgModel();
}

void MyChatViewController::storeDraft()
{
    // A peer without a JID has no draft to keep: the input pane skips it.
    if (const AppUserPtr peer = chatUser())
        m_inputVC->storeDraftForJid(peer->Jid);
}

void MyChatViewController::loadData(const std::shared_ptr<AppUser>& user)
{
    // A null peer leaves the page on the conversation it already shows.
    if (!user)
        return;
    // The page is reused for every person: the one being left keeps his unsent text.
    const AppUserPtr previous = chatUser();
    // storeDraft() reads chatUser(), which still names the person being left, so this has to
    // happen before the base class loads the new one. Reloading the same JID skips it.
    if (previous && !previous->Jid.isEmpty() && previous->Jid != user->Jid) {
        storeDraft();
        unRegisterConversation();
    }
    XMPPManager::sharedInstance().detectPresenceByJidArr({user->Jid}, QStringLiteral("user"),
                                                         user->Jid);
    // An earlier peer may have had the button hidden, and judegementWatchUser() only hides it, so
    // it is shown again first.
    m_createBtn->show();
    judegementWatchUser(user);
    // Taken over on each load, so that file events reach the page that was loaded last.
    NRFileManager::shareInstance().setDelegate(this);
    m_nameLabel->setText(user->nickName);

    m_msgVC->unReadView()->hide();
    m_msgVC->loadData(user);
    // Read after the message list has loaded the peer, so that both panes work on the same model.
    m_inputVC->setChatMsgModel(m_msgVC->chatMsgModel());
    MyTextView* text = m_inputVC->myTextView();
    // The same person again keeps what is being typed: a draft stored a moment ago reaches the
    // application centre only on a later turn of the main loop.
    if (!previous || previous->Jid != user->Jid) {
        text->clear();
        m_inputVC->restoreDraftForJid(user->Jid);
    }
    if (isVisible())
        text->setFocus();
    m_inputVC->loadData(user);

    // The three calls after this one read chatUser(), so the base class has to take the new peer
    // before them.
    ChatBaseViewController::loadData(user);
    registerConversation();
    // Picks up offers that were already pending when this peer was opened; nrNewFileIncoming()
    // passes over those of other people.
    refreshItem();
    handleForwardingFile();
}

void MyChatViewController::judegementWatchUser(const std::shared_ptr<AppUser>& user)
{
    // Puts back the pane that an earlier watch took out, before the new peer's kind is looked at.
    if (!hasInputItem()) {
        m_splitVC->insertWidget(1, m_inputVC);
        m_inputVC->show();
    }
    if (!user)
        return;
    if (user->userType == 1) {
        m_createBtn->hide();
        // A watch reads but cannot write: the input pane leaves the split until another peer.
        m_inputVC->hide();
        // The new parent takes the pane out of the split, so hasInputItem() turns false, and the
        // page keeps owning it for the next peer.
        m_inputVC->setParent(this);
        m_inputVC->hide();
    } else if (user->userType == 3) {
        m_createBtn->hide();
    }
}

void MyChatViewController::showEvent(QShowEvent* event)
{
    ChatBaseViewController::showEvent(event);
    const AppUserPtr peer = chatUser();
    // hideEvent() closed the conversation mark. It is opened again without a loadData(), but only
    // if this peer is still the application's current session.
    if (peer && !peer->Jid.isEmpty() && AppCenter::sharedInstance().currenSessionJid() == peer->Jid)
        registerConversation();
}

void MyChatViewController::hideEvent(QHideEvent* event)
{
    ChatBaseViewController::hideEvent(event);
    // Gives the window its extra width back. The panel returns with the next refreshFileTable()
    // that finds rows.
    hideReceiveFileView();
    unRegisterConversation();
    storeDraft();
}

void MyChatViewController::registerConversation()
{
    m_openMark.open(chatUser(), OpenConversationMark::Repeat::Always);
}

void MyChatViewController::unRegisterConversation()
{
    m_openMark.close();
}

void MyChatViewController::chatSendFile(const QStringList& files)
{
    if (const auto model = chatMsgModel())
        model->sendFileMsg(files);
}

void MyChatViewController::handleForwardingFile()
{
    const AppUserPtr peer = chatUser();
    if (!peer || peer->Jid.isEmpty())
        return;
    NRFileManager& files = NRFileManager::shareInstance();
    const QStringList waiting = files.getForwardingFileDicWithJid(peer->Jid);
    // Both loadData() and the forwarding notification come here. The waiting list is dropped once
    // it is handed over, so that the second call does not send the same files again.
    if (!waiting.isEmpty()) {
        chatSendFile(waiting);
        files.removeForwardingFileDicWithJid(peer->Jid);
    }
}

void MyChatViewController::btnCreateGroup()
{
    const AppUserPtr peer = chatUser();
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!peer || peer->Jid.isEmpty() || !me)
        return;
    // A new discussion group starts with the user and the chat partner fixed.
    AppUserPtr partner = peer;
    // Without an account name, the part of the JID before the @ is used for the lookup.
    const QString account =
        !peer->account.isEmpty() ? peer->account : peer->Jid.section(QLatin1Char('@'), 0, 0);
    if (const AppUserPtr stored = DBserver::sharedInstance().loadUserInfo(account))
        partner = stored;
    // Posted before the window opens; here it is taken back only when the window could not be
    // opened.
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Notification_addBuildGroupGroupGrayView"));
    if (!WindowOpeners::openSetGroupWindow(0, {me, partner}, nullptr))
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
}

// ---- the incoming-file panel

bool MyChatViewController::isFromPeer(const std::shared_ptr<NBChatFileMsg>& message) const
{
    const AppUserPtr peer = chatUser();
    if (!message || !peer)
        return false;
    AppCenter& center = AppCenter::sharedInstance();
    // The sender has to be account@domain, either alone or followed by the resource that AppCenter
    // gives. The same account with a different resource does not match.
    const QString bare = peer->account + QLatin1Char('@') + center.domain();
    return message->fromUser == bare ||
           message->fromUser == bare + QLatin1Char('/') + center.resource();
}

void MyChatViewController::refreshItem()
{
    // Built anew instead of patched, so an offer that has left the pending list also loses its row
    // here.
    m_inComingFileArray.clear();
    for (const auto& m : NRFileManager::shareInstance().xmppSingleInFileMsgArray()) {
        if (isFromPeer(m))
            m_inComingFileArray.append(m);
    }
    refreshFileTable();
}

void MyChatViewController::refreshFileTable()
{
    if (m_inComingFileArray.isEmpty())
        hideReceiveFileView();
    else
        showReceiveFileView();
    // Showing and hiding are only queued above, while the rows are reloaded at once, so the table
    // is already filled when the panel appears.
    m_fileTableView->reloadData();
}

void MyChatViewController::showReceiveFileView()
{
    // The page may be deleted before the queued block runs; the QPointer is then null and the
    // block does nothing.
    QPointer<MyChatViewController> self(this);
    DispatchQueue::main().async([self] {
        // The flag is tested when the block runs, not when it is queued. Two shows in a row
        // therefore widen the window once: the second finds the flag set and returns.
        if (!self || self->m_filePanelShown)
            return;
        self->m_filePanelShown = true;
        self->m_filrTansferView->show();
        self->m_filrTansferView->raise();
        // The window grows by the panel's width so that the conversation keeps its own: from 600
        // to 880, the split still gets 880 - 280 = 600.
        WindowHelpers::changeWindowFrame(QRectF(0, 0, kFilePanelWidth, 0), self);
        self->layoutPage();
    });
}

void MyChatViewController::hideReceiveFileView()
{
    QPointer<MyChatViewController> self(this);
    DispatchQueue::main().async([self] {
        if (!self || !self->m_filePanelShown)
            return;
        self->m_filePanelShown = false;
        self->layoutPage();
        self->m_filrTansferView->hide();
        // Takes back exactly what showReceiveFileView() added. The flag guards both sides, so the
        // window cannot shrink without having grown before.
        WindowHelpers::changeWindowFrame(QRectF(0, 0, -kFilePanelWidth, 0), self);
    });
}

void MyChatViewController::removeItems(const std::shared_ptr<NBChatFileMsg>& message)
{
    // This compares pointers, so only this very object is removed, unlike getIndexArray(), which
    // goes by stream id. Both lists have to lose it, or the next refreshItem() would bring the row
    // back.
    m_inComingFileArray.removeAll(message);
    NRFileManager::shareInstance().xmppSingleInFileMsgArray().removeAll(message);
}

QList<int> MyChatViewController::getIndexArray(const std::shared_ptr<NBChatFileMsg>& message) const
{
    QList<int> rows;
    // An empty stream id would match all other rows that have none, so it is treated as matching
    // nothing.
    if (!message || message->fileSid.isEmpty())
        return rows;
    for (int i = 0; i < m_inComingFileArray.size(); ++i) {
        if (m_inComingFileArray[i]->fileSid == message->fileSid)
            rows.append(i);
    }
    return rows;
}

// The message must not be null. Status, area and server time are set before the insert, so that
// the stored record carries the final state; without a model the message is stored but not added
// to a list.
void MyChatViewController::moveToConversation(const std::shared_ptr<NBChatFileMsg>& message,
                                              int status)
{
    message->setFileStatus(status);
    message->msgShowArea = 0;
    message->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
    DBserver::sharedInstance().insertChatMsg(message);
    if (const auto model = chatMsgModel())
        model->addMessage(message);
}

// All four cancels are called whatever kind of transfer the message had, so callers need not know
// whether it was online or offline, incoming or outgoing.
void MyChatViewController::dropTransfers(const std::shared_ptr<NBChatFileMsg>& message)
{
    NRFileManager& files = NRFileManager::shareInstance();
    files.cancelInOffLineMsg(message);
    files.cancelOutOffLineMsg(message);
    files.cancelOutSingleOnLineMsg(message);
    files.cancelInSingleOnLineMsg(message);
}

void MyChatViewController::recipientSaveDown(AppButton* sender)
{
    // The tag is the row of the cell the button sits in. A missing sender gives -1, which the
    // range test below drops together with a row past the end of the list.
    const int row = sender ? sender->tag() : -1;
    if (row < 0 || row >= m_inComingFileArray.size())
        return;
    // A copy of the pointer, not a reference into the list: removeItems() below drops the list's
    // own entry while the message is still in use.
    const auto message = m_inComingFileArray.at(row);
    // Set before the reload, because the cells are filled again from the message.
    message->setFileStatus(2);
    m_fileTableView->reloadData();
    message->localFileName = AppCenter::sharedInstance().getFullPathWithName(message->fileName);
    if (message->fileUrl.isEmpty()) {
        // Online offers are taken by the incoming transfer registered under the stream id; its
        // progress and end come back through the delegate operations.
        NRFileManager& files = NRFileManager::shareInstance();
        // The cast also gives null for a transfer of another type, which is then handled like a
        // missing one.
        const auto transfer = std::dynamic_pointer_cast<XMPPSocksIncomingFileTransfer>(
            files.getXmppInFileTransferDic().value(message->fileSid));
        const auto offer = files.getXmppInFileSocktsIQDic().value(message->fileSid);
        if (!transfer || !offer) {
            // Nothing can arrive any more: the file is shown as broken, not as running.
            TLOG_WARN(QStringLiteral("no incoming transfer for the offer ") + message->fileSid);
            removeItems(message);
            moveToConversation(message, 5);
            refreshFileTable();
            return;
        }
        transfer->acceptSIOffer(offer);
        return;
    }
    // The download may outlast the page, so its three callbacks hold the page weakly and test it
    // first.
    QPointer<MyChatViewController> self(this);
    NRFileManager::shareInstance().downloadFileWithOption(
        {}, message,
        [self](const NRFileManager::TaskPtr&, const NRFileManager::FileMsgPtr& m) {
            if (!self || !m)
                return;
            // Asked before removeItems() below, after which the answer would be false for every
            // file.
            const bool listed = self->m_inComingFileArray.contains(m);
            m->setFileStatus(8);
            m->msgShowArea = 0;
            m->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
            DBserver::sharedInstance().insertChatMsg(m);
            // A file of a conversation no longer open is stored, not added to this list.
            if (listed) {
                if (const auto model = self->chatMsgModel())
                    model->addMessage(m);
            }
            self->removeItems(m);
            self->refreshFileTable();
        },
        [self](const NRFileManager::TaskPtr&, const Error&, const NRFileManager::FileMsgPtr& m) {
            // Refused meanwhile, or stopped with the network: that already put it back into the
            // conversation and took it off the pending list. Still pending, it lands here also
            // while another conversation is open.
            if (!self || !m ||
                !NRFileManager::shareInstance().xmppSingleInFileMsgArray().contains(m))
                return;
            // Read before the insert below stores the message with status 0. If the record already
            // has status 0, or there is none, the message is not added to the list.
            const auto stored = std::dynamic_pointer_cast<NBChatFileMsg>(
                DBserver::sharedInstance().getStoredMsg(m));
            const bool add = stored && stored->fileStatus() != 0 && self->isFromPeer(m);
            m->setFileStatus(0);
            m->msgShowArea = 0;
            m->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
            DBserver::sharedInstance().insertChatMsg(m);
            if (add) {
                if (const auto model = self->chatMsgModel())
                    model->addMessage(m);
            }
            self->removeItems(m);
            self->refreshFileTable();
        },
        [self](const QString& speed, const NRFileManager::FileMsgPtr& m, float progress) {
            if (!self || !m)
                return;
            // The row is searched on each report and not remembered from the start, since rows
            // move up when a file above them leaves the list.
            for (int row = 0; row < self->m_inComingFileArray.size(); ++row) {
                const auto& listed = self->m_inComingFileArray[row];
                if (listed->fromUser != m->fromUser || listed->toUser != m->toUser ||
                    listed->msgUuid != m->msgUuid)
                    continue;
                // A row may have no cell widget at the moment; the cast then gives null and this
                // report is passed over.
                if (auto* cell =
                        qobject_cast<FileTableViewCell*>(self->m_fileTableView->viewAtRow(row))) {
                    cell->fileSaveButton()->hide();
                    cell->refreshFileProgress(progress);
                    cell->fileSpeedLabel()->setText(speed);
                }
                break;
            }
        });
}

void MyChatViewController::recipientCancelDown(AppButton* sender)
{
    const int row = sender ? sender->tag() : -1;
    if (row < 0 || row >= m_inComingFileArray.size())
        return;
    const auto message = m_inComingFileArray.at(row);
    // Out of the panel first, so that the failure a cancelled transfer reports finds no row.
    removeItems(message);
    NRFileManager& files = NRFileManager::shareInstance();
    // A file with a URL has its download cancelled and ends with status 0. An online offer is
    // rejected towards the sender, if its transfer is still registered, and ends with status 6
    // either way.
    if (!message->fileUrl.isEmpty()) {
        files.cancelInComeOperation(message->fileUrl);
        moveToConversation(message, 0);
        refreshFileTable();
    } else {
        if (const auto transfer = std::dynamic_pointer_cast<XMPPSocksIncomingFileTransfer>(
                files.getXmppInFileTransferDic().value(message->fileSid))) {
            transfer->rejectItemNotFoundSid(message->fileSid);
            transfer->cleanUp();
        }
        refreshFileTable();
        moveToConversation(message, 6);
    }
    dropTransfers(message);
}

// getIndexArray() finds nothing for an offer without a stream id, so the comparison by pointer
// below catches such an offer when it is reported twice.
void MyChatViewController::nrNewFileIncoming(const NBChatFileMsgPtr& message)
{
    if (!message || !isFromPeer(message))
        return;
    // Two different files may share a name; the stream id tells offers apart.
    if (!getIndexArray(message).isEmpty() || m_inComingFileArray.contains(message))
        return;
    m_inComingFileArray.append(message);
    refreshFileTable();
}

void MyChatViewController::nrInComingFileProgress(double progress, const QString& speed,
                                                  const NBChatFileMsgPtr& message)
{
    // Goes by stream id, so a message without one updates no row, and the loop then does not run.
    for (int row : getIndexArray(message)) {
        if (auto* cell = qobject_cast<FileTableViewCell*>(m_fileTableView->viewAtRow(row))) {
            cell->refreshFileProgress(progress);
            cell->fileSpeedLabel()->setText(speed);
        }
    }
}

void MyChatViewController::nrInComingFileSuccess(const NBChatFileMsgPtr& message)
{
    if (!message)
        return;
    // Rebuilds the rows from the pending list, so the row disappears only if the file manager has
    // already taken the file off that list.
    refreshItem();
    message->msgShowArea = 0;
    DBserver::sharedInstance().insertChatMsg(message);
    if (const auto model = chatMsgModel())
        model->addMessage(message);
}

void MyChatViewController::nrInComingFileFailure(const NBChatFileMsgPtr& message)
{
    // The steps are the same for both outcomes. The status on the message is not touched there, so
    // it has to be set before the call to tell a failure from a success.
    nrInComingFileSuccess(message);
}

void MyChatViewController::nrReceiveCancelSendFile(const NBChatFileMsgPtr& message)
{
    if (!message)
        return;
    const auto stored =
        std::dynamic_pointer_cast<NBChatFileMsg>(DBserver::sharedInstance().getStoredMsg(message));
    // A message that was never stored counts as status 0 and so falls into the range below.
    const int storedStatus = stored ? stored->fileStatus() : 0;
    // Stored states from -1 to 2 become 5, while later ones are kept: a stored 2 turns into 5, a
    // stored 8 stays 8. A message that itself carries 9 becomes 5 whatever is stored.
    if ((storedStatus >= -1 && storedStatus <= 2) || message->fileStatus() == 9)
        message->setFileStatus(5);
    else
        message->setFileStatus(storedStatus);
    if (const auto model = chatMsgModel())
        model->addMessage(message);
    refreshItem();
}

void MyChatViewController::nrReceiveSwitchSendFile(const NBChatFileMsgPtr& message)
{
    const QList<int> rows = getIndexArray(message);
    // The rows come in ascending order and are removed from the back, so the remaining indexes
    // stay valid. For rows 1 and 3, removing 1 first would move the other to 2.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        m_inComingFileArray.removeAt(*it);
    refreshFileTable();
}

void MyChatViewController::nrRecipentCancelSendFile(const NBChatFileMsgPtr& message)
{
    if (message) {
        // The message's record in the conversation is updated, not added a second time. The row
        // list is not changed here, so the table is only drawn again.
        if (const auto model = chatMsgModel())
            model->upadteMsgRecordArray(message);
    }
    refreshFileTable();
}

void MyChatViewController::nrRefreshFileTableView()
{
    refreshFileTable();
}

void MyChatViewController::missNetWorkFileCellChange(int reachability)
{
    if (reachability != 2)
        return;
    NRFileManager& files = NRFileManager::shareInstance();
    // Every online transfer stops at once; nothing is retried.
    files.networkBroken();

    const NBSessionItemPtr open = NBSessionMgr::defaultMgr().currentSessionItem();
    const QString openJid = open ? open->jId : QString();
    // The offers leave the panel for the message list, stopped, where they stay to be seen.
    for (const auto& m : std::as_const(m_inComingFileArray)) {
        moveToConversation(m, 7);
        // The resource is cut off both addresses, since the session's JID is compared with the
        // bare form. Either side may be the open conversation.
        const QString from = AppCenter::getBareJid(m->fromUser);
        const QString to = AppCenter::getBareJid(m->toUser);
        if (!openJid.isEmpty() && (openJid == from || openJid == to)) {
            // The block needs its own copy: m refers into the list that refreshItem() empties
            // below, before the queued block runs.
            const NBChatFileMsgPtr failed = m;
            DispatchQueue::main().async([failed] {
                // QVariant keeps the exact type, so an observer has to read a shared pointer to
                // AppMessage, not to NBChatFileMsg.
                NotificationCenter::defaultCenter().post(
                    QStringLiteral("Notification_onLineFileFailure"),
                    QVariant::fromValue(std::static_pointer_cast<AppMessage>(failed)));
            });
        }
    }
    // With the pending list empty, refreshItem() finds no rows and so hides the panel as well.
    files.xmppSingleInFileMsgArray().clear();
    refreshItem();
    // Queued after the failure notices above, and after the panel's own hiding.
    DispatchQueue::main().async(
        [] { NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh")); });
}

// ---- the panel's list

int MyChatViewController::numberOfRowsInTableView(TableView* tableView)
{
    // Any other table gets no rows, in line with tableViewViewForRow(), which gives it no cells.
    return tableView == m_fileTableView ? int(m_inComingFileArray.size()) : 0;
}

double MyChatViewController::tableViewHeightOfRow(TableView*, int)
{
    return FileTableViewCell::kRowHeight;
}

QWidget* MyChatViewController::tableViewViewForRow(TableView* tableView, int row)
{
    if (tableView != m_fileTableView || row < 0 || row >= m_inComingFileArray.size())
        return nullptr;
    auto* cell = qobject_cast<FileTableViewCell*>(tableView->makeViewWithIdentifier(
        QString::fromLatin1(FileTableViewCell::kIdentifier), this));
    if (!cell) {
        cell =
            new FileTableViewCell(QRect(0, 0, tableView->width(), FileTableViewCell::kRowHeight));
        TableView::setIdentifier(cell, QString::fromLatin1(FileTableViewCell::kIdentifier));
    }
    cell->setDelegate(this);
    // A reused cell may still carry another row's tag, and the save and cancel handlers find their
    // file by it. Delegate, tag and content are therefore set each time, for new and reused cells
    // alike.
    cell->setCellTag(row);
    cell->refreshFileCell(m_inComingFileArray.at(row));
    return cell;
}

TableRowView* MyChatViewController::tableViewRowViewForRow(TableView*, int)
{
    return new MyTableRowView;
}
