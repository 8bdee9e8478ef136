#pragma once

#include <QtCore/QVariantMap>

// The chat page's message list, which starts the online transfer of a file offer. The page
// clears the model's pointer before it goes away.
class NBChatMsgViewModelDelegate
{
public:
    virtual ~NBChatMsgViewModelDelegate() = default;
    // "msg": the file record (AppMessagePtr); "res": the resource of the peer's desktop client.
    virtual void sendFileMessageByFileMessage(const QVariantMap& info) = 0;
};
