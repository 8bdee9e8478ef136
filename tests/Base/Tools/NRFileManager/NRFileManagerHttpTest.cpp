// ctest-label: net
// ctest-timeout: 180
#include "Base/Tools/sqliteDB/MessageStoreFixture.h"

#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NBUploadManager.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/NRFileManager/NRFileStateCache.h"
#include "Base/Tools/NRFileManager/NRFileStatus.h"
#include "Base/Tools/NRFileManager/NRHttpOperation.h"
#include "Platform/HttpClient.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <atomic>

using TestSupport::waitUntil;

namespace {

// 10485760 bytes, typed as qint64 to match file sizes.
constexpr qint64 kTenMiB = 10 * 1024 * 1024;

// Bytes that differ along the file, so a lost or doubled piece changes the digest.
QByteArray pattern(qint64 size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A 32-bit xorshift generator: the same seed gives the same bytes on each run. Its state must
    // not be zero, or every byte would be zero; only the seed 1831433054 would wrap the sum to
    // that.
    quint32 x = 2463534242u + quint32(seed);
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x & 0xFF);
    }
    return bytes;
}

QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file both give an empty array, so callers compare
    // with content that is not empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString canonicalFolder(const QString& path)
{
    // Takes the parent folder and resolves symbolic links, so two spellings of one folder compare
    // equal. A folder that does not exist gives an empty string.
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
}

// The outcome of one upload or download, as the handlers saw it.
struct Outcome
{
    // Counts rather than flags, so a handler that is called twice, or a success followed by a
    // failure, shows up in the test.
    int successes = 0;
    int failures = 0;
    Error error;
    QString url;
    QList<float> progress;
    QStringList speeds;
    bool ended() const { return successes + failures > 0; }
};

// Offline files through the devserver's file server, with the signed-in user's store.
class NRFileManagerHttpTest : public MessageStoreTest
{
protected:
    static void SetUpTestSuite()
    {
        // One server process serves the whole suite. The pointer stays set when the start fails,
        // which is why SetUp also asks whether the server is running.
        s_server = new DevServer;
        ASSERT_TRUE(s_server->start()) << s_server->lastError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // The base fixture comes first because the steps below use the signed-in user and the
        // store.
        MessageStoreTest::SetUp();
        ASSERT_TRUE(s_server && s_server->isRunning());
        // The server outlives each test, so rates and reply modes set by an earlier test have to
        // be cleared here.
        ASSERT_EQ(s_server->command(QStringLiteral("file-reset")), QStringLiteral("OK"));
        XMPPManager::sharedInstance().XmppStream()->setFileDomain(fileDomain());
        m_downloads = TestSupport::freshDir(QStringLiteral("downloads"));
        m_sources = TestSupport::freshDir(QStringLiteral("sources"));
        // Received files land in this folder. It is fresh for each test, so the numbered names and
        // the empty-folder check do not depend on earlier runs.
        AppCenter::sharedInstance().appUser()->fileSavePath = m_downloads;
    }

    void TearDown() override
    {
        // The file manager is a shared instance that outlives the test. Its transfers are dropped
        // before the base fixture takes down what their handlers use.
        NRFileManager::shareInstance().removeAllFileArray();
        MessageStoreTest::TearDown();
    }

    static QString fileDomain()
    {
        return QStringLiteral("http://%1:%2").arg(s_server->address()).arg(s_server->filePort());
    }

