// ctest-label: e2e
// ctest-timeout: 300
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <gtest/gtest.h>
#include <sqlite3.h>

using TestSupport::waitUntil;

namespace {

// Damages an account's SQLite file between two runs of the program and checks that the file is
// moved aside, its directory data fetched again and the user told once. Each test sets damage and
// calls expectFetchedAgain(), which fills the store through useTheAccount(), applies the damage
// while the program is not running, and starts it again through signInUntilReplaced(). Progress is
// read straight from the store file by counts(), and the row counts from before the damage are the
// measure for those after it. The order matters: the baseline and the damage both need the program
// to have quit.
const QString Phone = QStringLiteral("13900000001");
const QString Password = QStringLiteral("demo1234");
const QString Name = QStringLiteral("张伟");

// Rows per table. A field stays -1 when its table could not be read, which keeps an unreadable
// table apart from an empty one and below every threshold the tests compare with.
struct Counts
{
    qint64 messages = -1;
    qint64 conversations = -1;
    qint64 friends = -1;
    qint64 groups = -1;
    qint64 orgs = -1;
    qint64 departments = -1;
};

class DamagedStoreE2ETest : public RealAppFixture
{
protected:
    // The signed-in account's own file (not the placeholder's, not one moved aside).
    QString storeFile() const
    {
        QDirIterator files(m_home, {QStringLiteral("*.sqlite")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.contains(QStringLiteral("/Tessel_DB/")) &&
                !path.endsWith(QStringLiteral("/harlow.sqlite")))
                return path;
        }
        return {};
    }

