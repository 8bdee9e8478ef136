/*
 * Reads the server's answers about notices: their history, the newest sequence number, the read
 * counts and the list of readers. History items arrive as XML text inside an element, so they are
 * parsed a second time before a notice is built and stored. The other parsers write nothing to the
 * store and just return values, some of them as lists whose order the caller must know.
 */
#include "Base/Model/AppUser.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

namespace {

XMLElementPtr query(const XMLElementPtr& iq)
{
    return iq ? iq->elementForName(QStringLiteral("query")) : nullptr;
}

} // namespace

QList<std::shared_ptr<AppMessage>> AppCenter::parseRNHistory(const XMLElementPtr& iq,
                                                             const QString& role)
{
    QList<std::shared_ptr<AppMessage>> received;
    if (!iq)
        return received;
    // Cuts off the resource: "name@host/desk" becomes "name@host".
    const QString toUser = iq->attribute(QStringLiteral("to")).section(QLatin1Char('/'), 0, 0);
    const QString service = NBNotifyMsg::noticeServiceJid();
    TLOG_DEBUG(QStringLiteral("==%1,%2").arg(service, toUser));
    const XMLElementPtr list = query(iq);
    if (!list)
        return received;
    DBserver& store = DBserver::sharedInstance();
    // Notices the user sent are stored but not returned; the result holds the received ones.
    const bool sent = role == QLatin1String("sender");
    for (const XMLElementPtr& child : list->children()) {
        const XMLElementPtr element = XMLElement::parse(child->stringValue());
        if (!element) {
            TLOG_WARN(QStringLiteral("notice history item skipped: not well-formed"));
            // One bad item costs just itself; the rest of the history is still read.
            continue;
        }
        const NBNotifyMsgPtr notice = NBNotifyMsg::notifyMsgWithHistoryItem(element, role);
        if (!notice)
            continue;
        // Without a "to" attribute the notice keeps the receiver it was built with.
        if (!toUser.isEmpty())
            notice->toUser = toUser;
        // Set before the insert, so a received notice is stored under the id from its element.
        if (!sent)
            notice->msgUuid = element->attribute(QStringLiteral("id"));
        store.insertRNotification(notice);
        if (!sent)
            received.append(notice);
    }
    return received;
}

qint64 AppCenter::parseTheLastRNHistory(const XMLElementPtr& iq)
{
    const XMLElementPtr list = query(iq);
    // Looks at the first item alone. A missing item or one that does not parse gives 0, the same
    // as no history.
    const XMLElementPtr item = list ? list->elementForName(QStringLiteral("item")) : nullptr;
    const XMLElementPtr notice = item ? XMLElement::parse(item->stringValue()) : nullptr;
    return notice ? ServerValue::toInt64(notice->attribute(QStringLiteral("sequence"))) : 0;
}

QStringList AppCenter::parseRNoticeStatusNumbers(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    const XMLElementPtr notice =
        payload ? payload->elementForName(QStringLiteral("notice")) : nullptr;
    // Two entries in a fixed order, rnum and then urnum.
    return {ServerValue::childText(notice, QStringLiteral("rnum")),
            ServerValue::childText(notice, QStringLiteral("urnum"))};
}

QVariantList AppCenter::parseUserStatus(const XMLElementPtr& iq)
{
    const XMLElementPtr payload = ReplyReaders::payload(iq);
    const XMLElementPtr notice =
        payload ? payload->elementForName(QStringLiteral("notice")) : nullptr;
    QVariantList readers;
    if (notice) {
        for (const XMLElementPtr& user : notice->elementsForName(QStringLiteral("user"))) {
            auto reader = std::make_shared<AppUser>();
            reader->account = user->stringValue();
            // The answer carries bare accounts, so the JID is put together from the account and
            // the client's own domain.
            reader->Jid = reader->account + QLatin1Char('@') + sharedInstance().domain();
            // The answer names those who have read the notice, so each is marked as read.
            reader->readStatus = 1;
            readers.append(QVariant::fromValue(reader));
        }
    }
    // Four entries in a fixed order: etag, readnum, unreadnum and the readers. The readers are
    // wrapped in a QVariant to stay one nested entry, which is an empty list when the notice is
    // missing.
    return {ServerValue::attributeText(notice, QStringLiteral("etag")),
            ServerValue::childText(notice, QStringLiteral("readnum")),
            ServerValue::childText(notice, QStringLiteral("unreadnum")), QVariant(readers)};
}
