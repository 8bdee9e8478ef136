/*
 * Makes message records of the class that matches a content type and fills them from their source.
 * appMsgWithType is the common entry: incoming stanzas, stored rows, notices, outgoing messages,
 * forwarded copies and recall hints ask it for their object before setting fields. Stanza and row
 * records are then filled by the virtual config functions, so a kind can read its own data, and a
 * refusal there discards the record. Outgoing messages and file offers take ids, times and the
 * signed-in user from the application's shared services.
 */
#include "Base/Model/AppMessage.h"

#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBChatHintMsg.h"
#include "Base/Model/NBChatSmsMsg.h"
#include "Base/Model/NBChatVoiceMsg.h"
#include "Base/Model/NBEmailMsg.h"
#include "Base/Model/NBFeedbackMsg.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Model/NBMeetingRecordMsg.h"
#include "Base/Model/NBMessageMixMsg.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/NBPhoneRecordMsg.h"
#include "Base/Model/NBReplFeedbackMsg.h"
#include "Base/Model/NBRichTextMsg.h"
#include "Base/Model/NBWorkCircleMsg.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/XMLElement.h"

namespace {

// A new kind needs a case here as well as a ContentType value; without one its stanzas and rows
// give no record.
AppMessagePtr makeKind(int contentType)
{
    switch (contentType) {
    case AppMessage::Mix:
        return std::make_shared<NBMessageMixMsg>();
    case AppMessage::Voice:
        return std::make_shared<NBChatVoiceMsg>();
    case AppMessage::File:
        return std::make_shared<NBChatFileMsg>();
    case AppMessage::Sms:
        return std::make_shared<NBChatSmsMsg>();
    case AppMessage::RichText:
        return std::make_shared<NBRichTextMsg>();
    case AppMessage::Hint:
        return std::make_shared<NBChatHintMsg>();
    case AppMessage::WorkCircle:
        return std::make_shared<NBWorkCircleMsg>();
    case AppMessage::Email:
        return std::make_shared<NBEmailMsg>();
    case AppMessage::PhoneRecord:
        return std::make_shared<NBPhoneRecordMsg>();
    case AppMessage::MeetingRecord:
        return std::make_shared<NBMeetingRecordMsg>();
    case AppMessage::Interaction:
        return std::make_shared<NBInteractionMsg>();
    case AppMessage::Feedback:
        return std::make_shared<NBFeedbackMsg>();
    case AppMessage::ReplFeedback:
        return std::make_shared<NBReplFeedbackMsg>();
    case AppMessage::Notify:
        return std::make_shared<NBNotifyMsg>();
    default:
        return nullptr;
    }
}

} // namespace

AppMessagePtr AppMessage::appMsgWithType(int contentType)
{
    AppMessagePtr message = makeKind(contentType);
    if (message) {
        message->contentType = contentType;
        message->msgShowArea = 0;
    }
    return message;
}

AppMessagePtr AppMessage::appMessageWithXmppMsg(const XMLElementPtr& message)
{
    if (!message)
        return nullptr;
    return appMsgWithBodyMsg(message->elementForName(QStringLiteral("body")), message);
}

AppMessagePtr AppMessage::appMsgWithBodyMsg(const XMLElementPtr& body, const XMLElementPtr& message)
{
    if (!body || !body->hasAttribute(QStringLiteral("type")))
        return nullptr;
    AppMessagePtr record =
        appMsgWithType(ServerValue::toInt32(body->attribute(QStringLiteral("type"))));
    if (!record)
        return nullptr;
    // The member default is Sending, which would make isMadeHere take this account's own message,
    // arriving from the server, for one still waiting to be confirmed.
    record->sndState = Sent;
    return record->configWithXmppMsg(message) ? record : nullptr;
}

AppMessagePtr AppMessage::appMessageWithMsgCenterResultRow(const QVariantMap& row)
{
    AppMessagePtr record = appMsgWithType(ServerValue::int32(row, QStringLiteral("_contentType")));
    if (!record || !record->configWithMsgCenterResultRow(row))
        return nullptr;
    return record;
}

AppMessagePtr AppMessage::appMessageWithMsgHelperCenterResultRow(const QVariantMap& row)
{
    return appMessageWithMsgCenterResultRow(row);
}