    QString writeSource(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_sources + QLatin1Char('/') + name;
        QFile file(path);
        // Truncate lets a test write the same name again. The file closes when the function
        // returns, so the bytes are on disk before anyone uses the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // An outgoing file message of `path`, stored as the conversation view model stores it.
    std::shared_ptr<NBChatFileMsg> outgoing(const QString& path, qint64 id)
    {
        // The id also forms the uuid, by which storedState finds the message, so it must be unique
        // within a test. Tests here use negative ids for outgoing messages and positive ones for
        // received messages.
        auto msg = file(QStringLiteral("bob@q"), QStringLiteral("up-%1").arg(id), id, 0,
                        AppMessage::Sending);
        msg->fileName = QFileInfo(path).fileName();
        msg->localFileName = path;
        // The size is read from the disk, so the source must be written before this call.
        msg->fileSize = QFileInfo(path).size();
        EXPECT_TRUE(store().insertChatMsg(msg));
        return msg;
    }

    // A received file message for the address, stored as the session manager stores it.
    std::shared_ptr<NBChatFileMsg> incoming(const QString& url, const QString& name, qint64 id)
    {
        auto msg = file(QStringLiteral("bob@q"), QStringLiteral("down-%1").arg(id), id, 0,
                        AppMessage::Sent);
        // The direction is the reverse of an outgoing message: the peer is the sender and the
        // signed-in user the receiver.
        msg->fromUser = QStringLiteral("bob@q");
        msg->toUser = QStringLiteral("me@q");
        msg->fileName = name;
        msg->fileUrl = url;
        EXPECT_TRUE(store().insertChatMsg(msg));
        return msg;
    }

    static void storeState(const std::shared_ptr<NBChatFileMsg>& msg, int state)
    {
        // The state is set on the object first, because the store update takes it from the
        // message.
        msg->setFileStatus(state);
        EXPECT_TRUE(store().updateFileStatue(msg));
    }

    static int storedState(const std::shared_ptr<NBChatFileMsg>& msg)
    {
        // Reads the message afresh from the store instead of trusting the object in hand. The
        // value -100 stands for a message that is absent or is not a file message, so a comparison
        // with a real state fails.
        const auto stored =
            std::dynamic_pointer_cast<NBChatFileMsg>(store().getMsgWithMsgUuid(msg->msgUuid));
        return stored ? stored->fileStatus() : -100;
    }

    // The failure rule of the callers: the stored state decides the final one.
    static void storeFailure(const std::shared_ptr<NBChatFileMsg>& msg)
    {
        // The old state has to be read before it is overwritten. A stored Cancelled stays
        // Cancelled, while a transfer that was still running becomes Failed.
        storeState(msg, NRFileStatus::failedHttpState(storedState(msg)));
    }

    // Uploads with the handlers the conversation view model gives: 2 while running, 3 on
    // success, the failure rule otherwise.
    void upload(const std::shared_ptr<NBChatFileMsg>& msg, Outcome& out,
                std::function<void()> onFirstProgress = {})
    {
        // The running state is stored before the transfer starts, so a failure that comes before
        // any progress still finds Transferring in the store. The handlers keep a reference to the
        // outcome, which must live until the transfer has ended.
        storeState(msg, NRFileStatus::Transferring);
        NRFileManager::shareInstance().uploadFileWithMsg(
            msg,
            [&out](const QString& url, const NRFileManager::FileMsgPtr& m) {
                ++out.successes;
                out.url = url;
                storeState(m, NRFileStatus::Uploaded);
            },
            [&out](const Error& error, const NRFileManager::FileMsgPtr& m) {
                ++out.failures;
                out.error = error;
                storeFailure(m);
            },
            [&out, onFirstProgress](const QString& speed, const NRFileManager::FileMsgPtr& m,
                                    float progress) {
                // Appending comes before the size check, so a size of one marks the first report.
                out.progress << progress;
                out.speeds << speed;
                // This must come before onFirstProgress. The cancel test stores Cancelled in that
                // callback, and storing Transferring afterwards would overwrite it and turn the
                // cancel into an ordinary failure.
                storeState(m, NRFileStatus::Transferring);
                if (out.progress.size() == 1 && onFirstProgress)
                    onFirstProgress();
            });
    }

    // Downloads with the handlers the chat page gives: 2 while running, 8 on success.
    void download(const std::shared_ptr<NBChatFileMsg>& msg, Outcome& out,
                  std::function<void()> onFirstProgress = {})
    {
        // Unlike upload, this stores no running state up front; the first progress report does
        // that. A download refused before any progress therefore reaches the failure rule with the
        // state the message was stored with.
        NRFileManager::shareInstance().downloadFileWithOption(
            {}, msg,
            [&out](const NRFileManager::TaskPtr&, const NRFileManager::FileMsgPtr& m) {
                ++out.successes;
                storeState(m, NRFileStatus::Downloaded);
            },
            [&out](const NRFileManager::TaskPtr&, const Error& error,
                   const NRFileManager::FileMsgPtr& m) {
                ++out.failures;
                out.error = error;
                storeFailure(m);
            },
            [&out, onFirstProgress](const QString& speed, const NRFileManager::FileMsgPtr& m,
                                    float progress) {
                // Same order as in upload: record the progress, store the running state, and only
                // then let the test's callback change it.
                out.progress << progress;
                out.speeds << speed;
                storeState(m, NRFileStatus::Transferring);
                if (out.progress.size() == 1 && onFirstProgress)
                    onFirstProgress();
            });
    }

    // Whether the progress cache holds an entry for the message, read behind every write
    // queued before.
    static bool cached(const std::shared_ptr<NBChatFileMsg>& msg)
    {
        // Atomic because the cache may call its handlers on another thread while this one waits.
        std::atomic<bool> found{false};
        std::atomic<bool> done{false};
        NRFileStateCache& cache = NRFileStateCache::shareInstance();
        // The handler runs only if there is an entry, so silence alone could mean either no entry
        // or not yet. The sentinel settles it: it is added and read behind this query, so once its
        // handler has run, this query has been dealt with as well.
        cache.getFileMsgSpeedAndProcess(msg, [&](const QString&, float) { found = true; });
        auto sentinel = std::make_shared<NBChatFileMsg>();
        // An id that no test message uses, so the sentinel cannot replace or be mistaken for a
        // real entry.
        sentinel->msgId = -987654321;
        cache.addOrUpdateFileMsg(sentinel, 0, {});
        cache.getFileMsgSpeedAndProcess(sentinel, [&](const QString&, float) { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done.load(); }));
        // Removed again so that the next call starts without it; otherwise its sentinel read could
        // succeed on the old entry.
        cache.removeFileMsg(sentinel);
        return found;
    }

