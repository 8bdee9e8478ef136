/*
 * Brings up a development server for transfer tests and records what a sending transfer reports
 * back. Startup fills two caller variables, the server pointer and the proxy port parsed from a
 * command reply. The delegate struct only counts callbacks, so a test can wait until it has ended
 * and then check the totals.
 */
#pragma once

#include "Base/Tools/NRFileManager/Online/XMPPSocksOutgoingFileTransfer.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// The transfer tests' devserver: a sender, a receiver and a stranger who knows the sid, with the
// server's bytestream proxy on `proxyPort`.
inline void startTransferServer(DevServer*& server, quint16& proxyPort)
{
    // Assigned before the first assertion, so the caller holds the pointer even when startup
    // fails.
    server =
        new DevServer(TestSupport::fixturePath(QStringLiteral("devserver/transfer-seed.json")));
    ASSERT_TRUE(server->start()) << server->lastError().toStdString();
    const QString reply = server->command(QStringLiteral("bytestream-proxy"));
    ASSERT_TRUE(reply.startsWith(QStringLiteral("OK "))) << reply.toStdString();
    // Skips the three characters of "OK "; toUShort yields 0 for text that is no port number.
    proxyPort = reply.mid(3).toUShort();
}

// What a sending transfer told its delegate.
struct SendReport : XMPPSocksOutgoingFileTransferDelegate
{
    int successes = 0;
    int failures = 0;
    int progressTicks = 0;
    int closed = 0;
    Error error;
    void xmppSocksOutgoingFileTransferReadProgress(const XMPPSocksOutgoingFileTransferPtr&, double,
                                                   double) override
    {
        ++progressTicks;
    }
    void xmppSocksOutgoingFileTransferDidFail(const XMPPSocksOutgoingFileTransferPtr&,
                                              const Error& e) override
    {
        ++failures;
        error = e;
    }
    void xmppSocksOutgoingFileTransferDidSucceed(const XMPPSocksOutgoingFileTransferPtr&) override
    {
        ++successes;
    }
    void xmppSocksOutgoingFileTransferIBBClosed(const XMPPSocksOutgoingFileTransferPtr&) override
    {
        ++closed;
    }
    // Progress ticks and IBB closes do not count as an end.
    bool ended() const { return successes + failures > 0; }
};
