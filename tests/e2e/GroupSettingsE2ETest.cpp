// ctest-label: e2e
// ctest-timeout: 240
#include "Base/Tools/Connection/RawTerminal.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPhoneC = QStringLiteral("13900000003");
const QString kPassword = QStringLiteral("demo1234");
// A's discussion group with B and C, and C's custom group with A in it.
const QString kLunch = QStringLiteral("g100@conference.q");
const QString kBooks = QStringLiteral("g102@conference.q");

// Points of the main window (its menu bar 23 high, the search field 65 high over the column):
// the side bar's contacts button, the groups page button and the 35-high rows of the list; then
// the group page in the pane: its rename button, its settings and QR tab buttons, the quit
// button of the settings and the QR code.
constexpr int kMenuBar = 23;
constexpr int kTop = kMenuBar + 65;
constexpr int kContactsButtonX = 35;
constexpr int kContactsButtonY = kMenuBar + 150 + 28;
constexpr int kColumnX = 70;
constexpr int kGroupsButtonX = kColumnX + 10 + 160 + 40;
constexpr int kPageButtonY = kTop + 10 + 15;
constexpr int kFirstRowY = kTop + 50;
constexpr int kRowHeight = 35;
constexpr int kBooksRow = 2;
constexpr int kLunchRow = 4;
constexpr int kRenameX = 534;
constexpr int kRenameY = 69;
constexpr int kTabY = 145;
constexpr int kSettingsTabX = 461;
constexpr int kQRTabX = 541;
constexpr int kQuitX = 640;
constexpr int kQuitY = 543;
const QRect kCodeArea(520, 230, 240, 240);

int rowCentre(int row)
{
    return kFirstRowY + row * kRowHeight + kRowHeight / 2;
}

class GroupSettingsE2ETest : public RealAppFixture
{
protected:
    QString signInA() { return launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟")); }
    void openGroupsPage(const QString& main)
    {
        // The group lists are filled once the sign-in's synchronisation stored them.
        ASSERT_TRUE(waitUntil([&] { return !storedName(kLunch).isEmpty(); }, 20000));
        click(main, kContactsButtonX, kContactsButtonY);
        TestSupport::pumpFor(800);
        click(main, kGroupsButtonX, kPageButtonY);
        TestSupport::pumpFor(800);
    }
    QString storedName(const QString& groupJid) const
    {
        return readStore(
            QStringLiteral("SELECT _name FROM group_info WHERE _jid = '%1'").arg(groupJid));
    }
    QString groupInfo(const QString& groupJid)
    {
        return m_server->command(QStringLiteral("group-info ") + groupJid);
    }
    // What an independent decoder reads in that part of the screen.
    QString decodeScreen(const QString& window, const QRect& area, const QString& name)
    {
        int wx = 0, wy = 0, w = 0, h = 0;
        if (!m_x.windowGeometry(window, &wx, &wy, &w, &h))
            return {};
        const QString screen = m_home + QStringLiteral("/screen.png");
        if (!m_x.saveScreenshot(screen))
            return {};
        const QString path = screenshotPath(name);
        QImage(screen).copy(area.translated(wx, wy)).save(path);
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"),
                   {QStringLiteral("--raw"), QStringLiteral("-q"), path});
        zbar.waitForFinished(10000);
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }
    // The next pushed group IQ of `action` a terminal gets, skipping anything else.
    static XMLElementPtr nextGroupPush(RawTerminal& terminal, const QString& action)
    {
        for (int i = 0; i < 20; ++i) {
            const XMLElementPtr element = terminal.next(5000);
            if (!element)
                return nullptr;
            const XMLElementPtr x = element->elementForName(QStringLiteral("x"));
            if (element->name() == QLatin1String("iq") && x &&
                x->attribute(QStringLiteral("action")) == action)
                return x;
        }
        return nullptr;
    }
};

