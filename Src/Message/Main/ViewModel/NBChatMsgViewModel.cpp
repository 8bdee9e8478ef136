/*
 * Connects one conversation to its incoming messages, its stored history and the sending of files.
 * Live messages are filtered by peer and added on the main thread, while the history methods
 * return closures that query the database without needing the model. Chosen files wait in
 * localFilePathMuArray until a presence or a timeout leads to decideWaitingFiles(), which has each
 * one offered to the peer, uploaded or turned down. Callbacks that may outlive the model hold its
 * life token and ask for the model when they run, so an upload's outcome is stored even after the
 * model has gone.
 */
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/NRFileManager/NRFileStatus.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/SendingMessages.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/Main/ViewModel/NBChatMsgViewModelDelegate.h"
#include "Message/Main/ViewModel/NBChatUploading.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/XMLElement.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <optional>

namespace {

// An empty peer matches nothing; otherwise it would match a message whose sender or receiver is
// empty.
bool belongsTo(const AppMessage& message, const QString& peer)
{
    return !peer.isEmpty() && (message.fromUser == peer || message.toUser == peer);
}

// The open conversation is the record's.
bool isOpenFor(const AppMessage& message)
{
    const NBSessionItemPtr open = NBSessionMgr::defaultMgr().currentSessionItem();
    return open && belongsTo(message, open->jId);
}

void post(const QString& name, const AppMessagePtr& message)
{
    NotificationCenter::defaultCenter().post(name, QVariant::fromValue(message));
}

// The cast holds only for tokens taken from an NBChatMsgViewModel, as they are in this code.
// Callers must test the result for null, which means the model has gone.
NBChatMsgViewModel* chatModel(const NBChatViewBaseModel::LifeToken& token)
{
    return static_cast<NBChatMsgViewModel*>(NBChatViewBaseModel::alive(token));
}

// The local path of a chosen entry: a "file:" address or a plain path, colons and all.
QString pathOfEntry(const QString& entry)
{
    // The prefix is tested instead of parsing every entry as a URL, because a drive letter such as
    // "C:" would be read as a scheme.
    if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(entry, QUrl::TolerantMode).toLocalFile();
    return entry;
}

} // namespace

NBChatMsgViewModel::NBChatMsgViewModel(const AppUserPtr& chatUser) : NBChatViewBaseModel(chatUser)
{
    // The observer captures the token, not the model, so a notification that arrives late finds no
    // model instead of a dangling pointer.
    const LifeToken token = lifeToken();
    m_presenceObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Notification_isPcOrMacOnLine"), [token](const Notification& note) {
            // Posted on the main queue; the model is only looked at there.
            if (!DispatchQueue::main().isCurrent())
                return;
            if (NBChatMsgViewModel* model = chatModel(token))
                model->sendFileMessage(note.object.value<XMLElementPtr>());
        });
    initWithNbId(this);
}

NBChatMsgViewModel::~NBChatMsgViewModel()
{
    NotificationCenter::defaultCenter().removeObserver(m_presenceObserver);
    disposableMsgSignal();
}

