// ctest-label: net
// ctest-timeout: 180
// The data pull after sign-in, the account requests and the organisation requests against the
// local server's seeded organisations.
#include "Base/Model/AppDepartment.h"
#include "Base/Model/AppError.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/HeadPhoto.h"
#include "Base/Model/NBInteractionMsg.h"
#include "Base/Model/orgApplyObject.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBSRVLoadBalancing.h"
#include "Base/Tools/Connection/RawTerminal.h"
#include "Base/Tools/Connection/RequestPool.h"
#include "Base/Tools/Connection/StanzaCache.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "LogCapture.h"
#include "Platform/Error.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Paths.h"
#include "Platform/Signal.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

using TestSupport::waitUntil;

namespace {

// Holds the text a pull ends with. The lock lets the handler write from whatever thread runs it
// while the test polls get(). The value stays empty until the first set(), so "no answer yet"
// differs from an empty answer, and a later set() replaces the earlier text.
struct Outcome
{
    std::mutex mutex;
    std::optional<QString> value;
    void set(const QString& v)
    {
        std::lock_guard lock(mutex);
        value = v;
    }
    std::optional<QString> get()
    {
        std::lock_guard lock(mutex);
        return value;
    }
};

// Reply to one IQ request. An empty ok means the handler has not run yet, and waiting tests poll
// it. The request is null until then, which is why the error checks test it before reading myIQ.
struct Answer
{
    std::optional<bool> ok;
    XmppRequestPtr request;
};

// One server runs for the whole suite, while the client starts each test signed out, with cleared
// settings and files. Accounts, groups and organisations that a test makes on the server can still
// be there for the next one, so tests must not expect an untouched server, and a test that changes
// a limit or a password has to consider the tests that run after it.
class DataPullNetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server =
            new DevServer(QStringLiteral(TESSEL_SOURCE_DIR "/tests/fixtures/devserver/orgs.json"));
        server->setTcpPorts({0});
        server->setUdpPort(0);
        ASSERT_TRUE(server->start()) << server->lastError().toStdString();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        // A server that did not start ends the test here, before the guard dereferences the
        // pointer.
        ASSERT_TRUE(server && server->isRunning());
        // Old settings and files go before any sign-in. A stored tag from an earlier test would
        // make the first pull ask for changes instead of the full data.
        UserDefaults::standard().clear();
        QDir(Paths::appSupport()).removeRecursively();
        guard = std::make_unique<DevServerClientGuard>(*server);
        AppCenter::sharedInstance().setAppUser(nullptr);
    }
    void TearDown() override
    {
        // Both streams have to be down before the pool and the cache are emptied, or a late answer
        // could still work on them. Then the server is told to drop its prepared answers and its
        // report, so they do not reach the next test. The database is closed before the next SetUp
        // deletes the application's folder.
        XMPPManager& manager = XMPPManager::sharedInstance();
        manager.disconnect();
        manager.XmppShortStream()->disconnect();
        waitUntil([&] {
            return manager.isDisconnected() && manager.XmppShortStream()->isDisconnected();
        });
        manager.pool().clear();
        manager.iqCacheArray().clear();
        server->command(QStringLiteral("iq-clear"));
        server->command(QStringLiteral("clear-report"));
        DBserver::sharedInstance().closeDB();
        guard.reset();
        AppCenter::sharedInstance().setAppUser(nullptr);
    }

    // Waits for the handler of the main sign-in. False means either a refusal or no answer within
    // 15 seconds. The pull is a separate call, which signInAndPull makes.
    static bool signIn(const QString& phone, const QString& password)
    {
        std::optional<bool> ok;
        XMPPManager::sharedInstance().connectWithUserName(
            phone, password, [&](bool result, const Error&) { ok = result; });
        if (!waitUntil([&] { return ok.has_value(); }, 15000))
            return false;
        return *ok;
    }

    // Signs in and runs the whole pull for the account; returns its outcome.
    static std::optional<bool> signInAndPull(const QString& phone, const QString& password,
                                             const QString& account)
    {
        // Empty stands for a failed sign-in or a pull that did not report in time, so a comparison
        // with optional<bool>(false) passes only when the pull itself answered false.
        if (!signIn(phone, password))
            return std::nullopt;
        std::optional<bool> result;
        XMPPManager::sharedInstance().getMyAllInfo(account, [&](bool ok) { result = ok; });
        waitUntil([&] { return result.has_value(); }, 15000);
        return result;
    }

    // Runs another pull for the user already signed in and returns its closing word, which these
    // tests see as "YES", "NO" or "Suspend"; it is empty after 15 seconds of silence. The handler
    // shares ownership of the outcome, so an answer that comes after the wait still writes to live
    // memory.
    static std::optional<QString> pullAgain()
    {
        auto outcome = std::make_shared<Outcome>();
        XMPPManager::sharedInstance().getAllInfoWithUserAccount(
            QString(), XMPPManager::PullHandler([outcome](const QString& v) { outcome->set(v); }));
        waitUntil([&] { return outcome->get().has_value(); }, 15000);
        return outcome->get();
    }

    // Hands the request over and returns without waiting for the reply. The handler keeps its own
    // share of the Answer, so the object outlives a caller that stopped waiting.
    static std::shared_ptr<Answer> send(const QString& iq)
    {
        auto answer = std::make_shared<Answer>();
        XMPPManager::sharedInstance().sendIQRequestWithData(
            iq, std::any(), [answer](const XmppRequestPtr& request, bool ok) {
                answer->ok = ok;
                answer->request = request;
            });
        return answer;
    }
    // A timeout records a failure but does not stop the test, and the Answer comes back with ok
    // empty. Callers that check ok therefore read it through value_or with the fallback that fails
    // their own check: value_or(false) where success is expected, value_or(true) where a refusal
    // is.
    static std::shared_ptr<Answer> sendAndWait(const QString& iq)
    {
        auto answer = send(iq);
        EXPECT_TRUE(waitUntil([&] { return answer->ok.has_value(); }, 10000)) << iq.toStdString();
        return answer;
    }

    // Both texts are pasted into the SQL unchanged, so string values need their own quotes, as in
    // _orgId = '700002'. The result starts at -1, so a block that did not run is not taken for an
    // empty table.
    static qint64 count(const QString& table, const QString& where = {})
    {
        qint64 n = -1;
        DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
            n = db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table +
                          (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
                    .toLongLong();
        });
        return n;
    }
    // Waits up to five seconds for a report line with the given text, and tests take an empty
    // result to mean that it did not come. To show that a request was not sent they read
    // reportLines instead, once the pull has ended or a later event was seen.
    static QString reportWith(const QString& needle) { return server->waitForReport(needle, 5000); }

    static DevServer* server;
    std::unique_ptr<DevServerClientGuard> guard;
};

