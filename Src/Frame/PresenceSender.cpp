#include "Frame/PresenceSender.h"

#include "Base/Tools/Connection/XMPPManager.h"

namespace {

std::function<void(int)>& testSender()
{
    static std::function<void(int)> sender;
    return sender;
}

} // namespace

void PresenceSender::setSenderForTesting(std::function<void(int)> sender)
{
    testSender() = std::move(sender);
}

void PresenceSender::send(int tag)
{
    if (testSender()) {
        testSender()(tag);
        return;
    }
    XMPPManager& manager = XMPPManager::sharedInstance();
    // Whoever chooses a state wants to be connected: a reconnection that waits tries now.
    manager.reconnectNow();
    switch (tag) {
    case Online:
        manager.goOnline();
        break;
    case Busy:
        manager.goDidNotDisturb();
        break;
    case Away:
        manager.goAway();
        break;
    default:
        break;
    }
}
