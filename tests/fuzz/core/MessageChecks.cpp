/*
 * Puts records through two round trips, to a table row and back and out as a message element and
 * back, and aborts on a mismatch so that the fuzzer records the input.
 */
#include "core/MessageChecks.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/NBBodyMsg.h"
#include "Base/Tools/AppCenter.h"

#include <cstdlib>

void ensureSignedInUser()
{
    // The initialiser of a static runs on the first call only, so targets can call this for each
    // input.
    static const bool done = [] {
        auto me = std::make_shared<AppUser>();
        me->profileId = QStringLiteral("fuzz");
        me->account = me->profileId;
        me->Jid = QStringLiteral("me@q");
        AppCenter::sharedInstance().setAppUser(me);
        return true;
    }();
    (void)done;
}

AppMessagePtr forwardedCopy(const AppMessagePtr& record)
{
    const AppMessagePtr copy =
        AppMessage::copyMsgWithMsg(record, QStringLiteral("peer@q"), QStringLiteral("chat"));
    if (!copy)
        std::abort();
    // What goes out is always one readable element.
    const XMLElementPtr wire = XMLElement::parse(copy->xmppElement()->compactXMLString());
    if (!wire)
        std::abort();
    wire->addChild(XMLElement::parse(QByteArrayLiteral(
        "<x xmlns='jabber:x:data' type='result'><field var='sequence'><value>1</value></field>"
        "<field var='date'><value>2016-12-14 15:30:12.345</value></field></x>")));
    // Null is passed on for the caller to judge, while a missing copy or unreadable text has
    // already aborted above.
    return AppMessage::appMessageWithXmppMsg(wire);
}

void checkStoredAndForwarded(const AppMessagePtr& record)
{
    // Other kinds of record pass unchecked.
    if (!dynamic_cast<NBBodyMsg*>(record.get()))
        return;
    const AppMessagePtr fromRow =
        AppMessage::appMessageWithMsgCenterResultRow(record->msgCenterRowValues());
    if (!fromRow || fromRow->contentType != record->contentType ||
        fromRow->content() != record->content())
        std::abort();
    // Requests are taken from the little helper only; this client never sends them.
    if (record->contentType == AppMessage::Interaction)
        return;
    // The first trip may change the text, so only the kind is compared with the record. The second
    // trip must then repeat the first one's text exactly.
    const AppMessagePtr first = forwardedCopy(record);
    if (!first || first->contentType != record->contentType)
        std::abort();
    const AppMessagePtr second = forwardedCopy(first);
    if (!second || second->content() != first->content())
        std::abort();
}
