#include "Base/Tools/Connection/NBCommandChannel.h"
#include "Base/Tools/Connection/XMPPManager.h"

NBCommandChannel& XMPPManager::nbCommandChannel()
{
    // Lives as long as the session manager, which is never destroyed either.
    static NBCommandChannel* channel = new NBCommandChannel;
    return *channel;
}
