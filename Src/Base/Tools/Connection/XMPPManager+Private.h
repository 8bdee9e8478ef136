#pragma once

// The state of the session manager, shared by the files that define its operations.

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/IQPushHandler.h"
#include "Base/Tools/Connection/NBReconnect.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/StanzaCache.h"
#include "Base/Tools/Connection/XMPPAutoPing.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"

struct XMPPManager::Private : XMPPAutoPingDelegate, NBReconnectDelegate
{
    XMPPManager* q = nullptr;
    std::unique_ptr<XMPPStream> stream;
    std::unique_ptr<XMPPStream> shortStream;
    std::unique_ptr<XMPPAutoPing> autoPing;
    std::unique_ptr<NBReconnect> reconnect;
    RequestPool pool;
    StanzaCache iqCache, msgCache;
    // Where the server's pushes go; the default logs the services not built yet.
    IQPushHandler* pushHandler = nullptr;
    MessageSubject p2p, p2pPcSync, p2pHelper, p2pPcSyncHelper, group, groupPcSync, notify, service,
        servicePcSync;
    TextSubject error, updateCache, sessionRegister;

    LoginHandle loginResultBlock;
    // Every caller waiting for the short stream's socket is answered when it stands.
    QList<LoginHandle> shortloginResultBlocks;
    QString password;
    bool bSelfCloseConnect = false;
    // Connects of the main stream whose start has not been reported yet: events delivered
    // before that belong to the connection they replaced.
    int pendingConnects = 0;
    qint64 unPingFlag = 0;
    MsgBlock msgSendSuccessBlock, msgSendFailureBlock;
    // Counts sign-ins, so that a start that failed answers only its own handle.
    quint64 loginGeneration = 0;
    // The count when the reconnection began: a sign-in started since then is left to itself.
    quint64 loginGenerationAtLoss = 0;
    bool opening = false;
    quint64 openGeneration = 0;
    // The "show" of the user's last choice; a reconnection announces it again.
    QString chosenShow = QStringLiteral("chat");

    static QString signedInProfile()
    {
        const AppUserPtr user = AppCenter::sharedInstance().appUser();
        return user ? user->profileId : QString();
    }
    static bool hasSignedInProfile() { return !signedInProfile().isEmpty(); }
    static void useAppCenterForDiscovery(XMPPStream& s)
    {
        NBSRVLoadBalancing& srv = s.srvLoadBalancing();
        srv.setAreaNumberSource([] { return AppCenter::sharedInstance().areaNumber(); });
        srv.setSessionIdSource([] { return AppCenter::sharedInstance().getRequestID(); });
    }

    void callLogin(bool ok, const Error& err)
    {
        LoginHandle handle = std::move(loginResultBlock);
        loginResultBlock = nullptr;
        if (handle)
            handle(ok, err);
    }
    // The waiting sign-in will not end by itself now; its caller hears so after this call.
    void supersedeLogin(const QString& why)
    {
        LoginHandle handle = std::move(loginResultBlock);
        loginResultBlock = nullptr;
        if (!handle)
            return;
        TLOG_INFO(QStringLiteral("waiting sign-in ended: %1").arg(why));
        DispatchQueue::main().async([handle = std::move(handle), why] {
            handle(false, Error(ErrorDomain, LoginSuperseded, why));
        });
    }
    // The session's own state went from signed in to not connected.
    static void postConnectionLost()
    {
        if (hasSignedInProfile())
            NotificationCenter::defaultCenter().post(QStringLiteral("lostConnectServer"));
    }
    void callShort(bool ok)
    {
        const QList<LoginHandle> handles = std::move(shortloginResultBlocks);
        shortloginResultBlocks.clear();
        for (const LoginHandle& handle : handles) {
            if (handle)
                handle(ok, Error());
        }
    }
    bool isStale(XMPPStream* sender, const char* event) const
    {
        if (sender != stream.get() || pendingConnects == 0)
            return false;
        TLOG_DEBUG(QStringLiteral("%1 of a replaced connection ignored").arg(QLatin1String(event)));
        return true;
    }
    void startOpenTimer(int ms)
    {
        opening = true;
        const quint64 generation = ++openGeneration;
        DispatchQueue::main().after(ms, [this, generation] {
            if (generation == openGeneration)
                q->finishOpen();
        });
    }

    void xmppAutoPingDidSendPing() override { TLOG_DEBUG(QStringLiteral("ping sent")); }
    void xmppAutoPingDidReceivePong() override
    {
        TLOG_DEBUG(QStringLiteral("pong received"));
        unPingFlag = 0;
    }
    void xmppAutoPingDidTimeout() override
    {
        TLOG_DEBUG(QStringLiteral("ping timed out"));
        if (unPingFlag++ <= 0)
            return;
        unPingFlag = 0;
        TLOG_INFO(QStringLiteral("need reConnect"));
        postConnectionLost();
        // Reconnected as any lost connection is, at the pace of attempts; a success signs in.
        reconnect->dropConnection(stream.get());
    }

    void wilReconnecting() override
    {
        TLOG_INFO(QStringLiteral("开始重连！！！！！"));
        loginGenerationAtLoss = loginGeneration;
    }
    void reconnectFailed() override
    {
        TLOG_INFO(QStringLiteral("重连失败！！！！！"));
        if (loginResultBlock)
            callLogin(false, Error(ErrorDomain, LoginLost, QStringLiteral("reconnect failed")));
        else
            NotificationCenter::defaultCenter().post(QStringLiteral("failConnectServer"));
        // Nothing will be answered now: every waiting handler hears so.
        DispatchQueue::main().async([this] {
            msgCache.clear();
            iqCache.clear();
            pool.failAll();
        });
    }
    void reconnectSuccess() override
    {
        TLOG_INFO(QStringLiteral("重连成功！！！！！"));
        if (loginGeneration != loginGenerationAtLoss) {
            TLOG_INFO(
                QStringLiteral("a sign-in started since the loss: the reconnection leaves it"));
            return;
        }
        if (hasSignedInProfile())
            AppCenter::sharedInstance().open();
    }
};
