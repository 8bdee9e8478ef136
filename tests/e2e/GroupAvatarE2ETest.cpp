// ctest-label: e2e
// ctest-timeout: 240
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The program signs in as A (张伟), the owner of the discussion group 午饭讨论组; B (李娜), one
// of its members, is a bare terminal.
const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kGroup = QStringLiteral("g100@conference.q");
const QString kGroupName = QStringLiteral("午饭讨论组");
const QString kChooserTitle = QStringLiteral("更换群头像");
// The main window: the first conversation row and the open conversation's details button.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;
constexpr int kDetailsX = 320 + 55 + 15;
constexpr int kDetailsY = 23 + 65 - 6 - 15;
const QRect kRowArea(70, 88, 250, 60);
const QRect kListArea(330, 100, 470, 250);
// The group page: its 60 x 60 avatar at (22, 18), the owner's button over it.
constexpr int kAvatarX = 22 + 30;
constexpr int kAvatarY = 18 + 30;
const QRect kPageAvatar(22, 18, 60, 60);
// The group chooser (356 x 320): its grid starts 20 from the top; the first tile.
constexpr int kFirstTileX = 8 + 30;
constexpr int kFirstTileY = 20 + 30;

class GroupAvatarE2ETest : public RealAppFixture
{
protected:
    QImage region(const QString& window, const QRect& area) const
    {
        int wx = 0, wy = 0, w = 0, h = 0;
        if (!m_x.windowGeometry(window, &wx, &wy, &w, &h))
            return {};
        const QString path = m_home + QStringLiteral("/screen.png");
        if (!m_x.saveScreenshot(path))
            return {};
        return QImage(path).copy(area.translated(wx, wy));
    }
    bool waitForChange(const QString& window, const QRect& area, const QImage& before,
                       int timeoutMs = 20000) const
    {
        return waitUntil([&] { return region(window, area) != before; }, timeoutMs);
    }
    QString waitForWindow(const QString& title, int ms = 10000) const
    {
        QString id;
        waitUntil([&] { return !(id = windowNamedExactly(title)).isEmpty(); }, ms);
        return id;
    }
};

// The avatar the terminal was told of in a "config" push of the group, or empty.
QString pushedAvatar(RawTerminal& terminal)
{
    for (int i = 0; i < 50; ++i) {
        const XMLElementPtr element = terminal.next(10000);
        if (!element)
            return {};
        const XMLElementPtr x = element->elementForName(QStringLiteral("x"));
        if (element->name() != QLatin1String("iq") || !x ||
            x->attribute(QStringLiteral("action")) != QLatin1String("config"))
            continue;
        const XMLElementPtr room = x->elementForName(QStringLiteral("roomjid"));
        const XMLElementPtr avatar = x->elementForName(QStringLiteral("avatar"));
        if (room && room->stringValue() == kGroup && avatar)
            return avatar->stringValue();
    }
    return {};
}

TEST_F(GroupAvatarE2ETest, TheOwnerPicksAStockAvatarAndTheMembersAndHisPageTakeIt)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(5000));
    const QString main = signInThroughLoginWindow(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    m_server->waitForReport(QStringLiteral("presence"), 5000);

    // B writes into the group; A opens its conversation and from it the group's page.
    RawTerminal b(*m_server);
    ASSERT_FALSE(b.signIn(kPhoneB, kPassword, QStringLiteral("pc_linux")).isEmpty());
    const QImage emptyRow = region(main, kRowArea);
    b.send(chatText(kGroup, QStringLiteral("e2e-ga-1"), QStringLiteral("中午吃什么"),
                    QStringLiteral("groupchat")));
    ASSERT_TRUE(waitForChange(main, kRowArea, emptyRow)) << "the group's message never arrived";
    const QImage noPage = region(main, kListArea);
    click(main, kRowX, kFirstRowY);
    ASSERT_TRUE(waitForChange(main, kListArea, noPage));
    TestSupport::pumpFor(800);
    click(main, kDetailsX, kDetailsY);
    const QString page = waitForWindow(kGroupName, 15000);
    ASSERT_FALSE(page.isEmpty()) << "the details button opened no group page";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-avatar-1-page.png")));
    const QImage oldAvatar = region(page, kPageAvatar);

    // The owner's avatar button opens the group chooser with the group catalogue.
    m_server->command(QStringLiteral("clear-report"));
    click(page, kAvatarX, kAvatarY);
    const QString chooser = waitForWindow(kChooserTitle);
    ASSERT_FALSE(chooser.isEmpty()) << "the page's avatar button opened no chooser";
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("http-list mucAvatar"), 10000).isEmpty())
        << "the chooser never asked for the group catalogue";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-avatar-2-chooser.png")));

    // One tile: the server takes it, tells the members, and the chooser closes.
    while (b.pending() > 0)
        b.next(0);
    click(chooser, kFirstTileX, kFirstTileY);
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("group-config ") + kGroup, 10000).isEmpty())
        << "the pick never reached the group service";
    const QString address = pushedAvatar(b);
    EXPECT_TRUE(address.contains(QStringLiteral("type=mucAvatar"))) << address.toStdString();
    EXPECT_FALSE(address.contains(QStringLiteral("token"))) << "a token in a published address";
    EXPECT_TRUE(waitUntil([&] { return windowNamedExactly(kChooserTitle).isEmpty(); }, 5000))
        << "the chooser stayed open after the pick";
    EXPECT_TRUE(waitUntil(
        [&] {
            return !address.isEmpty() &&
                   readStore(QStringLiteral("SELECT _portrait FROM group_info WHERE _jid = '%1'")
                                 .arg(kGroup)) == address;
        },
        10000))
        << "A's store kept the old group avatar";
    EXPECT_TRUE(waitForChange(page, kPageAvatar, oldAvatar, 10000))
        << "the page kept the old avatar";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("group-avatar-3-changed.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
