#include "Base/Tools/Connection/NBChatBusinessEngine.h"

#include "Base/Model/AppMessage.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/DispatchQueue.h"

NBChatBusinessEngine& NBChatBusinessEngine::shareInstance()
{
    static NBChatBusinessEngine* instance = new NBChatBusinessEngine;
    return *instance;
}

void NBChatBusinessEngine::recallMsgCommand(const QString& msgUuid, std::function<void()> completed)
{
    DispatchQueue::main().async([this, msgUuid, completed = std::move(completed)] {
        DBserver& store = DBserver::sharedInstance();
        if (const AppMessagePtr stored = store.getMsgWithMsgUuid(msgUuid)) {
            if (const AppMessagePtr hint = AppMessage::getRecallMsgWithMsg(stored)) {
                // Same uuid in the same conversation: the hint replaces the recalled row.
                store.insertChatMsg(hint);
                m_recall.sendNext(hint);
            }
        }
        if (completed)
            completed();
    });
}