DevServer* DataPullNetTest::server = nullptr;

TEST_F(DataPullNetTest, AGroupApplicationIsToldToTheOwnerThroughTheLittleHelper)
{
    URLCenter& urls = URLCenter::sharedInstance();
    AppCenter& center = AppCenter::sharedInstance();
    // Sends a request and reads the terminal until the stanza with the same id turns up; others
    // read on the way are dropped. It must not be used on the owner's terminal between the
    // application and the search for the helper's message, or that message could be lost.
    const auto answerTo = [](RawTerminal& terminal, const QString& text) {
        const QString id = XMLElement::parse(text)->attribute(QStringLiteral("id"));
        terminal.send(text);
        for (XMLElementPtr e = terminal.next(); e; e = terminal.next()) {
            if (e->attribute(QStringLiteral("id")) == id)
                return e;
        }
        return XMLElementPtr();
    };
    RawTerminal owner(*server);
    ASSERT_FALSE(owner.signIn(QStringLiteral("13700000001"), QStringLiteral("pull-one")).isEmpty());
    RawTerminal applicant(*server);
    ASSERT_FALSE(
        applicant.signIn(QStringLiteral("13700000002"), QStringLiteral("pull-two")).isEmpty());

    // The shared server may already list groups for this account, so the new one is found by
    // comparing the list before and after the creation, not by its position.
    const QStringList before = server->command(QStringLiteral("groups 13700000001")).split(u' ');
    const XMLElementPtr made =
        answerTo(owner, urls.creatCustomGroupWithMember(QString(), 1, QStringLiteral("审核群")));
    ASSERT_TRUE(made);
    ASSERT_EQ(made->attribute(QStringLiteral("type")), QStringLiteral("result"));
    QString group;
    for (const QString& jid : server->command(QStringLiteral("groups 13700000001")).split(u' ')) {
        if (!before.contains(jid))
            group = jid;
    }
    ASSERT_FALSE(group.isEmpty());

    const QString join = QStringLiteral("<iq id='%1' to='conference.q' type='set'><x "
                                        "xmlns='conference.vane' action='memmanage'><roomjid>%2"
                                        "</roomjid><item jid='400002@q' affiliation='member'/>"
                                        "</x></iq>")
                             .arg(center.getRequestID(), group);
    ASSERT_TRUE(answerTo(applicant, join));
    const QString pending = server->command(QStringLiteral("group-applications ") + group);
    ASSERT_TRUE(pending.startsWith(QStringLiteral("OK ga"))) << pending.toStdString();
    // Takes the second word up to its colon: a reply of "OK ga1:x" would give "ga1". The helper's
    // message has to carry this id as its thread.
    const QString thread = pending.section(u' ', 1, 1).section(u':', 0, 0);

    // The owner's terminal gets the helper's message, which holds all the answer needs.
    XMLElementPtr told;
    for (XMLElementPtr e = owner.next(); e && !told; e = owner.next()) {
        if (e->name() == QStringLiteral("message") &&
            e->attribute(QStringLiteral("from")) == QStringLiteral("sec.q"))
            told = e;
    }
    ASSERT_TRUE(told);
    const auto request =
        std::dynamic_pointer_cast<NBInteractionMsg>(AppMessage::appMessageWithXmppMsg(told));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, quint64(NBInteractionMsg::CustomGroup));
    EXPECT_EQ(request->statusType, quint64(NBInteractionMsg::Awaiting));
    EXPECT_EQ(request->thread, thread);
    EXPECT_EQ(request->roomjidStr, group);
    EXPECT_EQ(request->jidStr, QStringLiteral("400002@q"));
    EXPECT_EQ(request->managerStr, QStringLiteral("400001@q"));
    EXPECT_FALSE(request->groupAppliContent.isEmpty());

    // Asking again keeps the one application and tells nobody twice.
    ASSERT_TRUE(answerTo(applicant, join));
    // The applicant's answer has come back by now. The owner's terminal is then read until it has
    // nothing more for 300 ms, and a stanza from sec.q would be the second notice.
    for (XMLElementPtr e = owner.next(300); e; e = owner.next(300))
        EXPECT_NE(e->attribute(QStringLiteral("from")), QStringLiteral("sec.q"));

    // The acceptance is built from the fields of the parsed message, which shows that a client
    // needs no other source to answer.
    const XMLElementPtr accepted =
        answerTo(owner, urls.joinCustomGroupInviteWithJid(
                            request->jidStr, request->roomjidStr, request->invitejid,
                            request->managerStr, request->thread, QStringLiteral("accept")));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->attribute(QStringLiteral("type")), QStringLiteral("result"));
    EXPECT_TRUE(server->command(QStringLiteral("group-info ") + group)
                    .contains(QStringLiteral("members=400001,400002")));
}

} // namespace

