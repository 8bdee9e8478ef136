/*
 * Runs LogUtility's log collection end to end against a loopback HTTP server, and checks its
 * naming, period, token and file helpers directly. The collection tests write log files with
 * chosen times, call startCollection(), wait for the callback to fill an Outcome, then compare it
 * with the requests that UploadServer has parsed. Account, file domain and log sink live in
 * process-wide singletons, so the fixture sets them before a test and puts the sink and file
 * domain back afterwards. The captured log lines are checked too, because neither the password nor
 * the upload token may be logged.
 */
#include "Base/Tools/Log/LogUtility.h"

#include "Base/Model/AppLog.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/FileLogger.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SystemInfo.h"
#include "Platform/UserDefaults.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QTcpSocket>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using TestSupport::waitUntil;

namespace {

// No Secret Service here: nothing of this test may reach the machine's session bus.
const bool noSessionBus = [] {
    // Runs during static initialization, before main() starts a test, so the unusable address is
    // in place before a test can open a bus connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

const QString Account = QStringLiteral("13800138000");
// The non-ASCII characters make the expected token depend on the text being hashed as UTF-8.
const QString Password = QStringLiteral("pass-秘密-77");

// Gives the digest as lowercase hex, the form in which the upload carries both its token and its
// hashCode.
QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The file server's upload path on a loopback address of this test's own. Each request is
// answered with the canned answer in force, or held until release().
class UploadServer : public HttpTestServer
{
public:
    struct Upload
    {
        QUrlQuery query;
        QString path;
        QByteArray zip;
        QString partFileName;
    };

    UploadServer() : HttpTestServer(QStringLiteral("127.0.0.61")) {}

    // Also applies to requests already held, because release() reads these members when it replies
    // and not when the request arrived.
    void answerWith(int status, const QByteArray& type, const QByteArray& body)
    {
        m_status = status;
        m_type = type;
        m_body = body;
    }
    // Switching this off does not answer the sockets already held; release() has to do that.
    // Equally, release() leaves holding switched on, so the next request is held again.
    void hold(bool on) { m_hold = on; }
    void release()
    {
        // The list is copied and cleared before the first reply, so heldCount() is already back at
        // zero and a request that arrives during the replies goes into a fresh list instead of the
        // one being walked.
        const QList<QTcpSocket*> held = m_held;
        m_held.clear();
        for (QTcpSocket* socket : held)
            reply(socket, m_status, m_type, m_body);
    }
    int heldCount() const { return int(m_held.size()); }

    // In order of arrival. A request is added before it is answered or held, so a held upload is
    // counted here already.
    QList<Upload> uploads;

private:
    void answer(QTcpSocket* socket, const Request& request) override
    {
        uploads.append(parse(request));
        if (m_hold)
            m_held.append(socket);
        else
            reply(socket, m_status, m_type, m_body);
    }

    // The query of the target and the part "file" of the multipart body.
    static Upload parse(const Request& request)
    {
        Upload upload;
        // The request path still carries the query string; QUrl splits the two.
        const QUrl target(QString::fromLatin1(request.path));
        upload.path = target.path();
        upload.query = QUrlQuery(target);
        const QByteArray type = request.header("Content-Type");
        // The 9 skips the length of "boundary=", and the rest of the header is taken as the
        // boundary with its quotes removed. A header ending in boundary="abc" gives the marker
        // --abc.
        const QByteArray marker =
            "--" + type.mid(type.indexOf("boundary=") + 9).replace('"', QByteArray());
        const QByteArray& body = request.body;
        QByteArrayList parts;
        // Cuts out the bytes between one marker and the next. The first piece is whatever precedes
        // the first marker, and the text after the closing marker is never added.
        for (qsizetype from = 0, at = 0; (at = body.indexOf(marker, from)) >= 0;
             from = at + marker.size())
            parts << body.mid(from, at - from);
        for (const QByteArray& part : parts) {
            // An empty line separates a part's headers from its content. The piece before the
            // first marker has none and is skipped here.
            const qsizetype split = part.indexOf("\r\n\r\n");
            if (split < 0 || !part.left(split).contains("name=\"file\""))
                continue;
            const QByteArray head = part.left(split);
            const qsizetype at = head.indexOf("filename=\"");
            // 10 is the length of filename=" with its quote, so the name runs from there to the
            // next quote.
            upload.partFileName =
                QString::fromUtf8(head.mid(at + 10, head.indexOf('"', at + 10) - at - 10));
            // Skips the four bytes of the empty line, leaving the content as it was sent.
            upload.zip = part.mid(split + 4);
            upload.zip.chop(2); // the line break before the next boundary
        }
        return upload;
    }

    int m_status = 200;
    QByteArray m_type = "application/json";
    QByteArray m_body = R"({"url":"http://files.q/p/log-1"})";
    bool m_hold = false;
    QList<QTcpSocket*> m_held;
};

// What the completion callback saw. The callback may run on another thread, so the plain fields
// may be read only once done is true.
struct Outcome
{
    std::atomic<bool> done{false};
    // Holds no value when the collection or the upload failed.
    std::optional<QString> url;
    Error error;
    bool onMain = false;
    bool onTransQueue = false;
};

// Starts a collection and returns at once. The callback shares ownership of the Outcome, so a late
// callback still has somewhere to write after a failed assertion has ended the test.
std::shared_ptr<Outcome> startCollection(const QDateTime& start, const QDateTime& end)
{
    auto log = std::make_shared<AppLog>();
    log->startTime = start;
    log->endTime = end;
    log->logType = QStringLiteral("4");
    auto outcome = std::make_shared<Outcome>();
    LogUtility::sharedInstance().upLoadLog(
        log, [outcome](const std::optional<QString>& url, const Error& error) {
            outcome->url = url;
            outcome->error = error;
            // The thread and the queue have to be examined inside the callback, since they
            // describe where it is running.
            outcome->onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            outcome->onTransQueue = LogUtility::sharedInstance().fileTransQueue().isCurrent();
            // Must stay the last store: a waiting test that sees done reads the other fields
            // without a lock.
            outcome->done = true;
        });
    return outcome;
}

// Lists the entry names with the external unzip program, so the archive is judged by a reader
// other than the code that packed it. If unzip fails, the list holds that message in place of
// names.
QStringList zipEntries(const QByteArray& zip)
{
    const QString path =
        TestSupport::freshDir(QStringLiteral("received")) + QStringLiteral("/a.zip");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(zip);
    file.close();
    QProcess unzip;
    // -Z1 prints bare entry names, one to a line.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path});
    if (!unzip.waitForFinished(20000) || unzip.exitCode() != 0)
        return {QStringLiteral("unzip failed")};
    QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The output ends in a line break, which leaves an empty string after the split.
    names.removeAll(QString());
    // The order inside the archive does not matter; callers compare with a sorted list.
    names.sort();
    return names;
}

// Signs in a known account, empties the log folder, directs uploads to its own server and captures
// what is logged.
class LogUtilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(noSessionBus);
        // Left-over log files could fall into the tested period and turn up in the archive.
        QDir(Paths::logFolder()).removeRecursively();
        QDir().mkpath(Paths::logFolder());
        auto user = std::make_shared<AppUser>();
        user->account = Account;
        user->PW = Password;
        // The upload token is computed from this user, while the account set on the next line is a
        // separate setting that one test changes on its own.
        AppCenter::sharedInstance().setAppUser(user);
        AppCenter::sharedInstance().setCurrentAccount(Account);
        XMPPManager::sharedInstance().XmppStream()->setFileDomain(server.base());
        // Lines may be logged from a queue's thread while the test reads them, hence the lock. The
        // sink refers to the fixture and must not outlive it.
        previousSink = Log::setSink([this](LogLevel, const QString& line) {
            std::lock_guard lock(linesMutex);
            lines << line;
        });
    }

