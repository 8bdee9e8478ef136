// ctest-label: net
#include "Base/Tools/Connection/LogCapture.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/NBServerInfo.h"
#include "Base/Tools/Connection/NBUdpClient.h"
#include "Platform/DispatchQueue.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netdb.h>

using TestSupport::waitUntil;

namespace {

// Every host lookup of the process passes here, so a test sees on which thread it ran.
std::atomic<int> lookups{0};
// Counts the part of lookups made on the thread that owns the QCoreApplication. Both counters are
// atomic because lookups may run on several threads at once.
std::atomic<int> lookupsOnMainThread{0};

} // namespace

// Takes the place of the C library's function: a definition in the executable is found before the
// one in a shared library, so resolver calls made through the dynamic symbol land here. It only
// counts, then passes the arguments and the result through unchanged.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res)
{
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // RTLD_NEXT finds the next definition after this one. Calling getaddrinfo by name would come
    // back here without end.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    ++lookups;
    // There may be no application object yet; such a lookup is counted in the total only.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++lookupsOnMainThread;
    return real(node, service, hints, res);
}

namespace {

const QString Id = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString Discovery = QStringLiteral("127.0.0.252");
const QString Intruder = QStringLiteral("127.0.0.253");

// Builds a discovery server's reply. The session id is quoted here, while the request sends it
// bare. Tests give replies different login ports, so the port in the result tells which reply was
// accepted.
QByteArray answer(const QString& sessionId, int loginPort)
{
    return QStringLiteral("{\"loginserver\":[{\"ip\":\"127.0.0.9\",\"port\":%1}],"
                          "\"fileserver\":{\"ip\":\"127.0.0.9\",\"port\":8080},"
                          "\"sessionid\":\"%2\"}\n")
        .arg(loginPort)
        .arg(sessionId)
        .toUtf8();
}

// What a pass's handle received, from the lookup's own queue.
struct Result
{
    // Guards the three fields below: the handle writes them on the lookup's queue while the test's
    // thread reads them.
    std::mutex mutex;
    int calls = 0;
    std::shared_ptr<NBServerInfo> info;
    Error error;

