#pragma once

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/Clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <memory>
#include <vector>

// Made at the start of a test that changes the session manager's shared state (the clock, test
// intervals, server lists, the signed-in user, the application version); puts it all back when
// the test ends, pass or fail.
class ConnectionTestGuard
{
public:
    // `discoveryTickMs` is what the suite runs discovery with between tests.
    explicit ConnectionTestGuard(int discoveryTickMs = 2000) : m_tickMs(discoveryTickMs)
    {
        XMPPManager& manager = XMPPManager::sharedInstance();
        // The main stream last: both keep their list under the same setting.
        for (XMPPStream* stream : {manager.XmppShortStream(), manager.XmppStream()}) {
            NBSRVLoadBalancing& srv = stream->srvLoadBalancing();
            m_streams.push_back({stream, stream->serverInfo(), srv.serverIPs(), srv.serverPorts(),
                                 stream->keepAliveInterval()});
        }
        m_user = AppCenter::sharedInstance().appUser();
        m_version = QCoreApplication::applicationVersion();
    }
    ~ConnectionTestGuard()
    {
        Clock::resetForTesting();
        XMPPManager::sharedInstance().setPingIntervalsForTesting(10000, 10000, 0);
        for (const Saved& saved : m_streams) {
            saved.stream->setKeepAliveCheckPeriodMsForTesting(0);
            saved.stream->setTimeoutsForTesting(5000, 10000);
            saved.stream->setKeepAliveInterval(saved.keepAliveInterval);
            saved.stream->setServerInfo(saved.info);
            NBSRVLoadBalancing& srv = saved.stream->srvLoadBalancing();
            srv.setServerIPs(saved.ips);
            srv.setServerPorts(saved.ports);
            srv.setTickIntervalMsForTesting(m_tickMs);
        }
        AppCenter::sharedInstance().setAppUser(m_user);
        QCoreApplication::setApplicationVersion(m_version);
    }
    ConnectionTestGuard(const ConnectionTestGuard&) = delete;
    ConnectionTestGuard& operator=(const ConnectionTestGuard&) = delete;

private:
    struct Saved
    {
        XMPPStream* stream;
        std::shared_ptr<NBServerInfo> info;
        QStringList ips;
        QList<quint16> ports;
        double keepAliveInterval;
    };
    int m_tickMs;
    std::vector<Saved> m_streams;
    AppUserPtr m_user;
    QString m_version;
};
