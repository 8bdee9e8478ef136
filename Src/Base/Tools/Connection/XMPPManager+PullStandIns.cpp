// Stand-ins for the steps of the pull that other parts of the session manager provide: each
// reports its step's text at once, or does nothing.
#include "Base/Tools/Connection/XMPPManager+Private.h"

void XMPPManager::getFriendList(PullReporter reporter)
{
    if (reporter)
        reporter(QStringLiteral("完成获取好友列表请求！ "));
}

void XMPPManager::getHelperInfo(PullReporter reporter)
{
    if (reporter)
        reporter(QStringLiteral("完成获取小助手请求！ "));
}

void XMPPManager::getServiceInfo(PullReporter reporter)
{
    if (reporter)
        reporter(QStringLiteral("完成获取服务号请求！ "));
}

void XMPPManager::getFileProxy() {}

void XMPPManager::uploadAppVersion() {}

void XMPPManager::getSystemConfiguration() {}