    // The handle keeps a plain pointer to this Result, so the Result has to outlive the last call
    // of the handle.
    NBSRVLoadBalancing::Handle handle()
    {
        return [this](std::shared_ptr<NBServerInfo> i, const Error& e) {
            std::lock_guard lock(mutex);
            ++calls;
            info = std::move(i);
            error = e;
        };
    }
    // Takes the mutex itself, and std::mutex is not recursive, so it must not be called by a
    // thread that already holds the lock.
    int count()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

} // namespace

TEST(ServerListTest, DatagramIsTheJsonTextItsMd5AndALineFeed)
{
    // Area number 0 goes out as 1, while 86 below goes out as it is. The session id stands without
    // quotes, so the datagram's text is not strict JSON and has to be compared as text.
    EXPECT_EQ(NBSRVLoadBalancing::requestDatagram(Id, 0),
              QStringLiteral("{\"sessionid\":0123456789abcdef0123456789abcdef,\"action\":"
                             "\"cgetServer\",\"areanum\":1,\"version\":\"1.0\",\"app\":\"ios\"}"
                             "800a17fde4da541c64cf462bdbf939a9\n"));
    EXPECT_EQ(NBSRVLoadBalancing::requestDatagram(Id, 86),
              QStringLiteral("{\"sessionid\":0123456789abcdef0123456789abcdef,\"action\":"
                             "\"cgetServer\",\"areanum\":86,\"version\":\"1.0\",\"app\":\"ios\"}"
                             "d0127c86ef844a9898e26df559d4efe4\n"));
}

// Besides the cut, the cases fix how loosely an answer is read: a port may be a number or a
// string, a numeric session id becomes text, and missing lists simply give no servers. Text
// without a complete object, an array included, gives a null result.
TEST(ServerListTest, AnswerTextIsCutAfterTheLastBrace)
{
    struct Case
    {
        const char* text;
        bool parsed;
        int servers;
        quint64 firstPort;
        const char* session;
    };
    const Case cases[] = {
        {"{\"loginserver\":[{\"ip\":\"a\",\"port\":5222},{\"ip\":\"b\",\"port\":5223}],"
         "\"fileserver\":{\"ip\":\"f\",\"port\":8080},\"sessionid\":\"s1\"}\n",
         true, 2, 5222, "s1"},
        {"{\"loginserver\":[{\"ip\":\"a\",\"port\":\"5230\"}],\"sessionid\":\"s2\"} trailing notes",
         true, 1, 5230, "s2"},
        {"{\"sessionid\":42}", true, 0, 0, "42"},
        {"not json at all", false, 0, 0, ""},
        {"{\"loginserver\": [", false, 0, 0, ""},
        {"[1,2,3]", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto info = NBServerInfo::fromAnswerText(QString::fromUtf8(c.text));
        // A wrong outcome ends the whole test here, so the lines below never follow a null
        // pointer.
        ASSERT_EQ(bool(info), c.parsed);
        if (!info)
            continue;
        EXPECT_EQ(info->loginserver.size(), c.servers);
        // first() must not be called on an empty list, and the answer holding only a session id
        // has no servers.
        if (c.servers > 0) {
            EXPECT_EQ(info->loginserver.first().port, c.firstPort);
        }
        EXPECT_EQ(info->sessionid, QLatin1String(c.session));
    }
    const auto info = NBServerInfo::fromAnswerText(QString::fromUtf8(answer(Id, 5222)));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->fileDomain(), QStringLiteral("http://127.0.0.9:8080"));
}

TEST(ServerListTest, OnlyTheAskedServerEchoingTheLatestSessionIsAccepted)
{
    // One server is asked. The other two differ from it in one respect each, the port or the
    // address, so both parts of the sender check are tried separately. Binding to port 0 lets the
    // system choose a free one.
    QUdpSocket server, otherPort, otherHost;
    ASSERT_TRUE(server.bind(QHostAddress(Discovery), 0));
    ASSERT_TRUE(otherPort.bind(QHostAddress(Discovery), 0));
    ASSERT_TRUE(otherHost.bind(QHostAddress(Intruder), 0));

    NBSRVLoadBalancing srv;
    srv.setServerIPs({Discovery});
    srv.setServerPorts({server.localPort()});
    srv.setAreaNumberSource([] { return quint64(86); });
    int ids = 0;
    // Numbers the ids from 1, so the first lookup sends "id1" and "id0" can serve below as an id
    // that was never sent.
    srv.setSessionIdSource([&ids] { return QStringLiteral("id%1").arg(++ids); });

    QByteArray datagram;
    QHostAddress client;
    quint16 clientPort = 0;
    // Runs on the test's own thread while waitUntil is waiting, so the captured variables need no
    // lock. The sender's address and port are kept because the replies below must go back to the
    // client's socket.
    QObject::connect(&server, &QUdpSocket::readyRead, &server, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            datagram = d.data();
            client = d.senderAddress();
            clientPort = quint16(d.senderPort());
        }
    });

    LogCapture log;
    Result result;
    srv.getConnectIPWithHandle(result.handle());
    ASSERT_TRUE(waitUntil([&] { return !datagram.isEmpty(); }));

    // The datagram: JSON text with the bare session id, its MD5 and a line feed.
    const QRegularExpression form(
        QStringLiteral("^(\\{\"sessionid\":([^,]*),.*\"areanum\":86,.*\\})([0-9a-f]{32})\n$"));
    // Group 1 is the JSON text with its braces, group 2 the bare session id and group 3 the MD5,
    // which is taken over group 1 alone.
    const auto match = form.match(QString::fromUtf8(datagram));
    ASSERT_TRUE(match.hasMatch()) << datagram.toStdString();
    EXPECT_EQ(
        match.captured(3),
        QString::fromLatin1(
            QCryptographicHash::hash(match.captured(1).toUtf8(), QCryptographicHash::Md5).toHex()));
    const QString session = match.captured(2);
    EXPECT_EQ(session, QStringLiteral("id1"));
    // For a loopback target the client binds to that same address, the rule
    // SocketIsBoundInTheFamilyOfTheTarget checks.
    EXPECT_EQ(client, QHostAddress(Discovery));

    // Four replies that must be passed over come before the good one: wrong address, wrong port,
    // no JSON, wrong session id. Were one of the three with a port accepted, the result would show
    // 1001, 1002 or 1004 instead of 1005.
    otherHost.writeDatagram(answer(session, 1001), client, clientPort);
    otherPort.writeDatagram(answer(session, 1002), client, clientPort);
    server.writeDatagram("no json here", client, clientPort);
    server.writeDatagram(answer(QStringLiteral("id0"), 1004), client, clientPort);
    server.writeDatagram(answer(session, 1005), client, clientPort);

    ASSERT_TRUE(waitUntil([&] { return result.count() > 0; }));
    // Whatever the lookup's queue still held has run once it answers.
    EXPECT_FALSE(srv.Bgeting());
    // Taken only after the wait, because count() locks the same mutex.
    std::lock_guard lock(result.mutex);
    EXPECT_EQ(result.calls, 1);
    ASSERT_TRUE(result.info);
    ASSERT_EQ(result.info->loginserver.size(), 1);
    EXPECT_EQ(result.info->loginserver.first().port, 1005u);
    EXPECT_EQ(log.count(QStringLiteral("not the asked server")), 2);
    EXPECT_EQ(log.count(QStringLiteral("not JSON")), 1);
}