// Subscriptions are appended, so call disposableMsgSignal() before calling this again or each
// message is handled twice. Without a chat user nothing is subscribed.
void NBChatMsgViewModel::setUpMsgSignal()
{
    if (!chatUser())
        return;
    const LifeToken token = lifeToken();
    const QString peer = chatUser()->Jid;
    // Handlers look at the model on the main thread only, and only while it lives.
    const auto forPeer = [token, peer](bool fileArea) {
        // The peer is copied at subscription time. With fileArea set, a message whose msgShowArea
        // is not 0 goes to addFileMessage(); the two sync signals pass false, so their messages go
        // to addMessage() whatever their area.
        return [token, peer, fileArea](const AppMessagePtr& message) {
            NBChatMsgViewModel* model = chatModel(token);
            if (!model || !message || !belongsTo(*message, peer))
                return;
            if (fileArea && message->msgShowArea != 0)
                model->addFileMessage(message);
            else
                model->addMessage(message);
        };
    };
    XMPPManager& streams = XMPPManager::sharedInstance();
    m_subscriptions.push_back(streams.p2pMsgSingal().subscribeOnMain(forPeer(true)));
    m_subscriptions.push_back(streams.p2pPcSyncMsgSingal().subscribeOnMain(forPeer(false)));
    m_subscriptions.push_back(streams.groupMsgSingal().subscribeOnMain(forPeer(true)));
    m_subscriptions.push_back(streams.groupPcSyncMsgSingal().subscribeOnMain(forPeer(false)));
    m_subscriptions.push_back(
        NBChatBusinessEngine::shareInstance().racallCommandSignal().subscribeOnMain(
            [token](const AppMessagePtr& hint) {
                // Hints are not filtered by peer here, unlike the messages above.
                if (NBChatMsgViewModel* model = chatModel(token); model && hint)
                    model->upadteMsgRecordArray(hint);
            }));
}

void NBChatMsgViewModel::disposableMsgSignal()
{
    for (Disposable& subscription : m_subscriptions)
        subscription.dispose();
    m_subscriptions.clear();
}

// The closure captures its arguments by value and not the model, so it can run later and on its
// own. The other query methods below do the same.
NBChatViewModelBaseDelegate::MessageQuery
NBChatMsgViewModel::fetchMsgListWithUserId(const QString& jid, qint64 startNum, int num)
{
    return [jid, startNum, num] {
        return DBserver::sharedInstance().fetchMessageListWithUserStartNumNumShowArea(jid, startNum,
                                                                                      num, 0);
    };
}

void NBChatMsgViewModel::addOrUpdateMessageInDB(const AppMessagePtr& message)
{
    DBserver::sharedInstance().insertChatMsg(message);
}

void NBChatMsgViewModel::addOrUpdateForwardMessageInDB(const AppMessagePtr& message)
{
    DBserver::sharedInstance().insertChatMsg(message);
}

// The whole record is inserted again, as in the two methods above; there is no separate update of
// the id alone.
void NBChatMsgViewModel::updateDBMsgId(const AppMessagePtr& message)
{
    DBserver::sharedInstance().insertChatMsg(message);
}

NBChatViewModelBaseDelegate::MessageQuery
NBChatMsgViewModel::fetchMsgRangeWithUserId(const QString& jid, qint64 upper, qint64 lower)
{
    return [jid, upper, lower] {
        return DBserver::sharedInstance().fetchMessageListWithUserFromMsgIDToMsgIDShowArea(
            jid, upper, lower, 0);
    };
}

NBChatViewModelBaseDelegate::MessageQuery
NBChatMsgViewModel::loadUnReadMsgFromLocal(const QString& jid, qint64 firstUnreadMsgID)
{
    return [jid, firstUnreadMsgID] {
        DBserver& store = DBserver::sharedInstance();
        // The newest id is read when the query runs, not when it is made, so messages stored in
        // between are part of the range.
        const qint64 newest = store.fetchMaxOrMinMsgIDWithUser(jid, QStringLiteral("max"));
        return store.fetchMessageListWithUserFromMsgIDToMsgIDShowArea(jid, newest, firstUnreadMsgID,
                                                                      0);
    };
}

NBChatViewModelBaseDelegate::ListQuery NBChatMsgViewModel::getAllImagesWithJid(const QString& jid)
{
    return [jid] { return DBserver::sharedInstance().getAllImagesWithJid(jid); };
}

void NBChatMsgViewModel::loadSearchData()
{
    if (!chatUser())
        return;
    const QString jid = chatUser()->Jid;
    query<QList<AppMessagePtr>>(
        [jid] { return DBserver::sharedInstance().fetchAllMessagesWithWithUser(jid); },
        [](NBChatViewBaseModel& model, QList<AppMessagePtr> records) {
            // Null records are dropped before the list replaces the model's records.
            records.removeAll(nullptr);
            model.setMsgRecords(records);
        });
}

// Files

