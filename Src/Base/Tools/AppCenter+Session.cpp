#include "Base/Tools/AppCenter.h"

#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"

namespace {

bool mainStreamConnected()
{
    XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    return stream && stream->isConnected();
}

} // namespace

void AppCenter::close()
{
    {
        std::lock_guard lock(m_msgIdMutex);
        m_msgIdCounter = 0;
    }
    if (mainStreamConnected()) {
        XMPPManager::sharedInstance().disconnect();
    }
}
