#include "Base/Tools/Connection/NBRecallMsgCommand.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"

NBRecallMsgCommand::NBRecallMsgCommand(const XMLElementPtr& item)
    : NBCommandBase(item), msgUuid(param(item, QStringLiteral("id"))),
      fromJid(param(item, QStringLiteral("from-jid"))), toJid(param(item, QStringLiteral("to-jid")))
{}

QString NBRecallMsgCommand::peer() const
{
    // The recipient names the conversation unless it is this account: then the sender does.
    const QString to = AppCenter::getBareJid(toJid);
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (!to.isEmpty() && (!me || to != me->Jid))
        return to;
    return AppCenter::getBareJid(fromJid);
}

void NBRecallMsgCommand::executeWithCompleteHandle(CompleteHandle handle)
{
    const XMLElementPtr result = resultItem(QStringLiteral("message-recall"), 26);
    // Acknowledged also when nothing is stored under the uuid.
    NBChatBusinessEngine::shareInstance().recallMsgCommand(msgUuid, peer(), [handle, result] {
        if (handle)
            handle(result);
    });
}
