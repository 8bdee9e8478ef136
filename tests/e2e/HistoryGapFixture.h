#pragma once
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <gtest/gtest.h>

inline const QString PhoneA = QStringLiteral("13900000001");
inline const QString PhoneB = QStringLiteral("13900000002");
inline const QString Password = QStringLiteral("demo1234");
inline const QString FromB = QStringLiteral("_fromUser LIKE '100002@q%'");
inline const QString PhoneC = QStringLiteral("13900000003");
inline const QString FromC = QStringLiteral("_fromUser LIKE '100003@q%'");

// A's program is killed while B's messages pour in, or its disk is full while they come, so
// that the server routed more than it stored; paging to the top of the conversation afterwards
// fetches what it lacks.
class HistoryGapFixture : public RealAppFixture
{
protected:
    void TearDown() override
    {
        RealAppFixture::TearDown();
        TestSupport::unmountTmpfs(m_tmpfs);
    }

    // Moves the fixture's home onto a tmpfs of that size; false when no tmpfs can be mounted.
    bool homeOnTmpfs(int mebibytes)
    {
        const QString mount =
            TestSupport::mountTmpfs(QStringLiteral("tmpfs-home"), mebibytes * 1024);
        if (mount.isEmpty())
            return false;
        m_tmpfs = mount;
        QDir().mkpath(mount + QStringLiteral("/config/Tessel"));
        const QString conf = QStringLiteral("/config/Tessel/Tessel.conf");
        if (!QFile::copy(m_home + conf, mount + conf))
            return false;
        m_home = mount;
        return true;
    }

    // The program's visible windows other than `main`: its alerts.
    QStringList alertsOver(const QString& main) const
    {
        QStringList windows =
            m_x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(m_app->processId())})
                .split(u'\n', Qt::SkipEmptyParts);
        windows.removeAll(main);
        return windows;
    }

    qint64 storedFromB(const QString& column) const
    {
        return readStore(QStringLiteral("SELECT ") + column +
                         QStringLiteral(" FROM msg_center WHERE ") + FromB)
            .toLongLong();
    }

    // One person's messages to A: his phone, which rows of the message table are his, and how
    // many the server routed.
    struct Peer
    {
        QString phone;
        QString where;
        qint64 routed = 0;
    };
    qint64 storedFrom(const Peer& peer, const QString& column) const
    {
        return readStore(QStringLiteral("SELECT ") + column +
                         QStringLiteral(" FROM msg_center WHERE _sndState = 1 AND ") + peer.where)
            .toLongLong();
    }
    // The numbers stored of every one of them.
    qint64 storedFromAll(const QList<Peer>& peers) const
    {
        qint64 all = 0;
        for (const Peer& peer : peers)
            all += storedFrom(peer, QStringLiteral("COUNT(DISTINCT _msgID)"));
        return all;
    }
    // The server routes `count` messages of `from` to A.
    bool pushToA(const QString& from, qint64 count) const
    {
        return m_server
            ->command(QStringLiteral("push-messages %1 %2 %3").arg(PhoneA).arg(count).arg(from))
            .startsWith(u"OK");
    }

    // The sequence numbers the server routed to A, as it reports them.
    int routedToA() const
    {
        const QString line = m_server->command(QStringLiteral("delivered ") + PhoneA);
        return int(line.count(u'='));
    }

    // Wheels the message list up until the store holds every one of B's `total` messages, or
    // the time is up.
    bool pageToTheTop(const QString& main, qint64 total, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            // Enough steps to climb a page back to the header row, which then asks for the next.
            press(main, 520, 200,
                  {QStringLiteral("--repeat"), QStringLiteral("40"), QStringLiteral("--delay"),
                   QStringLiteral("10"), QStringLiteral("4")});
            if (TestSupport::waitUntil(
                    [&] { return storedFromB(QStringLiteral("COUNT(*)")) >= total; }, 400))
                return true;
        }
        return false;
    }

    QString m_tmpfs;
};
