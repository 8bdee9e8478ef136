// The group page's incoming-file panel: the files offered to the group, saved or refused from
// their rows, and handed back to the conversation when the network goes.

#include "Message/groupChat/GroupChatViewController.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/AppLabel.h"
#include "Base/Views/AppView.h"
#include "Base/Views/WindowHelpers.h"
#include "Message/Main/Controller/GroupMessageTableViewController.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Message/chat/FileTableViewCell.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

namespace {

// A null message gives an empty id, which removeFromLists treats as matching nothing.
QString fileSid(const std::shared_ptr<NBChatFileMsg>& m)
{
    return m ? m->fileSid : QString();
}

} // namespace

// Rebuilds the page's list from the manager's shared array, keeping the files sent from the
// group's account, either bare or with this client's resource. With account "g1" and resource
// "pc", senders "g1" and "g1/pc" match and "g1/other" does not. Without a group or account the
// list stays empty, which hides the panel.
void GroupChatViewController::refreshFileArray()
{
    m_inComingFileArray.clear();
    if (m_chatGroup && !m_chatGroup->account.isEmpty()) {
        const QString bare = m_chatGroup->account;
        const QString full = bare + QLatin1Char('/') + AppCenter::sharedInstance().resource();
        for (const auto& m : NRFileManager::shareInstance().xmppGroupInFileMsgArray()) {
            if (m && (m->fromUser == bare || m->fromUser == full))
                m_inComingFileArray.append(m);
        }
    }
    refreshFileTable();
}

// The panel's visibility follows the list. Showing and hiding go through the main queue, while the
// rows are reloaded right here.
void GroupChatViewController::refreshFileTable()
{
    if (m_inComingFileArray.isEmpty())
        hideReceiveFileView();
    else
        showReceiveFileView();
    m_fileTableView->reloadData();
}

// m_filePanelShown is tested inside the queued block, not before it, so several calls in a row
// widen the window once. The QPointer covers a page destroyed before the block runs.
void GroupChatViewController::showReceiveFileView()
{
    QPointer<GroupChatViewController> self(this);
    DispatchQueue::main().async([self] {
        if (!self || self->m_filePanelShown)
            return;
        self->m_filePanelShown = true;
        self->m_msgVC->setMemberBtnStatusIsHidden(true);
        self->m_filrTansferView->show();
        self->m_filrTansferView->raise();
        // The width passed here is the exact opposite of the one in hideReceiveFileView, so each
        // show must be paired with one hide or the window would drift in size.
        WindowHelpers::changeWindowFrame(QRectF(0, 0, kFilePanelWidth, 0), self);
        self->layoutPage();
    });
}

void GroupChatViewController::hideReceiveFileView()
{
    QPointer<GroupChatViewController> self(this);
    DispatchQueue::main().async([self] {
        if (!self || !self->m_filePanelShown)
            return;
        self->m_filePanelShown = false;
        self->m_msgVC->setMemberBtnStatusIsHidden(false);
        self->m_filrTansferView->hide();
        // The reverse of the order used for showing: the page is laid out without the panel first,
        // then the window gives the width back.
        self->layoutPage();
        WindowHelpers::changeWindowFrame(QRectF(0, 0, -kFilePanelWidth, 0), self);
    });
}

// Drops the first entry of the page's list that is the same object or has the same file id. Empty
// ids are left out of the comparison, since two files without an id would otherwise count as one.
// The manager's array is searched by pointer only.
void GroupChatViewController::removeFromLists(const std::shared_ptr<NBChatFileMsg>& message)
{
    for (qsizetype i = 0; i < m_inComingFileArray.size(); ++i) {
        if (m_inComingFileArray[i] == message ||
            (!fileSid(message).isEmpty() && fileSid(m_inComingFileArray[i]) == fileSid(message))) {
            m_inComingFileArray.removeAt(i);
            break;
        }
    }
    NRFileManager::shareInstance().xmppGroupInFileMsgArray().removeAll(message);
}