// Runs three pulls in a row: a full one into an empty store, one with nothing changed, and one
// after three edits on the server. The codes in the server's report tell them apart: 200
// throughout the department tree for the first, 204 for a tag that still matches, 206 where
// changes are sent.
TEST_F(DataPullNetTest, FirstPullFillsTheStoreThenTagsKeepItAndChangesArriveAsChanges)
{
    // Every refresh the pulls ask of the cache (the group list's too, for a group another case
    // made the account join).
    QStringList refreshed;
    // Subscribed before the first pull, so that its refreshes are recorded too. The handler writes
    // to a local list, so the subscription has to be disposed of before the test ends.
    auto refresh = XMPPManager::sharedInstance().updateCacheSingal().subscribe(
        [&](const QString& v) { refreshed << v; });
    ASSERT_EQ(signInAndPull(QStringLiteral("13700000001"), QStringLiteral("pull-one"),
                            QStringLiteral("400001")),
              std::optional<bool>(true));
    DBserver& store = DBserver::sharedInstance();
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    EXPECT_EQ(me->nickName, QStringLiteral("陈明"));
    EXPECT_FALSE(me->rootETag.isEmpty());
    EXPECT_TRUE(me->registerFinished);
    // The account record keeps the profile's tag (the department answer stores its users, the
    // user himself among them, without one).
    EXPECT_FALSE(me->eTag.isEmpty());
    EXPECT_EQ(count(QStringLiteral("org_info")), 3);
    // The three root departments, and below the first organisation's root its whole tree.
    EXPECT_EQ(count(QStringLiteral("department_info")), 3 + 4);
    EXPECT_EQ(store.loadDepartmentMember(QStringLiteral("710004")).size(), 2);
    EXPECT_FALSE(store.loadRootDepartmentInfo(QStringLiteral("700001"))->eTag.isEmpty());
    // Five codes stand for five departments: the organisation's root 710001 and the four below it,
    // the same four that make 3 + 4 = 7 stored rows.
    EXPECT_FALSE(
        reportWith(QStringLiteral("get-all-member-summary-dept 710001 200,200,200,200,200"))
            .isEmpty());
    EXPECT_TRUE(refreshed.contains(QStringLiteral("刷新组织table")))
        << refreshed.join(u',').toStdString();

    // Nothing changed: every tag is sent and the server answers "204" throughout.
    // What the first pull set going settles first: a group joined in another case brings the
    // profile of a member nobody stored yet.
    qint64 users = count(QStringLiteral("user_info"));
    // Polls for about 50 x 100 ms = 5 seconds at most and stops once two counts in a row agree and
    // no request is pending. The last count is the baseline for the check that the second pull
    // adds no user.
    for (int i = 0; i < 50; ++i) {
        TestSupport::pumpFor(100);
        const qint64 now = count(QStringLiteral("user_info"));
        if (now == users && XMPPManager::sharedInstance().requestPool().isEmpty())
            break;
        users = now;
    }
    // The report and the refresh list are emptied so that what follows belongs to the second pull;
    // the organisation refresh of the first would otherwise still be found.
    server->command(QStringLiteral("clear-report"));
    refreshed.clear();
    ASSERT_EQ(pullAgain(), std::optional<QString>(QStringLiteral("YES")));
    EXPECT_FALSE(reportWith(QStringLiteral("get-member-profile 400001 204,204,204")).isEmpty());
    EXPECT_FALSE(reportWith(QStringLiteral("get-dept-root 400001 204")).isEmpty());
    EXPECT_FALSE(
        reportWith(QStringLiteral("get-all-member-summary-dept 710001 204,204,204,204,204"))
            .isEmpty());
    EXPECT_TRUE(server->reportLines(QStringLiteral("org get-org ")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("user_info")), users);
    EXPECT_FALSE(refreshed.contains(QStringLiteral("刷新组织table")));

    // A renamed department, a new member and a removed member arrive as changes.
    ASSERT_EQ(server->command(QStringLiteral("org-rename-dept 710003 平台软件部")),
              QStringLiteral("OK"));
    ASSERT_EQ(server->command(QStringLiteral("org-add-member 710004 480099 新同事")),
              QStringLiteral("OK"));
    ASSERT_EQ(server->command(QStringLiteral("org-remove-member 700001 480002")),
              QStringLiteral("OK"));
    server->command(QStringLiteral("clear-report"));
    ASSERT_EQ(pullAgain(), std::optional<QString>(QStringLiteral("YES")));
    // Four departments answer with changes and one still matches its tag.
    EXPECT_FALSE(
        reportWith(QStringLiteral("get-all-member-summary-dept 710001 206,204,206,206,206"))
            .isEmpty());
    EXPECT_EQ(store.loadDepartmentInfo(QStringLiteral("710003"))->name,
              QStringLiteral("平台软件部"));
    QStringList inGroup;
    // The group had two members before and has two again: 480002 left and 480099 came. The ids are
    // compared because the size alone would not show the change, and sorted because the order of
    // the stored rows is not what is tested.
    for (const AppUserPtr& u : store.loadDepartmentMember(QStringLiteral("710004")))
        inGroup << u->profileId;
    inGroup.sort();
    EXPECT_EQ(inGroup, (QStringList{QStringLiteral("400001"), QStringLiteral("480099")}));
    EXPECT_TRUE(store.loadO_M_D(QStringLiteral("480002")).isEmpty());
    EXPECT_TRUE(refreshed.contains(QStringLiteral("刷新组织table")))
        << refreshed.join(u',').toStdString();
    refresh.dispose();
}

TEST_F(DataPullNetTest, WithoutAStoredRootDepartmentTheTreeIsSkippedAndThePullGoesOn)
{
    // The account's only organisation has no departments, so the root answer lists none.
    LogCapture log;
    // The pull must still report true, so an organisation without a root department counts as
    // nothing to load, not as a failure.
    ASSERT_EQ(signInAndPull(QStringLiteral("13700000005"), QStringLiteral("pull-five"),
                            QStringLiteral("400005")),
              std::optional<bool>(true));
    EXPECT_EQ(count(QStringLiteral("org_info")), 1);
    EXPECT_EQ(count(QStringLiteral("department_info")), 0);
    // Read without waiting, since the pull has ended: a request it made for the tree would already
    // be in the report.
    EXPECT_TRUE(server->reportLines(QStringLiteral("org get-all-member-summary-dept")).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("no stored root department of organisation 700005")), 1);
    // The steps after the tree ran: the conversation list is brought in step.
    EXPECT_FALSE(reportWith(QStringLiteral("session-negotiate")).isEmpty());
}