void NBChatMsgViewModel::sendFileMsg(const QStringList& entries)
{
    if (!chatUser() || entries.isEmpty())
        return;
    // Added to the files still waiting, so a second choice made during the wait is decided
    // together with the first.
    localFilePathMuArray += entries;
    // Online offers are one-to-one only: a group's files need no presence.
    if (chatUser()->infoType == 1) {
        decideWaitingFiles(false, QString());
        return;
    }
    // Set before the probe goes out, because sendFileMessage() ignores presences while it is
    // false.
    isSendingFile = true;
    const QString probe = URLCenter::sharedInstance().detectPresenceWithUsers({chatUser()->Jid});
    // The answer to this request is only logged. What decides about the files is the presence
    // notification, or the timer below.
    XMPPManager::sharedInstance().sendIQRequestWithData(
        probe, {}, [](const XmppRequestPtr& request, bool ok) {
            TLOG_INFO(QStringLiteral("isSendingFile:%1 %2")
                          .arg(request ? request->iqTag : QString(),
                               ok ? QStringLiteral("answered") : QStringLiteral("failed")));
        });
    // Without an answering presence the files still go, as to a peer whose desktop is offline.
    const quint64 wait = ++m_fileWait;
    const LifeToken token = lifeToken();
    DispatchQueue::main().after(presenceWaitMs, [token, wait] {
        NBChatMsgViewModel* model = chatModel(token);
        // Only the latest wait may decide. If files are chosen twice, with waits 1 and 2, the
        // first timer finds m_fileWait at 2 and does nothing, and the second decides for both
        // batches. A presence that comes earlier raises the counter again, so neither timer acts.
        if (model && model->isSendingFile && model->m_fileWait == wait)
            model->decideWaitingFiles(false, QString());
    });
}

// Takes the first presence from this peer while files are waiting; others are ignored. That
// presence ends the wait even if the peer turns out not to be online on a desktop.
void NBChatMsgViewModel::sendFileMessage(const XMLElementPtr& presence)
{
    if (!presence || !chatUser() || !isSendingFile)
        return;
    const QString from = presence->attribute(QStringLiteral("from"));
    const QString bare = AppCenter::getBareJid(from);
    if (bare != chatUser()->Jid)
        return;
    // Everything after the first slash, later slashes included: "peer/pc/1" gives "pc/1".
    const QString resource = from.section(QLatin1Char('/'), 1);
    decideWaitingFiles(AppCenter::sharedInstance().isPcOrMacOnlineWithJid(bare), resource);
}

void NBChatMsgViewModel::decideWaitingFiles(bool online, const QString& resource)
{
    // The queue is copied and emptied before anything is sent, so entries added from now on belong
    // to a new wait. Raising m_fileWait makes timers that are still running ineffective.
    const QStringList entries = localFilePathMuArray;
    localFilePathMuArray.clear();
    isSendingFile = false;
    ++m_fileWait;
    for (const QString& entry : entries) {
        if (!entry.isEmpty())
            sendFileMsgIsOnlineResource(entry, online, resource);
    }
}

// Needs a chat user; sendFileMsgIsOnlineResource() has checked for one before it calls this. The
// cast relies on AppMessage creating an NBChatHintMsg for the Hint type.
void NBChatMsgViewModel::showHint(const QString& text)
{
    auto hint = std::static_pointer_cast<NBChatHintMsg>(
        AppMessage::sendingMsgWithContentType(AppMessage::Hint, chatUser()->Jid, msgType));
    hint->hintMSg = text;
    addOrUpdateMessageInDB(hint);
    makeLastMessage(hint);
    addMessage(hint);
}

void NBChatMsgViewModel::makeLastMessage(const AppMessagePtr& message)
{
    NBSessionMgr::defaultMgr().updateMsgwithNBId(chatUser()->Jid, message);
}

