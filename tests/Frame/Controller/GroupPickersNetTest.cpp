// ctest-label: ui net
// ctest-timeout: 150
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/DevServerClientGuard.h"
#include "Base/Tools/Connection/ManualTickSource.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Views/AppButton.h"
#include "Base/Views/ViewEvents.h"
#include "Base/Views/WindowHelpers.h"
#include "Contact/Group/Controller/GroupInfoViewController.h"
#include "CustomGroup/AddSeletedMenuViewController.h"
#include "CustomGroup/AddSeletedMenuWindowController.h"
#include "CustomGroup/AddTableView.h"
#include "CustomGroup/SetUpCustomGroupViewController.h"
#include "CustomGroup/SetUpCustomGroupWindowController.h"
#include "Frame/Controller/SelectPersonViewController.h"
#include "Frame/Controller/SelectPersonWindowController.h"
#include "Frame/Controller/SetGroupChoiceTable.h"
#include "Frame/Controller/SetGroupTitleViewController.h"
#include "Frame/Controller/SetGroupViewController.h"
#include "Frame/Controller/SetGroupWindowController.h"
#include "Frame/View/SelectContactCell.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Message/groupChat/GroupNetFixture.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Reachability.h"
#include "Search/SearchBarViewController.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// An account signs in with its phone number, while conversations and groups know it by its profile
// id followed by "@q": 500001 becomes 500001@q.
const QString kMe = QStringLiteral("13800000031");
const QString kLina = QStringLiteral("13800000032");
const QString kPassword = QStringLiteral("pw");
const QString kMyId = QStringLiteral("500001");
const QString kLinaJid = QStringLiteral("500002@q");
// A friend whose account is gone: the server adds him to no group.
const QString kGoneJid = QStringLiteral("500009@q");
const QString kGoneName = QStringLiteral("陈旧");
const QString kCardGroup = QStringLiteral("card1@conference.q");

// Writes the accounts and the one group the server starts with, and returns the file's path, or an
// empty string when the file can't be opened or written.
QString seedFile()
{
    // 500009 is left out on purpose: he exists as a row in the friend list but has no account
    // behind it, which is what makes the server leave him out of new groups.
    const QJsonArray accounts{QJsonObject{{QStringLiteral("phone"), kMe},
                                          {QStringLiteral("password"), kPassword},
                                          {QStringLiteral("profileId"), kMyId},
                                          {QStringLiteral("nickName"), QStringLiteral("我自己")}},
                              QJsonObject{{QStringLiteral("phone"), kLina},
                                          {QStringLiteral("password"), kPassword},
                                          {QStringLiteral("profileId"), QStringLiteral("500002")},
                                          {QStringLiteral("nickName"), QStringLiteral("李娜")}}};
    const QJsonArray groups{QJsonObject{{QStringLiteral("jid"), kCardGroup},
                                        {QStringLiteral("type"), 2},
                                        {QStringLiteral("subject"), QStringLiteral("读书会")},
                                        {QStringLiteral("owner"), kMe},
                                        {QStringLiteral("members"), QJsonArray{kLina}}}};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("groups"), groups}};
    const QString path =
        TestSupport::freshDir(QStringLiteral("group-pickers-seed")) + QStringLiteral("/seed.json");
    // The file object is local, so it is flushed and closed as the function returns, before the
    // server gets the path.
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(seed).toJson()) < 0)
        return {};
    return path;
}

// The row of a person or group in a table of check rows, scrolled into sight.
SelectContactCell* rowOf(TableView* table, const QString& jid)
{
    // Each row is scrolled to before its cell is asked for, so the cell returned is in view and
    // can take a click. Callers look the row up again for each use instead of keeping the pointer
    // across scrolling.
    for (int row = 0; row < table->numberOfRows(); ++row) {
        table->scrollRowToVisible(row);
        auto* cell = qobject_cast<SelectContactCell*>(table->viewAtRow(row));
        if (cell && cell->chatUser() && cell->chatUser()->Jid == jid)
            return cell;
    }
    // Null means that no row holds this jid; callers check for it before clicking.
    return nullptr;
}

