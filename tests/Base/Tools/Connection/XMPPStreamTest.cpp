/*
 * Checks XMPPStream's keep-alive setting and how its connection ends, with servers on a loopback
 * address and delegates on their own queues. The connecting tests follow one path: fill an
 * NBServerInfo, add delegates, connect, then watch what the delegates are told. Results cross
 * threads through promises and atomics. Which wait a test uses matters, because waiting through
 * waitUntil lets main-queue work run, while waiting on a future blocks the main thread and holds
 * that work back.
 */
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"
#include "Platform/DispatchQueue.h"
#include "support/TestSupport.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <future>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString Address = QStringLiteral("127.0.0.248");

} // namespace

TEST(XMPPStreamTest, KeepAliveIntervalReadsWhatWasJustSet)
{
    XMPPStream stream;
    // Pairs a value given to the setter with the one the getter must return right after it. For
    // example, 9.5 reads back as 10, while -1 stays -1.
    struct Case
    {
        double set;
        double read;
    };
    // Below 10 s is raised to 10; 0 and below switch keep-alive off and are kept.
    const Case cases[] = {{5, 10}, {600, 600}, {0, 0}, {9.5, 10}, {-1, -1}, {10, 10}, {300, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        stream.setKeepAliveInterval(c.set);
        EXPECT_EQ(stream.keepAliveInterval(), c.read);
    }
}

TEST(XMPPStreamTest, AnswerPostedAfterTheStreamIsGoneFindsItGone)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(Address), 0));
    // Held by pointer so that the test can destroy the stream halfway, while a call to a delegate
    // is still queued.
    auto stream = std::make_unique<XMPPStream>();
    auto info = std::make_shared<NBServerInfo>();
    info->loginserver.append(NBServerItem{Address, server.serverPort()});
    stream->setServerInfo(info);

    // Asked on the main queue, which does not turn until the stream is gone.
    struct Late : XMPPStreamDelegate
    {
        std::atomic<int> asked{0};
        bool xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr&) override
        {
            // Returning false leaves the IQ unhandled. With no delegate taking it, a living stream
            // would be the one to answer.
            ++asked;
            return false;
        }
    } late;
    struct Observer : XMPPStreamDelegate
    {
        std::promise<void> asked;
        bool xmppStreamDidReceiveIQ(XMPPStream*, const XMLElementPtr&) override
        {
            asked.set_value();
            return false;
        }
    } observer;
    DispatchQueue observerQueue(QStringLiteral("test.observer"));
    // The order of these two calls matters: the observer's promise proves the call to late is
    // queued only because late was added first.
    stream->addDelegate(&late, &DispatchQueue::main());
    stream->addDelegate(&observer, &observerQueue);

    ASSERT_TRUE(stream->connectWithTimeout(30));
    ASSERT_TRUE(waitUntil([&] {
        return server.hasPendingConnections() &&
               stream->state() == XMPPStream::StateSocketConnected;
    }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    peer->write("<iq type='get' id='g1' from='200001@q/pc_win'><query xmlns='urn:x:none'/></iq>");
    // Blocks on this one socket without running the main queue, so the call to late stays pending.
    ASSERT_TRUE(peer->waitForBytesWritten(5000));
    // The observer is asked after the main-queue delegate was posted.
    ASSERT_EQ(observer.asked.get_future().wait_for(std::chrono::seconds(5)),
              std::future_status::ready);

    // Destroyed with the call to late still queued. The drain below then runs that call, and its
    // answer finds no stream.
    stream.reset();
    drainMainQueue();
    EXPECT_EQ(late.asked, 1);
    // Nobody is left to answer for the stream.
    peer->waitForReadyRead(0);
    EXPECT_FALSE(peer->readAll().contains("feature-not-implemented"));
}

// None of the entries can be dialled: the first has no host, the second has port 0 and the third
// has a port above 65535.
TEST(XMPPStreamTest, ListWithoutAUsableEntryEndsWithAnError)
{
    XMPPStream stream;
    auto info = std::make_shared<NBServerInfo>();
    info->loginserver.append(NBServerItem{QString(), 5222});
    info->loginserver.append(NBServerItem{Address, 0});
    info->loginserver.append(NBServerItem{Address, 70000});
    stream.setServerInfo(info);
    struct Observer : XMPPStreamDelegate
    {
        // Set once only, so a second disconnect report would throw.
        std::promise<Error> ended;
        void xmppStreamDidDisconnect(XMPPStream*, const Error& error) override
        {
            ended.set_value(error);
        }
    } observer;
    DispatchQueue observerQueue(QStringLiteral("test.observer"));
    stream.addDelegate(&observer, &observerQueue);
    // Still returns true, since the unusable list is reported later through the disconnect call
    // and not by the return value.
    ASSERT_TRUE(stream.connectWithTimeout(30));
    auto ended = observer.ended.get_future();
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const Error error = ended.get();
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(error.domain, XMPPStream::ErrorDomain);
    EXPECT_FALSE(error.description.isEmpty());
    EXPECT_EQ(stream.state(), XMPPStream::StateDisconnected);
    // The observer and its queue are declared after the stream and are destroyed before it, so the
    // delegate has to be removed first.
    stream.removeDelegate(&observer);
}

// Signing out twice in a row (the menu's sign-out, then the window's) ends the connection once;
// the second disconnect must not read the first one's end as a lost server and try the next.
TEST(XMPPStreamTest, SecondDisconnectWhileTheFirstIsEndingConnectsNowhere)
{
    QTcpServer first;
    QTcpServer second;
    ASSERT_TRUE(first.listen(QHostAddress(Address), 0));
    ASSERT_TRUE(second.listen(QHostAddress(Address), 0));
    XMPPStream stream;
    auto info = std::make_shared<NBServerInfo>();
    info->loginserver.append(NBServerItem{Address, first.serverPort()});
    info->loginserver.append(NBServerItem{Address, second.serverPort()});
    stream.setServerInfo(info);
    struct Observer : XMPPStreamDelegate
    {
        std::atomic<int> ended{0};
        void xmppStreamDidDisconnect(XMPPStream*, const Error&) override { ++ended; }
    } observer;
    DispatchQueue observerQueue(QStringLiteral("test.observer"));
    stream.addDelegate(&observer, &observerQueue);

    ASSERT_TRUE(stream.connectWithTimeout(30));
    ASSERT_TRUE(waitUntil([&] {
        return first.hasPendingConnections() && stream.state() == XMPPStream::StateSocketConnected;
    }));
    std::unique_ptr<QTcpSocket> peer(first.nextPendingConnection());
    stream.disconnect();
    stream.disconnect();
    ASSERT_TRUE(waitUntil([&] { return observer.ended > 0; }));
    // Gives a wrong attempt at the second server half a second to show. The count of ended is
    // checked after this pause, so a late second report would be caught too.
    EXPECT_FALSE(second.waitForNewConnection(500));
    EXPECT_EQ(stream.state(), XMPPStream::StateDisconnected);
    EXPECT_EQ(observer.ended, 1);
    stream.removeDelegate(&observer);
}
