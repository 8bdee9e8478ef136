#pragma once
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/HistoryRepairer.h"
#include "Base/Tools/Connection/NBChatBusinessEngine.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/Clock.h"
#include "Platform/Paths.h"
#include "Platform/UserDefaults.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <time.h>

// The account signed in by these tests and the person whose messages it misses.
inline const bool kNoSecretService = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessel-test-bus");
    return true;
}();

inline const QString PhoneA = QStringLiteral("13800000001");
inline const QString PasswordA = QStringLiteral("secret-one");
inline const QString AccountA = QStringLiteral("200001");
inline const QString PhoneB = QStringLiteral("13800000002");
inline const QString PasswordB = QStringLiteral("secret-two");
inline const QString AccountB = QStringLiteral("200002");
inline const QString JidB = QStringLiteral("200002@q");
// The group seedWithGroup makes of A and B.
inline const QString GroupOfAB = QStringLiteral("g1@conference.q");

// While it lives, the wall clock the program reads (Clock::now) runs ahead by what the test adds;
// the monotonic one, which request time-outs and timers read, is left as it is.
class WallClockAhead
{
public:
    WallClockAhead()
    {
        Clock::setSourceForTesting(
            [this] {
                return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + m_aheadSeconds.load();
            },
            [] {
                timespec ts{};
                clock_gettime(CLOCK_BOOTTIME, &ts);
                return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
            });
    }
    ~WallClockAhead() { Clock::resetForTesting(); }
    WallClockAhead(const WallClockAhead&) = delete;
    WallClockAhead& operator=(const WallClockAhead&) = delete;
    void advance(double seconds) { m_aheadSeconds = m_aheadSeconds.load() + seconds; }

private:
    std::atomic<double> m_aheadSeconds{0};
};

// A signed in against a local server of its own, its store's history repaired as the program
// repairs it; B's messages to A are what a test makes A miss.
class HistoryRepairFixture : public ::testing::Test
{
protected:
    // The server's seed; empty for the default one.
    virtual QString seedPath() const { return {}; }

    void SetUp() override
    {
        ASSERT_TRUE(kNoSecretService);
        QDir(Paths::appSupport()).removeRecursively();
        UserDefaults::standard().clear();
        server = std::make_unique<DevServer>(seedPath());
        server->setTcpPorts({0, 0});
        server->setUdpPort(0);
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
        guard = std::make_unique<DevServerClientGuard>(*server);
        HistoryRepairer::sharedInstance().setPacingForTesting(50, 5, 300);
        // As the program wires its conversation list at start.
        static std::once_flag wired;
        std::call_once(wired, [] {
            NBSessionMgr& sessions = NBSessionMgr::defaultMgr();
            sessions.subscribeUserAgent(NBUserAgent::sharedInstance());
            sessions.subscribeRecall(NBChatBusinessEngine::shareInstance().racallCommandSignal());
        });
    }
    void TearDown() override
    {
        HistoryRepairer::sharedInstance().setRequesterForTesting({});
        HistoryRepairer::sharedInstance().setStepHookForTesting({});
        HistoryRepairer::sharedInstance().reset();
        guard.reset();
        DBserver::sharedInstance().closeDB();
        AppCenter::sharedInstance().setAppUser(std::make_shared<AppUser>());
        server.reset();
        UserDefaults::standard().clear();
        HistoryRepairer::sharedInstance().setPacingForTesting(1500, 150, 5000);
        TestSupport::pumpFor(10);
        TestSupport::unmountTmpfs(m_tmpfs);
    }

    // The default accounts, with a group of A (its owner) and B.
    static QString seedWithGroup(const QString& group)
    {
        QFile in(TestSupport::fixturePath(QStringLiteral("devserver/seed.json")));
        if (!in.open(QIODevice::ReadOnly))
            return {};
        QJsonObject seed = QJsonDocument::fromJson(in.readAll()).object();
        seed.insert(
            QStringLiteral("groups"),
            QJsonArray{QJsonObject{{QStringLiteral("jid"), group},
                                   {QStringLiteral("type"), 0},
                                   {QStringLiteral("subject"), QStringLiteral("午饭")},
                                   {QStringLiteral("owner"), PhoneA},
                                   {QStringLiteral("members"), QJsonArray{PhoneA, PhoneB}}}});
        return TestSupport::writeSeed(QStringLiteral("group-seed"), seed);
    }

    // Puts A's database folder on a tmpfs of that size; false when none can be mounted.
    bool storeOnTmpfs(int kibibytes)
    {
        m_tmpfs = TestSupport::mountTmpfsAt(Paths::appSupport() + QLatin1Char('/') + AccountA +
                                                QStringLiteral("/Tessel_DB"),
                                            kibibytes);
        return !m_tmpfs.isEmpty();
    }

