// ctest-label: net
// ctest-timeout: 120
#include "Base/Model/AppLog.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/TokenLoginPackets.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Log/LogUtility.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtNetwork/QTcpSocket>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The lambda runs while the program initialises its globals, before any test body, so code that
// looks up the session bus later in the process gets a socket path under /nonexistent. Its return
// value only gives the constant something to hold.
const bool kNoSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

const QString Phone = QStringLiteral("13800000001");
const QString Password = QStringLiteral("secret-one");
const QString Account = QStringLiteral("200001");

// Holds each upload unanswered until release(), so the archive can be read while it exists.
class HeldUploads : public HttpTestServer
{
public:
    HeldUploads() : HttpTestServer(QStringLiteral("127.0.0.63")) {}
    // Answers every socket collected so far with a 200 and a JSON url, then empties the list so
    // that a second call cannot reply to the same socket again.
    void release()
    {
        for (QTcpSocket* socket : std::as_const(m_held))
            reply(socket, 200, "application/json", R"({"url":"http://files.q/p/log"})");
        m_held.clear();
    }
    // The test polls this: a count of 1 means the upload has arrived and still waits for its
    // answer.
    qsizetype heldCount() const { return m_held.size(); }

private:
    // Nothing is written back here, which keeps the uploading side waiting. The request itself is
    // ignored, and the raw socket pointers are only remembered, never deleted, by this class.
    void answer(QTcpSocket* socket, const Request&) override { m_held.append(socket); }
    QList<QTcpSocket*> m_held;
};

// The digest comes out as 32 lowercase hex digits; filesHolding() tries the uppercase spelling as
// well.
QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Every file below `root`, archives unpacked beside it, in which any of `secrets` occurs.
QStringList filesHolding(const QString& root, const QStringList& secrets)
{
    QStringList hits;
    // QDir::Hidden brings in dot files, which the iterator would otherwise skip, and
    // Subdirectories makes it descend through the whole tree.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.readAll();
        for (const QString& secret : secrets) {
            // The match is on raw UTF-8 bytes, as given or in upper case, and adds one hit per
            // secret and file even when both spellings occur. Text inside a compressed archive
            // does not show up this way, which is why the test unpacks the zip before scanning.
            if (content.contains(secret.toUtf8()) || content.contains(secret.toUpper().toUtf8()))
                hits.append(QDir(root).relativeFilePath(path) + QStringLiteral(": ") + secret);
        }
    }
    return hits;
}