// Counts the close requests a window gets.
class CloseCounter : public QObject
{
public:
    int closes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The request is counted whether or not the window accepts it, and then passed on, so
        // watching doesn't change how the window closes.
        if (event->type() == QEvent::Close)
            ++closes;
        return QObject::eventFilter(watched, event);
    }
};

// Signed in against the devserver as 我自己, whose friends are himself, 李娜 and 陈旧 (an account
// that is gone), with the program's openers of the create-group window, the create menu and the
// recipient picker.
class GroupPickersNetTest : public GroupNetFixture
{
protected:
    GroupPickersNetTest() : m_server(seedFile()) {}

    void SetUp() override
    {
        // StoreTest's set-up is called by name and the server is started here, because it has to
        // run with this fixture's own seed.
        StoreTest::SetUp();
        ASSERT_TRUE(startServer(m_server)) << m_server.lastError().toStdString();
        // The three openers are registered before any test presses a button, since the "+" button,
        // the menu and the share button reach their windows through them.
        SetGroupWindowController::install();
        AddSeletedMenuWindowController::install();
        SelectPersonWindowController::install();
        // Room for 500 members keeps the size limit out of these tests. TearDown sets it back to
        // 0.
        AppCenter::sharedInstance().setGroupMaxMembersNum(500);
        // Each pass adds one friend row to the signed-in user's list. For 李娜 the command reads
        // "contact-friend 13800000031 500002@q 李娜 - 0 13800000032 1". Both parts go into one arg()
        // call, so a percent sign inside the row would not be taken for a placeholder.
        for (const QString& row :
             {QStringLiteral("%1 我自己 - 1 %2 1").arg(kMyId + QStringLiteral("@q"), kMe),
              QStringLiteral("%1 李娜 - 0 %2 1").arg(kLinaJid, kLina),
              QStringLiteral("%1 %2 - 1 13800000039 1").arg(kGoneJid, kGoneName)})
            ASSERT_TRUE(m_server.command(QStringLiteral("contact-friend %1 %2").arg(kMe, row))
                            .startsWith(QStringLiteral("OK")));
        // Each post adds one entry, so the size of `opened` is the number of times a conversation
        // was opened and the entry is its row in the session list.
        m_notes.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("DidMessageSend"),
            [this](const Notification& n) { opened << n.userInfo.value(QStringLiteral("row")); }));
        m_notes.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"),
            [this](const Notification&) { ++coversRemoved; }));
        m_notes.push_back(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("ReloadGroupTable"), [this](const Notification&) { ++groupReloads; }));
    }
    void TearDown() override
    {
        // The observers capture this fixture. They are removed first, so that closing the windows
        // below can't call back into a test that is being taken down.
        for (quint64 token : m_notes)
            NotificationCenter::defaultCenter().removeObserver(token);
        page.reset();
        // These windows are shared instances that live on after the test; one left open would
        // already be visible when the next test waits for it to appear.
        for (QWidget* window :
             {static_cast<QWidget*>(&AddSeletedMenuWindowController::SharedInstance()),
              static_cast<QWidget*>(&SetUpCustomGroupWindowController::shared()),
              static_cast<QWidget*>(&SetGroupWindowController::shareInsdtance())})
            window->close();
        // Called for its side effect: any alert a failed test left behind is closed and its text
        // dropped.
        takeAlerts();
        // The client goes before the store is taken down, so nothing it still receives can reach a
        // closed store.
        m_client.reset();
        NBCacheManager::sharedInstance().setFriendsData({});
        AppCenter::sharedInstance().setGroupMaxMembersNum(0);
        StoreTest::TearDown();
    }

    // Signs in and pulls the groups, then asks for the friends and waits up to ten seconds until
    // three are cached. The user counts among his own friends, so three means himself, 李娜 and 陈旧.
    bool signIn()
    {
        if (!signInAndPullGroups(kMe, kMyId, kPassword,
                                 {{"500001", "我自己"}, {"500002", "李娜"}, {"500009", "陈旧"}}))
            return false;
        XMPPManager::sharedInstance().getFriendList({});
        return waitUntil([] { return NBCacheManager::sharedInstance().friendsData().size() == 3; },
                         10000);
    }

    // The texts of the alerts shown now, with the window each stands over; they are closed.
    static QList<std::pair<QString, QWidget*>> takeAlerts()
    {
        // Events are processed first so that an alert about to be shown is already visible when
        // the widgets are listed.
        QCoreApplication::processEvents();
        QList<std::pair<QString, QWidget*>> shown;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // The property marks the program's own alerts; other message boxes are neither
            // reported nor closed.
            if (box && box->isVisible() && box->property(WindowHelpers::kAlertProperty).toBool()) {
                // The parent may be a view deep inside a window, so its top-level window is what
                // gets recorded. An alert without a parent is recorded with null.
                shown.append(
                    {box->text(), box->parentWidget() ? box->parentWidget()->window() : nullptr});
                box->close();
            }
        }
        QCoreApplication::processEvents();
        return shown;
    }
    // The texts of the alerts shown now, joined by "|".
    static std::string alertTexts()
    {
        // Reading the texts also closes the alerts, so a second call right after gives an empty
        // string.
        QStringList texts;
        for (const auto& [text, over] : takeAlerts())
            texts << text;
        return texts.join(u'|').toStdString();
    }

    // The user's groups on the server.
    QStringList serverGroups()
    {
        // The first word of the reply is not a group and is taken off; the rest are jids separated
        // by spaces.
        QStringList groups = m_server.command(QStringLiteral("groups ") + kMe).split(u' ');
        groups.removeFirst();
        return groups;
    }

    DevServer m_server;
    std::unique_ptr<GroupInfoViewController> page;
    // The rows of the opened conversations, in the order they were announced.
    QVariantList opened;
    int coversRemoved = 0;
    int groupReloads = 0;
    std::vector<quint64> m_notes;
};