TEST(ServerListTest, SilentServersEndThePassAndASecondLookupIsRefused)
{
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress(Discovery), 0));
    NBSRVLoadBalancing srv;
    // Both entries lead to the same socket, so one counter sees the datagrams of the whole pass.
    srv.setServerIPs({Discovery, Discovery});
    srv.setServerPorts({silent.localPort(), silent.localPort()});
    srv.setTickIntervalMsForTesting(20);

    int datagrams = 0;
    QObject::connect(&silent, &QUdpSocket::readyRead, &silent, [&] {
        while (silent.hasPendingDatagrams()) {
            silent.receiveDatagram();
            ++datagrams;
        }
    });
    Result first, second;
    srv.getConnectIPWithHandle(first.handle());
    // Comes while the first lookup is still running, so it is refused through its own handle with
    // AlreadyRunning. The first lookup goes on and ends with NoServerAnswered.
    srv.getConnectIPWithHandle(second.handle());
    ASSERT_TRUE(waitUntil([&] { return first.count() > 0 && second.count() > 0; }));
    EXPECT_FALSE(second.info);
    EXPECT_EQ(second.error.domain, NBSRVLoadBalancing::ErrorDomain);
    EXPECT_EQ(second.error.code, NBSRVLoadBalancing::AlreadyRunning);
    EXPECT_FALSE(first.info);
    EXPECT_EQ(first.error.code, NBSRVLoadBalancing::NoServerAnswered);
    // Server 0 at once and at five ticks, server 1 at five ticks.
    EXPECT_TRUE(waitUntil([&] { return datagrams >= 11; }));
    // Once the lookup's queue has run out, every datagram it sent is waiting on the socket.
    EXPECT_FALSE(srv.Bgeting());
    // The readyRead handler runs only while this thread handles events, so late datagrams are read
    // by hand. Without this the exact count below could miss a twelfth.
    while (silent.hasPendingDatagrams()) {
        silent.receiveDatagram();
        ++datagrams;
    }
    EXPECT_EQ(datagrams, 11);
}

