/*
 * Sends files of a one-to-one chat peer to peer and keeps their messages in step with the
 * transfer. sendOnLineFile puts the message in the file manager's outgoing list and passes three
 * callbacks to a sender shared by all lists. The callbacks receive only an id: on the main thread
 * they find the message in that list again, update it and post a notification if its conversation
 * is open. Success and failure also store the message and take it off the list, after which
 * further reports for it find nothing.
 */
#include "Message/Main/Controller/MessageTableViewController.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"
#include "Base/Tools/SendingMessages.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/View/HeaderCell.h"
#include "Message/Main/View/MessageClipView.h"
#include "Message/Main/ViewModel/NBChatMsgViewModel.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <typeinfo>

namespace {

// ---- the list's online sends go to the file manager
MessageTableViewController::OnlineFileSender managerSender()
{
    // Adapts the manager's callbacks, which report a transfer object, to the list's, which report
    // a message id. Progress and success without a transfer are dropped, as there is no id to pass
    // on.
    return [](const QString& path, const QString& fileName, const QString& jid,
              const QString& msgID, const QString& sid,
              MessageTableViewController::OnlineTransfer reports) {
        using Transfer = NRFileManager::OutTransferPtr;
        NRFileManager::shareInstance().fileSocks5OutgoingWithPath(
            path, fileName, jid, msgID, sid,
            [progress = reports.progress](const Transfer& t, const QString& speed, double value) {
                if (progress && t)
                    progress(t->msgId(), speed, value);
            },
            [success = reports.success](const Transfer& t) {
                if (success && t)
                    success(t->msgId());
            },
            // A start the manager refuses reports its transfer too; the id given is the one
            // the list looks for either way.
            [failure = reports.failure, msgID](const Transfer&, const Error&) {
                if (failure)
                    failure(msgID);
            });
    };
}

MessageTableViewController::OnlineFileSender& onlineSender()
{
    // One sender for the whole process, created on first use; replacing it affects the later sends
    // of every list.
    static MessageTableViewController::OnlineFileSender sender = managerSender();
    return sender;
}
// ----

QString bare(const QString& jid)
{
    // Cuts the resource off a JID: "user/phone" becomes "user", and a JID without a slash stays as
    // it is.
    return jid.section(QLatin1Char('/'), 0, 0);
}

bool isOfOpenConversation(const NBChatFileMsg& message)
{
    const QString open = XMPPManager::sharedInstance().nowChatUserJID;
    // Matches messages in either direction. The open JID is compared as it stands, so it has to be
    // a bare one; while none is open, nothing matches.
    return !open.isEmpty() && (bare(message.toUser) == open || bare(message.fromUser) == open);
}

void postOnMain(const QString& name, const NBChatFileMsgPtr& message)
{
    // The check runs when the main queue gets to it, not at the call, so a user who has changed
    // conversation by then gets no notification for the old one. The captured pointer keeps the
    // message alive until then, even when it has left the outgoing list.
    DispatchQueue::main().async([name, message] {
        if (isOfOpenConversation(*message))
            NotificationCenter::defaultCenter().post(name,
                                                     QVariant::fromValue<AppMessagePtr>(message));
    });
}

void removeFromOutgoing(const NBChatFileMsgPtr& message)
{
    NRFileManager::shareInstance().xmppSingleOutMsgArray().removeAll(message);
}

} // namespace

MessageTableViewController::MessageTableViewController(QWidget* parent)
    : ChatBaseMessageViewController(parent)
{
    clipView()->setType(MessageClipView::Chat);
    QPointer<MessageTableViewController> self(this);
    m_pullObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("pullToRefresh"), [self](const Notification& note) {
            // Runs on the main thread only, since the handler touches widgets; posts from other
            // threads are ignored.
            if (self && DispatchQueue::main().isCurrent())
                self->updataInsertData(note);
        });
}

MessageTableViewController::~MessageTableViewController()
{
    NotificationCenter::defaultCenter().removeObserver(m_pullObserver);
}

void MessageTableViewController::setOnlineFileSender(OnlineFileSender sender)
{
    // An empty function restores the file manager's sender, so the stored one can be called.
    onlineSender() = sender ? std::move(sender) : managerSender();
}

void MessageTableViewController::loadData(const AppUserPtr& user)
{
    // The base class loads first, and the model is fetched afterwards, so the delegate is set on
    // the model in use after the load.
    ChatBaseMessageViewController::loadData(user);
    if (chatMsgModel())
        chatMsgModel()->setChatDelegate(this);
}

void MessageTableViewController::updataInsertData(const Notification& note)
{
    // The group list observes the same notification under "groupUser".
    if (note.userInfo.value(QStringLiteral("info")).toString() != QLatin1String("chatUser"))
        return;
    if (cell())
        cell()->loadInfo(nullptr);
    // Clears the loading flag after a scaled 3 s; the timer's call is dropped if the list is
    // destroyed first.
    QTimer::singleShot(scaledDelay(kContinueLoadMs), this, [this] { continueLoad(); });
}

void MessageTableViewController::continueLoad()
{
    clipView()->setIsLoading(false);
}

