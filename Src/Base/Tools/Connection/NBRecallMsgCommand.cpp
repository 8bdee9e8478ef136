#include "Base/Tools/Connection/NBRecallMsgCommand.h"

#include "Base/Tools/Connection/NBChatBusinessEngine.h"

NBRecallMsgCommand::NBRecallMsgCommand(const XMLElementPtr& item)
    : NBCommandBase(item), msgUuid(param(item, QStringLiteral("id")))
{}

void NBRecallMsgCommand::executeWithCompleteHandle(CompleteHandle handle)
{
    const XMLElementPtr result = resultItem(QStringLiteral("message-recall"), 26);
    // Acknowledged also when nothing is stored under the uuid.
    NBChatBusinessEngine::shareInstance().recallMsgCommand(msgUuid, [handle, result] {
        if (handle)
            handle(result);
    });
}