AppMessagePtr AppMessage::appMessageRNoticeResultRow(const QVariantMap& row)
{
    // The cast holds because makeKind pairs Notify with NBNotifyMsg, which also means the pointer
    // is never null here.
    auto notice = std::static_pointer_cast<NBNotifyMsg>(appMsgWithType(Notify));
    notice->msgUuid = ServerValue::text(row, QStringLiteral("_msgUuid"));
    notice->noticeId = ServerValue::text(row, QStringLiteral("_noticeId"));
    notice->msgId = ServerValue::int64(row, QStringLiteral("_sequence"));
    notice->fromUser = ServerValue::text(row, QStringLiteral("_fromUser"));
    notice->subUser = ServerValue::text(row, QStringLiteral("_subUser"));
    notice->noticeType = ServerValue::int32(row, QStringLiteral("_notificationType"));
    // Replaces the Notify type set by the factory, so contentType may name another kind while the
    // object remains an NBNotifyMsg.
    notice->contentType = ServerValue::int32(row, QStringLiteral("_contentType"));
    notice->titleRN = ServerValue::text(row, QStringLiteral("_title"));
    notice->setContent(ServerValue::text(row, QStringLiteral("_content")));
    notice->msgDate = ServerValue::date(row, QStringLiteral("_date"));
    notice->orgId = ServerValue::text(row, QStringLiteral("_orgId"));
    notice->eTag = ServerValue::text(row, QStringLiteral("_eTag"));
    return notice;
}

AppMessagePtr AppMessage::sendingMsgWithContentType(int contentType, const QString& toUser,
                                                    const QString& msgType)
{
    AppMessagePtr message = appMsgWithType(contentType);
    if (!message)
        return nullptr;
    message->fillAsSentByMe(toUser, msgType);
    // The temporary id is kept in both fields, so localMsgId still holds it if msgId is later
    // changed. load() is needed because a std::atomic cannot be assigned from another.
    message->localMsgId = message->msgId.load();
    return message;
}

// fillAsSentByMe does not fit here since the direction is reversed: the signed-in user is the
// recipient. The peer's address is reduced to its bare form, and the Sent state keeps isMadeHere
// false.
AppMessagePtr AppMessage::getFileMsgWithfromUser(const QString& fromUser)
{
    AppMessagePtr message = appMsgWithType(File);
    AppCenter& center = AppCenter::sharedInstance();
    message->toUser = signedInJid();
    message->fromUser = AppCenter::getBareJid(fromUser);
    message->subUser = AppCenter::getAccountFromJID(fromUser);
    message->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
    message->msgType = QStringLiteral("chat");
    message->msgUuid = center.getRequestID();
    message->msgId = center.getMsgID();
    message->localMsgId = message->msgId.load();
    message->sndState = Sent;
    return message;
}

AppMessagePtr AppMessage::copyMsgWithMsg(const AppMessagePtr& source, const QString& toUser,
                                         const QString& msgType)
{
    if (!source)
        return nullptr;
    AppMessagePtr copy = appMsgWithType(source->contentType);
    // A type outside the table, such as 0 on a plain AppMessage, still has to be copied, so the
    // source supplies the new object through newInstance. contentType is then set again below, as
    // that object does not get it from the factory.
    if (!copy)
        copy = source->newInstance();
    copy->fillAsSentByMe(toUser, msgType);
    copy->contentType = source->contentType;
    copy->unReadMsgNum = 0;
    QString body = source->content();
    // A picture named by a local path of a message that was not made here is never sent on.
    if (auto mixed = std::dynamic_pointer_cast<NBMessageMixMsg>(source))
        body = mixed->forwardableContent();
    copy->m_content = body;
    copy->reloadBody();
    return copy;
}

AppMessagePtr AppMessage::getRecallMsgWithMsg(const AppMessagePtr& message)
{
    if (!message)
        return nullptr;
    auto hint = std::static_pointer_cast<NBChatHintMsg>(appMsgWithType(Hint));
    hint->fromUser = message->fromUser;
    hint->toUser = message->toUser;
    hint->subUser = message->subUser;
    hint->msgDate = message->msgDate;
    hint->msgType = message->msgType;
    // The hint carries the uuid, sender and recipient of the recalled message, so isEqual treats
    // the two as the same message.
    hint->msgUuid = message->msgUuid;
    hint->msgId = message->msgId.load();
    hint->sndState = Sent;
    hint->unReadMsgNum = 0;
    const QString me = signedInAccount();
    // Without the empty test, a message with no subUser would count as the user's own while nobody
    // is signed in.
    if (!me.isEmpty() && message->subUser == me) {
        hint->hintMSg = QStringLiteral("你撤回了一条消息");
        return hint;
    }
    // In a group fromUser is the group's address, so the person is looked up by subUser. The other
    // branch may read the store, so this function must not be called from inside a store
    // operation.
    const AppUserPtr sender = message->msgType == QLatin1String("groupchat")
                                  ? NBCacheManager::sharedInstance().getUserInfo(message->subUser)
                                  : message->fromUserInfo();
    QString name = sender ? sender->nickName : QString();
    if (name.isEmpty())
        name = message->subUser;
    hint->hintMSg = name + QStringLiteral("撤回了一条消息");
    return hint;
}