// Endless lookups that no server answers space their passes ever further apart, up to a minute
// at the real pace; a new lookup starts again at the short pause.
TEST(ServerListTest, EndlessPassesWithoutAnAnswerBackOff)
{
    constexpr int TickMs = 40;
    // With a single server a pass sends one datagram at once and five on ticks, so datagram number
    // pass * PerPass, counted from 0, opens the next pass.
    constexpr int PerPass = 6;
    QUdpSocket silent;
    ASSERT_TRUE(silent.bind(QHostAddress(Discovery), 0));
    NBSRVLoadBalancing srv;
    srv.setServerIPs({Discovery});
    srv.setServerPorts({silent.localPort()});
    srv.setTickIntervalMsForTesting(TickMs);
    srv.setSessionIdSource([] { return QStringLiteral("first"); });
    QElapsedTimer clock;
    clock.start();
    // When each datagram of a lookup arrived, by the session id the lookup sends.
    std::map<QString, QList<qint64>> arrivals;
    QObject::connect(&silent, &QUdpSocket::readyRead, &silent, [&] {
        while (silent.hasPendingDatagrams()) {
            const QString text = QString::fromUtf8(silent.receiveDatagram().data());
            // The request starts with {"sessionid":first,"action": and so on. The part between the
            // first two colons is first,"action" and the text before its comma is the id.
            arrivals[text.section(QLatin1Char(':'), 1, 1).section(QLatin1Char(','), 0, 0)].append(
                clock.elapsed());
        }
    });
    // Indexing creates both lists while they are still empty. The references stay good because a
    // std::map does not move its elements when others are added.
    const QList<qint64>& first = arrivals[QStringLiteral("first")];
    const QList<qint64>& second = arrivals[QStringLiteral("second")];

    Result result;
    srv.getConnectIPNoFailedWithHandle(result.handle());
    constexpr int Passes = 8;
    // More than 8 * 6 = 48 datagrams means that the ninth pass has begun, so every pause checked
    // below is over.
    ASSERT_TRUE(waitUntil([&] { return first.size() > Passes * PerPass; }, 30000));
    // The pause before pass k + 1, from the last datagram of pass k to the first of the next, in
    // ticks: 1, 2, 4, 8, 16, then the longest, 30 (a minute at 2 s). A quarter is left for a
    // datagram read late on a busy machine.
    const int expected[] = {1, 2, 4, 8, 16, 30, 30};
    // For pass 3 the pause is first.at(18) - first.at(17). It should be expected[2] = 4 ticks, or
    // 160 ms, and at least 120 ms is asked for.
    for (int pass = 2; pass < Passes; ++pass) {
        SCOPED_TRACE(testing::Message() << "after pass " << pass);
        const qint64 pause = first.at(pass * PerPass) - first.at(pass * PerPass - 1);
        EXPECT_GE(pause, expected[pass - 1] * TickMs * 3 / 4);
        // Two passes are expected to wait the longest pause. If it went on doubling, the later one
        // would be well above the limit of 45 ticks.
        if (expected[pass - 1] == 30) {
            EXPECT_LT(pause, 45 * TickMs) << "the pause grew past the longest";
        }
    }

    // The new id sends the next lookup's datagrams into their own list, apart from those of the
    // first, which is still unanswered.
    srv.setSessionIdSource([] { return QStringLiteral("second"); });
    srv.getConnectIPNoFailedWithHandle(result.handle());
    ASSERT_TRUE(waitUntil([&] { return second.size() > 2 * PerPass; }, 10000));
    // Thirteen datagrams give twelve gaps, among them the pauses after passes 1 and 2, at i = 6
    // and i = 12. These should be 1 and 2 ticks; a pause kept at 30 would break the limit of 15.
    for (int i = 1; i <= 2 * PerPass; ++i)
        EXPECT_LT(second.at(i) - second.at(i - 1), 15 * TickMs)
            << "a new lookup kept the long pause at datagram " << i;
    // An endless lookup does not report passes without an answer, so the handle was never called.
    EXPECT_EQ(result.count(), 0);
}