// Picks the way for one file from its size, the kind of chat and whether the peer is online. A
// file that is turned down leaves at most a hint in the conversation, since its record is stored
// only in the deferred steps at the end.
void NBChatMsgViewModel::sendFileMsgIsOnlineResource(const QString& entry, bool online,
                                                     const QString& resource)
{
    if (!chatUser())
        return;
    const QString path = pathOfEntry(entry);
    const QFileInfo info(path);
    // Nothing to offer or upload: a missing file would only fail at the peer.
    if (path.isEmpty() || !info.isFile() || !info.isReadable()) {
        TLOG_WARN(QStringLiteral("file not sent, not readable: %1").arg(path));
        return;
    }
    const qint64 size = info.size();
    auto record = std::static_pointer_cast<NBChatFileMsg>(
        AppMessage::sendingMsgWithContentType(AppMessage::File, chatUser()->Jid, msgType));
    record->filePath = path;
    record->localFileName = path;
    record->fileName = AppCenter::getFileName(path);
    record->fileSize = size;
    record->msgId = AppCenter::sharedInstance().getMsgID();

    // A file of exactly kMaxFileSize passes, whereas one of exactly kOfflineFileLimit is already
    // too large to upload.
    if (size > kMaxFileSize) {
        showHint(QStringLiteral("不可发送超过2G的文件"));
        return;
    }
    enum class Way { Offer, Upload };
    Way way = Way::Upload;
    int offerState = NRFileStatus::OnlineOffered;
    const int infoType = chatUser()->infoType;
    // For a group the online flag plays no part: a file is either below the limit and uploaded, or
    // refused.
    if (infoType == 1) {
        if (size >= kOfflineFileLimit) {
            TLOG_DEBUG(QStringLiteral("pc不在线，文件大于50M"));
            showHint(QStringLiteral("群组发送文件不能大于50M"));
            return;
        }
        TLOG_DEBUG(QStringLiteral("pc不在线，文件小于50M"));
    } else if (infoType == 0) {
        if (online) {
            // An online peer is offered the file at any size up to kMaxFileSize; kOfflineFileLimit
            // only selects which offered state is recorded.
            way = Way::Offer;
            offerState = size < kOfflineFileLimit ? NRFileStatus::OnlineOffered
                                                  : NRFileStatus::OnlineOfferedLarge;
            TLOG_DEBUG(size < kOfflineFileLimit ? QStringLiteral("pc在线，文件小于50M")
                                                : QStringLiteral("pc在线，文件大于50M"));
        } else if (size >= kOfflineFileLimit) {
            TLOG_DEBUG(QStringLiteral("pc不在线，文件大于50M"));
            showHint(QStringLiteral("发送离线文件不能大于50M"));
            return;
        } else {
            TLOG_DEBUG(QStringLiteral("pc不在线，文件小于50M"));
        }
    } else {
        TLOG_DEBUG(QStringLiteral("其他消息类型"));
        return;
    }

    // The conversation list takes the record as its last message only once it is stored and
    // shown, so that it never summarises a file message that exists nowhere.
    if (way == Way::Offer) {
        // Without a delegate nobody could send the offer, so the record is then neither stored nor
        // shown. The delegate comes last and gets a record that already has its state and fileSid.
        later([record, offerState, resource](NBChatViewBaseModel& base) {
            auto& model = static_cast<NBChatMsgViewModel&>(base);
            if (!model.m_chatDelegate)
                return;
            record->setFileStatus(offerState);
            record->fileSid = QString::number(AppCenter::sharedInstance().getMsgID());
            model.addOrUpdateMessageInDB(record);
            model.addMessage(record);
            model.makeLastMessage(record);
            model.m_chatDelegate->sendFileMessageByFileMessage(
                {{QStringLiteral("msg"), QVariant::fromValue(AppMessagePtr(record))},
                 {QStringLiteral("res"), resource}});
        });
        return;
    }
    // No delegate is needed here, because the upload is started by the model itself.
    later([record](NBChatViewBaseModel& base) {
        auto& model = static_cast<NBChatMsgViewModel&>(base);
        record->setFileStatus(NRFileStatus::Transferring);
        model.addOrUpdateMessageInDB(record);
        model.addMessage(record);
        model.makeLastMessage(record);
        model.uploadOffLineFileMessage(record);
    });
}

