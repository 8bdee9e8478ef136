// ctest-label: e2e
// ctest-timeout: 300
#include "Base/Category/NSImage+JPEGAlpha.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <gtest/gtest.h>
#include <utility>

using TestSupport::waitUntil;

namespace {

const QString kPhoneA = QStringLiteral("13900000001");
const QString kPhoneB = QStringLiteral("13900000002");
const QString kPassword = QStringLiteral("demo1234");
const QString kMine = QStringLiteral("我的资料");
const QString kCardTitle = QStringLiteral("个人资料");
// The side bar's avatar, under the 23-high menu bar.
constexpr int kSideAvatarX = 35;
constexpr int kSideAvatarY = 23 + 48;
// The menu bar's 我的资料, right of the "Tessel" and "状态" menus.
constexpr int kMenuBarMineX = 130;
constexpr int kMenuBarY = 12;
// The own-profile window (460 x 620): 编辑 and 保存, the name field of the edit rows, the avatar.
constexpr int kEditX = 460 - 80 + 35;
constexpr int kSaveX = 460 - 160 + 35;
constexpr int kButtonsY = 110 + 12;
constexpr int kNameFieldX = 110 + 100;
constexpr int kNameFieldY = 140 + 12 + 13;
// The office phone of the first membership card, at the foot of the edit rows.
constexpr int kCardPhoneX = 120 + 100;
constexpr int kCardPhoneY = 620 - 12;
constexpr int kOwnAvatarX = 65;
constexpr int kOwnAvatarY = 65;
// The stock chooser (356 x 320): the first tile, the upload button.
constexpr int kFirstTileX = 8 + 30;
constexpr int kFirstTileY = 25 + 30;
constexpr int kUploadX = 356 - 100 + 46;
constexpr int kUploadY = 320 - 28 + 12;
// The custom avatar window (480 x 360): the source list and the pane's 确定.
constexpr int kSourceX = 60;
constexpr int kConfirmX = 120 + 360 - 90 + 35;
constexpr int kConfirmY = 360 - 45 + 14;
// The first conversation row of the main window.
constexpr int kRowX = 70 + 125;
constexpr int kFirstRowY = 23 + 65 + 30;

// A signs in with his own client, B with another on the same display against the same server.
class ProfileAvatarE2ETest : public RealAppFixture
{
protected:
    void TearDown() override
    {
        if (m_b && m_b->state() != QProcess::NotRunning) {
            m_b->terminate();
            if (!m_b->waitForFinished(3000))
                m_b->kill();
            m_b->waitForFinished(3000);
        }
        if (HasFailure() && m_b)
            std::cerr << "B: " << m_b->readAll().toStdString();
        RealAppFixture::TearDown();
    }