TEST_F(GroupSettingsE2ETest, TheOwnersRenameReachesEveryMemberAndTheCodeShownDecodes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
        GTEST_SKIP() << "zbarimg (zbar-tools) is needed";
    RawTerminal b(*m_server);
    RawTerminal c(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword).isEmpty());
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword).isEmpty());
    const QString main = signInA();
    ASSERT_FALSE(main.isEmpty());
    openGroupsPage(main);
    click(main, kColumnX + 100, rowCentre(kLunchRow));
    TestSupport::pumpFor(1200);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-settings-1-page.png")));

    // The QR tab: the code on screen reads as the group's join text.
    click(main, kQRTabX, kTabY);
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-settings-2-qrcode.png")));
    EXPECT_EQ(decodeScreen(main, kCodeArea, QStringLiteral("group-settings-2-code.png")),
              QStringLiteral("TSGroup") + kLunch);

    // The rename window opens over the page with the name selected; the new name goes out.
    click(main, kRenameX, kRenameY);
    QString rename;
    ASSERT_TRUE(waitUntil(
        [&] { return !(rename = windowNamedExactly(QStringLiteral("修改讨论组名称"))).isEmpty(); },
        10000))
        << "the rename button opened no window";
    // Painted and taking keys: the name field has the focus, its text selected.
    waitUntil(
        [&] {
            int x = 0, y = 0, width = 0, height = 0;
            return m_x.windowGeometry(rename, &x, &y, &width, &height) &&
                   m_x.showsPixelAt(x + width / 2, y + height / 2);
        },
        10000);
    TestSupport::pumpFor(500);
    type(QStringLiteral("FridayLunch5"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-settings-3-rename.png")));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil(
        [&] { return groupInfo(kLunch).contains(QStringLiteral("subject=FridayLunch5")); }, 10000))
        << groupInfo(kLunch).toStdString();
    for (RawTerminal* member : {&b, &c}) {
        const XMLElementPtr push = nextGroupPush(*member, QStringLiteral("config"));
        ASSERT_NE(push, nullptr) << "a member was not told";
        const XMLElementPtr subject = push->elementForName(QStringLiteral("subject"));
        EXPECT_EQ(subject ? subject->stringValue() : QString(), QStringLiteral("FridayLunch5"));
    }
    EXPECT_TRUE(
        waitUntil([&] { return storedName(kLunch) == QStringLiteral("FridayLunch5"); }, 10000));
    TestSupport::pumpFor(1200);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-settings-4-renamed.png")));
    // The window that stood over the code is gone.
    EXPECT_EQ(decodeScreen(main, kCodeArea, QStringLiteral("group-settings-4-code.png")),
              QStringLiteral("TSGroup") + kLunch);
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

TEST_F(GroupSettingsE2ETest, AGroupHandedOverIsDissolvedByItsNewOwner)
{
    RawTerminal c(*m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword).isEmpty());
    const QString main = signInA();
    ASSERT_FALSE(main.isEmpty());
    openGroupsPage(main);

    // C hands his custom group over to A from his own terminal; A's client hears it.
    c.send(QStringLiteral("<iq type='set' id='t-1' to='conference.q'><x xmlns='conference.vane' "
                          "action='transferowner' type='0'><item jid='100001@q' "
                          "affiliation='owner'/><roomjid>%1</roomjid></x></iq>")
               .arg(kBooks));
    ASSERT_TRUE(waitUntil(
        [&] { return groupInfo(kBooks).contains(QStringLiteral("owner=100001")); }, 10000))
        << groupInfo(kBooks).toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT _affiliation FROM group_menber WHERE "
                                            "_groupJid = '%1' AND _memberAccount = '100001'")
                                 .arg(kBooks)) == QStringLiteral("owner");
        },
        15000))
        << "A's client never learnt he owns the group";

    click(main, kColumnX + 100, rowCentre(kBooksRow));
    TestSupport::pumpFor(1200);
    click(main, kSettingsTabX, kTabY);
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-settings-5-owner.png")));

    click(main, kQuitX, kQuitY);
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-settings-6-confirm.png")));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(
        waitUntil([&] { return groupInfo(kBooks).startsWith(QStringLiteral("ERR")); }, 10000))
        << "the group was not dissolved";
    EXPECT_NE(nextGroupPush(c, QStringLiteral("destroy")), nullptr) << "C was not told";
    EXPECT_TRUE(waitUntil([&] { return storedName(kBooks).isEmpty(); }, 10000));
    TestSupport::pumpFor(1500);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-settings-7-dissolved.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

TEST_F(GroupSettingsE2ETest, AGroupDissolvedElsewhereClosesTheOpenPage)
{
    RawTerminal c(*m_server);
    ASSERT_FALSE(c.signIn(kPhoneC, kPassword).isEmpty());
    const QString main = signInA();
    ASSERT_FALSE(main.isEmpty());
    openGroupsPage(main);
    click(main, kColumnX + 100, rowCentre(kBooksRow));
    TestSupport::pumpFor(1200);
    click(main, kSettingsTabX, kTabY);
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-settings-8-member.png")));

    // C, the owner, dissolves it from his terminal while A looks at its settings.
    c.send(QStringLiteral("<iq type='set' id='d-1' to='conference.q'><x xmlns='conference.vane' "
                          "action='destroy'><roomjid>%1</roomjid></x></iq>")
               .arg(kBooks));
    ASSERT_TRUE(
        waitUntil([&] { return groupInfo(kBooks).startsWith(QStringLiteral("ERR")); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return storedName(kBooks).isEmpty(); }, 10000))
        << "A's client kept the dissolved group";
    TestSupport::pumpFor(1500);
    const QString shot = screenshotPath(QStringLiteral("group-settings-9-gone.png"));
    m_x.saveScreenshot(shot);
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(main, &wx, &wy, &w, &h));
    // The pane's header, where the group's avatar and name stood, is blank.
    const QImage header =
        QImage(shot).copy(QRect(kColumnX + 260, kMenuBar + 10, 300, 150).translated(wx, wy));
    bool blank = !header.isNull();
    for (int y = 0; blank && y < header.height(); ++y)
        for (int x = 0; blank && x < header.width(); ++x)
            blank = header.pixel(x, y) == header.pixel(0, 0);
    EXPECT_TRUE(blank) << "the dissolved group's page stayed";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