void NBChatMsgViewModel::uploadOffLineFileMessage(const std::shared_ptr<NBChatFileMsg>& message)
{
    if (!message)
        return;
    m_uploadingUuids.insert(message->msgUuid);
    // Copied into the completion and its main-queue block, so the hold lasts until the outcome has
    // been handled. As a local alone it would end with this function, long before the upload does.
    const SendingMessages::Hold sending = SendingMessages::hold(message->msgUuid);
    const LifeToken token = lifeToken();
    // Runs on the main queue for each kind of failure, with or without the model. The database is
    // always updated; the notification goes out only if this conversation is open.
    const auto failed = [token, message] {
        TLOG_DEBUG(QStringLiteral("离线文件上传失败"));
        const AppMessagePtr stored = DBserver::sharedInstance().getStoredMsg(message);
        const auto storedFile = std::dynamic_pointer_cast<NBChatFileMsg>(stored);
        const std::optional<int> storedState =
            storedFile ? std::optional<int>(storedFile->fileStatus()) : std::nullopt;
        // The new state depends on the one in the database, not on the one in memory, which
        // progress reports keep setting to Transferring. With no stored file record the argument
        // is empty.
        const int state = NRFileStatus::failedHttpState(storedState);
        // The failure is carried by the file status, not by sndState.
        message->sndState = AppMessage::Sent;
        message->setFileStatus(state);
        DBserver::sharedInstance().insertChatMsg(message);
        if (NBChatMsgViewModel* model = chatModel(token))
            model->m_uploadingUuids.remove(message->msgUuid);
        if (isOpenFor(*message))
            post(QStringLiteral("offLineFileFailure"), message);
    };
    NBChatUploading* uploader = NBChatUploading::shared();
    if (!uploader) {
        TLOG_WARN(QStringLiteral("no file-server uploader"));
        // Queued rather than called directly, so the failure arrives after this function has
        // returned, as it does with an uploader.
        DispatchQueue::main().async(failed);
        return;
    }
    uploader->uploadFile(
        message,
        [message](const QString& speed, double fraction) {
            // The message is changed on the main thread only. Progress is not written to the
            // database, and it captures no model, so it goes on if the model is gone.
            DispatchQueue::main().async([message, speed, fraction] {
                message->progress = fraction;
                message->fileSpeed = speed;
                message->setFileStatus(NRFileStatus::Transferring);
                message->sndState = AppMessage::Sending;
                if (isOpenFor(*message))
                    post(QStringLiteral("offLineFileProgress"), message);
            });
        },
        [token, message, failed, sending](bool ok, const QString& fileUrl) {
            DispatchQueue::main().async([token, message, failed, sending, ok, fileUrl] {
                // An upload that reports success but gives no address counts as failed, since the
                // message would have nothing to point to.
                if (!ok || fileUrl.isEmpty()) {
                    failed();
                    return;
                }
                TLOG_DEBUG(QStringLiteral("离线文件上传成功"));
                message->fileUrl = fileUrl;
                // The stored body is made again, now with the address.
                message->setContent(QString());
                message->progress = 1;
                message->setFileStatus(NRFileStatus::Uploaded);
                // The model that started the upload sends the file message now, whichever
                // conversation is open; without it nobody will, and the user can resend.
                const bool sender = chatModel(token) != nullptr;
                message->sndState = sender ? AppMessage::Sending : AppMessage::Failed;
                // Stored before the notifications, so whoever receives them finds the address and
                // the new state in the database.
                DBserver::sharedInstance().insertChatMsg(message);
                if (isOpenFor(*message))
                    post(QStringLiteral("offLineFileSuccess"), message);
                // Posted whichever conversation is open, unlike offLineFileSuccess, because the
                // file message still has to be sent after the user has switched to another chat.
                post(QStringLiteral("offLineFileSendMessage"), message);
            });
        });
}
