// ctest-label: net
#include "Base/Tools/NRFileManager/Online/Socks5ClientSession.h"
#include "Base/Tools/NRFileManager/Online/XMPPSocksFileTransfer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

// Both ends of a proxied bytestream, as our transfers open them, against an independent XEP-0065
// proxy (prosody's mod_proxy65), with the activation sent by an independent client (slixmpp).
// A misreading of the exchange shared by our own two sides and our own devserver shows up here.

using TestSupport::waitUntil;

namespace {

const QString Domain = QStringLiteral("peer.test");
const QString ProxyJid = QStringLiteral("proxy.peer.test");
const QString Python = QStringLiteral("/usr/bin/python3");

bool toolsPresent()
{
    if (QStandardPaths::findExecutable(QStringLiteral("prosody")).isEmpty() ||
        !QFile::exists(Python))
        return false;
    QProcess probe;
    probe.start(Python, {QStringLiteral("-c"), QStringLiteral("import slixmpp")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

// Prosody is started again on other ports when it found one taken.
constexpr int kPortAttempts = 3;

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xFF);
    return bytes;
}

// One of our SOCKS5 client sessions and what became of it.
struct Side
{
    bool ready = false;
    bool failed = false;
    QString message;
    std::unique_ptr<Socks5ClientSession> session;

    void start(const QString& host, quint16 port, const QString& hash)
    {
        Socks5ClientSession::Callbacks callbacks;
        callbacks.ready = [this] { ready = true; };
        callbacks.failed = [this](Socks5ClientSession::Failure, const QString& why) {
            failed = true;
            message = why;
        };
        session = std::make_unique<Socks5ClientSession>(host, port, hash, 5000, 5000, callbacks);
        session->start();
    }
};

} // namespace

class Socks5ProxyInteropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!toolsPresent())
            GTEST_SKIP() << "prosody or python3-slixmpp is not installed";
        ASSERT_TRUE(m_dir.isValid());
        startProsody();
    }

    void TearDown() override
    {
        for (QProcess* process : {&m_initiator, &m_prosody}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QString file(const QString& name) const { return m_dir.filePath(name); }

    QString log() const
    {
        QFile f(file(QStringLiteral("prosody.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    void startProsody()
    {
        // An address this program holds against every other test program for its life: no other
        // server takes the ports found free there before prosody listens on them.
        m_host = TestSupport::ownLoopbackAddress();
        ASSERT_FALSE(m_host.isEmpty()) << "no loopback address of our own";
        for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
            bool portTaken = false;
            ASSERT_NO_FATAL_FAILURE(startProsodyOnFreePorts(&portTaken));
            if (!portTaken)
                return;
            stopProsody();
        }
        FAIL() << "prosody found its ports taken " << kPortAttempts << " times:\n"
               << log().toStdString();
    }

    // Starts prosody on two ports free at the time; `portTaken` when it could not open one of
    // them (a program listening on every address took it meanwhile).
    void startProsodyOnFreePorts(bool* portTaken)
    {
        // Both probes stay open until the configuration is written, so that the two differ.
        const QHostAddress address(m_host);
        QTcpServer c2sProbe;
        QTcpServer proxyProbe;
        ASSERT_TRUE(c2sProbe.listen(address, 0)) << c2sProbe.errorString().toStdString();
        ASSERT_TRUE(proxyProbe.listen(address, 0)) << proxyProbe.errorString().toStdString();
        m_c2sPort = c2sProbe.serverPort();
        m_proxyPort = proxyProbe.serverPort();

        // The select backend: under the epoll one this prosody keeps the last bytes of a relayed
        // stream that ends short of its read size until more arrive.
        const QString config =
            QStringLiteral("run_as_root = true\n"
                           "network_backend = \"select\"\n"
                           "daemonize = false\n"
                           "pidfile = \"%1/prosody.pid\"\n"
                           "data_path = \"%1\"\n"
                           "interfaces = { \"%2\" }\n"
                           "c2s_ports = { %3 }\n"
                           "s2s_ports = { }\n"
                           "c2s_require_encryption = false\n"
                           "modules_enabled = { \"disco\", \"saslauth\" }\n"
                           "modules_disabled = { \"s2s\", \"offline\", \"tls\", \"posix\" }\n"
                           "log = { { levels = { min = \"info\" }, to = \"file\", "
                           "filename = \"%1/prosody.log\" } }\n"
                           "proxy65_ports = { %4 }\n"
                           "proxy65_interfaces = { \"%2\" }\n"
                           "VirtualHost \"%5\"\n"
                           "    authentication = \"anonymous\"\n"
                           "Component \"%6\" \"proxy65\"\n"
                           "    proxy65_address = \"%2\"\n")
                .arg(m_dir.path(), m_host)
                .arg(m_c2sPort)
                .arg(m_proxyPort)
                .arg(Domain, ProxyJid);
        QFile out(file(QStringLiteral("prosody.cfg.lua")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(config.toUtf8());
        out.close();
        QFile::remove(file(QStringLiteral("prosody.log")));
        c2sProbe.close();
        proxyProbe.close();

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        m_prosody.setProcessEnvironment(environment);
        m_prosody.setWorkingDirectory(m_dir.path());
        m_prosody.setStandardOutputFile(file(QStringLiteral("prosody.out")));
        m_prosody.setStandardErrorFile(file(QStringLiteral("prosody.out")), QIODevice::Append);
        TestSupport::endWithTest(m_prosody);
        m_prosody.start(QStringLiteral("prosody"),
                        {QStringLiteral("--config"), file(QStringLiteral("prosody.cfg.lua"))});
        ASSERT_TRUE(m_prosody.waitForStarted(5000));
        ASSERT_TRUE(waitUntil(
            [&] {
                const QString text = log();
                *portTaken = text.contains(QStringLiteral("Failed to open server port"));
                return *portTaken || m_prosody.state() == QProcess::NotRunning ||
                       (text.contains(QStringLiteral("Activated service 'c2s' on [")) &&
                        text.contains(QStringLiteral("Activated service 'proxy65' on [")));
            },
            15000))
            << log().toStdString();
        if (!*portTaken) {
            ASSERT_EQ(m_prosody.state(), QProcess::Running) << log().toStdString();
        }
    }

    void stopProsody()
    {
        if (m_prosody.state() == QProcess::NotRunning)
            return;
        m_prosody.terminate();
        if (!m_prosody.waitForFinished(5000))
            m_prosody.kill();
        m_prosody.waitForFinished(5000);
    }

    // Signs the initiator in; returns its full address (the one the hash is made with).
    QString startInitiator()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        m_initiator.setProcessEnvironment(environment);
        m_initiator.setProcessChannelMode(QProcess::SeparateChannels);
        TestSupport::endWithTest(m_initiator);
        m_initiator.start(Python, {TestSupport::fixturePath(QStringLiteral("socks5/activate.py")),
                                   m_host, QString::number(m_c2sPort), Domain, ProxyJid});
        if (!m_initiator.waitForStarted(5000))
            return {};
        const QString line = nextLine(15000);
        return line.startsWith(QStringLiteral("JID ")) ? line.mid(4) : QString();
    }

    QString nextLine(int timeoutMs)
    {
        waitUntil(
            [&] {
                return m_initiator.canReadLine() || m_initiator.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return QString::fromUtf8(m_initiator.readLine()).trimmed();
    }

    QTemporaryDir m_dir;
    QString m_host;
    quint16 m_c2sPort = 0;
    quint16 m_proxyPort = 0;
    QProcess m_prosody;
    QProcess m_initiator;
};

TEST_F(Socks5ProxyInteropTest, BothSidesMeetAtTheProxyAndTheFileCrossesAfterActivation)
{
    const QString initiatorJid = startInitiator();
    ASSERT_FALSE(initiatorJid.isEmpty()) << m_initiator.readAllStandardError().toStdString();
    const QString targetJid = QStringLiteral("200002@") + Domain + QStringLiteral("/pc_win");
    const QString sid = QStringLiteral("-42");
    const QString hash = XMPPSocksFileTransfer::sha1Hash(sid, initiatorJid, targetJid);

    // The target connects first, as it does on receiving the host list; then the initiator.
    Side target;
    target.start(m_host, m_proxyPort, hash);
    ASSERT_TRUE(waitUntil([&] { return target.ready || target.failed; }, 10000));
    ASSERT_TRUE(target.ready) << target.message.toStdString();
    Side initiator;
    initiator.start(m_host, m_proxyPort, hash);
    ASSERT_TRUE(waitUntil([&] { return initiator.ready || initiator.failed; }, 10000));
    ASSERT_TRUE(initiator.ready) << initiator.message.toStdString();

    m_initiator.write((sid + QLatin1Char(' ') + targetJid + QLatin1Char('\n')).toUtf8());
    const QString answer = nextLine(15000);
    ASSERT_EQ(answer, QStringLiteral("ACTIVATED")) << log().toStdString();

    std::unique_ptr<QTcpSocket> sending(initiator.session->takeSocket());
    std::unique_ptr<QTcpSocket> receiving(target.session->takeSocket());
    ASSERT_TRUE(sending && receiving);
    // Nothing of the handshake may be left on either socket once the data phase starts.
    EXPECT_EQ(sending->bytesAvailable(), 0);
    EXPECT_EQ(receiving->bytesAvailable(), 0);

    const QByteArray payload = pattern(4 * 1024 * 1024 + 17);
    sending->write(payload);
    QByteArray received;
    ASSERT_TRUE(waitUntil(
        [&] {
            received += receiving->readAll();
            return received.size() >= payload.size() ||
                   receiving->state() != QAbstractSocket::ConnectedState;
        },
        30000))
        << "received " << received.size() << " bytes";
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);

    // The sender closing ends the stream at the receiver.
    sending->disconnectFromHost();
    EXPECT_TRUE(waitUntil(
        [&] {
            received += receiving->readAll();
            return receiving->state() == QAbstractSocket::UnconnectedState;
        },
        10000));
    EXPECT_EQ(received.size(), payload.size());
}