    // Uploads `bytes` at full speed and returns the address the server gave.
    QString uploaded(const QString& name, const QByteArray& bytes, qint64 id)
    {
        Outcome out;
        upload(outgoing(writeSource(name, bytes), id), out);
        // Waiting here keeps the local outcome alive while the handlers still refer to it. If the
        // upload fails, the test is marked failed and the returned address is empty.
        EXPECT_TRUE(waitUntil([&] { return out.ended(); }, 30000));
        EXPECT_EQ(out.successes, 1) << out.error.description.toStdString();
        return out.url;
    }

    static DevServer* s_server;
    QString m_downloads;
    QString m_sources;
};

DevServer* NRFileManagerHttpTest::s_server = nullptr;

TEST_F(NRFileManagerHttpTest, TenMiBGoUpAndComeDownWithProgressAndStoredStates)
{
    NRFileManager& manager = NRFileManager::shareInstance();
    const QByteArray bytes = pattern(kTenMiB, 1);
    // The name has a space and characters outside ASCII, so the percent-encoding in the request
    // can be checked further down.
    const auto up = outgoing(writeSource(QStringLiteral("季度 报告.pdf"), bytes), -11);

    Outcome sent;
    upload(up, sent);
    // The transfer is registered inside the upload call itself, so this holds before the event
    // loop runs again.
    EXPECT_TRUE(manager.isHasOutGoingFile());
    ASSERT_TRUE(waitUntil([&] { return sent.ended(); }, 60000));
    ASSERT_EQ(sent.successes, 1) << sent.error.description.toStdString();
    EXPECT_EQ(sent.failures, 0);
    EXPECT_EQ(up->fileUrl, sent.url);
    EXPECT_TRUE(sent.url.startsWith(fileDomain() + QStringLiteral("/FileTransfer/down?")));
    EXPECT_EQ(storedState(up), NRFileStatus::Uploaded);
    // A finished transfer has to leave the manager's table, its outgoing flag and the progress
    // cache; an entry left behind would make the file look as if it were still being sent.
    EXPECT_TRUE(manager.afnOutgoingDic().isEmpty());
    EXPECT_FALSE(manager.isHasOutGoingFile());
    EXPECT_FALSE(cached(up));
    ASSERT_FALSE(sent.progress.isEmpty());
    // Progress may repeat a value but must not go backwards, and it has to finish at exactly 1.
    for (int i = 1; i < sent.progress.size(); ++i)
        EXPECT_GE(sent.progress[i], sent.progress[i - 1]);
    EXPECT_FLOAT_EQ(sent.progress.last(), 1.0f);

    // The server got the exact address form and checked the digest it carries.
    const QString md5 = md5Of(bytes);
    // The digest is unique to these bytes, so it picks out the report line of this upload.
    const QString request = s_server->waitForReport(QStringLiteral("hashCode=") + md5);
    // The doubled ampersands are part of the expected address and must reach the server unchanged.
    // The name appears as UTF-8 percent escapes, with the space as %20 and not as a plus sign.
    EXPECT_TRUE(request.contains(
        QStringLiteral(
            "/upload?category=pub&&type=im&&profileId=P-me&&fileName=%E5%AD%A3%E5%BA%A6%20%E6%8A%A5"
            "%E5%91%8A.pdf&&hashCode=") +
        md5))
        << request.toStdString();
    EXPECT_FALSE(
        s_server->waitForReport(QStringLiteral("size=%1 md5=%2").arg(kTenMiB).arg(md5)).isEmpty());
    // The stored files come as one block, the whole of it.
    const QStringList files = s_server->command(QStringLiteral("files")).split(QLatin1Char('\n'));
    // Exactly one entry with this size and digest: none would mean a lost upload, two a repeated
    // one.
    EXPECT_EQ(files.filter(QStringLiteral(" size=%1 md5=%2 ").arg(kTenMiB).arg(md5)).size(), 1)
        << files.join(QLatin1Char('\n')).toStdString();
    // The end marker of the multi-line reply must be taken off by the command call and not show up
    // as a list line.
    EXPECT_FALSE(files.contains(QStringLiteral("END")));

    const auto down = incoming(sent.url, QStringLiteral("季度 报告.pdf"), 12);
    Outcome received;
    download(down, received);
    EXPECT_EQ(manager.afnInComingDic().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return received.ended(); }, 60000));
    ASSERT_EQ(received.successes, 1) << received.error.description.toStdString();
    EXPECT_EQ(storedState(down), NRFileStatus::Downloaded);
    EXPECT_TRUE(manager.afnInComingDic().isEmpty());
    EXPECT_FALSE(cached(down));
    // Both sides are resolved to canonical paths, so a symbolic link in the path to the test
    // folder makes no difference.
    EXPECT_EQ(canonicalFolder(down->localFileName), QFileInfo(m_downloads).canonicalFilePath());
    EXPECT_EQ(QFileInfo(down->localFileName).fileName(), QStringLiteral("季度 报告.pdf"));
    EXPECT_EQ(md5Of(contents(down->localFileName)), md5);
    ASSERT_FALSE(received.progress.isEmpty());
    EXPECT_FLOAT_EQ(received.progress.last(), 1.0f);
    // The message object has to carry the last progress and speed that the handler was given,
    // since it can be read without the handler.
    EXPECT_FLOAT_EQ(float(down->progress), 1.0f);
    EXPECT_EQ(down->fileSpeed, received.speeds.last());
}

