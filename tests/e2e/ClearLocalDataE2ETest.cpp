// ctest-label: e2e
// ctest-timeout: 240
// ctest-keyring
#include "Base/Tools/AppCenter.h"
#include "Platform/Keychain.h"
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtGui/QImage>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using TestSupport::waitUntil;

namespace {

const QString kPhone = QStringLiteral("13900000001");
// Both accounts use this password: signInRemembering() types it whichever phone it is given.
const QString kPassword = QStringLiteral("demo1234");
const QString kSecondPhone = QStringLiteral("13900000002");
// readStore() gives the count as text, so the tests compare it with "4", the friends 张伟 has.
// Waiting for that number shows that his store is there and filled before a test clears it.
const QString kFriends = QStringLiteral("SELECT COUNT(*) FROM friend_list");
// 清除本地数据 among the account menu's items (the separators are skipped).
constexpr int kClearItem = 8;
// The login window's portrait.
const QRect kPortrait(100, 102, 100, 100);
// Mounts the folder ($0) on itself read-only in a mount namespace of the command that follows
// alone, so that the mount goes with the program and nothing else sees it.
const QString kReadOnlyLauncher =
    QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" && "
                   "exec \"$@\"");

// Runs the real program and judges a clearing from outside it: by the store files on disk, the
// keychain, the settings file and the windows on the screen. The program works in its own process,
// so the tests poll for these effects with waitUntil() instead of reading them once.
class ClearLocalDataE2ETest : public RealAppFixture
{
protected:
    // The store files of the program's accounts under the fixture's home.
    int storeFiles() const
    {
        // Counts the stores of all accounts together, and only files with Tessel_DB in their path,
        // so another *.sqlite file does not keep the number above 0.
        int n = 0;
        QDirIterator files(m_home, {QStringLiteral("*.sqlite")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            n += files.next().contains(QStringLiteral("Tessel_DB")) ? 1 : 0;
        return n;
    }
    // The accounts whose store lies under the fixture's home, by their folder's name.
    QStringList accountsWithStores() const
    {
        // The account is the path part just before Tessel_DB: data/Tessel/abc/Tessel_DB/x.sqlite
        // gives abc. A path without that folder gives -1 and is passed over.
        QStringList accounts;
        QDirIterator files(m_home + QStringLiteral("/data/Tessel"), {QStringLiteral("*.sqlite")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QStringList parts = path.split(u'/');
            const int at = int(parts.indexOf(QStringLiteral("Tessel_DB")));
            if (at > 0)
                accounts << parts.at(at - 1);
        }
        // An account with several store files is found once for each of them. The tests wait for a
        // size of exactly 1 or 2, so each account may count only once.
        accounts.removeDuplicates();
        accounts.sort();
        return accounts;
    }
    // The password the program keeps for the account, read as the program reads it.
    std::optional<QString> keptPassword(const QString& account) const
    {
        // TESSEL_HOME is pointed at the fixture's home in the test's own process for the lookup
        // alone, and the value from before is put back ahead of the return.
        const QByteArray before = qgetenv("TESSEL_HOME");
        qputenv("TESSEL_HOME", m_home.toUtf8());
        const std::optional<QString> secret =
            Keychain::password(AppCenter::accountPasswordService(), account);
        qputenv("TESSEL_HOME", before);
        return secret;
    }
    QString settingsText() const
    {
        // A file that cannot be opened reads as empty text. A wait for an entry then simply goes
        // on, and after a clearing a settings file that is gone counts as holding no entry.
        QFile file(m_home + QStringLiteral("/config/Tessel/Tessel.conf"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Signs in with 记住密码 ticked (typing the phone clears it); the main window or empty.
    QString signInRemembering(const QString& login, const QString& phone, const QString& name)
    {
        // The order matters: the box is ticked after the phone is typed, because typing would
        // clear the tick again. Ctrl+A makes the typed text replace whatever the field already
        // holds, such as an account remembered from an earlier run.
        click(login, 150, 238);
        key(QStringLiteral("ctrl+a"));
        type(phone);
        click(login, 50, 310);
        click(login, 150, 276);
        key(QStringLiteral("ctrl+a"));
        type(kPassword);
        key(QStringLiteral("Return"));
        return mainWindowTitled(name);
    }
    // Chooses 清除本地数据; the question it asks, or empty when none came.
    QString askToClear(const QString& main)
    {
        // Taken before the menu opens, so that a window which is neither in this list nor the main
        // one must have come from the choice made here.
        const QStringList before = m_x.windowsNamed(QString());
        openAccountMenu(main);
        // The first Down selects the first item, so eight presses end on the eighth.
        for (int i = 0; i < kClearItem; ++i)
            key(QStringLiteral("Down"));
        key(QStringLiteral("Return"));
        QString alert;
        waitUntil(
            [&] {
                // A new window counts only once it has been painted, so the caller does not click
                // on an alert that is not drawn yet. When none appears within the 10 seconds, the
                // result stays empty.
                for (const QString& id : m_x.windowsNamed(QString())) {
                    if (id != main && !before.contains(id) && waitForPaint(id, 10, 10, 100))
                        alert = id;
                }
                return !alert.isEmpty();
            },
            10000);
        return alert;
    }
    QStringList readOnlyLaunch(const QString& folder) const
    {
        // For sh -c, the first argument after the script is $0, here the folder, and the rest are
        // "$@". The list is therefore only a prefix: the command to run must be appended to it.
        // The script's && chain starts that command only if both mounts succeeded, and exec puts
        // it in the shell's place, so signals to the process reach the command itself.
        return {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"),
                QStringLiteral("-c"),      kReadOnlyLauncher,    folder};
    }
    // True when a folder mounted that way really refuses a delete (it does not where mounts or
    // namespaces are not allowed).
    bool readOnlyMountWorks(const QString& folder) const
    {
        const QStringList launch = readOnlyLaunch(folder);
        QProcess probe;
        // The inner shell inverts the result of rm, so exit code 0 means that the delete was
        // refused. A failed mount ends the chain with another code, and a missing unshare never
        // starts; both give false. The folder must hold something beforehand: in an empty one rm
        // would fail for want of files, which is why the folder is also checked for content at the
        // end.
        probe.start(launch.first(),
                    launch.mid(1) << QStringLiteral("/bin/sh") << QStringLiteral("-c")
                                  << QStringLiteral("! rm -r \"$0\"/* 2>/dev/null") << folder);
        return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
               probe.exitCode() == 0 && !QDir(folder).isEmpty();
    }
    // The alert's buttons sit at its lower right: 确定, then 取消.
    void clickButton(const QString& alert, bool confirm)
    {
        // Measured from the right and bottom edges, so the alert's size does not matter: in one
        // 400 by 200, 确定 is clicked at (263, 176) and 取消 at (349, 176). A failed ASSERT here
        // leaves only this helper; the calling test records the failure and runs on.
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(m_x.windowGeometry(alert, &x, &y, &w, &h));
        click(alert, confirm ? w - 137 : w - 51, h - 24);
    }
};

// The question names what goes; 取消 keeps the account's store, 确定 deletes it.
TEST_F(ClearLocalDataE2ETest, AsksFirstAndDeletesOnlyOnTheConfirmingButton)
{
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    const QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());
    // The portrait before anyone has signed in, to compare with the login window that comes back
    // after the clearing.
    const QImage noAccount = settled(login, kPortrait);
    const QString main = signInAt(login, kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return readStore(kFriends) == QStringLiteral("4"); }, 20000));
    // Counted only after the friends have arrived, so that the number after 取消 is compared with
    // that of a store in use.
    const int files = storeFiles();
    ASSERT_GT(files, 0);

    QString alert = askToClear(main);
    ASSERT_FALSE(alert.isEmpty()) << "清除本地数据 asked nothing";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("clear-local-data-1-asked.png")));
    clickButton(alert, false);
    ASSERT_TRUE(waitUntil([&] { return !m_x.windowsNamed(QString()).contains(alert); }, 10000));
    // That nothing happens cannot be waited for, so a wrongly started delete or sign-out gets a
    // second to show before the checks.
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

// With two accounts remembered, the question names what goes, and exactly that goes: the signed-in
// account's folder, both kept passwords, every setting; the other account's messages stay.
TEST_F(ClearLocalDataE2ETest, TwoRememberedAccountsLoseWhatTheQuestionNames)
{
    // The first run exists to leave a second account behind: 李娜's store and kept password stay on
    // the disk when the program is ended without signing out.
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());
    ASSERT_FALSE(signInRemembering(login, kSecondPhone, QStringLiteral("李娜")).isEmpty());
    QStringList accounts;
    ASSERT_TRUE(waitUntil([&] { return (accounts = accountsWithStores()).size() == 1; }, 20000));
    const QString second = accounts.first();
    // The folder's name is also the account name in the keychain. The program may be ended only
    // once the password is there, or the later check that it goes would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return keptPassword(second).has_value(); }, 10000))
        << "李娜's password was not kept";
    m_app->terminate();
    ASSERT_TRUE(m_app->waitForFinished(15000));

    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    login = loginWindow();
    ASSERT_FALSE(login.isEmpty());
    const QString main = signInRemembering(login, kPhone, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return (accounts = accountsWithStores()).size() == 2; }, 20000));
    // The list is sorted by name, so its order does not tell whose folder is whose. Taking out the
    // one known from the first run leaves 张伟's.
    accounts.removeOne(second);
    const QString first = accounts.first();
    ASSERT_TRUE(waitUntil([&] { return keptPassword(first).has_value(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return readStore(kFriends) == QStringLiteral("4"); }, 20000));
    // Makes sure that the settings on disk name the account, so that their absence later is the
    // work of the clearing.
    ASSERT_TRUE(waitUntil(
        [&] { return settingsText().contains(QStringLiteral("lastAccounts=") + first); }, 10000));

    const QString alert = askToClear(main);
    ASSERT_FALSE(alert.isEmpty()) << "清除本地数据 asked nothing";
    m_x.saveScreenshot(screenshotPath(QStringLiteral("clear-local-data-4-two-accounts.png")));
    clickButton(alert, true);
    ASSERT_FALSE(loginWindow().isEmpty());

    // One thing the clearing may touch: how to see whether it is there now, and whether it should
    // be there afterwards.
    struct Kept
    {
        const char* what;
        std::function<bool()> present;
        bool kept;
    };
    const Kept table[] = {
        {"张伟's store", [&] { return accountsWithStores().contains(first); }, false},
        {"李娜's store", [&] { return accountsWithStores().contains(second); }, true},
        {"张伟's kept password", [&] { return keptPassword(first).has_value(); }, false},
        {"李娜's kept password", [&] { return keptPassword(second).has_value(); }, false},
        {"the last account", [&] { return settingsText().contains("lastAccounts"); }, false},
        {"张伟's record", [&] { return settingsText().contains(first); }, false},
        {"李娜's record", [&] { return settingsText().contains(second); }, false},
    };
    // The rows run in order, each waiting up to 10 seconds for its expected state. 李娜's store is
    // thus looked at only after the wait for 张伟's to go, not before the delete had begun.
    for (const Kept& row : table) {
        EXPECT_TRUE(waitUntil([&] { return row.present() == row.kept; }, 10000))
            << row.what << (row.kept ? " went" : " stayed");
    }
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

// A part of the account's folder that cannot be deleted (a read-only mount inside it): what can
// go goes, and the user is told which folder stays, over the login window.
TEST_F(ClearLocalDataE2ETest, AFolderThatCannotBeDeletedIsNamed)
{
    // This run only creates the account's folder, whose name is not known before a sign-in. The
    // program is ended before a folder is put inside it and mounted for the next run.
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    QString login = loginWindow();
    ASSERT_FALSE(login.isEmpty());
    ASSERT_FALSE(signInAt(login, kPhone, kPassword, QStringLiteral("张伟")).isEmpty());
    QStringList accounts;
    ASSERT_TRUE(waitUntil([&] { return (accounts = accountsWithStores()).size() == 1; }, 20000));
    const QString folder = m_home + QStringLiteral("/data/Tessel/") + accounts.first();
    m_app->terminate();
    ASSERT_TRUE(m_app->waitForFinished(15000));
    const QString locked = folder + QStringLiteral("/Locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // The file gives the delete something to fail on, and the probe below needs a folder that is
    // not empty.
    QFile kept(locked + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    if (!readOnlyMountWorks(locked))
        GTEST_SKIP() << "no read-only bind mount can be made here (unshare -m and mount)";

    // Must be set before launch(), which starts the program for this second run.
    m_launchThrough = readOnlyLaunch(locked);
    launch();
    ASSERT_TRUE(m_app->waitForStarted(kStartTimeoutMs));
    login = loginWindow();
    ASSERT_FALSE(login.isEmpty());
    const QString main = signInAt(login, kPhone, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return readStore(kFriends) == QStringLiteral("4"); }, 20000));
    const QString alert = askToClear(main);
    ASSERT_FALSE(alert.isEmpty()) << "清除本地数据 asked nothing";
    clickButton(alert, true);

    // The message is expected to name the account's whole folder, not the locked one inside it,
    // with symbolic links resolved. canonicalPath() is empty for a path that does not exist; this
    // one still does, since its locked part cannot go.
    const QString told =
        QStringLiteral("无法删除文件夹 ") + QDir::toNativeSeparators(QDir(folder).canonicalPath());
    // Peeking leaves the output in the buffer, so each poll sees all of it again and finds the
    // message even if it arrived in pieces.
    const auto output = [&] { return QString::fromUtf8(m_app->peek(m_app->bytesAvailable())); };
    EXPECT_TRUE(waitUntil([&] { return output().contains(told); }, 15000))
        << "the failed delete was not told naming " << told.toStdString();
    ASSERT_FALSE(loginWindow().isEmpty());
    m_x.saveScreenshot(screenshotPath(QStringLiteral("clear-local-data-5-folder-stays.png")));
    // The stores lie outside the locked folder, so one part that cannot be deleted must not keep
    // them from going.
    EXPECT_TRUE(waitUntil([&] { return storeFiles() == 0; }, 15000)) << "what could go did not go";
    EXPECT_TRUE(QFile::exists(locked + QStringLiteral("/kept.txt")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
