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
    // Runs on the main queue; `completed` is called there once, also when nothing is stored
    // under the uuid.
    void recallMsgCommand(const QString& msgUuid, std::function<void()> completed);

    NBChatBusinessEngine(const NBChatBusinessEngine&) = delete;
    NBChatBusinessEngine& operator=(const NBChatBusinessEngine&) = delete;

private:
    NBChatBusinessEngine() = default;

    Subject<AppMessagePtr> m_recall;
};
