// ctest-label: ui net
// ctest-timeout: 120
#include "Base/Model/AppGroup.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/Group/Controller/SetOwnerViewController.h"
#include "Contact/Group/Controller/SetViewContrller.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/groupChat/Controller/GroupSettingOwnViewController.h"
#include "Message/groupChat/Controller/GroupSettingViewController.h"
#include "Message/groupChat/GroupNetFixture.h"
#include "Platform/Clock.h"
#include "Platform/Reachability.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>
#include <atomic>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Makes a change of a group setting fail in three ways, by a refusal, by no answer and by a
// missing network, and checks that nothing keeps the new value. kCases lists the switches;
// switchEachAndFail() opens the page for each one on the contacts side and on the chat side,
// clicks the other radio button, and compares the pair, the store, the page's own group and the
// server with their state before the click. signIn() has to come first, because the pages need the
// pulled groups and member roles. The offline run happens in a child process, started from a test
// of its own.
const QString kOwner = QStringLiteral("13800000041");
const QString kPassword = QStringLiteral("pw");
// The signed-in user owns a custom group and a discussion group, is an admin of a second
// custom group and a plain member of a third.
const QString kOwned = QStringLiteral("own2@conference.q");
const QString kTalk = QStringLiteral("talk2@conference.q");
const QString kAdmined = QStringLiteral("adm2@conference.q");
const QString kJoined = QStringLiteral("mem2@conference.q");
// The last digit of the id is also the last digit of the phone in seedFile(): 600001 gets
// 13800000041, which is kOwner. A new entry has to keep this pairing.
const QList<std::pair<const char*, const char*>> kPeople = {
    {"600001", "我"}, {"600002", "别人"}, {"600003", "成员"}};

// Set while the offline cases run in a network namespace of their own.
const char* const kNamespaceChild = "TESSEL_GROUP_SETTINGS_OFFLINE_CHILD";