    void TearDown() override
    {
        // Taken out before the fixture is destroyed, because the installed sink writes into its
        // members.
        Log::setSink(previousSink);
        XMPPManager::sharedInstance().XmppStream()->setFileDomain(QString());
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
    }

    // A log file created at `created` and last modified at `modified`.
    static QString addLogFile(const QDateTime& created, const QDateTime& modified,
                              const QByteArray& content)
    {
        // The creation time is expressed by the file name alone, from seconds since the epoch with
        // a fraction. The modification time is set on the file itself.
        const QString name =
            FileLogger::fileNameForCreation(double(created.toMSecsSinceEpoch()) / 1000.0);
        QFile file(Paths::logFolder() + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Buffered bytes have to reach the disk first: writing them at close() would set the
        // modification time to now again.
        file.flush();
        EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        file.close();
        return name;
    }

    // Where the tests look for an archive left behind after an upload.
    static QString archiveFolder()
    {
        return Paths::appSupport() + QLatin1Char('/') + Account + QStringLiteral("/TempLogzip");
    }

    // Returns a copy made under the lock, so the caller can walk it while logging goes on.
    QStringList loggedLines()
    {
        std::lock_guard lock(linesMutex);
        return lines;
    }

    UploadServer server;
    std::mutex linesMutex;
    QStringList lines;
    Log::Sink previousSink;
    // Local times. The start minute also determines the archive name, log_202603010930.zip.
    const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0));
    const QDateTime end = QDateTime(QDate(2026, 3, 8), QTime(18, 0, 0));
};

