// ctest-label: e2e
// ctest-timeout: 300
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

using TestSupport::waitUntil;

namespace {

const QString Phone = QStringLiteral("13900000001");
const QString Password = QStringLiteral("demo1234");
const QString Name = QStringLiteral("张伟");

struct Directory
{
    qint64 friends = -1;
    qint64 groups = -1;
    qint64 orgs = -1;
    qint64 members = -1;

    bool holds(const Directory& other) const
    {
        return friends >= other.friends && groups >= other.groups && orgs >= other.orgs &&
               members >= other.members;
    }
    std::string text() const
    {
        return QStringLiteral("friends %1, groups %2, organisations %3, members %4")
            .arg(friends)
            .arg(groups)
            .arg(orgs)
            .arg(members)
            .toStdString();
    }
};

// The program killed after its sign-in pulled the directory, then the store's write-ahead log
// lost as a power cut leaves it: the file falls back to what its main pages held. The next
// sign-in must fetch again what the file lost, whatever the settings remember of the pulls.
class LostWalE2ETest : public RealAppFixture
{
protected:
    Directory directory() const
    {
        const auto n = [&](const char* table) {
            return readStore(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table))
                .toLongLong();
        };
        return {n("friend_list"), n("group_info"), n("org_info"), n("org_member")};
    }
};

TEST_F(LostWalE2ETest, APowerCutAfterThePullsIsFetchedAgainAtTheNextSignIn)
{
    ASSERT_FALSE(launchAndSignIn(Phone, Password, Name).isEmpty());
    Directory pulled;
    ASSERT_TRUE(waitUntil(
        [&] {
            pulled = directory();
            return pulled.friends >= 4 && pulled.groups >= 3 && pulled.orgs >= 4 &&
                   pulled.members >= 327;
        },
        90000))
        << pulled.text();
    // Every pull has answered, and what it stored lies in the log, not yet in the main pages.
    TestSupport::pumpFor(2000);
    const QString file = accountStorePath();
    ASSERT_TRUE(QFile::exists(file + QStringLiteral("-wal")));
    m_app->kill();
    ASSERT_TRUE(m_app->waitForFinished(10000));

    // The log's header destroyed and the shared index gone, as after a power cut.
    {
        QFile wal(file + QStringLiteral("-wal"));
        ASSERT_TRUE(wal.open(QIODevice::ReadWrite));
        ASSERT_GE(wal.size(), 32);
        ASSERT_EQ(wal.write(QByteArray(32, '\0')), 32);
    }
    QFile::remove(file + QStringLiteral("-shm"));
    const Directory lost = directory();
    ASSERT_FALSE(lost.holds(pulled)) << "the store lost nothing: " << lost.text();

    const int signIns = m_server->reportLines(QStringLiteral("signed-in ")).size();
    const QString main = launchAndSignIn(Phone, Password, Name);
    ASSERT_FALSE(main.isEmpty());
    ASSERT_GT(m_server->reportLines(QStringLiteral("signed-in ")).size(), signIns);
    Directory after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = directory();
            return after.holds(pulled);
        },
        60000))
        << "pulled " << pulled.text() << "; after the power cut " << lost.text() << "; now "
        << after.text();
    // The contacts tab lists the organisations again.
    const QRect column(70, 88, 250, 480);
    const QImage messages = settled(main, column);
    click(main, 35, 23 + 150 + 28);
    EXPECT_TRUE(waitForChange(main, column, messages));
    settled(main, column);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("lost-wal-signed-in-again.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