TEST_F(GroupPickersNetTest, AGroupCardSharedThroughThePickerGoesOutOrTellsWhyNot)
{
    ASSERT_TRUE(signIn());
    page = std::make_unique<GroupInfoViewController>();
    page->resize(600, 540);
    page->show();
    // The group was pulled into the store by signIn(), so the page is filled from there. The share
    // button appears some time later, hence the wait.
    page->refresh(store().loadGroupInfo(kCardGroup));
    ASSERT_TRUE(waitUntil([&] { return page->shareBtn()->isVisible(); }));

    // Shares the card from the group page to a friend picked in the picker's friends tab.
    auto share = [&](const QString& jid) {
        // Walks the whole way: share button, picker, friends tab, row, confirm. True means the
        // picker took the choice and closed; whether the card was sent is checked by the caller. A
        // false return means a step on the way was not possible.
        page->shareBtn()->click();
        SelectPersonViewController* picker = nullptr;
        // The picker opens after the click returns, so the widgets are searched again on each turn
        // until its window is visible.
        if (!waitUntil([&] {
                for (QWidget* widget : QApplication::allWidgets())
                    if (auto* w = qobject_cast<SelectPersonWindowController*>(widget);
                        w && w->isVisible())
                        picker = w->contentViewController();
                return picker != nullptr;
            }))
            return false;
        // For a single recipient the bar has four tabs: conversations, organisation, friends and
        // groups. Index 2 is the friends.
        picker->switchBackView->switchBtnIndex(picker->switchBackView->buttons().at(2));
        QCoreApplication::processEvents();
        SelectContactCell* row = rowOf(picker->friendVC->friendTable(), jid);
        if (!row)
            return false;
        ViewEvents::clickAt(row, QPoint(20, 15));
        if (!picker->confirmButton->isEnabled())
            return false;
        picker->confirmButton->click();
        return !picker->window()->isVisible();
    };
    // The reply is one leading word followed by one word for each message delivered, so a split
    // size of 2 means exactly one card arrived.
    auto delivered = [&] { return m_server.command(QStringLiteral("delivered ") + kLina); };

    // Oneself: refused over the group page, nothing sent.
    ASSERT_TRUE(share(kMyId + QStringLiteral("@q")));
    // This wait looks without closing, so the alert is still there for takeAlerts() to report
    // together with its window.
    ASSERT_TRUE(waitUntil([] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w) && w->isVisible())
                return true;
        return false;
    }));
    const auto refused = takeAlerts();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().first.toStdString(), "不能分享给自己");
    // The page has no parent and is its own top-level window, so the alert's window can be
    // compared with it directly.
    EXPECT_EQ(refused.first().second, page.get());
    // An absence can't be waited for. The pause gives a wrongly sent card time to reach the server
    // before the report is found empty.
    TestSupport::pumpFor(200);
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("routed ")).isEmpty());
    EXPECT_TRUE(opened.isEmpty());

    // A friend: the card reaches her and her conversation opens at the top.
    ASSERT_TRUE(share(kLinaJid));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }, 10000));
    // Row 0 is the top of the session list; the checks below confirm that 李娜's conversation stands
    // there.
    EXPECT_EQ(opened.first().toInt(), 0);
    ASSERT_FALSE(NBSessionMgr::defaultMgr().nbSessionsArray().isEmpty());
    EXPECT_EQ(NBSessionMgr::defaultMgr().nbSessionsArray().first()->jId, kLinaJid);
    EXPECT_EQ(delivered().split(u' ').size(), 2) << delivered().toStdString();
    EXPECT_EQ(alertTexts(), "");

    // The server takes the card and never hands it back: the share fails over the group page.
    ASSERT_EQ(m_server.command(QStringLiteral("hold-messages ") + kMe + QStringLiteral(" on")),
              QStringLiteral("OK"));
    // From here on time moves when the test says so, and the failure doesn't have to be waited out
    // in real seconds.
    ManualTicks ticks;
    // Emptied after `ticks` is in place, so that the next share doesn't go on with something
    // pooled under the earlier clock.
    XMPPManager::sharedInstance().pool().clear();
    ASSERT_TRUE(share(kLinaJid));
    // The server has to report the card as held before the ticks are fired. Otherwise the share
    // could fail because the card never left, which is a different case.
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("message-held")).isEmpty());
    // Firing before the sender has started its timer would be lost, so the test waits for an
    // active one.
    ASSERT_TRUE(waitUntil([&] { return ticks.last && ticks.last->isActive(); }));
    ticks.fire(20);
    std::pair<QString, QWidget*> failed;
    // takeAlerts() closes what it finds, so the alert has to be kept in the same turn that
    // discovers it; asking again afterwards would find nothing.
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = takeAlerts();
        if (!shown.isEmpty())
            failed = shown.first();
        return !shown.isEmpty();
    }));
    EXPECT_EQ(failed.first.toStdString(), "网络异常，分享失败");
    EXPECT_EQ(failed.second, page.get());
    EXPECT_EQ(opened.size(), 1) << "a failed share opens no conversation";
    // Still one card: the held one never reached 李娜.
    EXPECT_EQ(delivered().split(u' ').size(), 2);
    m_server.command(QStringLiteral("hold-messages ") + kMe + QStringLiteral(" off"));
}