// Signs in against a local server, collects a log, signs out, and scans the home directory twice:
// once while the log archive still exists, and once after everything has been closed. The list of
// secrets is built while signed in, because two of them are tokens that belong to the session.
TEST(SessionSecretScanTest, NoSecretOfTheSessionIsLeftInAnyFile)
{
    ASSERT_TRUE(kNoSecretService);
    ASSERT_FALSE(QStringLiteral(TESSEL_DEVSERVER_PATH).isEmpty()) << "tessel-devserver not built";
    // Root of both scans. An unset variable stops the test here, before the removal below deletes
    // anything.
    const QString home = qEnvironmentVariable("TESSEL_HOME");
    ASSERT_FALSE(home.isEmpty());
    // Files of an earlier run in the same home are not this session's.
    QDir(Paths::appSupport()).removeRecursively();
    UserDefaults::standard().clear();
    DevServer server;
    // Port 0 asks the system for a free port, so the real UDP port is known only after start() and
    // is read back from the server below.
    server.setTcpPorts({0, 0});
    server.setUdpPort(0);
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    XMPPManager& manager = XMPPManager::sharedInstance();
    // Both streams of the manager get the same single address and port, so neither keeps a server
    // list of its own from elsewhere.
    for (XMPPStream* stream : {manager.XmppShortStream(), manager.XmppStream()}) {
        stream->srvLoadBalancing().setServerIPs({server.address()});
        stream->srvLoadBalancing().setServerPorts({server.udpPort()});
        stream->srvLoadBalancing().setTickIntervalMsForTesting(300);
    }
    LogUtility::sharedInstance().setLogDirectory();
    AppCenter& center = AppCenter::sharedInstance();

    // The login window's sign-in and the data pull after it.
    auto user = std::make_shared<AppUser>();
    user->account = Account;
    user->profileId = Account;
    user->accountPhone = Phone;
    user->Jid = Account + QStringLiteral("@q");
    user->PW = Password;
    center.setAppUser(user);
    bool called = false;
    bool ok = false;
    // The callback writes to locals by reference, and the wait below keeps them in scope until it
    // has run. With two flags, a refused sign-in fails on ok at once instead of looking like a
    // timeout.
    manager.connectWithUserName(Phone, Password, [&](bool success, const Error&) {
        called = true;
        ok = success;
    });
    ASSERT_TRUE(waitUntil([&] { return called; }, 20000));
    ASSERT_TRUE(ok);
    // Folder and database both go by the account number, not the phone number used to sign in. The
    // last check of the test looks for the database under that same number.
    center.createFolderWhenFirstLogin(Account);
    DBserver::sharedInstance().selectDB(Account);
    center.addCurrentUser(user);
    center.addLastUserAccount(user);
    center.logIn();
    center.setStatusWithJid(QStringLiteral("200002@q"), 1, QStringLiteral("1"),
                            QStringLiteral("iOS"));

    // A missing keychain entry becomes an empty string here, and the length check below then fails
    // the test.
    const QString token = Keychain::password(ConnectionKeys::KeychainService, ConnectionKeys::Token)
                              .value_or(QString());
    const QString uploadToken = LogUtility::getAccountToken();
    const QStringList secrets = {Password, hex(Password.toUtf8()),
                                 TokenLoginPackets::md5Hex(Phone + Password), token, uploadToken};
    // An empty string is contained in every file and a very short one could match by chance, so
    // either would make the scan meaningless. Eight characters is the lower limit; the MD5 values
    // have 32.
    for (const QString& secret : secrets)
        ASSERT_GE(secret.size(), 8);

    // A log collection while signed in: its archive is read before the upload is answered.
    HeldUploads uploads;
    manager.XmppStream()->setFileDomain(uploads.base());
    auto log = std::make_shared<AppLog>();
    // The window reaches a day to either side of now, so log lines written moments ago fall well
    // inside it.
    log->startTime = QDateTime::currentDateTimeUtc().addDays(-1);
    log->endTime = QDateTime::currentDateTimeUtc().addDays(1);
    // The callback sets this and the polling lambda reads it; being atomic, it stays well defined
    // even if the two run on different threads.
    std::atomic<bool> collected{false};
    LogUtility::sharedInstance().upLoadLog(
        log, [&](const std::optional<QString>&, const Error&) { collected = true; });
    ASSERT_TRUE(waitUntil([&] { return uploads.heldCount() == 1; }, 20000));
    const QString archives =
        Paths::appSupport() + QLatin1Char('/') + Account + QStringLiteral("/TempLogzip");
    const QStringList zips = QDir(archives).entryList({QStringLiteral("*.zip")}, QDir::Files);
    // Exactly one archive is expected, and the check also guards zips.first(), which must not be
    // called on an empty list.
    ASSERT_EQ(zips.size(), 1);
    QProcess unzip;
    // The -o option overwrites without asking. A prompt would have nobody to answer it and would
    // hold the process until the wait below gives up.
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-o"), QStringLiteral("-q"),
                 archives + QLatin1Char('/') + zips.first(), QStringLiteral("-d"),
                 TestSupport::freshDir(QStringLiteral("unpacked"))});
    // This is false when unzip could not be started as well as when it runs too long; a bad
    // archive shows in the exit code instead.
    ASSERT_TRUE(unzip.waitForFinished(20000));
    ASSERT_EQ(unzip.exitCode(), 0);
    // The second call to filesHolding() runs only when the expectation fails, since gtest
    // evaluates the streamed message only then.
    EXPECT_TRUE(filesHolding(home, secrets).isEmpty())
        << filesHolding(home, secrets).join(QLatin1Char('\n')).toStdString();
    // The answer may go out only after the scan, because the archive is read while its upload is
    // pending.
    uploads.release();
    ASSERT_TRUE(waitUntil([&] { return collected.load(); }, 20000));

    center.logOut();
    // The disconnect is awaited before the log, the settings and the database are flushed and
    // closed, so the second scan reads files that the session has finished with.
    ASSERT_TRUE(waitUntil([&] { return manager.isDisconnected(); }));
    center.close();
    Log::flush();
    UserDefaults::standard().synchronize();
    DBserver::sharedInstance().closeDB();

    const QStringList hits = filesHolding(home, secrets);
    EXPECT_TRUE(hits.isEmpty()) << hits.join(QLatin1Char('\n')).toStdString();
    // The scan did look at the session's files.
    EXPECT_TRUE(QFileInfo::exists(Paths::logFolder()));
    // Without these checks a run that wrote nothing, or wrote somewhere else, would find no secret
    // and pass.
    EXPECT_FALSE(QDir(Paths::logFolder()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(UserDefaults::standard().filePath()));
    EXPECT_TRUE(QFileInfo::exists(Paths::appSupport() + QLatin1Char('/') + Account +
                                  QStringLiteral("/Tessel_DB/") + Account +
                                  QStringLiteral(".sqlite")));
}

} // namespace