    // B's client on a home of its own, pointed at the same server.
    bool launchB()
    {
        m_homeB = TestSupport::freshDir(QStringLiteral("app-b"));
        QDir().mkpath(m_homeB + QStringLiteral("/config/Tessel"));
        QFile conf(m_homeB + QStringLiteral("/config/Tessel/Tessel.conf"));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        conf.write(QStringLiteral("[General]\nDiscoveryServers=%1\nDiscoveryPorts=%2\n")
                       .arg(m_server->address())
                       .arg(m_server->udpPort())
                       .toUtf8());
        conf.close();
        m_b = std::make_unique<QProcess>();
        QProcessEnvironment env =
            desktopEnvironment(m_x.environment(QProcessEnvironment::systemEnvironment()));
        env.insert(QStringLiteral("TESSEL_HOME"), m_homeB);
        env.insert(QStringLiteral("TESSEL_LOG_STDERR"), QStringLiteral("1"));
        m_b->setProcessEnvironment(env);
        m_b->setProcessChannelMode(QProcess::MergedChannels);
        m_b->start(QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/Tessel"), {});
        return m_b->waitForStarted(kStartTimeoutMs);
    }

    QString readStoreB(const QString& query)
    {
        std::swap(m_home, m_homeB);
        const QString value = readStore(query);
        std::swap(m_home, m_homeB);
        return value;
    }

    // The window shows the red disc at `centre`, and at `corner` of its frame what lies behind it
    // at `behind` (all in window coordinates): its transparent corners stayed transparent.
    ::testing::AssertionResult showsDiscOver(const QString& window, QPoint centre, QPoint corner,
                                             QPoint behind) const
    {
        const QImage shown = region(window, QRect(0, 0, 330, 200));
        if (shown.isNull())
            return ::testing::AssertionFailure() << "no picture of the window";
        const QColor middle = shown.pixelColor(centre);
        if (middle.red() < 180 || middle.green() > 90 || middle.blue() > 90)
            return ::testing::AssertionFailure()
                   << "the middle is " << middle.name().toStdString() << ", not the disc's red";
        const QColor edge = shown.pixelColor(corner);
        const QColor back = shown.pixelColor(behind);
        const int off = qAbs(edge.red() - back.red()) + qAbs(edge.green() - back.green()) +
                        qAbs(edge.blue() - back.blue());
        if (off > 24)
            return ::testing::AssertionFailure()
                   << "the corner is " << edge.name().toStdString() << ", what lies behind is "
                   << back.name().toStdString();
        return ::testing::AssertionSuccess();
    }

    void raise(const QString& window)
    {
        m_x.xdotool({QStringLiteral("windowraise"), window});
        TestSupport::pumpFor(200);
    }

    // Both signed in; a message from A makes A the first row of B's conversation list.
    void signInBoth()
    {
        m_mainA = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
        ASSERT_FALSE(m_mainA.isEmpty());
        ASSERT_TRUE(launchB());
        m_mainB = signInThroughLoginWindow(kPhoneB, kPassword, QStringLiteral("李娜"));
        if (m_mainB.isEmpty())
            m_x.saveScreenshot(screenshotPath(QStringLiteral("profile-0-b-sign-in.png")));
        ASSERT_FALSE(m_mainB.isEmpty());
        TestSupport::pumpFor(1500);
        const QString date =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QString body =
            QStringLiteral("<sections><s type=\"0\">看看我的新头像</s></sections>");
        const QString stanza =
            QStringLiteral("<message type=\"chat\" id=\"pa-1\" from=\"100001@q/mac\" "
                           "to=\"100002@q\"><body type=\"1\" hasAt=\"false\">%1</body>"
                           "<x xmlns=\"jabber:x:data\" type=\"result\"><field var=\"sequence\">"
                           "<value>1</value></field><field var=\"date\"><value>%2</value>"
                           "</field><field var=\"status\"><value>1</value></field></x></message>")
                .arg(body.toHtmlEscaped(), date);
        EXPECT_TRUE(m_server->command(QStringLiteral("send ") + kPhoneB + QLatin1Char(' ') + stanza)
                        .startsWith(QStringLiteral("OK")));
        ASSERT_TRUE(waitUntil(
            [&] {
                return !readStoreB(QStringLiteral("SELECT _msgID FROM chat_conversation WHERE "
                                                  "_userJID = '100001@q'"))
                            .isEmpty();
            },
            15000))
            << "A's message never reached B";
    }

    // B opens A's card from the conversation list's 查看资料 and waits for its fetch.
    void openCardOfAOnB()
    {
        raise(m_mainB);
        m_server->command(QStringLiteral("clear-report"));
        press(m_mainB, kRowX, kFirstRowY, {QStringLiteral("3")});
        TestSupport::pumpFor(600);
        ASSERT_FALSE(chooseMenuItem(2, kCardTitle).isEmpty()) << "查看资料 opened no card on B";
        EXPECT_FALSE(m_server->waitForReport(QStringLiteral("org get-member-profile 100001"), 10000)
                         .isEmpty());
        TestSupport::pumpFor(1500);
    }

    // A's own-profile window, opened from his side bar's avatar.
    QString openOwnProfileOnA()
    {
        raise(m_mainA);
        click(m_mainA, kSideAvatarX, kSideAvatarY);
        const QString mine = waitForWindow(kMine);
        if (!mine.isEmpty())
            raise(mine);
        return mine;
    }

    // The same window from the menu bar's 我的资料, after the account and status menus.
    QString openOwnProfileFromMenuBarOnA()
    {
        raise(m_mainA);
        m_x.saveScreenshot(screenshotPath(QStringLiteral("avatar-0-menu-bar.png")));
        click(m_mainA, kMenuBarMineX, kMenuBarY);
        const QString mine = waitForWindow(kMine);
        if (!mine.isEmpty())
            raise(mine);
        return mine;
    }

    QImage downloadFromServer(const QString& address)
    {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(address)));
        waitUntil([&] { return reply->isFinished(); }, 10000);
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return NSImageJPEGAlpha::imageWithData(body);
    }

    QString m_homeB;
    std::unique_ptr<QProcess> m_b;
    QString m_mainA, m_mainB;
};