    // Looks beside the current store file, so it stays empty until a file stands under the
    // original name again. For a store a.sqlite it lists names such as a.sqlite.corrupt-1, which
    // storeFile() passes over because they no longer end in .sqlite.
    QStringList movedAside() const
    {
        const QString file = storeFile();
        if (file.isEmpty())
            return {};
        const QFileInfo info(file);
        return info.dir().entryList({info.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files);
    }

    // Gives -1 when the statement does not compile, for instance because the table does not exist
    // yet, or when the step yields no row. Finalizing a null statement is harmless, so both paths
    // share the cleanup.
    static qint64 count(sqlite3* db, const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        qint64 n = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            n = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return n;
    }

    Counts counts() const
    {
        Counts c;
        const QString file = storeFile();
        sqlite3* db = nullptr;
        // Read-only, so that polling neither creates the file nor changes it under the running
        // program. SQLite can hand back a handle even when opening fails, hence the close on this
        // path too; closing null does nothing.
        if (file.isEmpty() || sqlite3_open_v2(QFile::encodeName(file).constData(), &db,
                                              SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return c;
        }
        // The program may be writing at the same moment; a query waits up to two seconds for its
        // lock before it fails.
        sqlite3_busy_timeout(db, 2000);
        c.messages = count(db, "SELECT count(*) FROM msg_center");
        c.conversations = count(db, "SELECT count(*) FROM chat_conversation");
        c.friends = count(db, "SELECT count(*) FROM friend_list");
        c.groups = count(db, "SELECT count(*) FROM group_info");
        c.orgs = count(db, "SELECT count(*) FROM org_info");
        c.departments = count(db, "SELECT count(*) FROM department_info");
        sqlite3_close(db);
        return c;
    }

    // Whether the store holds the account's whole directory and both conversations.
    static bool full(const Counts& c, const Counts& want)
    {
        // Messages are left out, so a replaced store passes without having them back. More rows
        // than before are accepted, and a count still at -1 fails against any baseline that was
        // read.
        return c.conversations >= want.conversations && c.friends >= want.friends &&
               c.groups >= want.groups && c.orgs >= want.orgs && c.departments >= want.departments;
    }

    void quitFromTheMenu(const QString& main)
    {
        openAccountMenu(main);
        key(QStringLiteral("Up"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(m_app->waitForFinished(10000)) << "the program did not quit";
    }

    // Signs in, receives 1,005 messages in two conversations and quits: the store as a used
    // account has it.
    Counts useTheAccount()
    {
        const QString main = launchAndSignIn(Phone, Password, Name);
        EXPECT_FALSE(main.isEmpty()) << "no main window";
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // and counts of -1 go back, which stop the caller at its check for 1005 messages.
        if (main.isEmpty())
            return {};
        EXPECT_TRUE(
            m_server->command(QStringLiteral("push-messages %1 1003 13900000002").arg(Phone))
                .startsWith(QStringLiteral("OK")));
        EXPECT_TRUE(m_server->command(QStringLiteral("push-messages %1 2 13900000003").arg(Phone))
                        .startsWith(QStringLiteral("OK")));
        Counts c;
        EXPECT_TRUE(waitUntil(
            [&] {
                c = counts();
                return c.messages >= 1005 && c.conversations >= 2 && c.friends >= 4 &&
                       c.groups >= 3 && c.orgs >= 4 && c.departments > 0;
            },
            90000))
            << "messages " << c.messages << ", conversations " << c.conversations << ", friends "
            << c.friends << ", groups " << c.groups << ", organisations " << c.orgs
            << ", departments " << c.departments;
        quitFromTheMenu(main);
        // Read again after the program has ended: the last poll may have caught the directory half
        // stored, with departments, say, only just above zero.
        return counts();
    }

    // Signs in until the damaged file has been moved aside (a damage the light check at opening
    // does not see is found by the session that meets it, and the file replaced at the next
    // start); the main window of that start.
    QString signInUntilReplaced()
    {
        for (int start = 0; start < 2; ++start) {
            const QString main = launchAndSignIn(Phone, Password, Name);
            if (main.isEmpty())
                return {};
            // Twenty seconds for each start. If no file was moved aside, the program is quit so
            // that the next start opens the store afresh; after the second start the result is
            // empty.
            if (waitUntil([&] { return !movedAside().isEmpty(); }, 20000))
                return main;
            quitFromTheMenu(main);
        }
        return {};
    }

    // The alert over the main window: another window of the program's, smaller than it.
    QString alertOver(const QString& main, int timeoutMs = 20000) const
    {
        // A window counts as the alert when it is smaller both ways and its corner lies neither
        // left of nor above the main window's. With a 960 x 640 main window at 0, 0, one of 400 x
        // 200 at 280, 220 matches. Empty on timeout, which the caller also uses to show that no
        // second alert comes.
        int mx = 0, my = 0, mw = 0, mh = 0;
        if (!m_x.windowGeometry(main, &mx, &my, &mw, &mh))
            return {};
        QString alert;
        waitUntil(
            [&] {
                for (const QString& id : m_x.windowsNamed(QString())) {
                    int x = 0, y = 0, w = 0, h = 0;
                    if (id != main && m_x.windowGeometry(id, &x, &y, &w, &h) && w > 0 && w < mw &&
                        h < mh && x >= mx && y >= my) {
                        alert = id;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return alert;
    }

    void expectFetchedAgain(const QString& screenshot)
    {
        const Counts before = useTheAccount();
        ASSERT_GE(before.messages, 1005);
        // Nothing may have been moved aside during normal use, so that the one file found later is
        // due to the damage.
        ASSERT_TRUE(movedAside().isEmpty());
        damage(storeFile());

        const QString main = signInUntilReplaced();
        ASSERT_FALSE(main.isEmpty()) << "the damaged file was never replaced";
        ASSERT_EQ(movedAside().size(), 1);

        Counts after;
        EXPECT_TRUE(waitUntil(
            [&] {
                after = counts();
                return full(after, before);
            },
            60000))
            << "conversations " << after.conversations << "/" << before.conversations
            << ", friends " << after.friends << "/" << before.friends << ", groups " << after.groups
            << "/" << before.groups << ", organisations " << after.orgs << "/" << before.orgs
            << ", departments " << after.departments << "/" << before.departments;
        const QString alert = alertOver(main);
        TestSupport::pumpFor(500);
        m_x.saveScreenshot(screenshotPath(screenshot));
        ASSERT_FALSE(alert.isEmpty()) << "nobody was told";
        EXPECT_TRUE(m_app->peek(1 << 24).contains("local data of"));

        // Told once: Return closes the alert, and no other comes.
        m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
        // The key goes to the active window, which is why the alert is activated first.
        key(QStringLiteral("Return"));
        EXPECT_TRUE(waitUntil([&] { return m_x.windowName(alert).isEmpty(); }, 10000));
        EXPECT_TRUE(alertOver(main, 3000).isEmpty()) << "told twice";
    }

    // Set by each test before expectFetchedAgain(), since calling an empty std::function throws.
    // It receives the path of the closed store file.
    std::function<void(const QString&)> damage;
};

TEST_F(DamagedStoreE2ETest, FileTruncatedAtAPageIsFetchedAgain)
{
    damage = [](const QString& file) {
        QFile f(file);
        // Half the size rounded down to a multiple of 4096: 1,000,000 bytes give 500,000, then 122
        // whole blocks, so the cut is at 499,712. The start of the file stays as it was.
        const qint64 cut = f.size() / 2 / 4096 * 4096;
        ASSERT_GT(cut, 0);
        ASSERT_TRUE(f.resize(cut));
    };
    expectFetchedAgain(QStringLiteral("damaged-store-truncated.png"));
}

TEST_F(DamagedStoreE2ETest, FileWithRandomBytesInItsMiddleIsFetchedAgain)
{
    damage = [](const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Above 196,608 bytes the half mark is at least 98,304, so the 65,536 bytes written there
        // end before the end of the file. Its length and its beginning stay unchanged.
        ASSERT_GT(f.size(), 3 * 65536);
        QByteArray noise(65536, Qt::Uninitialized);
        // The array starts uninitialized and is filled completely, as 16,384 words of four bytes.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()),
                                              noise.size() / 4);
        ASSERT_TRUE(f.seek(f.size() / 2));
        // The write may still be buffered here; the file object closes, and so flushes, when the
        // lambda returns, before the program is started again.
        ASSERT_EQ(f.write(noise), noise.size());
    };
    expectFetchedAgain(QStringLiteral("damaged-store-random.png"));
}

} // namespace