// Writes the accounts and groups the server starts with and returns the path, or an empty string
// if the file can't be opened or written.
QString seedFile()
{
    QJsonArray accounts;
    for (const auto& [id, name] : kPeople)
        accounts << QJsonObject{
            {QStringLiteral("phone"),
             QString(QStringLiteral("1380000004") + QString::fromLatin1(id).right(1))},
            {QStringLiteral("password"), kPassword},
            {QStringLiteral("profileId"), QString::fromLatin1(id)},
            {QStringLiteral("nickName"), QString::fromUtf8(name)}};
    const QString other = QStringLiteral("13800000042");
    const QString member = QStringLiteral("13800000043");
    // Approval is on for type 2 only, and inviting and privacy are off, so storedRow() gives row 0
    // for the approval, invite and history switches at the start.
    const auto group = [](const QString& jid, int type, const QString& owner,
                          const QJsonArray& admins, const QJsonArray& members) {
        return QJsonObject{{QStringLiteral("jid"), jid},
                           {QStringLiteral("type"), type},
                           {QStringLiteral("subject"), QStringLiteral("设置")},
                           {QStringLiteral("owner"), owner},
                           {QStringLiteral("admins"), admins},
                           {QStringLiteral("members"), members},
                           {QStringLiteral("needAudit"), type == 2},
                           {QStringLiteral("invite"), false},
                           {QStringLiteral("privacy"), false}};
    };
    const QJsonArray groups{group(kOwned, 2, kOwner, {other}, {other, member}),
                            group(kTalk, 0, kOwner, {}, {other, member}),
                            group(kAdmined, 2, other, {kOwner}, {kOwner, member}),
                            group(kJoined, 2, other, {}, {kOwner, member})};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path = TestSupport::freshDir(QStringLiteral("settings-failure-seed")) +
                         QStringLiteral("/seed.json");
    // The file is closed, and so flushed, when this object goes out of scope, before the caller
    // gets to use the path.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// Moves the clock the request pool ages its requests by.
class ClockGuard
{
public:
    ClockGuard()
    {
        // Started before the sources are installed, since the second one reads it from then on.
        m_uptime.start();
        // The first source gives wall time in seconds, the second a running time in milliseconds
        // that starts near 10,000,000. Both add the same offset, so one call to advanceMs() moves
        // them together: 21000 adds 21.0 to the first and 21000 to the second.
        Clock::setSourceForTesting(
            [this] { return double(QDateTime::currentMSecsSinceEpoch() + m_offset) / 1000.0; },
            [this] { return m_uptime.elapsed() + 10'000'000 + m_offset; });
    }
    // The installed functions capture this object, so they must be removed before it dies. That is
    // also why it can't be copied.
    ~ClockGuard() { Clock::resetForTesting(); }
    ClockGuard(const ClockGuard&) = delete;
    ClockGuard& operator=(const ClockGuard&) = delete;
    void advanceMs(qint64 ms) { m_offset += ms; }

private:
    QElapsedTimer m_uptime;
    // Atomic, so that a thread reading the clock and a test moving it don't race.
    std::atomic<qint64> m_offset{0};
};

// Selects the page class and the role: Owner and Admin share the owner page and differ in
// setIsAdmin(), Member gets the plain page.
enum class Page { Owner, Admin, Member };
enum class Switch { Alerts, AddMember, History };
// How the change fails. The caller has to arrange the matching condition itself, on the server or
// in the network, before switchEachAndFail() runs.
enum class Outcome { Refused, TimedOut, Offline };

struct SwitchCase
{
    const char* name;
    QString group;
    Page page;
    Switch which;
    // The failure text of a request that was sent.
    const char* failure;
};

// Uses the group ids above, which must stay defined earlier in this file because they are built at
// start-up in order of definition. AddMember stands for two switches: join approval in a custom
// group, and who may invite in the discussion group kTalk.
const SwitchCase kCases[] = {
    {"owner's alerts", kOwned, Page::Owner, Switch::Alerts, "修改声音失败"},
    {"owner's join approval", kOwned, Page::Owner, Switch::AddMember, "修改失败"},
    {"owner's history", kOwned, Page::Owner, Switch::History, "修改失败"},
    {"owner's invite switch", kTalk, Page::Owner, Switch::AddMember, "修改失败"},
    {"admin's join approval", kAdmined, Page::Admin, Switch::AddMember, "修改失败"},
    {"admin's history", kAdmined, Page::Admin, Switch::History, "修改失败"},
    {"member's alerts", kJoined, Page::Member, Switch::Alerts, "修改声音失败"},
};

// The row that a group's stored value selects.
int storedRow(const AppGroup& group, Switch which)
{
    switch (which) {
    // Row 0 means "on" here, while for history and inviting row 0 means "off".
    case Switch::Alerts:
        return group.isMsgNoticed ? 0 : 1;
    case Switch::AddMember:
        // The same pair of buttons shows another field for a discussion group, with the opposite
        // sense: isAddMember 1 is row 1, but needAudit true is row 0.
        if (group.type == AppGroup::Discussion)
            return group.isAddMember != 0 ? 1 : 0;
        return group.needAudit ? 0 : 1;
    case Switch::History:
        return group.isLookHistory != 0 ? 1 : 0;
    }
    return -1;
}

// The text of the alert that comes within `timeoutMs`, closed with its first button.
QString takeAlert(int timeoutMs = 5000)
{
    QMessageBox* box = nullptr;
    // The box is kept by the assignment inside the condition. If none comes, the returned marker
    // makes the caller's text comparison fail with a readable message.
    if (!waitUntil([&] { return (box = GroupNetFixture::openAlert()) != nullptr; }, timeoutMs))
        return QStringLiteral("<no alert>");
    const QString text = box->text();
    box->buttons().value(0)->click();
    // Waits until the box is gone, so that the next call can't take the same alert again.
    waitUntil([] { return GroupNetFixture::openAlert() == nullptr; }, 2000);
    return text;
}

// Signs in against a local server seeded by seedFile() and holds one settings page at a time in
// m_holder. The server object is made with the fixture and started in SetUp(); a test then signs
// in, arranges its failure and runs the shared loop.
class GroupSettingsFailureNetTest : public GroupNetFixture
{
protected:
    GroupSettingsFailureNetTest() : m_server(seedFile()) {}

    void SetUp() override
    {
        StoreTest::SetUp();
        ASSERT_TRUE(startServer(m_server)) << m_server.lastError().toStdString();
    }
    void TearDown() override
    {
        // Drops the answer rules a test has set, while the server still takes commands.
        m_server.command(QStringLiteral("iq-clear"));
        // Reachability is a shared instance, so a target left by the offline case would otherwise
        // stay in effect after it.
        Reachability::sharedInstance().setTargets({});
        // The page goes before the connection it works with is ended.
        m_holder.reset();
        endServer();
        StoreTest::TearDown();
    }

    bool signIn()
    {
        if (!signInAndPullGroups(kOwner, QStringLiteral("600001"), kPassword, kPeople))
            return false;
        // The pages check the user's role in the members the server listed.
        return waitUntil([] {
            // The groups are polled together: one whose members can't be reloaded yet makes the
            // whole round count as not ready, and the wait tries again.
            for (const QString& jid : {kOwned, kTalk, kAdmined, kJoined}) {
                if (!NBCacheManager::sharedInstance().reloadGroupMembers(jid))
                    return false;
            }
            return true;
        });
    }

    // The case's page on `chat`'s side, inside a window of its own as the group page holds it;
    // returns the switch's radio pair.
    QButtonGroup* openSwitch(const SwitchCase& c, bool chat)
    {
        // Replacing the holder deletes the window of the case before, with its page.
        m_holder = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_holder.get());
        m_holder->resize(600, 500);
        // Loaded anew for each case, so that the page gets its own record and not one that an
        // earlier page may have changed.
        const AppGroupPtr group = store().loadGroupInfo(c.group);
        if (c.page == Page::Member) {
            SetViewContrller* page = chat ? new GroupSettingViewController : new SetViewContrller;
            layout->addWidget(page);
            m_holder->show();
            page->setMyGroup(group);
            m_page = page;
            // The member page is only asked for its alerts pair; the Member entries of kCases name
            // no other switch.
            return page->noticeMartix();
        }
        SetOwnerViewController* page =
            chat ? new GroupSettingOwnViewController : new SetOwnerViewController;
        layout->addWidget(page);
        m_holder->show();
        // Tells the page which role to show; the role the change is checked against comes from the
        // member list, as the assertion on roleIn() shows.
        page->setIsAdmin(c.page == Page::Admin);
        page->setMyGroup(group);
        m_page = page;
        switch (c.which) {
        case Switch::Alerts:
            return page->noticeMartix();
        case Switch::AddMember:
            return page->addMemberMartix();
        case Switch::History:
            return page->historyMsgMartix();
        }
        return nullptr;
    }

    QString serverSettings(const QString& group)
    {
        // The reply is compared as a whole before and after a click, so a change to any setting it
        // lists is noticed. The phone is given because the alerts setting belongs to a user and
        // not to the group.
        return m_server.command(QStringLiteral("group-settings %1 %2").arg(group, kOwner));
    }

    // Clicks the other row of each switch on both sides, with the outcome `outcome` arranged;
    // every control goes back to its stored row and nothing changes anywhere.
    void switchEachAndFail(Outcome outcome)
    {
        // Lives across the whole loop, so the offsets add up: 7 switches on 2 sides move the clock
        // by 14 x 21 s = 294 s. The time the program sees never jumps back between cases.
        std::optional<ClockGuard> clock;
        if (outcome == Outcome::TimedOut)
            clock.emplace();
        for (const bool chat : {false, true}) {
            for (const SwitchCase& c : kCases) {
                const std::string what =
                    std::string(c.name) + (chat ? " (chat side)" : " (contacts side)");
                SCOPED_TRACE(what);
                QButtonGroup* matrix = openSwitch(c, chat);
                ASSERT_NE(matrix, nullptr);
                const AppGroupPtr before = store().loadGroupInfo(c.group);
                const int row = storedRow(*before, c.which);
                // Checked first because the click below goes to the other row; from a wrong start
                // it would hit the button that is already on and change nothing.
                ASSERT_EQ(matrix->checkedId(), row) << "the page shows the stored value";
                // The listed role lets the change go out, so a failure is the answer's.
                if (c.page != Page::Member) {
                    // Without a fitting role the change would be refused locally with a failure
                    // text too, and the case would pass without having reached the server.
                    ASSERT_EQ(SetViewBase::roleIn(c.group), c.page == Page::Owner
                                                                ? SetViewBase::Role::Owner
                                                                : SetViewBase::Role::Admin);
                }
                const QString settings = serverSettings(c.group);
                // The report then holds only lines of this case when it is searched below.
                m_server.command(QStringLiteral("clear-report"));

                // The pair has the ids 0 and 1, so 1 - row is the other button.
                matrix->button(1 - row)->click();
                QString shown;
                switch (outcome) {
                case Outcome::Refused:
                    shown = takeAlert();
                    EXPECT_EQ(shown, QString::fromUtf8(c.failure));
                    break;
                case Outcome::TimedOut:
                    // The clock may move only once the server has the request; moved earlier, the
                    // jump would not age a request that is still to be sent.
                    ASSERT_TRUE(waitUntil([&] {
                        return !m_server.reportLines(QStringLiteral("iq-silent ")).isEmpty();
                    })) << "the change was sent";
                    EXPECT_EQ(GroupNetFixture::openAlert(), nullptr)
                        << "nothing shows before the time-out";
                    EXPECT_EQ(matrix->checkedId(), 1 - row) << "the click shows while it waits";
                    // Passes the time-out without waiting for it. The alert then gets up to 10
                    // real seconds, since the program still has to notice the new time.
                    clock->advanceMs(21000);
                    shown = takeAlert(10000);
                    EXPECT_EQ(shown, QString::fromUtf8(c.failure));
                    break;
                case Outcome::Offline:
                    shown = takeAlert();
                    EXPECT_EQ(shown, SetViewBase::kOfflineText);
                    // Gives a request sent by mistake time to reach the server's report before the
                    // report is checked for being empty.
                    TestSupport::pumpFor(100);
                    EXPECT_TRUE(m_server.reportLines(QStringLiteral("group-iq ")).isEmpty())
                        << "nothing is sent: "
                        << m_server.reportLines(QStringLiteral("group-iq "))
                               .join(QLatin1Char('|'))
                               .toStdString();
                    break;
                }
                EXPECT_EQ(matrix->checkedId(), row) << "the switch shows what is in effect";
                const AppGroupPtr after = store().loadGroupInfo(c.group);
                EXPECT_EQ(storedRow(*after, c.which), row) << "the store is unchanged";
                // m_page points into m_holder, so this has to stay before the reset below.
                EXPECT_EQ(storedRow(*m_page->myGroup(), c.which), row)
                    << "the page's record is unchanged";
                EXPECT_EQ(serverSettings(c.group), settings);
                m_holder.reset();
            }
        }
    }

    DevServer m_server;
    std::unique_ptr<QWidget> m_holder;
    // Not owned: the page belongs to the window in m_holder and goes with it.
    SetViewBase* m_page = nullptr;
};

} // namespace

