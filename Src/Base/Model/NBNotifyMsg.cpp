/*
 * Converts notices between stanzas, history items, records and table rows. A stanza from the
 * notice service becomes a Sent record when its form is "result" and a Received one when it is
 * "notice". A history item with the role "sender" is read directly from its attributes, while any
 * other goes through the stanza reader and is then stripped of what marks it as new. In the other
 * direction, xmppElement builds the stanza to send and rNotificationRowValues the row to store.
 */
#include "Base/Model/NBNotifyMsg.h"

#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"
#include "Platform/XMLElement.h"

namespace {

const QString kNs = QStringLiteral("relnotice.vane");
const QString kNotice = QStringLiteral("notice");

QString signedInProfileId()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me ? me->profileId : QString();
}

} // namespace

// Serves both as an address in the records and as the only sender notifyMsgWithXmppMsg accepts.
QString NBNotifyMsg::noticeServiceJid()
{
    return QStringLiteral("relnotice.") + AppCenter::sharedInstance().domain();
}

AppMessagePtr NBNotifyMsg::newInstance() const
{
    return std::make_shared<NBNotifyMsg>();
}

void NBNotifyMsg::readNotice(const XMLElementPtr& notice)
{
    noticeId = ServerValue::attributeText(notice, QStringLiteral("id"));
    titleRN = ServerValue::childText(notice, QStringLiteral("subject"));
    setContent(ServerValue::childText(notice, QStringLiteral("details")));
}

NBNotifyMsgPtr NBNotifyMsg::notifyMsgWithXmppMsg(const XMLElementPtr& message,
                                                 QStringList* recipients)
{
    if (!message)
        return nullptr;
    const QString service = noticeServiceJid();
    // Compared as a bare JID, so a resource on the sender's address does not matter.
    if (AppCenter::getBareJid(message->attribute(QStringLiteral("from"))) != service)
        return nullptr;
    XMLElementPtr relnotice = message->elementForName(QStringLiteral("relnotice"), kNs);
    if (!relnotice)
        return nullptr;
    const XMLElementPtr notice = relnotice->elementForName(kNotice);
    const QString form = relnotice->attribute(QStringLiteral("type"));

    auto record = std::make_shared<NBNotifyMsg>();
    record->contentType = Notify;
    record->msgUuid = message->attribute(QStringLiteral("id"));
    record->readNotice(notice);
    if (form == QLatin1String("result")) {
        // The service's sequence number becomes the message id.
        record->msgId =
            ServerValue::toInt64(ServerValue::attributeText(notice, QStringLiteral("sequence")));
        // In this form the date is not read from the stanza; the cached server time stands in for
        // it.
        record->msgDate = NBTimeSyncService::shareInstance().getCacheServerTime();
        // For a sent notice the service is the receiving side and subUser is the user's own
        // profile id. In a received one the service is the sender and subUser names the notice's
        // "from".
        record->fromUser = ServerValue::attributeText(notice, QStringLiteral("from"));
        record->toUser = service;
        record->subUser = signedInProfileId();
        record->noticeType = Sent;
        record->orgId = relnotice->attribute(QStringLiteral("orgid"));
        // Optional output, filled only for this form. It is cleared even without a "users"
        // element, so no names of an earlier call remain.
        if (recipients) {
            recipients->clear();
            const XMLElementPtr users =
                notice ? notice->elementForName(QStringLiteral("users")) : nullptr;
            if (users) {
                for (const XMLElementPtr& user : users->children())
                    recipients->append(user->stringValue());
            }
        }
        return record;
    }
    if (form != kNotice)
        return nullptr;
    // The base reader takes the data form; its sender fields are replaced below.
    record->AppMessage::configWithXmppMsg(message);
    record->msgType = kNotice;
    record->fromUser = service;
    record->toUser = AppCenter::getBareJid(message->attribute(QStringLiteral("to")));
    record->subUser = ServerValue::attributeText(notice, QStringLiteral("from"));
    record->noticeType = Received;
    // Marks a notice that arrives live; notifyMsgWithHistoryItem sets it back to 0.
    record->weight = 2;
    return record;
}