TEST_F(DataPullNetTest, LoginStatusZeroAsksForTheProfileAndStopsThePull)
{
    std::atomic<int> posted{0};
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("goToModifyProfile"), [&](const Notification&) { ++posted; });
    // The caller of the account pull hears false rather than nothing.
    EXPECT_EQ(signInAndPull(QStringLiteral("13700000002"), QStringLiteral("pull-two"),
                            QStringLiteral("400002")),
              std::optional<bool>(false));
    EXPECT_TRUE(waitUntil([&] { return posted.load() == 1; }));
    // The same stop reads differently by entry point: getMyAllInfo gave its caller false, while
    // getAllInfoWithUserAccount gives "Suspend". Either pull posts the notification once, hence
    // the counts 1 and then 2.
    EXPECT_EQ(pullAgain(), std::optional<QString>(QStringLiteral("Suspend")));
    EXPECT_TRUE(waitUntil([&] { return posted.load() == 2; }));
    EXPECT_FALSE(AppCenter::sharedInstance().appUser()->registerFinished);
    EXPECT_TRUE(server->reportLines(QStringLiteral("get-member-profile")).isEmpty());
    // The count of loadAllInfo is back at 0 after such a pull, so later calls start pulls.
    XMPPManager& manager = XMPPManager::sharedInstance();
    // The first call must bring the count back to 0 by itself. The report is cleared after that,
    // so the login status request found next comes from the second call: a count left above 0
    // would keep that call from starting a pull.
    manager.loadAllInfo();
    EXPECT_TRUE(waitUntil([&] { return manager.loadDataRequests() == 0; }, 10000));
    server->command(QStringLiteral("clear-report"));
    manager.loadAllInfo();
    EXPECT_FALSE(reportWith(QStringLiteral("get-login-status 400002")).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return manager.loadDataRequests() == 0; }, 10000));
    // Removed before the counter that the observer refers to goes out of scope. The loadAllInfo
    // pulls above may post again, so the exact counts are checked before them.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(DataPullNetTest, CallsDuringALoadAllInfoPullCauseExactlyOneMore)
{
    ASSERT_EQ(signInAndPull(QStringLiteral("13700000004"), QStringLiteral("pull-four"),
                            QStringLiteral("400004")),
              std::optional<bool>(true));
    server->command(QStringLiteral("clear-report"));
    XMPPManager& manager = XMPPManager::sharedInstance();
    // The first call starts a pull and the other three are counted while it runs. When it ends,
    // one more pull serves all three, so four calls cost two pulls, not four.
    manager.loadAllInfo();
    manager.loadAllInfo();
    manager.loadAllInfo();
    manager.loadAllInfo();
    // Read straight after the calls, with no wait in between in which a pull could end and change
    // the count.
    EXPECT_EQ(manager.loadDataRequests(), 4);
    ASSERT_TRUE(waitUntil([&] { return manager.loadDataRequests() == 0; }, 15000));
    // Leaves time for a third pull to show itself before the login status requests, one for each
    // pull, are counted.
    TestSupport::pumpFor(300);
    EXPECT_EQ(server->reportLines(QStringLiteral("get-login-status 400004")).size(), 2);
}

TEST_F(DataPullNetTest, RegistrationWithTheTextedCode)
{
    URLCenter& urls = URLCenter::sharedInstance();
    AppCenter& center = AppCenter::sharedInstance();
    // This number must be unknown to the server at the start, which the status "404" confirms. It
    // is registered afterwards, so another test in the suite cannot count on it as a new one.
    const QString phone = QStringLiteral("13755550001");
    auto answer = sendAndWait(urls.getIsRegiserWithPhone(phone, center.getRequestID()));
    ASSERT_TRUE(answer->ok.value_or(false));
    EXPECT_EQ(AppCenter::parserRegisterStatus(answer->request->myIQ), QStringLiteral("404"));
    ASSERT_TRUE(
        sendAndWait(urls.getVerifyCodeWithPhone(phone, center.getRequestID()))->ok.value_or(false));
    const QString reply = server->command(QStringLiteral("sms-code ") + phone);
    ASSERT_TRUE(reply.startsWith(QStringLiteral("OK "))) << reply.toStdString();
    const QString code = reply.mid(3);
    // Chosen so that it cannot equal the real code: 111111, or 222222 when the texted code happens
    // to be 111111.
    const QString wrong =
        code == QLatin1String("111111") ? QStringLiteral("222222") : QStringLiteral("111111");

    // Opened before both registration attempts, so the search below covers what is logged for the
    // refused one and for the accepted one. Neither the password nor the texted code may appear in
    // a log line.
    LogCapture log;
    answer = sendAndWait(
        urls.registerWithPW(phone, wrong, QStringLiteral("new-secret-1"), center.getRequestID()));
    EXPECT_FALSE(answer->ok.value_or(true));
    EXPECT_EQ(AppCenter::parseErrorCode(answer->request ? answer->request->myIQ : nullptr).code,
              QStringLiteral("0020101"));
    // The same code is still good after the wrong attempt, so a refusal does not use it up.
    answer = sendAndWait(
        urls.registerWithPW(phone, code, QStringLiteral("new-secret-1"), center.getRequestID()));
    ASSERT_TRUE(answer->ok.value_or(false));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("new-secret-1"))) << line.toStdString();
        EXPECT_FALSE(line.contains(code)) << line.toStdString();
    }
    answer = sendAndWait(urls.getIsRegiserWithPhone(phone, center.getRequestID()));
    EXPECT_EQ(AppCenter::parserRegisterStatus(answer->request->myIQ), QStringLiteral("200"));
    // A second registration of the number is refused.
    sendAndWait(urls.getVerifyCodeWithPhone(phone, center.getRequestID()));
    // A fresh code is fetched, so the refusal can be put down to the number and not to a spent
    // code. The error differs too: 0020102 here, 0020101 for the wrong code.
    const QString again = server->command(QStringLiteral("sms-code ") + phone).mid(3);
    answer =
        sendAndWait(urls.registerWithPW(phone, again, QStringLiteral("x"), center.getRequestID()));
    EXPECT_EQ(AppCenter::parseErrorCode(answer->request ? answer->request->myIQ : nullptr).code,
              QStringLiteral("0020102"));
    XMPPManager::sharedInstance().XmppShortStream()->disconnect();
    // The password of the accepted registration works, so the refused second one, sent with "x",
    // has not replaced it.
    EXPECT_TRUE(signIn(phone, QStringLiteral("new-secret-1")));
}

