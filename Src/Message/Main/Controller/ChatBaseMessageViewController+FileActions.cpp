// The file row's upload, cancel and download buttons: each moves the row's file message to its
// next transfer state, stores it and starts or stops the transfer.

#include "Message/Main/Controller/ChatBaseMessageViewController.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/NRFileStatus.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppButton.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QUrl>

namespace {

using FileMsgPtr = std::shared_ptr<NBChatFileMsg>;

// The open conversation may be either end of the transfer: the sender of a received file or the
// receiver of a sent one.
bool fileOfOpenConversation(const NBChatFileMsg& file)
{
    const NBSessionItemPtr open = NBSessionMgr::defaultMgr().currentSessionItem();
    // The empty check matters because an empty jId would match a file whose fromUser or toUser is
    // empty as well.
    return open && !open->jId.isEmpty() && (open->jId == file.fromUser || open->jId == file.toUser);
}

// Posted on the main queue, and only for a file of the conversation on screen.
void postFileState(const QString& name, const FileMsgPtr& file)
{
    // The open conversation is looked up when the block runs, so a switch made in the meantime
    // counts. The message is wrapped as AppMessagePtr because the list's handlers read the note's
    // object as that type.
    DispatchQueue::main().async([name, file] {
        if (fileOfOpenConversation(*file))
            NotificationCenter::defaultCenter().post(name,
                                                     QVariant::fromValue(AppMessagePtr(file)));
    });
}

bool hasDownloadAddress(const NBChatFileMsg& file)
{
    const QUrl url(file.fileUrl, QUrl::TolerantMode);
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

FileMsgPtr ChatBaseMessageViewController::fileRecordOfButton(AppButton* button) const
{
    // The button's tag is its table row. A missing button, a row without a record and a record
    // that is not a file all give null.
    return button ? std::dynamic_pointer_cast<NBChatFileMsg>(recordAtRow(button->tag())) : nullptr;
}

void ChatBaseMessageViewController::messageUploadFileDown(AppButton* button)
{
    const FileMsgPtr file = fileRecordOfButton(button);
    // Only an own offer still waiting for the peer can go to the file server instead.
    if (!file || file->fileStatus() != NRFileStatus::OnlineOffered)
        return;
    // The new state is set and stored before the transfer calls below, so whatever reads the
    // record from then on finds it switched.
    file->setFileStatus(NRFileStatus::Switched);
    file->sndState = AppMessage::Sent;
    DBserver::sharedInstance().insertChatMsg(file);
    // Nothing has failed here. The failure note makes the list call updateFileMsg for this record,
    // which is what the row needs after a change of state.
    postFileState(QStringLiteral("offLineFileFailure"), file);
    NRFileManager& files = NRFileManager::shareInstance();
    files.addFileSwitchArray(QString::number(file->msgId.load()));
    files.sendCancelOrSwitch(QStringLiteral("switchsend"), file, {});
    if (m_chatMsgModel)
        m_chatMsgModel->uploadOffLineFileMessage(file);
    // The online offer is cancelled last, after the switch has been sent and the upload handed to
    // the model.
    files.cancelOutSingleOnLineMsg(file);
}

// Works from whatever state the file is in; unlike the upload button, it makes no check of the
// current status.
void ChatBaseMessageViewController::messageCancelFileDown(AppButton* button)
{
    const FileMsgPtr file = fileRecordOfButton(button);
    if (!file)
        return;
    // Cancelled is set and stored before the transfers are stopped. The failure callback of a
    // download reads the stored status to choose its final state, so it has to find the cancel
    // there.
    file->setFileStatus(NRFileStatus::Cancelled);
    file->sndState = AppMessage::Sent;
    DBserver::sharedInstance().insertChatMsg(file);
    postFileState(QStringLiteral("offLineFileFailure"), file);
    TLOG_INFO(QStringLiteral("CancelFile_msgId:%1,fileSid:%2")
                  .arg(QString::number(file->msgId.load()), file->fileSid));
    NRFileManager& files = NRFileManager::shareInstance();
    files.sendCancelOrSwitch(QStringLiteral("cancelsend"), file, {});
    // The row does not tell which kind of transfer is running, so the incoming, the outgoing and
    // the online one are each told to stop.
    files.cancelInOffLineMsg(file);
    files.cancelOutOffLineMsg(file);
    files.cancelOutSingleOnLineMsg(file);
}

void ChatBaseMessageViewController::messageDownloadFileDown(AppButton* button)
{
    const FileMsgPtr file = fileRecordOfButton(button);
    if (!file)
        return;
    if (!hasDownloadAddress(*file)) {
        // Nothing could ever arrive: the row says the receive failed rather than running on.
        TLOG_WARN(QStringLiteral("离线文件下载失败: no address"));
        file->setFileStatus(NRFileStatus::Failed);
        file->sndState = AppMessage::Sent;
        DBserver::sharedInstance().insertChatMsg(file);
        postFileState(QStringLiteral("offLineFileFailure"), file);
        return;
    }
    file->setFileStatus(NRFileStatus::Transferring);
    // With a view model the change goes through updateFileMsg, as the file notes do; without one
    // the record is written to the store directly.
    if (m_baseViewModel)
        m_baseViewModel->updateFileMsg(file);
    else
        DBserver::sharedInstance().insertChatMsg(file);
    // The callbacks capture nothing of this page, so a download may outlast it. They reach a list
    // only through notes, and only while the file's conversation is open.
    NRFileManager::shareInstance().downloadFileWithOption(
        {}, file,
        [](const NRFileManager::TaskPtr&, const FileMsgPtr& done) {
            TLOG_INFO(QStringLiteral("离线文件下载成功"));
            // State and store are brought up to date before the note goes out, so a list that
            // reacts to it finds the finished file in both.
            done->setFileStatus(NRFileStatus::Downloaded);
            done->sndState = AppMessage::Sent;
            DBserver::sharedInstance().insertChatMsg(done);
            postFileState(QStringLiteral("offLineFileSuccess"), done);
        },
        [](const NRFileManager::TaskPtr&, const Error&, const FileMsgPtr& failed) {
            TLOG_INFO(QStringLiteral("离线文件下载失败"));
            // The status is read back from the store because it may have changed since the
            // download began, for instance through the cancel button. Without a stored file record
            // the choice is made from no status at all.
            const auto stored = std::dynamic_pointer_cast<NBChatFileMsg>(
                DBserver::sharedInstance().getStoredMsg(failed));
            const int state = NRFileStatus::failedHttpState(
                stored ? std::optional<int>(stored->fileStatus()) : std::nullopt);
            failed->setFileStatus(state);
            failed->sndState = AppMessage::Sent;
            DBserver::sharedInstance().insertChatMsg(failed);
            postFileState(QStringLiteral("offLineFileFailure"), failed);
        },
        [](const QString& speed, const FileMsgPtr& running, float progress) {
            // Progress changes the object in memory and is posted, but is not written to the
            // store; the store gets the final state from one of the two callbacks above.
            running->progress = progress;
            running->fileSpeed = speed;
            running->setFileStatus(NRFileStatus::Transferring);
            postFileState(QStringLiteral("offLineFileProgress"), running);
        });
}