TEST_F(NRFileManagerHttpTest, CancelMidTransferEndsOnceThroughTheFailureHandler)
{
    NRFileManager& manager = NRFileManager::shareInstance();
    // Uploaded before the rate is lowered, so this step stays quick; the transfers below then run
    // slowly enough to be cancelled midway.
    const QString url = uploaded(QStringLiteral("slow.bin"), pattern(4 * 1024 * 1024, 2), -21);
    ASSERT_EQ(s_server->command(QStringLiteral("file-rate 262144")), QStringLiteral("OK"));

    // The user's cancel is stored first; the failure rule keeps it.
    const auto up = outgoing(writeSource(QStringLiteral("big.bin"), pattern(kTenMiB, 3)), -22);
    Outcome sent;
    upload(up, sent, [&] {
        // Storing comes before cancelling because the failure handler reads the stored state. In
        // the other order a handler called during the cancel would find Transferring and store
        // Failed.
        storeState(up, NRFileStatus::Cancelled);
        manager.cancelOutOffLineMsg(up);
    });
    ASSERT_TRUE(waitUntil([&] { return sent.ended(); }, 30000));
    // The server has to see the request break off, which shows that the connection was really
    // dropped and not just the handlers silenced.
    EXPECT_FALSE(s_server->waitForReport(QStringLiteral("http-upload /upload aborted")).isEmpty());
    // Keeps the event loop running a little longer, so a second call of a handler would be counted
    // before the checks.
    TestSupport::pumpFor(50);
    EXPECT_EQ(sent.failures, 1);
    EXPECT_EQ(sent.successes, 0);
    EXPECT_EQ(sent.error.code, HttpClient::Cancelled);
    EXPECT_EQ(storedState(up), NRFileStatus::Cancelled);
    EXPECT_TRUE(manager.afnOutgoingDic().isEmpty());
    EXPECT_FALSE(cached(up));

    const auto down = incoming(url, QStringLiteral("slow.bin"), 23);
    Outcome received;
    // The download is cancelled by the same steps in the same order, through the call for incoming
    // files.
    download(down, received, [&] {
        storeState(down, NRFileStatus::Cancelled);
        manager.cancelInOffLineMsg(down);
    });
    ASSERT_TRUE(waitUntil([&] { return received.ended(); }, 30000));
    TestSupport::pumpFor(50);
    EXPECT_EQ(received.failures, 1);
    EXPECT_EQ(received.successes, 0);
    EXPECT_EQ(received.error.code, HttpClient::Cancelled);
    EXPECT_EQ(storedState(down), NRFileStatus::Cancelled);
    EXPECT_TRUE(manager.afnInComingDic().isEmpty());
    EXPECT_FALSE(QFile::exists(down->localFileName)) << "a cancelled download leaves no file";
}