TEST_F(DataPullNetTest, PasswordResetAfterTheCodeIsConfirmed)
{
    URLCenter& urls = URLCenter::sharedInstance();
    AppCenter& center = AppCenter::sharedInstance();
    // The new password stays on the shared server, so a later test would have to sign in to this
    // account with reset-pw.
    const QString phone = QStringLiteral("13700000003");
    auto answer = sendAndWait(urls.getMyProfileIDbyAccountPhone(phone, center.getRequestID()));
    ASSERT_TRUE(answer->ok.value_or(false));
    const QString profileId = AppCenter::parserRegisterPerfileID(answer->request->myIQ);
    EXPECT_EQ(profileId, QStringLiteral("400003"));
    // Without a confirmed code the password stays.
    answer = sendAndWait(urls.modifyPassWordWithProfileId(profileId, QStringLiteral("reset-pw"),
                                                          center.getRequestID()));
    EXPECT_EQ(AppCenter::parseErrorCode(answer->request ? answer->request->myIQ : nullptr).code,
              QStringLiteral("0020103"));
    sendAndWait(urls.getVerifyCodeWithPhone(phone, center.getRequestID()));
    const QString code = server->command(QStringLiteral("sms-code ") + phone).mid(3);
    // Having a code texted is not enough: it has to be confirmed first, and then the same change
    // of password that was refused with 0020103 goes through.
    ASSERT_TRUE(sendAndWait(urls.confirmVerifyCodeWithPhone(phone, code, center.getRequestID()))
                    ->ok.value_or(false));
    ASSERT_TRUE(sendAndWait(urls.modifyPassWordWithProfileId(profileId, QStringLiteral("reset-pw"),
                                                             center.getRequestID()))
                    ->ok.value_or(false));
    XMPPManager::sharedInstance().XmppShortStream()->disconnect();
    EXPECT_TRUE(signIn(phone, QStringLiteral("reset-pw")));
}

TEST_F(DataPullNetTest, OrganisationSearchApplicationCreationAndJoinByCode)
{
    ASSERT_TRUE(signIn(QStringLiteral("13700000004"), QStringLiteral("pull-four")));
    // This test signs in without running the pull, so it sets the user and selects his database by
    // hand.
    auto me = std::make_shared<AppUser>();
    me->account = me->profileId = QStringLiteral("400004");
    AppCenter::sharedInstance().setAppUser(me);
    DBserver::sharedInstance().selectDB(QStringLiteral("400004"));
    URLCenter& urls = URLCenter::sharedInstance();
    AppCenter& center = AppCenter::sharedInstance();
    const QString requestId = center.getRequestID();

    // Pages of ten: create enough organisations to need a second page, as the administrator of
    // all of them.
    ASSERT_EQ(server->command(QStringLiteral("org-admin-limit 20")), QStringLiteral("OK"));
    for (int i = 0; i < 11; ++i) {
        auto made = sendAndWait(urls.createOrg(QStringLiteral("测试协会%1").arg(i),
                                               QStringLiteral("协会"), QStringLiteral("吴刚"),
                                               QStringLiteral("a@b.cn"), QStringLiteral("教育"),
                                               center.getRequestID(), QStringLiteral("2")));
        ASSERT_TRUE(made->ok.value_or(false)) << i;
    }
    // The name is taken while the texts after it are new, so the refusal is about the name.
    auto duplicate = sendAndWait(urls.createOrg(
        QStringLiteral("测试协会0"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"),
        QStringLiteral("x"), center.getRequestID(), QStringLiteral("2")));
    EXPECT_EQ(
        AppCenter::parseErrorCode(duplicate->request ? duplicate->request->myIQ : nullptr).code,
        QStringLiteral("0070702"));
    // The 11 new names contain the search text: offset 0 gives ten, offset 10 the last one, and
    // offset 20 nothing, which the parsers turn into "404" and an empty list. The organisation
    // that another test creates is named without that text, so it does not disturb the numbers.
    auto page =
        sendAndWait(urls.searchOrgSummary(QStringLiteral("%测试协会%"), 0, center.getRequestID()));
    const QList<AppOrganizationPtr> firstPage = center.parserOrgInfo(page->request->myIQ);
    ASSERT_EQ(firstPage.size(), 10);
    page =
        sendAndWait(urls.searchOrgSummary(QStringLiteral("%测试协会%"), 10, center.getRequestID()));
    EXPECT_EQ(center.parserOrgInfo(page->request->myIQ).size(), 1);
    page =
        sendAndWait(urls.searchOrgSummary(QStringLiteral("%测试协会%"), 20, center.getRequestID()));
    EXPECT_EQ(center.parserSearchOrgResult(page->request->myIQ), QStringLiteral("404"));
    EXPECT_TRUE(center.parserOrgInfo(page->request->myIQ).isEmpty());

    auto applied = sendAndWait(urls.applyJoinOrg(QStringLiteral("700004"), requestId));
    const auto ids = center.parserApplyOrg(applied->request->myIQ);
    ASSERT_TRUE(ids.has_value());
    // An accepted application comes back as two values: the status "200" and then the
    // application's id, which the administrator test uses to decide it.
    ASSERT_EQ(ids->size(), 2);
    EXPECT_EQ(ids->first(), QStringLiteral("200"));
    auto mine = sendAndWait(urls.getOrgApplyInfo(QStringLiteral("0;1;-1"), center.getRequestID()));
    const auto applications = center.parserApplyORGStatus(mine->request->myIQ);
    ASSERT_EQ(applications.size(), 1);
    // Optional, so that an empty list from the handler is told apart from no answer yet.
    std::optional<QList<AppOrganizationPtr>> summaries;
    XMPPManager::sharedInstance().getOrgsInfo(
        {applications.first()->orgId},
        [&](const QList<AppOrganizationPtr>& orgs) { summaries = orgs; });
    ASSERT_TRUE(waitUntil([&] { return summaries.has_value(); }));
    ASSERT_EQ(summaries->size(), 1);
    EXPECT_EQ(summaries->first()->orgName, QStringLiteral("城北科技协会"));
    // A member of the organisation cannot apply again.
    auto created = sendAndWait(urls.applyJoinOrg(firstPage.first()->orgId, center.getRequestID()));
    EXPECT_FALSE(center.parserApplyOrg(created->request->myIQ).has_value());

    // Joins by code with a one-row table: the h element names the columns and the r element gives
    // the values in the same order, so %3 lands under key-code. The code is the one part the
    // caller chooses.
    const auto join = [&](const QString& code) {
        return sendAndWait(
            QStringLiteral("<iq type='set' from='%1' to = 'group.q' id='%2'><operate "
                           "xmlns='jabber:iq:group' app='org' oper='add-member-join' "
                           "ser='add-member-key' user='400004'><item><table><h>org-id, "
                           "profile-id,user-name,key-code</h><r>700002,400004,400004,%3</r>"
                           "</table></item></operate></iq>")
                .arg(XMPPManager::sharedInstance().myJID(), center.getRequestID(), code));
    };
    auto refused = join(QStringLiteral("135790"));
    EXPECT_EQ(AppCenter::parseErrorCode(refused->request ? refused->request->myIQ : nullptr).code,
              QStringLiteral("0070716"));
    ASSERT_EQ(server->command(QStringLiteral("org-limit 5")), QStringLiteral("OK"));
    // With the limit in the way the request still succeeds and its status is still "200"; 0070726
    // stands inside the body of the answer. Code that looks at ok or the status alone would take
    // this for a completed join.
    auto limited = join(QStringLiteral("246810"));
    ASSERT_TRUE(limited->ok.value_or(false));
    EXPECT_EQ(center.parserCodeJoinOrg(limited->request->myIQ), QStringLiteral("200"));
    EXPECT_TRUE(limited->request->myIQ->compactXMLString().contains(QStringLiteral("0070726")));
    // The reset command puts the limit back.
    ASSERT_EQ(server->command(QStringLiteral("reset")), QStringLiteral("OK"));
    auto joined = join(QStringLiteral("246810"));
    EXPECT_EQ(center.parserCodeJoinOrg(joined->request->myIQ), QStringLiteral("200"));
    EXPECT_FALSE(joined->request->myIQ->compactXMLString().contains(QStringLiteral("0070726")));
}

TEST_F(DataPullNetTest, AccountPushesRereadThePullOrSignOut)
{
    ASSERT_EQ(signInAndPull(QStringLiteral("13700000004"), QStringLiteral("pull-four"),
                            QStringLiteral("400004")),
              std::optional<bool>(true));
    server->command(QStringLiteral("clear-report"));
    // Code 1000014 has the profile read again with the tags of the earlier pull, hence 204
    // throughout. No login status request goes with it, so this is not a whole pull.
    ASSERT_TRUE(server->command(QStringLiteral("push 13700000004 action code=1000014"))
                    .startsWith(QStringLiteral("OK")));
    EXPECT_FALSE(reportWith(QStringLiteral("get-member-profile 400004 204,204,204")).isEmpty());
    EXPECT_TRUE(server->reportLines(QStringLiteral("get-login-status")).isEmpty());
    ASSERT_TRUE(server->command(QStringLiteral("push 13700000004 action code=1000013"))
                    .startsWith(QStringLiteral("OK")));
    EXPECT_FALSE(reportWith(QStringLiteral("get-dept-root 400004")).isEmpty());

    // Guards the text between the observer and the polling test. The observer is removed before
    // the lock is taken for the rest of the test, so the removal does not run while holding a
    // mutex that the observer needs.
    std::mutex mutex;
    std::optional<QString> text;
    const quint64 token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOutMessage"), [&](const Notification& n) {
            std::lock_guard lock(mutex);
            text = n.userInfo.value(QStringLiteral("logOut")).toString();
        });
    ASSERT_TRUE(server->command(QStringLiteral("push 13700000004 action code=1000022"))
                    .startsWith(QStringLiteral("OK")));
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return text.has_value();
    }));
    NotificationCenter::defaultCenter().removeObserver(token);
    std::lock_guard lock(mutex);
    EXPECT_EQ(
        text.value_or(QString()),
        QStringLiteral("您的Tessel密码发生变化，请重新登录。若非本人操作，请及时联系管理员。"));
}