// A file belongs to the archive if it was created or last modified within the period, both ends
// included.
TEST_F(LogUtilityTest, PacksTheFilesOfThePeriodAndUploadsThem)
{
    struct Case
    {
        const char* what;
        QDateTime created;
        QDateTime modified;
        bool included;
    };
    // The edges are tested to the second: modified one second before the start is out, modified
    // exactly at the end is in. A file created at the start counts although it was modified five
    // days after the end.
    const Case cases[] = {
        {"before the period", start.addDays(-9), start.addSecs(-1), false},
        {"created before, modified inside", start.addDays(-9), start.addDays(2), true},
        {"created at the start", start, end.addDays(5), true},
        {"modified at the end", start.addDays(-20), end, true},
        {"created inside", start.addDays(3), start.addDays(3), true},
        {"after the period", end.addSecs(1), end.addDays(1), false},
    };
    QStringList expected;
    QHash<QString, QByteArray> contents;
    for (const Case& c : cases) {
        const QByteArray content = QByteArray("[A.cpp][1] ") + c.what + '\n';
        const QString name = addLogFile(c.created, c.modified, content);
        if (c.included)
            expected << name;
        contents.insert(name, content);
    }
    expected.sort();

    const auto outcome = startCollection(start, end);
    ASSERT_TRUE(waitUntil([&] { return outcome->done.load(); }, 20000));
    EXPECT_FALSE(outcome->error) << outcome->error.description.toStdString();
    EXPECT_EQ(outcome->url, QStringLiteral("http://files.q/p/log-1"));
    // Success is reported on the transfer queue itself, whereas a failed upload is reported on the
    // main thread. A caller that touches the interface has to allow for both.
    EXPECT_TRUE(outcome->onTransQueue);

    // Fatal, since the next line takes the first element.
    ASSERT_EQ(server.uploads.size(), 1);
    const UploadServer::Upload& upload = server.uploads.first();
    const QString archive = QStringLiteral("log_202603010930.zip");
    EXPECT_EQ(upload.path, QStringLiteral("/upload"));
    EXPECT_EQ(upload.partFileName, archive);
    const QUrlQuery& q = upload.query;
    EXPECT_EQ(q.queryItemValue(QStringLiteral("token")),
              md5((Account + QStringLiteral("&&") + Password).toUtf8()));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("category")), QStringLiteral("pub"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("type")), QStringLiteral("im"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("fileName")), archive);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("profileId")), Account);
    // Computed from the bytes received, so it proves that the announced digest belongs to the
    // archive that was sent.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("hashCode")), md5(upload.zip));

    EXPECT_EQ(zipEntries(upload.zip), expected);
    // The archive is temporary and is gone by the time success is reported.
    EXPECT_FALSE(QFileInfo::exists(archiveFolder() + QLatin1Char('/') + archive));
    for (const QString& line : loggedLines()) {
        EXPECT_FALSE(line.contains(q.queryItemValue(QStringLiteral("token"))));
        EXPECT_FALSE(line.contains(Password));
    }
}