TEST(ServerListTest, DiscoveryServerReachedOverIPv6IsAsked)
{
    QUdpSocket server;
    ASSERT_TRUE(server.bind(QHostAddress(QHostAddress::LocalHostIPv6), 0));
    NBSRVLoadBalancing srv;
    srv.setServerIPs({QStringLiteral("::1")});
    srv.setServerPorts({server.localPort()});
    // The server below answers with this fixed id; a reply with another one would be ignored.
    srv.setSessionIdSource([] { return QStringLiteral("v6"); });
    quint16 clientPort = 0;
    QObject::connect(&server, &QUdpSocket::readyRead, &server, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            clientPort = quint16(d.senderPort());
            server.writeDatagram(answer(QStringLiteral("v6"), 5222), d.senderAddress(), clientPort);
        }
    });
    Result result;
    srv.getConnectIPWithHandle(result.handle());
    ASSERT_TRUE(waitUntil([&] { return result.count() > 0; }));
    std::lock_guard lock(result.mutex);
    ASSERT_TRUE(result.info) << result.error.description.toStdString();
    EXPECT_EQ(result.info->loginserver.first().port, 5222u);
    // The client takes its local port from 5412 to 5417 for IPv6 too. The starting value 0 would
    // fail here if no datagram had come.
    EXPECT_GE(clientPort, 5412);
    EXPECT_LE(clientPort, 5417);
}

// The reconnection asks for a list from the main queue: a server given by name is looked up
// without holding that queue.
TEST(ServerListTest, ServerNamedByHostIsLookedUpOffTheMainThread)
{
    QUdpSocket server;
    ASSERT_TRUE(server.bind(QHostAddress(QHostAddress::LocalHost), 0));
    NBSRVLoadBalancing srv(&DispatchQueue::main());
    srv.setServerIPs({QStringLiteral("localhost")});
    srv.setServerPorts({server.localPort()});
    srv.setSessionIdSource([] { return QStringLiteral("named"); });
    int datagrams = 0;
    QObject::connect(&server, &QUdpSocket::readyRead, &server, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            ++datagrams;
            server.writeDatagram(answer(QStringLiteral("named"), 5222), d.senderAddress(),
                                 quint16(d.senderPort()));
        }
    });
    // The total keeps growing over the whole process, so only the difference from here on belongs
    // to this lookup. The main thread's counter can just be set back.
    const int before = lookups;
    lookupsOnMainThread = 0;
    Result result;
    srv.getConnectIPWithHandle(result.handle());
    ASSERT_TRUE(waitUntil([&] { return result.count() > 0; }));
    {
        std::lock_guard lock(result.mutex);
        ASSERT_TRUE(result.info) << result.error.description.toStdString();
        EXPECT_EQ(result.info->loginserver.first().port, 5222u);
    }
    EXPECT_GE(datagrams, 1);
    // Shows that the name really went through the getaddrinfo above. Without this, the zero on the
    // main thread would prove nothing.
    EXPECT_GT(lookups - before, 0);
    EXPECT_EQ(lookupsOnMainThread, 0);
}

// A loopback target is bound to exactly that address, other targets to the any-address of their
// family. The link-local fe80::1 counts as an ordinary IPv6 target. The family has to match
// because a socket bound to an IPv4 address cannot send to an IPv6 one.
TEST(ServerListTest, SocketIsBoundInTheFamilyOfTheTarget)
{
    struct Case
    {
        const char* target;
        QHostAddress bound;
    };
    const Case cases[] = {
        {"127.0.0.9", QHostAddress(QStringLiteral("127.0.0.9"))},
        {"::1", QHostAddress(QHostAddress::LocalHostIPv6)},
        {"192.0.2.10", QHostAddress(QHostAddress::AnyIPv4)},
        {"2001:db8::10", QHostAddress(QHostAddress::AnyIPv6)},
        {"fe80::1", QHostAddress(QHostAddress::AnyIPv6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(NBUdpClient::bindAddressFor(QHostAddress(QString::fromLatin1(c.target))),
                  c.bound);
    }
}
