/*
 * Builds the file counter for the peer of a message: the receiver when the own user sent it, else
 * the sender.
 */
#include "Base/Model/NBFileNumber.h"

#include "Base/Model/AppMessage.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"

NBFileNumberPtr NBFileNumber::getFileNumberWithMsg(const std::shared_ptr<AppMessage>& message)
{
    if (!message)
        return nullptr;
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    // Without a known own Jid the message counts as incoming.
    const bool mine = me && !me->Jid.isEmpty() && message->fromUser == me->Jid;
    auto number = std::make_shared<NBFileNumber>();
    number->jId = mine ? message->toUser : message->fromUser;
    number->msgId = message->msgId.load();
    // Clamped before the cast, since -1 as quint64 would be 18446744073709551615.
    number->unReadNum =
        quint64(qMax(0, DBserver::sharedInstance().getFileNumberWithId(number->jId)));
    return number;
}