// Calls NRFileManager directly, without a collection, to check how the message and the multipart
// file name are handled.
TEST_F(LogUtilityTest, UploadOfAFileMessageSetsItsAddress)
{
    const QString path = TestSupport::freshDir(QStringLiteral("message")) + QStringLiteral("/f");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("zip bytes");
    file.close();
    auto message = std::make_shared<NBChatFileMsg>();
    message->localFileName = path;
    // The space and the Chinese characters show that the name is percent-encoded in the part
    // header: it is sent as %E6%97%A5%E5%BF%97%201.zip.
    message->fileName = QStringLiteral("日志 1.zip");
    bool done = false;
    QString reported;
    NRFileManager::shareInstance().uploadLogFileWithMsg(
        message, server.url(QStringLiteral("/upload")),
        [&](const QString& url) {
            reported = url;
            done = true;
        },
        [&](const Error&) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(reported, QStringLiteral("http://files.q/p/log-1"));
    // The address from the answer is written into the message as well as passed to the callback.
    EXPECT_EQ(message->fileUrl, reported);
    ASSERT_EQ(server.uploads.size(), 1);
    EXPECT_EQ(server.uploads.first().partFileName,
              QString::fromLatin1(QUrl::toPercentEncoding(message->fileName)));
    EXPECT_EQ(server.uploads.first().zip, QByteArray("zip bytes"));
}

// Different obstacles lead to the same error of the collection, and none of them may produce a
// request.
TEST_F(LogUtilityTest, NothingToSendReportsTheCollectionError)
{
    struct Case
    {
        const char* what;
        QString account;
        bool fileInPeriod;
    };
    // The last two cases do have a file in the period, so the account must be what stops them.
    // With ".." as folder name the archive path would climb out of the application's folder.
    const Case cases[] = {
        {"no file in the period", Account, false},
        {"nobody signed in", QString(), true},
        {"an account that is no folder name", QStringLiteral(".."), true},
    };
    for (const Case& c : cases) {
        QDir(Paths::logFolder()).removeRecursively();
        QDir().mkpath(Paths::logFolder());
        // The file is created 30 days before the start either way; its modification one day after
        // the start is what brings it into the period.
        addLogFile(start.addDays(-30), c.fileInPeriod ? start.addDays(1) : start.addDays(-29),
                   "x\n");
        AppCenter::sharedInstance().setCurrentAccount(c.account);
        const auto outcome = startCollection(start, end);
        ASSERT_TRUE(waitUntil([&] { return outcome->done.load(); }, 20000)) << c.what;
        EXPECT_FALSE(outcome->url) << c.what;
        EXPECT_EQ(outcome->error.domain, QStringLiteral("LogUtility")) << c.what;
        EXPECT_EQ(outcome->error.code, 65729) << c.what;
        EXPECT_EQ(outcome->error.userInfo.value(QStringLiteral("code")).toString(),
                  QStringLiteral("0200301"))
            << c.what;
    }
    // Gives an upload sent by mistake time to arrive before the list is checked.
    TestSupport::pumpFor(50);
    EXPECT_TRUE(server.uploads.isEmpty());
}

// An upload that fails passes on its own error, and the archive is removed just as after a
// success.
TEST_F(LogUtilityTest, AFailedUploadReportsTheServersErrorOnTheMainThread)
{
    struct Case
    {
        const char* what;
        int status;
        QByteArray type;
        QByteArray body;
    };
    // The last case has status 200 and a body with a url, so its content type alone must make it
    // fail. The second has an accepted type and valid JSON but lacks the url.
    const Case cases[] = {
        {"server error", 500, "text/plain", "no"},
        {"answer without url", 200, "text/plain", R"({"code":"0"})"},
        {"answer that is no JSON", 200, "text/html", "<html/>"},
        {"unaccepted type", 200, "image/gif", R"({"url":"x"})"},
    };
    addLogFile(start, start, "line\n");
    for (const Case& c : cases) {
        server.answerWith(c.status, c.type, c.body);
        const auto outcome = startCollection(start, end);
        ASSERT_TRUE(waitUntil([&] { return outcome->done.load(); }, 20000)) << c.what;
        EXPECT_FALSE(outcome->url) << c.what;
        EXPECT_TRUE(outcome->error) << c.what;
        // The collection itself succeeded, so the error must not carry its domain.
        EXPECT_NE(outcome->error.domain, QStringLiteral("LogUtility")) << c.what;
        EXPECT_TRUE(outcome->onMain) << c.what;
        EXPECT_FALSE(QFileInfo::exists(archiveFolder() + QStringLiteral("/log_202603010930.zip")))
            << c.what;
    }
    // Shows that each case got as far as the server and failed on the answer.
    ASSERT_EQ(server.uploads.size(), 4);
    const QString token = server.uploads.first().query.queryItemValue(QStringLiteral("token"));
    const QStringList logged = loggedLines();
    // Makes sure the failure was logged at all; otherwise the checks below could pass on lines
    // that have nothing to do with it.
    EXPECT_FALSE(logged.filter(QStringLiteral("上传文件失败")).isEmpty());
    for (const QString& line : logged) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        // Catches a logged request address even if the token in it were written differently.
        EXPECT_FALSE(line.contains(QStringLiteral("token="))) << line.toStdString();
        EXPECT_FALSE(line.contains(Password)) << line.toStdString();
    }
}

// Both periods begin in the same minute, so both archives have the same name and path. Running
// them together would let one overwrite or delete the other's file.
TEST_F(LogUtilityTest, CollectionsOfTheSameMinuteRunOneAfterAnother)
{
    addLogFile(start, start, "first file\n");
    server.hold(true);
    const auto first = startCollection(start, end);
    const auto second = startCollection(start, end.addDays(1));
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }, 20000));
    // While the first archive is on its way, the second collection has not touched it.
    TestSupport::pumpFor(200);
    EXPECT_EQ(server.uploads.size(), 1);
    EXPECT_FALSE(second->done);
    // Holding stays on, so this answers the first upload and the second is held when it comes in.
    server.release();
    // The second condition ends the wait early if the second collection finishes without an
    // upload.
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1 || second->done; }, 20000));
    server.release();
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }, 20000));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    ASSERT_EQ(server.uploads.size(), 2);
    for (const UploadServer::Upload& upload : server.uploads) {
        EXPECT_EQ(zipEntries(upload.zip).size(), 1);
        // A digest matching its own bytes shows that neither archive was changed while it was
        // being sent.
        EXPECT_EQ(upload.query.queryItemValue(QStringLiteral("hashCode")), md5(upload.zip));
    }
}

