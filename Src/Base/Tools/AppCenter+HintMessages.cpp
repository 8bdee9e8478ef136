/*
 * Builds hint messages locally and removes file messages from a list. Both insert methods fill the
 * hint through hintMessage(); insertLocalHintMessageToJid() hands it back to its caller, while
 * insertHintMessage() adds the conversation's unread count and sends it on an XMPPManager signal.
 * The type text "chat" or "groupchat" decides the direction or the signal.
 */
#include "Base/Model/AppMessage.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Platform/Log.h"
#include "Platform/Signal.h"

namespace {

const QString kChat = QStringLiteral("chat");
const QString kHintGroupChat = QStringLiteral("groupchat");

// A hint of this moment under a new temporary id, written by the signed-in user's account.
std::shared_ptr<NBChatHintMsg> hintMessage(AppCenter& center, const QString& from,
                                           const QString& to, const QString& type,
                                           const QString& content)
{
    // The cast is unchecked: it relies on appMsgWithType(Hint) giving an NBChatHintMsg.
    auto hint =
        std::static_pointer_cast<NBChatHintMsg>(AppMessage::appMsgWithType(AppMessage::Hint));
    const AppUserPtr me = center.appUser();
    hint->fromUser = from;
    hint->toUser = to;
    hint->msgType = type;
    hint->hintMSg = content;
    hint->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
    hint->msgId = center.getMsgID();
    hint->msgUuid = center.getRequestID();
    hint->subUser = me ? me->account : QString();
    hint->sndState = AppMessage::Sent;
    return hint;
}

} // namespace

bool AppCenter::removeArray(QList<std::shared_ptr<AppMessage>>& fileMessages,
                            const std::shared_ptr<AppMessage>& message)
{
    // A null message or one of another class ends here as false; list entries of other classes are
    // passed over.
    const auto wanted = std::dynamic_pointer_cast<NBChatFileMsg>(message);
    if (!wanted)
        return false;
    for (qsizetype i = 0; i < fileMessages.size(); ++i) {
        const auto entry = std::dynamic_pointer_cast<NBChatFileMsg>(fileMessages.at(i));
        if (entry && entry->fileSid == wanted->fileSid) {
            // Returning at once means the shifted indexes no longer matter; a later entry with the
            // same fileSid stays in the list.
            fileMessages.removeAt(i);
            return true;
        }
    }
    return false;
}

// A "chat" hint runs from the user to jid, a "groupchat" hint from jid to the user. Another type
// gets a hint straight from appMsgWithType(), without the fields that hintMessage() fills.
std::shared_ptr<AppMessage> AppCenter::insertLocalHintMessageToJid(const QString& jid,
                                                                   const QString& content,
                                                                   const QString& type)
{
    const AppUserPtr me = appUser();
    const QString myJid = me ? me->Jid : QString();
    TLOG_INFO(QStringLiteral("chatUserJid:%1,Jid:%2").arg(jid, myJid));
    if (type == kChat)
        return hintMessage(*this, myJid, jid, type, content);
    if (type == kHintGroupChat)
        return hintMessage(*this, jid, myJid, type, content);
    return AppMessage::appMsgWithType(AppMessage::Hint);
}

void AppCenter::insertHintMessage(const QString& jid, const QString& content, const QString& type)
{
    // Only the two known types go on, which lets the choice of signal below treat anything but
    // "chat" as a group.
    if (type != kChat && type != kHintGroupChat)
        return;
    const AppUserPtr me = appUser();
    const auto hint = hintMessage(*this, jid, me ? me->Jid : QString(), type, content);
    const NBSessionItemPtr conversation = DBserver::sharedInstance().loadAChatUser(jid);
    // A jid with no stored conversation counts as 0 unread.
    hint->unReadMsgNum = conversation ? conversation->unReadNum : 0;
    XMPPManager& manager = XMPPManager::sharedInstance();
    (type == kChat ? manager.p2pMsgSingal() : manager.groupMsgSingal()).sendNext(hint);
}
