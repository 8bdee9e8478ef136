#pragma once

#include "Platform/Signal.h"

#include <functional>
#include <memory>

class AppMessage;
using AppMessagePtr = std::shared_ptr<AppMessage>;

// Recalls a stored message on the server's command: the message gives way to a recall hint,
// which is announced on racallCommandSignal.
class NBChatBusinessEngine
{
public:
    static NBChatBusinessEngine& shareInstance();

    Subject<AppMessagePtr>& racallCommandSignal() { return m_recall; }
    // Recalls the message stored under the uuid: in the conversation with `peer` (a bare JID of
    // a user or a group) when one is given, else wherever it is stored. Runs on the main queue;
    // `completed` is called there once, also when nothing is found.
    void recallMsgCommand(const QString& msgUuid, const QString& peer,
                          std::function<void()> completed);

    NBChatBusinessEngine(const NBChatBusinessEngine&) = delete;
    NBChatBusinessEngine& operator=(const NBChatBusinessEngine&) = delete;

private:
    NBChatBusinessEngine() = default;

    Subject<AppMessagePtr> m_recall;
};
