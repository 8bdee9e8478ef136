#include "Base/Tools/Connection/NBChatBusinessEngine.h"

#include "Base/Model/AppMessage.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/DispatchQueue.h"

NBChatBusinessEngine& NBChatBusinessEngine::shareInstance()
{
    static NBChatBusinessEngine* instance = new NBChatBusinessEngine;
    return *instance;
}

void NBChatBusinessEngine::recallMsgCommand(const QString& msgUuid, const QString& peer,
                                            std::function<void()> completed)
{
    DispatchQueue::main().async([this, msgUuid, peer, completed = std::move(completed)] {
        DBserver& store = DBserver::sharedInstance();
        // Senders choose their uuids: only the named conversation is searched, so that a recall
        // never reaches a message of another one.
        const AppMessagePtr stored =
            peer.isEmpty() ? nullptr : store.getMsgWithMsgUuid(msgUuid, peer);
        if (stored) {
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