// Signed out while the pull waits for its first step, the step's failed answers end the pull:
// nothing more is asked, and nothing goes out on the short stream with nobody signed in.
TEST_F(DataPullNetTest, APullWhoseAccountSignedOutAsksNothingMore)
{
    ASSERT_EQ(signInAndPull(QStringLiteral("13700000004"), QStringLiteral("pull-four"),
                            QStringLiteral("400004")),
              std::optional<bool>(true));
    XMPPManager& manager = XMPPManager::sharedInstance();
    // The short stream has to be closed beforehand, otherwise the same check at the end could not
    // show that the stopped pull left it alone.
    ASSERT_TRUE(manager.XmppShortStream()->isDisconnected());
    server->command(QStringLiteral("clear-report"));
    // The first step's profile answer is held back, so the sign-out comes before it however
    // fast the client reads.
    ASSERT_TRUE(
        server->command(QStringLiteral("iq-delay group.q jabber:iq:group get-member-profile 2000"))
            .startsWith(QStringLiteral("OK")));
    auto outcome = std::make_shared<Outcome>();
    manager.getAllInfoWithUserAccount(
        QString(), XMPPManager::PullHandler([outcome](const QString& v) { outcome->set(v); }));
    // The first step's requests reached the server; their answers come after the sign-out.
    ASSERT_FALSE(reportWith(QStringLiteral("iq-delayed")).isEmpty());
    AppCenter::sharedInstance().logOut();
    ASSERT_TRUE(waitUntil([&] { return outcome->get().has_value(); }, 15000));
    // "NO" is the closing word of a failed pull. The root departments belong to a later step, so
    // no request for them may appear in the report.
    EXPECT_EQ(outcome->get().value_or(QString()), QStringLiteral("NO"));
    EXPECT_TRUE(manager.XmppShortStream()->isDisconnected());
    EXPECT_TRUE(server->reportLines(QStringLiteral("get-dept-root")).isEmpty());
}

TEST_F(DataPullNetTest, AFailedLoginStatusEndsThePullAndFreesLoadAllInfo)
{
    ASSERT_EQ(signInAndPull(QStringLiteral("13700000004"), QStringLiteral("pull-four"),
                            QStringLiteral("400004")),
              std::optional<bool>(true));
    // Requests to group.q in this namespace now fail, the login status among them, so the pull
    // ends early with "NO".
    ASSERT_EQ(server->command(QStringLiteral("iq-error group.q jabber:iq:group 0000001 500 down")),
              QStringLiteral("OK"));
    EXPECT_EQ(pullAgain(), std::optional<QString>(QStringLiteral("NO")));
    XMPPManager& manager = XMPPManager::sharedInstance();
    // The second call is counted on top of the first. Failed pulls have to bring the count down
    // too, or it would not reach 0 and later calls would start nothing.
    manager.loadAllInfo();
    manager.loadAllInfo();
    EXPECT_TRUE(waitUntil([&] { return manager.loadDataRequests() == 0; }, 10000));
    ASSERT_EQ(server->command(QStringLiteral("iq-clear")), QStringLiteral("OK"));
    server->command(QStringLiteral("clear-report"));
    manager.loadAllInfo();
    EXPECT_FALSE(reportWith(QStringLiteral("get-login-status 400004")).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return manager.loadDataRequests() == 0; }, 10000));
}