// Turns a panel file back into a conversation message. Status, area and date are set before the
// insert so that the stored row carries them. The message must not be null. With addToList false,
// or with no model, it is stored without being shown.
void GroupChatViewController::returnToConversation(const std::shared_ptr<NBChatFileMsg>& message,
                                                   int status, bool addToList)
{
    message->setFileStatus(status);
    message->msgShowArea = 0;
    message->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
    DBserver::sharedInstance().insertChatMsg(message);
    if (addToList) {
        if (const auto model = chatMsgModel())
            model->addMessage(message);
    }
}

void GroupChatViewController::recipientSaveDown(AppButton* sender)
{
    // The button's tag carries the row. A missing sender becomes -1, and a tag beyond the list,
    // left from before it shrank, is ignored too.
    const int row = sender ? sender->tag() : -1;
    if (row < 0 || row >= m_inComingFileArray.size())
        return;
    const auto message = m_inComingFileArray.at(row);
    if (auto* cell = qobject_cast<FileTableViewCell*>(m_fileTableView->viewAtRow(row)))
        cell->fileSaveButton()->hide();
    if (message->fileUrl.isEmpty())
        return;
    // The transfer can outlast the page, so the callbacks hold a QPointer and do nothing once the
    // page is gone.
    QPointer<GroupChatViewController> self(this);
    NRFileManager::shareInstance().downloadFileWithOption(
        {}, message,
        [self](const NRFileManager::TaskPtr&, const NRFileManager::FileMsgPtr& m) {
            if (!self || !m)
                return;
            // A file of a group no longer open is stored, not added to this group's list.
            self->returnToConversation(m, 8, self->m_inComingFileArray.contains(m));
            // Must follow the contains test above; removed earlier, the file would never be found
            // in the list and so never reach the model.
            self->removeFromLists(m);
            self->refreshFileTable();
        },
        [self](const NRFileManager::TaskPtr&, const Error&, const NRFileManager::FileMsgPtr& m) {
            // Refused meanwhile: the refusal already put it back into the conversation.
            if (!self || !m || !self->m_inComingFileArray.contains(m))
                return;
            TLOG_ERROR(QStringLiteral("离线文件下载失败"));
            // The file joins the visible conversation only if a stored copy exists with a status
            // other than 0; otherwise it is just stored again.
            const auto storedFile = std::dynamic_pointer_cast<NBChatFileMsg>(
                DBserver::sharedInstance().getStoredMsg(m));
            self->returnToConversation(m, 0, storedFile && storedFile->fileStatus() != 0);
            self->removeFromLists(m);
            self->refreshFileTable();
        },
        [self](const QString& speed, const NRFileManager::FileMsgPtr& m, float progress) {
            if (!self)
                return;
            // The row is looked up on each report instead of being captured, because files above
            // it may have left the list since the download began. A row without a cell is skipped.
            const qsizetype row = self->m_inComingFileArray.indexOf(m);
            if (row < 0)
                return;
            auto* cell =
                qobject_cast<FileTableViewCell*>(self->m_fileTableView->viewAtRow(int(row)));
            if (!cell)
                return;
            cell->fileSaveButton()->hide();
            cell->refreshFileProgress(progress);
            cell->fileSpeedLabel()->setText(speed);
        });
}

void GroupChatViewController::recipientCancelDown(AppButton* sender)
{
    const int row = sender ? sender->tag() : -1;
    if (row < 0 || row >= m_inComingFileArray.size())
        return;
    // A copy of the shared pointer, not a reference into the list: removeFromLists takes the entry
    // away while the message is still needed below.
    const auto message = m_inComingFileArray.at(row);
    NRFileManager& files = NRFileManager::shareInstance();
    // Removed from the panel first, so that the failure the cancel reports finds no row and the
    // file goes back to the conversation only once.
    removeFromLists(message);
    files.cancelInComeOperation(message->fileUrl);
    returnToConversation(message, 0, true);
    refreshFileTable();
    files.removeFileMsg(message);
}

// The members panel is refreshed for each reachability value; the file handling below runs only
// for 2.
void GroupChatViewController::missNetWorkFileCellChange(int reachability)
{
    reRefreshTable();
    if (reachability != 2)
        return;
    NRFileManager::shareInstance().networkBroken();
    refreshFileTable();
    for (const auto& m : m_inComingFileArray)
        returnToConversation(m, 7, true);
    NRFileManager::shareInstance().xmppGroupInFileMsgArray().clear();
}