TEST_F(GroupPickersNetTest, AGroupMadeWithoutSomeChosenPeopleOpensOnceAndNamesThem)
{
    ASSERT_TRUE(signIn());
    SetGroupWindowController& window = SetGroupWindowController::shareInsdtance();
    SetGroupViewController* content = window.contentViewController();
    // A local object filtering a window that outlives it; Qt drops a destroyed filter by itself,
    // so it needs no removal.
    CloseCounter closes;
    window.installEventFilter(&closes);

    struct Case
    {
        const char* name;
        int menuRow; // 0 a discussion group, 1 a custom group (through its form)
        // The digit expected after "type=" in the server's description of the new group.
        QString expectedType;
    };
    const Case cases[] = {{"discussion group", 0, QStringLiteral("0")},
                          {"custom group", 1, QStringLiteral("2")}};
    // Both ways run in one sign-in through the same window, so the second round also shows that
    // the first left nothing chosen. The counters are reset so that each round counts its own
    // events.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        coversRemoved = 0;
        groupReloads = 0;
        closes.closes = 0;
        // Taken before anything is created; the new group is later found as the difference from
        // this list.
        const QStringList before = serverGroups();

        // The search bar's "+" and its menu, as the user opens them.
        SearchBarViewController bar;
        bar.setGroupButton->click();
        AddSeletedMenuWindowController& menu = AddSeletedMenuWindowController::SharedInstance();
        ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
        TestSupport::pumpFor(20);
        // The click lands in the middle of the row: half a row height down for row 0, one and a
        // half for row 1.
        ViewEvents::clickAt(menu.contentViewController()->tableView->viewport(),
                            QPoint(40, c.menuRow * AddSeletedMenuViewController::kRowHeight +
                                           AddSeletedMenuViewController::kRowHeight / 2));
        // A custom group gets its name in a form before any people are chosen. A discussion group
        // has no such form and is asked for its title after the choice, further down.
        if (c.menuRow == 1) {
            ASSERT_TRUE(
                waitUntil([] { return SetUpCustomGroupWindowController::shared().isVisible(); }));
            SetUpCustomGroupViewController* form =
                SetUpCustomGroupWindowController::shared().contentViewController();
            form->customGroupNameTF->setText(QStringLiteral("周末读书"));
            form->noVerifyBtn->click();
            form->submitBtn->click();
        }
        ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }));
        // The same window serves both kinds, so its type tells whether the menu row was carried
        // through: 6 for a custom group, 0 for a discussion group.
        ASSERT_EQ(content->type(), c.menuRow == 1 ? 6 : 0);

        // Button 1 brings up the friends, whose table is used next.
        content->btnClick(1);
        QCoreApplication::processEvents();
        // The row is looked up anew for each person, because finding the second may scroll the
        // first out of sight.
        for (const QString& jid : {kLinaJid, kGoneJid}) {
            SelectContactCell* row = rowOf(content->friendVC->friendTable(), jid);
            ASSERT_NE(row, nullptr) << jid.toStdString();
            ViewEvents::clickAt(row, QPoint(20, 15));
        }
        ASSERT_TRUE(content->creatBtn->isEnabled());
        content->creatBtn->click();
        if (c.menuRow == 0) {
            SetGroupTitleViewController* title = content->setGroupChoiceTable->setTitleWC();
            ASSERT_TRUE(waitUntil([&] { return title->isVisible(); }));
            title->titleTextField->setText(QStringLiteral("周会"));
            title->createButton->click();
        }

        // The opening of the conversation is what tells that the group was made; the pause after
        // it leaves time for a second opening, close or alert to show up, since the checks below
        // count them.
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 10000));
        TestSupport::pumpFor(300);
        // One alert alone, naming 陈旧. Two alerts would be joined by "|" and fail the comparison.
        EXPECT_EQ(alertTexts(), "部分成员未能加入：" + kGoneName.toStdString());
        EXPECT_EQ(opened.size(), 1) << "the new conversation opens once";
        EXPECT_EQ(coversRemoved, 1);
        EXPECT_EQ(groupReloads, 1);
        EXPECT_EQ(closes.closes, 1) << "the window closes once";
        EXPECT_FALSE(window.isVisible());

        // The group is there, without the gone friend, and its conversation is the row opened.
        QStringList made = serverGroups();
        // Whatever was there before is taken out, and what is left has to be the one group made in
        // this round.
        for (const QString& jid : before)
            made.removeAll(jid);
        ASSERT_EQ(made.size(), 1);
        const QString info = m_server.command(QStringLiteral("group-info ") + made.first());
        EXPECT_TRUE(info.contains(QStringLiteral("type=") + c.expectedType)) << info.toStdString();
        // The space after 500002 closes the list: a reply with "500001,500002,500009 " would not
        // match, so the absence of the third person is checked as well.
        EXPECT_TRUE(info.contains(QStringLiteral("members=500001,500002 "))) << info.toStdString();
        const auto sessions = NBSessionMgr::defaultMgr().nbSessionsArray();
        const qsizetype row = opened.value(0).toLongLong();
        // Keeps the index below from running past the list if the announced row is wrong.
        ASSERT_LT(row, sessions.size());
        EXPECT_EQ(sessions.at(row)->jId, made.first());
    }
}

} // namespace