TEST_F(DataPullNetTest, ApplicationsAreDecidedByAnAdministratorOfTheOrganisation)
{
    // 吴刚 creates an organisation and so administers it; two others apply from terminals of
    // their own.
    ASSERT_TRUE(signIn(QStringLiteral("13700000004"), QStringLiteral("pull-four")));
    auto me = std::make_shared<AppUser>();
    me->account = me->profileId = QStringLiteral("400004");
    AppCenter::sharedInstance().setAppUser(me);
    URLCenter& urls = URLCenter::sharedInstance();
    AppCenter& center = AppCenter::sharedInstance();
    // The suite's server is shared: other tests may have made him an administrator already.
    ASSERT_EQ(server->command(QStringLiteral("org-admin-limit 20")), QStringLiteral("OK"));
    auto made = sendAndWait(urls.createOrg(QStringLiteral("审核协会"), QStringLiteral("审核"),
                                           QStringLiteral("吴刚"), QStringLiteral("w@g.cn"),
                                           QStringLiteral("教育"), center.getRequestID(),
                                           QStringLiteral("0")));
    ASSERT_TRUE(made->ok.value_or(false));
    // The table lies two levels below the iq. If it has no rows, value(0) gives an empty row and
    // so an empty id, which the ASSERT below catches before the id goes into later requests.
    const QString orgId =
        AppCenter::parseXMLTable(made->request->myIQ->children().value(0)->children().value(0))
            .value(0)
            .value(QStringLiteral("org-id"))
            .toString();
    ASSERT_FALSE(orgId.isEmpty());

    // The profile in the row is passed separately from the terminal, so the test can name one
    // account over another's connection. Returns the answer with the matching id, or null when the
    // terminal has nothing more.
    const auto apply = [&](RawTerminal& terminal, const QString& profileId) {
        const QString id = center.getRequestID();
        terminal.send(QStringLiteral("<iq type='set' to='group.q' id='%1'><operate "
                                     "xmlns='jabber:iq:group' app='org' oper='add-member-apply'>"
                                     "<item><table><h>org-id,profile-id</h><r>%2,%3</r></table>"
                                     "</item></operate></iq>")
                          .arg(id, orgId, profileId));
        for (XMLElementPtr e = terminal.next(); e; e = terminal.next()) {
            if (e->attribute(QStringLiteral("id")) == id)
                return e;
        }
        return XMLElementPtr();
    };
    // The one let in has no pull of its own counting organisations.
    RawTerminal wu(*server);
    ASSERT_FALSE(wu.signIn(QStringLiteral("13700000002"), QStringLiteral("pull-two")).isEmpty());
    RawTerminal chen(*server);
    ASSERT_FALSE(chen.signIn(QStringLiteral("13700000001"), QStringLiteral("pull-one")).isEmpty());
    // The applicant is the signed-in account: a row naming another account is refused and
    // nothing is recorded for either.
    const XMLElementPtr forged = apply(chen, QStringLiteral("400002"));
    ASSERT_TRUE(forged);
    EXPECT_FALSE(center.parserApplyOrg(forged).has_value());
    EXPECT_EQ(server->command(QStringLiteral("org-applications ") + orgId), QStringLiteral("OK"));
    const auto wuApplied = center.parserApplyOrg(apply(wu, QStringLiteral("400002")));
    ASSERT_TRUE(wuApplied.has_value() && wuApplied->size() == 2);
    const auto chenApplied = center.parserApplyOrg(apply(chen, QStringLiteral("400001")));
    ASSERT_TRUE(chenApplied.has_value() && chenApplied->size() == 2);
    const QString wuId = wuApplied->at(1);
    const QString chenId = chenApplied->at(1);
    // Each application reaches the administrator as the little helper's request.
    EXPECT_EQ(server->reportLines(QStringLiteral("helper org-apply-%1-400004 ").arg(wuId)).size(),
              1);
    EXPECT_EQ(server->reportLines(QStringLiteral("helper org-apply-%1-400004 ").arg(chenId)).size(),
              1);

    // An applicant cannot let himself in.
    const QString self = urls.acceptGroupInvite(wuId);
    // The id is read back from the finished request, since acceptGroupInvite is not given one, and
    // it then picks the answer out of whatever else arrives.
    const QString selfId = XMLElement::parse(self)->attribute(QStringLiteral("id"));
    wu.send(self);
    XMLElementPtr selfAnswer;
    for (XMLElementPtr e = wu.next(); e && !selfAnswer; e = wu.next()) {
        if (e->attribute(QStringLiteral("id")) == selfId)
            selfAnswer = e;
    }
    EXPECT_EQ(AppCenter::parseErrorCode(selfAnswer).code, QStringLiteral("0070711"));

    XMPPManager& manager = XMPPManager::sharedInstance();
    // Sends the administrator's decision and waits for its outcome. The pair holds the success
    // flag and the parsed error; a timeout records a failure and gives false with a default error,
    // so callers need no check of their own.
    const auto decide = [&](bool agree, const QString& applyId) {
        std::optional<std::pair<bool, AppError>> outcome;
        const XmppRequest::Handler handler = [&](const XmppRequestPtr& request, bool ok) {
            outcome = std::pair{ok, AppCenter::parseErrorCode(request ? request->myIQ : nullptr)};
        };
        agree ? manager.acceptGroupInvite(applyId, handler)
              : manager.rejectGroupInvite(applyId, handler);
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(std::pair{false, AppError()});
    };
    // An answer pairing the agreement with the refusal's operation decides nothing.
    std::optional<bool> mixed;
    manager.sendIQRequestWithData(
        QStringLiteral("<iq to='group.q' type='set' id='%1'><operate xmlns='jabber:iq:group' "
                       "app='org' ser='agree-member' oper='modify-member-apply'><item><table>"
                       "<h>member-apply-id</h><r>%2</r></table></item></operate></iq>")
            .arg(center.getRequestID(), wuId),
        std::any(), [&](const XmppRequestPtr&, bool ok) { mixed = ok; });
    ASSERT_TRUE(waitUntil([&] { return mixed.has_value(); }, 10000));
    // The refusal alone does not show that nothing was recorded. That the same application can be
    // accepted next does, since a decided one gives 0070712.
    EXPECT_FALSE(*mixed);
    // Letting 400001 in would add a fourth organisation to an account for which the first-pull
    // test expects exactly three, so 400002 is the one accepted.
    EXPECT_TRUE(decide(true, wuId).first);
    EXPECT_TRUE(decide(false, chenId).first);
    // A decided application cannot be decided again.
    EXPECT_EQ(decide(false, wuId).second.code, QStringLiteral("0070712"));
    // Here 1 marks the accepted application and -1 the refused one. The first still reads 1, so
    // the second decision on it changed nothing.
    EXPECT_EQ(server->command(QStringLiteral("org-applications ") + orgId),
              QStringLiteral("OK %1:400002:1 %2:400001:-1").arg(wuId, chenId));

    // The accepted applicant is a member now: applying once more is refused as such.
    EXPECT_FALSE(center.parserApplyOrg(apply(wu, QStringLiteral("400002"))).has_value());
    // Pending applications have a limit.
    ASSERT_EQ(server->command(QStringLiteral("org-apply-limit 0")), QStringLiteral("OK"));
    EXPECT_EQ(AppCenter::parseErrorCode(apply(chen, QStringLiteral("400001"))).code,
              QStringLiteral("0070710"));
    // Raised again for the other tests that share the server.
    ASSERT_EQ(server->command(QStringLiteral("org-apply-limit 5")), QStringLiteral("OK"));
}