void MessageTableViewController::sendFileMessageByFileMessage(const QVariantMap& info)
{
    sendOnLineFile(info);
}

NBChatFileMsgPtr MessageTableViewController::findMsg(const QString& msgId,
                                                     const QList<NBChatFileMsgPtr>& array)
{
    for (const NBChatFileMsgPtr& message : array) {
        // The type must be exactly NBChatFileMsg; messages of derived classes are passed over. Ids
        // are compared as decimal text, the form the transfer carries: 42 matches "42".
        if (message && typeid(*message) == typeid(NBChatFileMsg) &&
            QString::number(message->msgId.load()) == msgId)
            return message;
    }
    return nullptr;
}

void MessageTableViewController::sendOnLineFile(const QVariantMap& info)
{
    const auto message = std::dynamic_pointer_cast<NBChatFileMsg>(
        info.value(QStringLiteral("msg")).value<AppMessagePtr>());
    if (!message)
        return;
    const QString resource = info.value(QStringLiteral("res")).toString();
    // Has to come before the sender is called, as the reports find their message only through this
    // list.
    NRFileManager::shareInstance().xmppSingleOutMsgArray().append(message);
    // The offer and its transfer carry on across a reconnection: the row stays sending until the
    // transfer's own end (or its cancel) lets the last report go.
    const SendingMessages::Hold sending = SendingMessages::hold(message->msgUuid);

    auto find = [](const QString& msgId) {
        return findMsg(msgId, NRFileManager::shareInstance().xmppSingleOutMsgArray());
    };
    // Reports may come from the transfer's thread; the records and the file lists are the main
    // thread's.
    auto fail = [find, sending](const QString& msgId) {
        // Null once the transfer has ended, so a second end report changes nothing.
        const NBChatFileMsgPtr m = find(msgId);
        if (!m)
            return;
        // The stored copy decides, not the one in memory, which progress reports keep setting to
        // 2. A stored 1 becomes 5 and a stored 6 stays 6; with no stored file message the result
        // is 5.
        const AppMessagePtr stored = DBserver::sharedInstance().getStoredMsg(m);
        const auto storedFile = std::dynamic_pointer_cast<NBChatFileMsg>(stored);
        const int state = storedFile ? storedFile->fileStatus() : 5;
        // Waiting or running: the transfer broke. Any other stored state (cancelled, switched
        // to an upload) is what the user chose and stays.
        m->setFileStatus(state >= -1 && state <= 2 ? 5 : state);
        m->sndState = AppMessage::Sent;
        // Stored before the notification goes out, so an observer that reads the database sees the
        // final state. Leaving the list comes last and makes later reports void.
        DBserver::sharedInstance().insertChatMsg(m);
        postOnMain(QStringLiteral("Notification_onLineFileFailure"), m);
        removeFromOutgoing(m);
    };
    OnlineTransfer reports;
    // The hold is captured without being used: it lasts as long as the sender keeps this callback.
    reports.progress = [find, sending](const QString& msgId, const QString& speed,
                                       double fraction) {
        DispatchQueue::main().async([find, msgId, speed, fraction] {
            const NBChatFileMsgPtr m = find(msgId);
            // A progress report queued behind the final one finds nothing here, so it cannot set a
            // finished message back to sending.
            if (!m)
                return;
            m->fileSpeed = speed;
            m->progress = fraction;
            // Progress changes only the message in memory; the database is written when the
            // transfer ends.
            m->setFileStatus(2);
            m->sndState = AppMessage::Sending;
            postOnMain(QStringLiteral("Notification_onLineFileProgress"), m);
        });
    };
    reports.success = [find, sending](const QString& msgId) {
        // The hold goes into the queued call too, so the message counts as sending until its end
        // state has been set, even if the sender has already dropped its callbacks.
        DispatchQueue::main().async([find, sending, msgId] {
            const NBChatFileMsgPtr m = find(msgId);
            if (!m)
                return;
            m->setFileStatus(4);
            m->sndState = AppMessage::Sent;
            DBserver::sharedInstance().insertChatMsg(m);
            postOnMain(QStringLiteral("Notification_onLineFileSuccess"), m);
            removeFromOutgoing(m);
            TLOG_INFO(QStringLiteral("直线上传成功"));
        });
    };
    reports.failure = [fail](const QString& msgId) {
        DispatchQueue::main().async([fail, msgId] { fail(msgId); });
    };

    const QString msgId = QString::number(message->msgId.load());
    if (!onlineSender()) {
        // Without a transfer layer the send cannot start; it fails at once so that the row
        // offers the upload instead of waiting for ever.
        TLOG_ERROR(QStringLiteral("no peer-to-peer file transfer available"));
        fail(msgId);
        return;
    }
    // The file goes to one connected client of the peer, so the stored resource is replaced by the
    // chosen one: "user/phone" with "desk" gives "user/desk". The callbacks are moved, which
    // leaves the sender in charge of how long they and their hold live.
    onlineSender()(message->filePath, message->fileName,
                   bare(message->toUser) + QLatin1Char('/') + resource, msgId, message->fileSid,
                   std::move(reports));
}