TEST_F(NRFileManagerHttpTest, AnAnswerWithoutUrlIsAFailedUpload)
{
    const QString path = writeSource(QStringLiteral("note.txt"), "hello");
    const char* modes[] = {"no-url", "not-json", "status 500"};
    // Counts down to give -31, -32 and -33, so each mode gets a message of its own and no state
    // carries over.
    qint64 id = -31;
    for (const char* mode : modes) {
        // One mode leaves out the address, one sends something that is not JSON and one answers
        // with an HTTP error. All three have to end in the failure handler, even where the HTTP
        // exchange itself went well.
        ASSERT_EQ(s_server->command(QStringLiteral("file-reply ") + QLatin1String(mode)),
                  QStringLiteral("OK"));
        const auto up = outgoing(path, id--);
        Outcome sent;
        upload(up, sent);
        ASSERT_TRUE(waitUntil([&] { return sent.ended(); }, 10000)) << mode;
        EXPECT_EQ(sent.successes, 0) << mode;
        EXPECT_EQ(sent.failures, 1) << mode;
        // The message must not gain an address from a failed upload.
        EXPECT_TRUE(up->fileUrl.isEmpty()) << mode;
        EXPECT_EQ(storedState(up), NRFileStatus::Failed) << mode;
        EXPECT_TRUE(NRFileManager::shareInstance().afnOutgoingDic().isEmpty()) << mode;
    }

    // The log archive's upload follows the same rule.
    ASSERT_EQ(s_server->command(QStringLiteral("file-reply no-url")), QStringLiteral("OK"));
    // This message is not put in the store, and the handlers below touch only the local result.
    auto archive = std::make_shared<NBChatFileMsg>();
    archive->localFileName = path;
    archive->fileName = QStringLiteral("note.txt");
    // Left empty until a handler runs, which keeps "no answer yet" apart from "failed".
    std::optional<bool> ok;
    NRFileManager::shareInstance().uploadLogFileWithMsg(
        archive, QUrl(fileDomain() + QStringLiteral("/upload?token=t0k3n"), QUrl::TolerantMode),
        [&](const QString&) { ok = true; }, [&](const Error&) { ok = false; });
    ASSERT_TRUE(waitUntil([&] { return ok.has_value(); }, 10000));
    EXPECT_FALSE(*ok);
}