TEST_F(ProfileAvatarE2ETest, AEditsHisProfileAndBsCardShowsTheChange)
{
    signInBoth();
    if (HasFatalFailure())
        return;
    const QString mine = openOwnProfileOnA();
    ASSERT_FALSE(mine.isEmpty()) << "the side bar's avatar opened no own profile";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("profile-1-own-profile.png")));
    click(mine, kEditX, kButtonsY);
    TestSupport::pumpFor(500);
    click(mine, kNameFieldX, kNameFieldY);
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("Zhang Wei"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("profile-2-editing.png")));
    m_server->command(QStringLiteral("clear-report"));
    // His 云帆物流 card holds a landline the server gave; untouched, it does not stop the save.
    click(mine, kSaveX, kButtonsY);
    const QString saved =
        m_server->waitForReport(QStringLiteral("account modify-profile 100001"), 10000);
    EXPECT_EQ(saved, QStringLiteral("account modify-profile 100001 profile-id+name"))
        << "only the name changed";
    ASSERT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT _name FROM user_info WHERE _profileId = "
                                            "'100001'")) == QStringLiteral("Zhang Wei");
        },
        10000));
    EXPECT_TRUE(m_server->reportLines(QStringLiteral("org modify-member ")).isEmpty())
        << "the untouched card is not sent";
    EXPECT_FALSE(
        m_server->waitForReport(QStringLiteral("contact-profile-push 100001"), 5000).isEmpty());
    m_x.saveScreenshot(screenshotPath(QStringLiteral("profile-2a-saved-with-landline.png")));

    // He edits again and empties the card's phone: the phone alone goes.
    const QRect cardPhone(kCardPhoneX - 100, kCardPhoneY - 15, 200, 30);
    const QImage viewMode = settled(mine, cardPhone);
    click(mine, kEditX, kButtonsY);
    ASSERT_TRUE(waitForChange(mine, cardPhone, viewMode)) << "the card's phone is not editable";
    click(mine, kCardPhoneX, kCardPhoneY);
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    m_x.saveScreenshot(screenshotPath(QStringLiteral("profile-2b-phone-emptied.png")));
    click(mine, kSaveX, kButtonsY);
    const QString phone = m_server->waitForReport(QStringLiteral("org modify-member "), 10000);
    EXPECT_TRUE(phone.endsWith(QStringLiteral(" tel-office")) && !phone.contains(u"refused"))
        << "the emptied office phone went to the server: " << phone.toStdString();
    EXPECT_EQ(m_server->reportLines(QStringLiteral("account modify-profile 100001")).size(), 1)
        << "the second save sent no profile change";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("profile-3-saved.png")));

    openCardOfAOnB();
    EXPECT_TRUE(waitUntil(
        [&] {
            return readStoreB(QStringLiteral("SELECT _name FROM user_info WHERE _profileId = "
                                             "'100001'")) == QStringLiteral("Zhang Wei");
        },
        10000))
        << "B's card did not take A's new name";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("profile-4-card-on-b.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
    EXPECT_EQ(m_b->state(), QProcess::Running);
}