    // As the login window signs in: the session, the data pull and with it the conversation
    // list's synchronisation.
    void signIn(const QString& phone = PhoneA, const QString& password = PasswordA,
                const QString& account = AccountA)
    {
        AppCenter& center = AppCenter::sharedInstance();
        auto user = std::make_shared<AppUser>();
        user->account = account;
        user->profileId = account;
        user->accountPhone = phone;
        user->Jid = account + QStringLiteral("@q");
        user->PW = password;
        center.setAppUser(user);
        std::optional<bool> ok;
        XMPPManager::sharedInstance().connectWithUserName(
            phone, password, [&](bool result, const Error&) { ok = result; });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return ok.has_value(); }, 15000));
        ASSERT_TRUE(*ok);
        center.createFolderWhenFirstLogin(account);
        DBserver::sharedInstance().selectDB(account);
        center.logIn();
        XMPPManager::sharedInstance().getAllInfoWithUserAccount(QString(), nullptr);
    }

    // A signed in, the first pass over its empty list done, and `count` messages of B's routed
    // to it and stored as they came in.
    // A signed in on a fresh store, and its sign-in's synchronisation over: the conversation
    // list's anchor stored and the pass after it done. A pass that another cause started may end
    // before the list is asked for at all.
    void signInFirstTime()
    {
        HistoryRepairer& repairer = HistoryRepairer::sharedInstance();
        const quint64 passes = repairer.passesFinished();
        signIn();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(TestSupport::waitUntil(
            [] {
                const AppUserPtr user = AppCenter::sharedInstance().appUser();
                return user && !user->SessionLastAnchor.isEmpty();
            },
            15000));
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return repairer.passesFinished() > passes && repairer.isIdle(); }, 15000));
    }

    void signInThenRouteFromB(int count)
    {
        signInFirstTime();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_EQ(server->command(
                      QStringLiteral("route-messages %1 %2 %3").arg(PhoneA).arg(count).arg(PhoneB)),
                  QStringLiteral("OK %1").arg(count));
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] { return fromB(QStringLiteral("COUNT(*)")) == count && listedUpToNewest(JidB); },
            30000))
            << scalar(QStringLiteral("SELECT group_concat(_fromUser || '/' || _msgID || '/' || "
                                     "_sndState) FROM msg_center"))
                   .toString()
                   .toStdString();
    }

    // On the main thread: the list has taken every stored message of `peer`, not only the
    // store; a removal made before would be undone by a message the list takes after it.
    static bool listedUpToNewest(const QString& peer)
    {
        const NBSessionItemPtr item = NBSessionMgr::defaultMgr().getSessionWithSID(peer);
        return item &&
               item->msgId == scalar(QStringLiteral("SELECT MAX(_msgID) FROM msg_center WHERE "
                                                    "_fromUser = '%1' OR _toUser = '%1'")
                                         .arg(peer))
                                  .toLongLong();
    }

    // Inside a repairer's step hook, off the main thread: lets what the test started elsewhere
    // land until it is `done`, or for at most `ms` where the step itself keeps it waiting.
    static void holdAtStep(const std::atomic<bool>& done, int ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < ms)
            QThread::msleep(5);
    }

    static QVariant scalar(const QString& sql)
    {
        QVariant value;
        DBserver::sharedInstance().inDatabase([&](DBConnection& db) { value = db.scalar(sql); });
        return value;
    }
    static bool exec(const QString& sql)
    {
        bool ok = false;
        DBserver::sharedInstance().inDatabase([&](DBConnection& db) { ok = db.exec(sql); });
        return ok;
    }
    // B's messages with numbers from `first` to `last` taken out of the store, as a store that
    // could not write them lacks them.
    static bool loseFromB(qint64 first, qint64 last)
    {
        return exec(QStringLiteral("DELETE FROM msg_center WHERE _fromUser = '200002@q' AND "
                                   "_msgID BETWEEN %1 AND %2")
                        .arg(first)
                        .arg(last));
    }
    // The store keeps a row of the conversation in the list.
    static bool listed(const QString& peer)
    {
        return scalar(QStringLiteral("SELECT 1 FROM chat_conversation WHERE _userJID = '%1'")
                          .arg(peer))
            .isValid();
    }
    // The distinct numbers of `peer`'s conversation (a person or a group) the store holds.
    static qint64 storedOf(const QString& peer)
    {
        return scalar(QStringLiteral("SELECT COUNT(DISTINCT _msgID) FROM msg_center WHERE "
                                     "(_fromUser = '%1' OR _toUser = '%1') AND _sndState = 1")
                          .arg(peer))
            .toLongLong();
    }
    // The numbers of `peer` a table of numbers holds (settled, counted as left out), in order.
    static QString numbersIn(const QString& table, const QString& peer)
    {
        return scalar(QStringLiteral("SELECT group_concat(_msgID) FROM (SELECT _msgID FROM %1 "
                                     "WHERE _peer = '%2' ORDER BY _msgID)")
                          .arg(table, peer))
            .toString();
    }
    static QString settled(const QString& peer)
    {
        return numbersIn(DBserver::settledNumberTable(), peer);
    }
    static QString counted(const QString& peer)
    {
        return numbersIn(DBserver::leftOutNumberTable(), peer);
    }
    static qint64 fromB(const QString& what)
    {
        return scalar(QStringLiteral("SELECT ") + what +
                      QStringLiteral(" FROM msg_center WHERE _fromUser = '200002@q' AND "
                                     "_sndState = 1"))
            .toLongLong();
    }
    // The ranges of B's conversation asked of the history (the synchronisation asks a single
    // number, the newest).
    QStringList historyAsked()
    {
        return server->reportLines(QStringLiteral("history ")).filter(JidB + QStringLiteral(":["));
    }

    std::unique_ptr<DevServer> server;
    std::unique_ptr<DevServerClientGuard> guard;
    QString m_tmpfs;
};