NBNotifyMsgPtr NBNotifyMsg::notifyMsgWithHistoryItem(const XMLElementPtr& item, const QString& role)
{
    if (!item)
        return nullptr;
    // Any role but "sender" counts as received, and the item must then be a whole stanza from the
    // service.
    if (role != QLatin1String("sender")) {
        NBNotifyMsgPtr record = notifyMsgWithXmppMsg(item);
        // A "result" stanza would come back as a Sent record and is refused here.
        if (!record || record->noticeType != Received)
            return nullptr;
        // An old notice must not look new: it loses its stanza id, weight and unread count. The
        // recipient is then taken from the signed-in user, not from the stanza.
        record->msgUuid.clear();
        record->weight = 0;
        record->unReadMsgNum = 0;
        const AppUserPtr me = AppCenter::sharedInstance().appUser();
        record->toUser = me ? me->Jid : QString();
        return record;
    }
    auto record = std::make_shared<NBNotifyMsg>();
    record->contentType = Notify;
    // The item's own id goes to noticeId, so the record gets a fresh request id as its message id.
    record->msgUuid = AppCenter::sharedInstance().getRequestID();
    record->noticeId = item->attribute(QStringLiteral("id"));
    record->msgId = ServerValue::toInt64(item->attribute(QStringLiteral("sequence")));
    record->msgDate = AppCenter::sharedInstance().date(item->attribute(QStringLiteral("date")),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    record->titleRN = ServerValue::childText(item, QStringLiteral("subject"));
    record->setContent(ServerValue::childText(item, QStringLiteral("details")));
    // Here the service stands as sender and the user as recipient, the other way round from the
    // "result" form; subUser is the user's profile id in both.
    record->fromUser = noticeServiceJid();
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    record->toUser = me ? me->Jid : QString();
    record->subUser = signedInProfileId();
    record->msgType = kNotice;
    record->noticeType = Sent;
    return record;
}

XMLElementPtr NBNotifyMsg::xmppElement()
{
    auto message = XMLElement::create(QStringLiteral("message"));
    message->setAttribute(QStringLiteral("from"), fromUser);
    message->setAttribute(QStringLiteral("to"), toUser);
    message->setAttribute(QStringLiteral("id"), msgUuid);
    message->setAttribute(QStringLiteral("type"), QStringLiteral("headline"));
    auto relnotice = XMLElement::create(QStringLiteral("relnotice"), kNs);
    relnotice->setAttribute(QStringLiteral("type"), kNotice);
    auto notice = XMLElement::create(kNotice);
    auto subject = XMLElement::create(QStringLiteral("subject"));
    subject->setStringValue(titleRN);
    notice->addChild(subject);
    auto details = XMLElement::create(QStringLiteral("details"));
    details->setStringValue(m_content);
    notice->addChild(details);
    if (!memberStr.isEmpty()) {
        // memberStr has to be one XML element whose children are the recipients. If it cannot be
        // parsed, the notice is built without "users".
        if (const XMLElementPtr parsed = XMLElement::parse(memberStr)) {
            auto users = XMLElement::create(QStringLiteral("users"));
            // Loops over a copy of the list, so that handing a child to its new parent cannot
            // disturb the iteration.
            for (const XMLElementPtr& child : QList<XMLElementPtr>(parsed->children()))
                users->addChild(child);
            notice->addChild(users);
        }
    }
    relnotice->addChild(notice);
    message->addChild(relnotice);
    return message;
}

AttributedString NBNotifyMsg::sessionContent()
{
    // Kept from the first call on; a title changed afterwards does not show.
    if (!m_notifySessionContent)
        m_notifySessionContent = AttributedString(titleRN);
    return *m_notifySessionContent;
}

QVariantMap NBNotifyMsg::rNotificationRowValues() const
{
    QVariantMap row;
    row.insert(QStringLiteral("_msgUuid"), msgUuid);
    row.insert(QStringLiteral("_noticeId"), noticeId);
    // msgId and noticeType are read with load(), as a QVariant needs the plain value.
    row.insert(QStringLiteral("_sequence"), msgId.load());
    row.insert(QStringLiteral("_fromUser"), fromUser);
    row.insert(QStringLiteral("_subUser"), subUser);
    row.insert(QStringLiteral("_notificationType"), noticeType.load());
    row.insert(QStringLiteral("_contentType"), contentType);
    row.insert(QStringLiteral("_title"), titleRN);
    row.insert(QStringLiteral("_content"), m_content);
    row.insert(QStringLiteral("_date"), secondsSince1970(msgDate));
    // An empty organisation id is stored as NULL, not as an empty text.
    row.insert(QStringLiteral("_orgId"), orgId.isEmpty() ? QVariant() : QVariant(orgId));
    return row;
}
