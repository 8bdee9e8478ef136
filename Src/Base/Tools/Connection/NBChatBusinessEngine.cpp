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
        // Senders choose their uuids: a command that names the conversation searches only that
        // one, so that it never reaches a message of another. The server's usual command names
        // the message alone.
        AppMessagePtr stored;
        if (!msgUuid.isEmpty())
            stored = peer.isEmpty() ? store.getMsgWithMsgUuid(msgUuid)
                                    : store.getMsgWithMsgUuid(msgUuid, peer);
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
