// ctest-label: e2e
// ctest-timeout: 240
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString kPhone = QStringLiteral("13900000001");
const QString kPassword = QStringLiteral("demo1234");
const QString kFriends = QStringLiteral("SELECT COUNT(*) FROM friend_list");
// 清除本地数据 among the account menu's items (the separators are skipped).
constexpr int kClearItem = 8;
// The login window's portrait.
const QRect kPortrait(100, 102, 100, 100);

class ClearLocalDataE2ETest : public RealAppFixture
{
protected:
    // The store files of the program's accounts under the fixture's home.
    int storeFiles() const
    {
        int n = 0;
        QDirIterator files(m_home, {QStringLiteral("*.sqlite")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            n += files.next().contains(QStringLiteral("Tessel_DB")) ? 1 : 0;
        return n;
    }
    // Chooses 清除本地数据; the question it asks, or empty when none came.
    QString askToClear(const QString& main)
    {
        const QStringList before = m_x.windowsNamed(QString());
        openAccountMenu(main);
        for (int i = 0; i < kClearItem; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        QString alert;
        waitUntil(
            [&] {
                for (const QString& id : m_x.windowsNamed(QString())) {
                    if (id != main && !before.contains(id) && waitForPaint(id, 10, 10, 100))
                        alert = id;
                }
                return !alert.isEmpty();
            },
            10000);
        return alert;
    }
    // The alert's buttons sit at its lower right: 确定, then 取消.
    void clickButton(const QString& alert, bool confirm)
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(m_x.windowGeometry(alert, &x, &y, &w, &h));
        click(alert, confirm ? w - 137 : w - 51, h - 24);
    }
};

// The question names what goes; 取消 keeps the account's store, 确定 deletes it.
TEST_F(ClearLocalDataE2ETest, AsksFirstAndDeletesOnlyOnTheConfirmingButton)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(5000));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());
    const QImage noAccount = settled(login, kPortrait);
    const QString main = signInAt(login, kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return readStore(kFriends) == QStringLiteral("4"); }, 20000));
    const int files = storeFiles();
    ASSERT_GT(files, 0);

    QString alert = askToClear(main);
    ASSERT_FALSE(alert.isEmpty()) << "清除本地数据 asked nothing";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("clear-local-data-1-asked.png")));
    clickButton(alert, false);
    ASSERT_TRUE(waitUntil([&] { return !m_x.windowsNamed(QString()).contains(alert); }, 10000));
    TestSupport::pumpFor(1000);
    EXPECT_EQ(readStore(kFriends), QStringLiteral("4")) << "取消 deleted the store";
    EXPECT_EQ(storeFiles(), files);
    EXPECT_FALSE(mainWindowTitled(QStringLiteral("张伟"), 1000).isEmpty()) << "取消 signed out";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("clear-local-data-2-kept.png")));

    alert = askToClear(main);
    ASSERT_FALSE(alert.isEmpty());
    clickButton(alert, true);
    EXPECT_TRUE(waitUntil([&] { return storeFiles() == 0; }, 15000))
        << "确定 left the account's store";
    const QString back = loginWindow();
    ASSERT_FALSE(back.isEmpty());
    m_x.saveScreenshot(screenshotPath(QStringLiteral("clear-local-data-3-cleared.png")));
    EXPECT_EQ(settled(back, kPortrait), noAccount) << "the login window shows his portrait";
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