TEST_F(NRFileManagerHttpTest, HostileReceivedNamesStayOneNewFileInTheDownloadFolder)
{
    const QByteArray bytes = pattern(64 * 1024, 4);
    const QString url = uploaded(QStringLiteral("a.txt"), bytes, -41);
    {
        // The inner scope closes this file before the first download, so its content is on disk
        // when the name is already taken.
        QFile existing(m_downloads + QStringLiteral("/a.txt"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
    }
    const QString outside = QFileInfo(m_downloads).absolutePath();
    // received name -> the name the file gets
    const struct
    {
        // The order of the cases matters, because each download leaves its file in the folder.
        // With a.txt present, the first case gives a(1).txt and the second a(2).txt; likewise ".."
        // becomes file, and the empty name after it file(1). Folder parts are cut at both kinds of
        // slash, and control characters are dropped.
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("a.txt"), QStringLiteral("a(1).txt")},
        {QStringLiteral("a.txt"), QStringLiteral("a(2).txt")},
        {QStringLiteral("../../escape.txt"), QStringLiteral("escape.txt")},
        {QStringLiteral("sub/dir/b.txt"), QStringLiteral("b.txt")},
        {QStringLiteral("..\\..\\win.txt"), QStringLiteral("win.txt")},
        {QStringLiteral(".."), QStringLiteral("file")},
        {QString(), QStringLiteral("file(1)")},
        {QStringLiteral("x\x01y\ny.txt"), QStringLiteral("xyy.txt")},
        {QStringLiteral("/etc/passwd"), QStringLiteral("passwd")},
    };
    qint64 id = 42;
    for (const auto& c : cases) {
        const auto down = incoming(url, c.name, id++);
        Outcome received;
        download(down, received);
        ASSERT_TRUE(waitUntil([&] { return received.ended(); }, 10000)) << c.name.toStdString();
        ASSERT_EQ(received.successes, 1) << c.name.toStdString();
        EXPECT_EQ(QFileInfo(down->localFileName).fileName(), c.expected) << c.name.toStdString();
        // The name check alone would miss a file with the right name in the wrong folder, so the
        // folder is compared too.
        EXPECT_EQ(canonicalFolder(down->localFileName), QFileInfo(m_downloads).canonicalFilePath())
            << c.name.toStdString();
        EXPECT_EQ(contents(down->localFileName), bytes) << c.name.toStdString();
    }
    // The file that was there first keeps its content after all the downloads, including the two
    // that asked for its name.
    EXPECT_EQ(contents(m_downloads + QStringLiteral("/a.txt")), QByteArray("keep me"));
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/escape.txt")));
}

TEST_F(NRFileManagerHttpTest, OnlyHttpAddressesAreDownloaded)
{
    // One address for each kind that must be refused: a local file, another network protocol,
    // inline data and a script.
    const char* addresses[] = {"file:///etc/passwd", "ftp://127.0.0.1/x.txt",
                               "data:text/plain,hello", "javascript:alert(1)"};
    qint64 id = 51;
    for (const char* address : addresses) {
        const auto down = incoming(QString::fromLatin1(address), QStringLiteral("x.txt"), id++);
        Outcome received;
        download(down, received);
        ASSERT_TRUE(waitUntil([&] { return received.ended(); }, 5000)) << address;
        EXPECT_EQ(received.failures, 1) << address;
        // BadInput, not NetworkFailure: the address is turned down for what it is, not because a
        // connection failed.
        EXPECT_EQ(received.error.code, HttpClient::BadInput) << address;
        EXPECT_EQ(storedState(down), NRFileStatus::Failed) << address;
        EXPECT_TRUE(NRFileManager::shareInstance().afnInComingDic().isEmpty()) << address;
    }
    EXPECT_TRUE(QDir(m_downloads).isEmpty()) << "no file is made for a refused address";

    // An empty address does nothing at all.
    const auto none = incoming(QString(), QStringLiteral("x.txt"), 59);
    Outcome nothing;
    download(none, nothing);
    // Neither handler is expected, so there is nothing to wait for; the short pump gives a stray
    // call time to arrive.
    TestSupport::pumpFor(20);
    EXPECT_FALSE(nothing.ended());
}

TEST_F(NRFileManagerHttpTest, AnAlreadyEscapedAddressIsNotEscapedTwice)
{
    const QByteArray bytes = pattern(1000, 5);
    const QString url = uploaded(QStringLiteral("名 单.txt"), bytes, -61);
    // A precondition of the test: without an escape in the address, escaping it twice could not be
    // noticed.
    ASSERT_TRUE(url.contains(QStringLiteral("%20"))) << url.toStdString();
    const auto down = incoming(url, QStringLiteral("名 单.txt"), 62);
    Outcome received;
    download(down, received);
    ASSERT_TRUE(waitUntil([&] { return received.ended(); }, 10000));
    ASSERT_EQ(received.successes, 1) << received.error.description.toStdString();
    EXPECT_EQ(contents(down->localFileName), bytes);
    // Escaping a second time would turn %20 into %2520, so %25 in a request line gives the mistake
    // away. The list must not be empty, or the loop would pass without checking a line.
    const QStringList gets = s_server->reportLines(QStringLiteral("http GET /FileTransfer/down?"));
    EXPECT_FALSE(gets.isEmpty());
    for (const QString& line : gets)
        EXPECT_FALSE(line.contains(QStringLiteral("%25"))) << line.toStdString();
}

TEST_F(NRFileManagerHttpTest, PicturesAndVoiceClipsGoUpFromMemoryWithTheirMessage)
{
    const QByteArray picture = pattern(300 * 1024, 6);
    // One message accompanies both uploads below; the pointer comparisons expect this very object
    // back, not an equal copy.
    const NBUploadManager::MessagePtr record = outgoing(writeSource("p.jpg", picture), -71);
    std::optional<QByteArray> answer;
    NBUploadManager::MessagePtr tagged;
    QList<double> progress;
    const auto operation = NBUploadManager::uploadImageWithURLString(
        fileDomain() + QStringLiteral("/upload?category=pub&type=im&&fileName=r1.jpg&hashCode=") +
            md5Of(picture) + QStringLiteral("&profileId=P-me&needIcon=true"),
        picture, record, [&](double p, double, double) { progress << p; },
        [&](const NBUploadManager::OperationPtr&, const QByteArray& data,
            const NBUploadManager::MessagePtr& m) {
            answer = data;
            tagged = m;
        },
        [&](const NBUploadManager::OperationPtr&, const Error& e,
            const NBUploadManager::MessagePtr&) { ADD_FAILURE() << e.description.toStdString(); });
    ASSERT_TRUE(operation);
    // The message is already attached when the call returns, before any answer.
    EXPECT_EQ(operation->tagObj(), record);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(tagged, record);
    const QString url = QJsonDocument::fromJson(*answer)
                            .toVariant()
                            .toMap()
                            .value(QStringLiteral("url"))
                            .toString();
    EXPECT_FALSE(url.isEmpty());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    // The remainder below a full KiB is dropped first: 1573887 bytes give 1536 KiB, and 1536 /
    // 1024 is 1.5.
    EXPECT_DOUBLE_EQ(NBUploadManager::megabytes(1536 * 1024 + 1023), 1.5);

    // A voice clip goes to the transfer path and comes back under its public name.
    const QByteArray clip = pattern(5000, 7);
    std::optional<QByteArray> voiceAnswer;
    NBUploadManager::uploadAudioWithURLString(
        fileDomain() + QStringLiteral("/FileTransfer/uploads?senderJid=me@q&&fileName=v1.amr&&"
                                      "receiverJid=bob@q&&scope=1"),
        writeSource(QStringLiteral("v1.amr"), clip), record,
        [&](const NBUploadManager::OperationPtr&, const QByteArray& data,
            const NBUploadManager::MessagePtr&) { voiceAnswer = data; },
        [&](const NBUploadManager::OperationPtr&, const Error& e,
            const NBUploadManager::MessagePtr&) { ADD_FAILURE() << e.description.toStdString(); });
    ASSERT_TRUE(waitUntil([&] { return voiceAnswer.has_value(); }, 10000));
    const QString voiceUrl = QJsonDocument::fromJson(*voiceAnswer)
                                 .toVariant()
                                 .toMap()
                                 .value(QStringLiteral("url"))
                                 .toString();
    EXPECT_TRUE(voiceUrl.startsWith(fileDomain() + QStringLiteral("/FileTransfer/p/")))
        << voiceUrl.toStdString();
    // Downloading through the returned address shows that it leads to the same bytes, which the
    // path prefix alone would not.
    const auto down = incoming(voiceUrl, QStringLiteral("v1.amr"), 72);
    Outcome received;
    download(down, received);
    ASSERT_TRUE(waitUntil([&] { return received.ended(); }, 10000));
    EXPECT_EQ(received.successes, 1);
    EXPECT_EQ(contents(down->localFileName), clip);

    // A clip that cannot be read fails at once.
    std::optional<Error> missing;
    NBUploadManager::uploadAudioWithURLString(
        fileDomain() + QStringLiteral("/FileTransfer/uploads"), m_sources + "/absent.amr", record,
        {},
        [&](const NBUploadManager::OperationPtr&, const Error& e,
            const NBUploadManager::MessagePtr&) { missing = e; });
    // There is no wait here: the failure handler has to run before the upload call returns.
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->code, HttpClient::BadInput);
}

} // namespace
