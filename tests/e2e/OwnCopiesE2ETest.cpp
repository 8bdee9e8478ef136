// ctest-label: e2e
// ctest-timeout: 300
// Texts the server took in while it was stopped (SIGSTOP) and that the program gave up on, which
// is then killed; its store is left as a day-old one reads. Started again, the program must hold
// each text once, sent under the server's number, from the copies that the sign-in's sync and the
// history of the numbers it lacks bring back.
#include "e2e/StoppedServerFixture.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <sqlite3.h>

using TestSupport::waitUntil;

namespace {

// Past any day's grace: the rows were written this long before the program starts again.
constexpr double kAgeHours = 26;

class OwnCopiesE2ETest : public StoppedServerFixture
{
protected:
    // Moves A's texts to C back in time in the store of the stopped program; the rows moved, or
    // -1 when the store could not be written.
    int age(double hours) const
    {
        const QString path = accountStorePath();
        sqlite3* db = nullptr;
        int moved = -1;
        if (!path.isEmpty() && sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                               SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 5000);
            const QByteArray sql =
                QStringLiteral("UPDATE msg_center SET _date = _date - %1 WHERE _fromUser = '%2' "
                               "AND _toUser = '%3'")
                    .arg(hours * 3600)
                    .arg(kJidA, kJidC)
                    .toUtf8();
            if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
                moved = sqlite3_changes(db);
        }
        sqlite3_close(db);
        return moved;
    }
};

TEST_F(OwnCopiesE2ETest, TextsADayOldProgramGaveUpOnAreStoredSentOnce)
{
    QString main = launchAndSignIn(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    ASSERT_NO_FATAL_FAILURE(openConversationWithC(main));
    ASSERT_NO_FATAL_FAILURE(sendWhileStopped(main, QStringLiteral("隔天的第%1条")));
    // No copy comes: every send gives up.
    ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("_sndState = 3")) == kTexts; }, 90000))
        << "failed: " << stored(QStringLiteral("_sndState = 3"));
    // The texts whose stanza left for the stopped server; a stream the program gave up early
    // leaves the rest unsent.
    const QStringList uuids =
        readStore(ownToC(QStringLiteral("GROUP_CONCAT(_msgUuid)"), QStringLiteral("1")))
            .split(u',');
    ASSERT_EQ(uuids.size(), kTexts);
    const QString log = readLog();
    QStringList reached;
    for (const QString& uuid : uuids) {
        if (log.contains(
                QStringLiteral("send <message type=\"chat\" to=\"%1\" from=\"%2\" id=\"%3\"")
                    .arg(kJidC, kJidA, uuid)))
            reached.append(uuid);
    }
    ASSERT_FALSE(reached.isEmpty()) << "no text went out";
    m_app->kill();
    ASSERT_TRUE(m_app->waitForFinished(10000));
    ASSERT_EQ(age(kAgeHours), kTexts);

    // Resumed, the server routes what it had taken in, once each.
    resumeServer();
    ASSERT_TRUE(waitUntil(
        [&] {
            return m_server->command(QStringLiteral("delivered ") + kPhoneC)
                       .count(QStringLiteral("=")) == reached.size();
        },
        20000))
        << m_server->command(QStringLiteral("delivered ") + kPhoneC).toStdString()
        << " (server process " << m_server->processId() << ", 0 when it is gone)";

    launch();
    main = signInThroughLoginWindow(kPhoneA, kPassword, QStringLiteral("张伟"));
    ASSERT_FALSE(main.isEmpty());
    // Each text the server routed is one row, sent under the number the server gave it.
    const QString delivered = m_server->command(QStringLiteral("delivered ") + kPhoneC);
    const auto stateOf = [&](const QString& uuid) {
        return readStore(QStringLiteral("SELECT GROUP_CONCAT(_sndState || '/' || _msgID) FROM "
                                        "msg_center WHERE _msgUuid = '%1'")
                             .arg(uuid));
    };
    for (const QString& uuid : std::as_const(reached)) {
        SCOPED_TRACE(uuid.toStdString());
        const QRegularExpression numbered(QRegularExpression::escape(uuid) +
                                          QStringLiteral("=(\\d+)"));
        const QString number = numbered.match(delivered).captured(1);
        ASSERT_FALSE(number.isEmpty()) << delivered.toStdString();
        EXPECT_TRUE(
            waitUntil([&] { return stateOf(uuid) == QStringLiteral("1/") + number; }, 60000))
            << stateOf(uuid).toStdString();
    }
    EXPECT_EQ(stored(QStringLiteral("1")), kTexts);
    EXPECT_EQ(stored(QStringLiteral("_sndState = 1")), reached.size());
    m_x.saveScreenshot(screenshotPath(QStringLiteral("own-copies-sent.png")));
    EXPECT_EQ(m_app->state(), QProcess::Running);
}

} // namespace