TEST_F(ProfileAvatarE2ETest, AChoosesAStockAvatarThenACroppedPictureAndBSeesIt)
{
    // A picture with transparent corners: a red disc on nothing.
    const QString picture =
        TestSupport::freshDir(QStringLiteral("avatar-picture")) + QStringLiteral("/disc.png");
    {
        QImage disc(400, 300, QImage::Format_ARGB32);
        disc.fill(Qt::transparent);
        QPainter painter(&disc);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(220, 40, 40));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(200, 150), 120, 120);
        painter.end();
        ASSERT_TRUE(disc.save(picture));
    }
    signInBoth();
    if (HasFatalFailure())
        return;
    QString mine = openOwnProfileFromMenuBarOnA();
    ASSERT_FALSE(mine.isEmpty()) << "the menu bar's 我的资料 opened no own profile";

    // The stock chooser: one click sets the picture.
    m_server->command(QStringLiteral("clear-report"));
    click(mine, kOwnAvatarX, kOwnAvatarY);
    QString chooser = waitForWindow(QStringLiteral("更换头像"));
    ASSERT_FALSE(chooser.isEmpty()) << "the avatar opened no chooser";
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("http-list avatar since= added=6"), 10000)
                     .isEmpty());
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("avatar-1-stock-chooser.png")));
    click(chooser, kFirstTileX, kFirstTileY);
    EXPECT_EQ(m_server->waitForReport(QStringLiteral("account modify-profile 100001"), 10000),
              QStringLiteral("account modify-profile 100001 profile-id+avatar"));
    QString stock;
    ASSERT_TRUE(waitUntil(
        [&] {
            stock = readStore(
                QStringLiteral("SELECT _portrait FROM user_info WHERE _profileId = '100001'"));
            return stock.contains(QStringLiteral("/download?category=sys&type=avatar"));
        },
        10000));
    EXPECT_FALSE(stock.contains(QStringLiteral("token"))) << "a token in a published address";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("avatar-2-stock-set.png")));

    // From a file: the chooser's upload button, the file source, the crop, 确定.
    raise(mine);
    click(mine, kOwnAvatarX, kOwnAvatarY);
    chooser = waitForWindow(QStringLiteral("更换头像"));
    ASSERT_FALSE(chooser.isEmpty());
    raise(chooser);
    click(chooser, kUploadX, kUploadY);
    const QString custom = waitForWindow(QStringLiteral("自定义头像"));
    ASSERT_FALSE(custom.isEmpty()) << "the upload button opened no custom avatar window";
    raise(custom);
    // The camera source says there is none here, and offers the other sources.
    click(custom, kSourceX, 2 * 30 + 15);
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("avatar-3-no-camera.png")));
    EXPECT_TRUE(waitUntil([&] { return m_app->peek(1 << 24).contains("no camera"); }, 5000))
        << "the camera source did not report the missing camera";
    click(custom, kSourceX, 3 * 30 + 15);
    QString dialog = waitForWindow(QStringLiteral("选择图片"));
    ASSERT_FALSE(dialog.isEmpty()) << "the file source opened no file panel";
    // On a loaded machine the panel's name completer can take the first Return, or the panel can
    // take focus after the first keys: press Return again, then type the name anew.
    const auto panelClosed = [&](int timeoutMs) {
        return waitUntil([&] { return windowNamedExactly(QStringLiteral("选择图片")).isEmpty(); },
                         timeoutMs);
    };
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
        raise(dialog);
        // Without a window manager nothing hands the panel the keyboard for certain (another
        // window of A or B may hold it): the name is typed once the panel has the focus.
        m_x.xdotool({QStringLiteral("windowfocus"), dialog});
        TestSupport::pumpFor(500);
        if (attempt > 0)
            key(QStringLiteral("ctrl+a"));
        type(picture);
        key(QStringLiteral("Return"));
        chosen = panelClosed(10000);
        if (!chosen) {
            key(QStringLiteral("Return"));
            chosen = panelClosed(5000);
        }
        if (!chosen)
            m_x.saveScreenshot(
                screenshotPath(QStringLiteral("avatar-3-panel-attempt-%1.png").arg(attempt)));
    }
    ASSERT_TRUE(chosen) << "the file panel did not take the picture's path";
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("avatar-4-crop.png")));
    m_server->command(QStringLiteral("clear-report"));
    click(custom, kConfirmX, kConfirmY);
    const QString upload = m_server->waitForReport(QStringLiteral("http-upload /upload"), 15000);
    ASSERT_TRUE(upload.endsWith(QStringLiteral(" ok"))) << upload.toStdString();
    EXPECT_EQ(m_server->waitForReport(QStringLiteral("account modify-profile 100001"), 10000),
              QStringLiteral("account modify-profile 100001 profile-id+avatar"));
    QString custom_address;
    ASSERT_TRUE(waitUntil(
        [&] {
            custom_address = readStore(
                QStringLiteral("SELECT _portrait FROM user_info WHERE _profileId = '100001'"));
            return custom_address.contains(QStringLiteral("category=pri&type=avatar"));
        },
        10000));
    EXPECT_FALSE(custom_address.contains(QStringLiteral("token")));
    EXPECT_TRUE(
        waitUntil([&] { return windowNamedExactly(QStringLiteral("自定义头像")).isEmpty(); }, 5000))
        << "the window stayed open after the avatar was set";
    // What was stored is the cropped square with its corners still transparent.
    const QImage stored = downloadFromServer(custom_address);
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.width(), stored.height());
    EXPECT_LT(qAlpha(stored.pixel(2, 2)), 10);
    EXPECT_GT(qAlpha(stored.pixel(stored.width() / 2, stored.height() / 2)), 245);
    TestSupport::pumpFor(1500);
    raise(m_mainA);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("avatar-5-side-bar-a.png")));
    // A's side bar shows the disc, and the dark bar through its corners.
    EXPECT_TRUE(showsDiscOver(m_mainA, {kSideAvatarX, kSideAvatarY}, {16, 52}, {5, 140}));

    // B learns of it: his card of A stores the new avatar, and his conversation row shows it.
    openCardOfAOnB();
    EXPECT_TRUE(waitUntil(
        [&] {
            return readStoreB(QStringLiteral("SELECT _portrait FROM user_info WHERE _profileId = "
                                             "'100001'")) == custom_address;
        },
        10000))
        << "B never took A's new avatar";
    const QString card = windowNamedExactly(kCardTitle);
    if (!card.isEmpty())
        key(QStringLiteral("Escape"));
    TestSupport::pumpFor(1500);
    raise(m_mainB);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("avatar-6-conversations-b.png")));
    // B's conversation row shows the disc, and the white row through its corners.
    EXPECT_TRUE(showsDiscOver(m_mainB, {98, kFirstRowY}, {79, kFirstRowY - 19}, {74, 140}));
    EXPECT_EQ(m_app->state(), QProcess::Running);
    EXPECT_EQ(m_b->state(), QProcess::Running);
}

} // namespace