TEST(LogUtilityNamesTest, ArchiveNameIsTheLocalStartMinute)
{
    // Seconds are dropped, not rounded: 15:30:59 stays 1530.
    EXPECT_EQ(LogUtility::archiveNameFor(QDateTime(QDate(2016, 12, 14), QTime(15, 30, 59))),
              QStringLiteral("log_201612141530.zip"));
    // A UTC time is converted first. The expected name is computed the same way, so the test holds
    // in any time zone; at UTC+8, 07:30 becomes 1530.
    const QDateTime utc(QDate(2016, 12, 14), QTime(7, 30), Qt::UTC);
    EXPECT_EQ(LogUtility::archiveNameFor(utc),
              QStringLiteral("log_") + utc.toLocalTime().toString(QStringLiteral("yyyyMMddHHmm")) +
                  QStringLiteral(".zip"));
}

// Both ends belong to the period, exact to the millisecond, and an invalid date lies in no period.
TEST(LogUtilityNamesTest, DateIsBetweenBothEndsIncluded)
{
    const QDateTime s(QDate(2026, 1, 1), QTime(0, 0));
    const QDateTime e(QDate(2026, 1, 2), QTime(0, 0));
    struct Case
    {
        QDateTime date;
        bool inside;
    } cases[] = {
        {s, true},
        {e, true},
        {s.addSecs(3600), true},
        {s.addMSecs(-1), false},
        {e.addMSecs(1), false},
        {QDateTime(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogUtility::date(c.date, s, e), c.inside) << c.date.toString().toStdString();
    EXPECT_FALSE(LogUtility::date(s, e, s)) << "an inverted period holds nothing";
}

// The separator is looked up at the time of the call: "&&" without a stored setting, otherwise the
// stored value.
TEST(LogUtilityNamesTest, UploadTokenIsTheDigestOfAccountSeparatorAndPassword)
{
    auto user = std::make_shared<AppUser>();
    user->account = Account;
    user->PW = Password;
    AppCenter::sharedInstance().setAppUser(user);
    EXPECT_EQ(LogUtility::getAccountToken(),
              md5((Account + QStringLiteral("&&") + Password).toUtf8()));
    UserDefaults::standard().setValue(QStringLiteral("FileTokenSeparator"), QStringLiteral("#!"));
    EXPECT_EQ(LogUtility::getAccountToken(),
              md5((Account + QStringLiteral("#!") + Password).toUtf8()));
    // The setting and the user outlive this test, and a left-over separator would change the token
    // other tests expect.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("FileTokenSeparator"));
    AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
}

TEST(LogUtilityNamesTest, DeviceNameOfAPcIsThePlatformsSimulatorName)
{
    const QString machine = SystemInfo::machineName();
    // On these two machine names the simulator name is expected; any other machine name is
    // returned unchanged.
    const bool pc = machine == QLatin1String("x86_64") || machine == QLatin1String("i386");
    EXPECT_EQ(LogUtility::getCurrentDeviceString(),
              pc ? QStringLiteral("iPhone Simulator") : machine);
}

TEST(LogUtilityNamesTest, CopyAndDeleteTempFiles)
{
    const QString dir = TestSupport::freshDir(QStringLiteral("copy"));
    const QString source = dir + QStringLiteral("/a.log");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    EXPECT_TRUE(LogUtility::copyFile(source, dir + QStringLiteral("/b.log")));
    // An existing target makes the copy fail instead of being overwritten.
    EXPECT_FALSE(LogUtility::copyFile(source, dir + QStringLiteral("/b.log"))) << "never replaced";
    EXPECT_FALSE(
        LogUtility::copyFile(dir + QStringLiteral("/missing"), dir + QStringLiteral("/c")));
    LogUtility::deleteTempFile(dir + QStringLiteral("/b.log"));
    // Deleting a file that does not exist must pass without harm.
    LogUtility::deleteTempFile(dir + QStringLiteral("/missing"));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/b.log")));
    EXPECT_TRUE(QFileInfo::exists(source));
}

} // namespace