TEST_F(DataPullNetTest, ListedOrganisationDetailsStockAvatarsAndCallRequests)
{
    ASSERT_EQ(signInAndPull(QStringLiteral("13700000004"), QStringLiteral("pull-four"),
                            QStringLiteral("400004")),
              std::optional<bool>(true));
    XMPPManager& manager = XMPPManager::sharedInstance();
    AppCenter& center = AppCenter::sharedInstance();

    auto listed = std::make_shared<AppOrganization>();
    listed->orgId = QStringLiteral("700002");
    std::optional<bool> stored;
    // The null entry has to be passed over: the result is still true and the listed organisation
    // is stored.
    manager.getOrgInfoDetail(QList<AppOrganizationPtr>{listed, nullptr},
                             [&](bool ok) { stored = ok; });
    ASSERT_TRUE(waitUntil([&] { return stored.has_value(); }, 10000));
    EXPECT_TRUE(*stored);
    EXPECT_EQ(count(QStringLiteral("org_info"), QStringLiteral("_orgId = '700002'")), 1);
    ASSERT_EQ(server->command(QStringLiteral("iq-error group.q jabber:iq:group 0000500 500 down")),
              QStringLiteral("OK"));
    // Emptied first, or the wait would end at once on the answer of the first call.
    stored.reset();
    manager.getOrgInfoDetail(QList<AppOrganizationPtr>{listed}, [&](bool ok) { stored = ok; });
    ASSERT_TRUE(waitUntil([&] { return stored.has_value(); }, 10000));
    EXPECT_FALSE(*stored);

    // Stock avatars: the second field's values, in order; a failure calls nothing.
    ASSERT_EQ(server->command(QStringLiteral(
                  "iq-answer x.q jabber:x:data <x\\x20xmlns='jabber:x:data'><field/><field>"
                  "<value>http://a/1.png</value><value>http://a/2.png</value></field></x>")),
              QStringLiteral("OK"));
    std::optional<QStringList> photos;
    const QString photoId = center.getRequestID();
    manager.getHeadPhotos(URLCenter::sharedInstance().getDefaultAvatarType(true, photoId), photoId,
                          [&](const QList<std::shared_ptr<HeadPhoto>>& list) {
                              QStringList urls;
                              for (const auto& p : list)
                                  urls << p->urlStr;
                              photos = urls;
                          });
    ASSERT_TRUE(waitUntil([&] { return photos.has_value(); }, 10000));
    EXPECT_EQ(*photos,
              (QStringList{QStringLiteral("http://a/1.png"), QStringLiteral("http://a/2.png")}));

    // A call: "voice" answers give the number, refusals the error's code, other answers nothing.
    struct Call
    {
        bool ok;
        QString number, code;
    };
    QList<Call> calls;
    const auto call = [&] {
        const QString id = center.getRequestID();
        manager.makePhone(
            QStringLiteral("<iq type='get' to='call.q' id='%1'><call xmlns='call.vane'/></iq>")
                .arg(id),
            id, [&](bool ok, const QString& number, const QString& code) {
                calls << Call{ok, number, code};
            });
        // Answered before the next canned answer is set.
        EXPECT_FALSE(reportWith(id).isEmpty());
    };
    // Spaces inside the prepared XML are written as \x20, which keeps it one word of the command.
    // This "video" answer must lead to no callback.
    ASSERT_EQ(server->command(QStringLiteral("iq-answer call.q call.vane <call\\x20xmlns="
                                             "'call.vane'\\x20type='video'/>")),
              QStringLiteral("OK"));
    call();
    ASSERT_EQ(server->command(QStringLiteral(
                  "iq-answer call.q call.vane <call\\x20xmlns='call.vane'\\x20type='voice'>"
                  "<tessel-tel>01088886666</tessel-tel></call>")),
              QStringLiteral("OK"));
    call();
    // Two calls went out and one entry is expected: the "video" answer to the first left none.
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 1; }, 10000));
    EXPECT_TRUE(calls[0].ok);
    EXPECT_EQ(calls[0].number, QStringLiteral("01088886666"));
    // The prepared voice answer is cleared before an error is set for the same address, so that
    // the next call meets the error.
    ASSERT_EQ(server->command(QStringLiteral("iq-clear")), QStringLiteral("OK"));
    ASSERT_EQ(server->command(QStringLiteral("iq-error call.q call.vane 0090001 403 busy")),
              QStringLiteral("OK"));
    call();
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }, 10000));
    EXPECT_FALSE(calls[1].ok);
    EXPECT_TRUE(calls[1].number.isEmpty());
    EXPECT_EQ(calls[1].code, QStringLiteral("0090001"));
}