TEST_F(GroupSettingsFailureNetTest, ARefusedSwitchGoesBackToTheStoredRow)
{
    ASSERT_TRUE(signIn());
    // Set after signing in, so that pulling the groups and members still gets normal answers.
    ASSERT_TRUE(
        m_server
            .command(QStringLiteral("iq-error conference.q conference.vane 0020401 403 refused"))
            .startsWith(QStringLiteral("OK")));
    switchEachAndFail(Outcome::Refused);
}

TEST_F(GroupSettingsFailureNetTest, AnUnansweredSwitchGoesBackToTheStoredRowAtItsTimeOut)
{
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(m_server.command(QStringLiteral("iq-silent conference.q conference.vane"))
                    .startsWith(QStringLiteral("OK")));
    // The clock is replaced inside this call, after the rule is in place and the sign-in is done.
    switchEachAndFail(Outcome::TimedOut);
}

// Offline is what the system says of the network: the cases run again in a network namespace
// that has only the loopback interface, where the devserver is still reached but a server
// address that is not loopback is not reachable.
TEST(GroupSettingsOfflineNetTest, AnOfflineSwitchSendsNothingAndGoesBackToTheStoredRow)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kNamespaceChild), QStringLiteral("1"));
    // A home directory of its own keeps the child's data apart from that of this process.
    env.insert(QStringLiteral("TESSEL_HOME"),
               TestSupport::freshDir(QStringLiteral("offline-home")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The mapped root user may configure the new namespace without real root rights. Its loopback
    // interface starts down, so the shell brings it up first. The second "sh" becomes $0 and the
    // rest "$@", the test program with its flags; exec then makes the program's exit code that of
    // the child.
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                 QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("sh"),
                 QStringLiteral("-c"), QStringLiteral("ip link set lo up && exec \"$@\""),
                 QStringLiteral("sh"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=GroupSettingsFailureNetTest."
                                "DISABLED_InItsOwnNetworkNamespace")});
    if (!child.waitForStarted(5000))
        GTEST_SKIP() << "no unshare on this machine";
    // Shorter than the 120 s that ctest allows, so a child that hangs is reported here with this
    // test's name.
    ASSERT_TRUE(child.waitForFinished(90000));
    const QString output = QString::fromUtf8(child.readAll());
    // The RUN line proves that the test program started. Without it the namespace could not be set
    // up, which is a matter of the machine and leads to a skip.
    if (!output.contains(QStringLiteral("[ RUN      ] GroupSettingsFailureNetTest.")))
        GTEST_SKIP() << "no network namespace for this user: " << output.left(400).toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.right(6000).toStdString();
    // An exit code of 0 is not enough: a child that skipped its test would also give it, but would
    // not report one passed test.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test")))
        << output.right(6000).toStdString();
}

// Run only by the test above, inside the namespace.
TEST_F(GroupSettingsFailureNetTest, DISABLED_InItsOwnNetworkNamespace)
{
    // The name keeps it out of normal runs, and this stops it when disabled tests are switched on
    // by hand, where the network would be there.
    ASSERT_FALSE(qEnvironmentVariable(kNamespaceChild).isEmpty())
        << "started by AnOfflineSwitchSendsNothingAndGoesBackToTheStoredRow only";
    ASSERT_TRUE(signIn());
    // Set after signing in over loopback. The name stands for a host outside the namespace, and
    // the next line makes sure that it counts as unreachable before any switch is clicked.
    Reachability::sharedInstance().setTargets({QStringLiteral("im.example.com")});
    ASSERT_FALSE(Reachability::sharedInstance().isReachable());
    switchEachAndFail(Outcome::Offline);
}
