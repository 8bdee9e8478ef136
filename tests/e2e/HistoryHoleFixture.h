#pragma once
// Holes in a conversation's stored history that a repair pass cut short must not leave: A's
// program is stopped while hundreds of messages are routed to it and then killed, so that one
// conversation lacks more than a repair window beyond what it stored live and another lacks
// everything; the next start's repair is cut short (a quit, a kill, lost streams, a silent
// history service) once it stored its first answer, and the program that runs on must end with
// every number of each conversation, whatever the size of the hole.
#include "e2e/HistoryGapFixture.h"

#include <QtCore/QElapsedTimer>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/types.h>

// How the first repair pass of the start after the kill ends early.
enum class PassCut {
    QuitFromTheMenu,
    Kill,
    StreamsClosedTwice,
    SilentHistoryService,
};

inline const PassCut kPassCuts[] = {PassCut::QuitFromTheMenu, PassCut::Kill,
                                    PassCut::StreamsClosedTwice, PassCut::SilentHistoryService};

inline std::string passCutName(const ::testing::TestParamInfo<PassCut>& info)
{
    switch (info.param) {
    case PassCut::QuitFromTheMenu:
        return "QuitFromTheMenu";
    case PassCut::Kill:
        return "Kill";
    case PassCut::StreamsClosedTwice:
        return "StreamsClosedTwice";
    case PassCut::SilentHistoryService:
        return "SilentHistoryService";
    }
    return "Unknown";
}

inline void PrintTo(PassCut cut, std::ostream* os)
{
    *os << passCutName({cut, 0});
}

// Both ends of a span of sequence numbers.
struct NumberRun
{
    qint64 lower = 0;
    qint64 upper = 0;
};

inline QString runsText(const QList<NumberRun>& runs)
{
    QStringList parts;
    for (const NumberRun& run : runs)
        parts << (run.lower == run.upper ? QString::number(run.lower)
                                         : QStringLiteral("%1-%2").arg(run.lower).arg(run.upper));
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

// Sorted, merged spans of the numbers given.
inline QList<NumberRun> runsOf(QList<qint64> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    QList<NumberRun> runs;
    for (const qint64 n : std::as_const(numbers)) {
        if (!runs.isEmpty() && n <= runs.last().upper + 1)
            runs.last().upper = std::max(runs.last().upper, n);
        else
            runs.append({n, n});
    }
    return runs;
}

// The numbers of [1, total] that none of `runs` covers.
inline QList<NumberRun> uncovered(const QList<NumberRun>& runs, qint64 total)
{
    QList<NumberRun> gaps;
    qint64 next = 1;
    for (const NumberRun& run : runs) {
        if (run.lower > next)
            gaps.append({next, std::min(run.lower - 1, total)});
        next = std::max(next, run.upper + 1);
        if (next > total)
            break;
    }
    if (next <= total)
        gaps.append({next, total});
    return gaps;
}

// The runs of `a` that lie outside `b`.
inline QList<NumberRun> outside(const QList<NumberRun>& a, const QList<NumberRun>& b)
{
    QList<qint64> left;
    for (const NumberRun& run : a) {
        for (qint64 n = run.lower; n <= run.upper; ++n) {
            const bool covered = std::any_of(b.begin(), b.end(), [n](const NumberRun& other) {
                return n >= other.lower && n <= other.upper;
            });
            if (!covered)
                left << n;
        }
    }
    return runsOf(left);
}

class HistoryHoleFixture : public HistoryGapFixture
{
protected:
    // The program's log files keep every line; its output, printed on a failure, only the
    // warnings and errors, not the hundreds of history answers.
    HistoryHoleFixture() { m_everyLogLineOnStderr = false; }

    // One conversation of A's: its bare JID (the store's peer), the member or person who writes
    // in it, how many of its messages came while A's program read them and how many the server
    // numbered in all.
    struct Conversation
    {
        QString jid;
        QString fromPhone;
        qint64 live = 0;
        qint64 routed = 0;
    };

    static bool isGroup(const QString& jid) { return jid.endsWith(u"@conference.q"); }

    // Reads every 100 ms: the store and the report are read far less often than on every turn
    // of the event loop.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        return TestSupport::waitUntil(
            [&] {
                TestSupport::pumpFor(100);
                return condition();
            },
            timeoutMs);
    }

    bool ok(const QString& command) { return m_server->command(command).startsWith(u"OK"); }

    // Rows of the conversation with `jid` that the server acknowledged: a person's messages name
    // him (with or without his terminal) as sender, a group's name the group.
    static QString peerWhere(const QString& jid)
    {
        return QStringLiteral("_sndState = 1 AND (_fromUser = '%1' OR _fromUser LIKE '%1/%' OR "
                              "_toUser = '%1')")
            .arg(jid);
    }
    qint64 storedOf(const QString& jid, const QString& column) const
    {
        return readStore(
                   QStringLiteral("SELECT %1 FROM msg_center WHERE %2").arg(column, peerWhere(jid)))
            .toLongLong();
    }
    qint64 countOf(const QString& jid) const
    {
        return storedOf(jid, QStringLiteral("COUNT(DISTINCT _msgID)"));
    }
    QList<NumberRun> storedRuns(const QString& jid) const
    {
        const QString numbers = readStore(
            QStringLiteral("SELECT group_concat(_msgID) FROM (SELECT DISTINCT _msgID FROM "
                           "msg_center WHERE %1)")
                .arg(peerWhere(jid)));
        QList<qint64> values;
        for (const QString& n : numbers.split(u',', Qt::SkipEmptyParts))
            values << n.toLongLong();
        return runsOf(values);
    }

    // What each history request in the report asked of `jid`, in order: `history <conn>
    // <jid:seq …>`, a seq being a number, a range "[first,last]" or nothing (the newest, not
    // counted).
    QList<NumberRun> requestedRuns(const QString& jid)
    {
        QList<NumberRun> asked;
        for (const QString& line : m_server->reportLines(QStringLiteral("history "))) {
            if (!line.startsWith(QStringLiteral("history c")))
                continue;
            for (const QString& word : line.split(u' ', Qt::SkipEmptyParts).mid(2)) {
                if (word.section(u':', 0, 0) != jid)
                    continue;
                QString sequences = word.section(u':', 1);
                if (sequences.isEmpty())
                    continue;
                if (sequences.startsWith(u'[') && sequences.endsWith(u']')) {
                    sequences = sequences.mid(1, sequences.size() - 2);
                    const qint64 first =
                        std::max<qint64>(1, sequences.section(u',', 0, 0).toLongLong());
                    const qint64 last = sequences.section(u',', 1, 1).toLongLong();
                    if (last >= first)
                        asked.append({first, last});
                } else {
                    const qint64 n = sequences.toLongLong();
                    asked.append({n, n});
                }
            }
        }
        return asked;
    }
    // The same, merged: every number of `jid` some request asked for.
    QList<NumberRun> askedRuns(const QString& jid)
    {
        QList<NumberRun> asked = requestedRuns(jid);
        std::sort(asked.begin(), asked.end(),
                  [](const NumberRun& a, const NumberRun& b) { return a.lower < b.lower; });
        QList<NumberRun> merged;
        for (const NumberRun& run : std::as_const(asked)) {
            if (!merged.isEmpty() && run.lower <= merged.last().upper + 1)
                merged.last().upper = std::max(merged.last().upper, run.upper);
            else
                merged.append(run);
        }
        return merged;
    }

    // What the store holds of the conversation, what it lacks and what of that was never asked.
    std::string describe(const Conversation& conversation)
    {
        const QList<NumberRun> stored = storedRuns(conversation.jid);
        const QList<NumberRun> missing = uncovered(stored, conversation.routed);
        const QList<NumberRun> asked = askedRuns(conversation.jid);
        return QStringLiteral("%1: stored %2 of %3 (%4); missing %5; never asked %6; asked %7")
            .arg(conversation.jid)
            .arg(countOf(conversation.jid))
            .arg(conversation.routed)
            .arg(runsText(stored), runsText(missing), runsText(outside(missing, asked)),
                 runsText(asked))
            .toStdString();
    }

    // The server numbers `count` more messages of the conversation for A, read or not.
    bool route(const Conversation& conversation, qint64 count)
    {
        if (isGroup(conversation.jid))
            return ok(QStringLiteral("route-group-messages %1 %2 %3")
                          .arg(conversation.jid)
                          .arg(count)
                          .arg(conversation.fromPhone));
        return ok(QStringLiteral("route-messages %1 %2 %3")
                      .arg(PhoneA)
                      .arg(count)
                      .arg(conversation.fromPhone));
    }

    int reportCount(const QString& needle) { return int(m_server->reportLines(needle).size()); }
    // The conn-id of A's newest signed-in stream.
    QString newestStreamOfA()
    {
        const QStringList lines = m_server->reportLines(QStringLiteral("signed-in "));
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines[i].section(u' ', 2, 2) == PhoneA)
                return lines[i].section(u' ', 1, 1);
        }
        return {};
    }
    // Range requests of history, which only the repair asks, on one stream.
    int rangeRequestsOn(const QString& conn)
    {
        return int(m_server->reportLines(QStringLiteral("tcp ") + conn + u' ')
                       .filter(QStringLiteral("history.vane"))
                       .filter(QStringLiteral("<sequences>["))
                       .size());
    }

    void shoot(const QString& step)
    {
        m_x.saveScreenshot(screenshotPath(m_shotPrefix + u'-' + step + QStringLiteral(".png")));
    }

    // A signs in and reads the live part of each conversation; then, while his program is
    // stopped, the server numbers the rest, and the program is killed with it unread.
    void missWhileStoppedThenKill()
    {
        ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
        for (const Conversation& conversation : std::as_const(m_conversations)) {
            if (conversation.live > 0) {
                ASSERT_TRUE(route(conversation, conversation.live));
            }
        }
        for (const Conversation& conversation : std::as_const(m_conversations)) {
            ASSERT_TRUE(
                waitFor([&] { return countOf(conversation.jid) == conversation.live; }, 30000))
                << describe(conversation);
        }
        shoot(QStringLiteral("1-live"));
        ASSERT_EQ(::kill(pid_t(m_app->processId()), SIGSTOP), 0);
        for (const Conversation& conversation : std::as_const(m_conversations)) {
            ASSERT_TRUE(route(conversation, conversation.routed - conversation.live));
        }
        m_app->kill();
        ASSERT_TRUE(m_app->waitForFinished(10000));
        for (const Conversation& conversation : std::as_const(m_conversations)) {
            ASSERT_EQ(countOf(conversation.jid), conversation.live) << describe(conversation);
        }
    }

    // The next start, its history answers slowed, until the repair stored its first answer of
    // the conversation with the wide hole; then that pass is cut short as `cut` says, and the
    // program runs on (or starts again) with the history service answering at once.
    void cutTheFirstPass(PassCut cut)
    {
        const Conversation& wide = m_conversations.first();
        ASSERT_TRUE(ok(QStringLiteral("clear-report")));
        ASSERT_TRUE(ok(QStringLiteral("iq-delay history.q history.vane - 1500")));
        const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
        ASSERT_FALSE(main.isEmpty());
        const QString firstStream = newestStreamOfA();
        // Beyond the newest number, which the conversation list's own fetch brings.
        ASSERT_TRUE(waitFor([&] { return countOf(wide.jid) >= wide.live + 2; }, 40000))
            << "the repair stored nothing: " << describe(wide);
        const int askedAtTheAnswer = rangeRequestsOn(firstStream);
        m_storedAtTheCut = countOf(wide.jid);
        shoot(QStringLiteral("2-first-answer"));
        switch (cut) {
        case PassCut::QuitFromTheMenu:
            // The account menu: Up from the top reaches its last item, quit.
            openAccountMenu(main);
            key(QStringLiteral("Up"));
            key(QStringLiteral("Return"));
            ASSERT_TRUE(m_app->waitForFinished(10000)) << "still running after the quit";
            startAgain();
            break;
        case PassCut::Kill:
            m_app->kill();
            ASSERT_TRUE(m_app->waitForFinished(10000));
            startAgain();
            break;
        case PassCut::StreamsClosedTwice: {
            QString stream = firstStream;
            int asked = askedAtTheAnswer;
            for (int i = 0; i < 2; ++i) {
                // Closed while one of the repair's requests waits for its slowed answer.
                ASSERT_TRUE(waitFor([&] { return rangeRequestsOn(stream) > asked; }, 40000))
                    << "no repair request on " << stream.toStdString();
                ASSERT_TRUE(ok(QStringLiteral("close-streams")));
                ASSERT_TRUE(waitFor(
                    [&] {
                        const QString now = newestStreamOfA();
                        return !now.isEmpty() && now != stream;
                    },
                    40000))
                    << "the program did not sign in again";
                stream = newestStreamOfA();
                asked = 0;
            }
            ASSERT_TRUE(ok(QStringLiteral("iq-delay history.q history.vane - 0")));
            break;
        }
        case PassCut::SilentHistoryService: {
            // What comes now is slower still, so that the request the program sends once it
            // gave up on a silent one is answered after the service is back.
            ASSERT_TRUE(ok(QStringLiteral("iq-delay history.q history.vane - 4000")));
            ASSERT_TRUE(ok(QStringLiteral("iq-silent history.q history.vane")));
            QElapsedTimer silence;
            silence.start();
            ASSERT_TRUE(
                waitFor([&] { return reportCount(QStringLiteral("iq-silent c")) > 0; }, 20000))
                << "no request met the silent service";
            // Longer than the program waits for an answer (20 s).
            waitFor([&] { return silence.elapsed() > 22000; }, 30000);
            ASSERT_TRUE(ok(QStringLiteral("iq-clear")));
            break;
        }
        }
        shoot(QStringLiteral("3-after-the-cut"));
    }

    // Started again after a quit or a kill, with the history service answering at once.
    void startAgain()
    {
        ASSERT_TRUE(ok(QStringLiteral("iq-delay history.q history.vane - 0")));
        ASSERT_FALSE(launchAndSignIn(PhoneA, Password, QStringLiteral("张伟")).isEmpty());
    }

    // Every number from 1 to the server's newest of each conversation ends in the store.
    // The whole test of one way a pass ends: the messages missed, the first pass cut short,
    // then every number stored.
    void missThenCutThenExpectEveryNumber(PassCut cut)
    {
        missWhileStoppedThenKill();
        if (::testing::Test::HasFatalFailure())
            return;
        cutTheFirstPass(cut);
        if (::testing::Test::HasFatalFailure())
            return;
        expectEveryNumberStored();
    }

    void expectEveryNumberStored()
    {
        const auto whole = [&] {
            for (const Conversation& conversation : std::as_const(m_conversations)) {
                if (countOf(conversation.jid) < conversation.routed)
                    return false;
            }
            return true;
        };
        waitFor(whole, 60000);
        shoot(QStringLiteral("4-repaired"));
        for (const Conversation& conversation : std::as_const(m_conversations)) {
            SCOPED_TRACE(conversation.jid.toStdString());
            const std::string what = describe(conversation);
            EXPECT_EQ(countOf(conversation.jid), conversation.routed)
                << what << "; " << m_storedAtTheCut << " of "
                << m_conversations.first().jid.toStdString() << " stored at the cut";
            EXPECT_EQ(storedOf(conversation.jid, QStringLiteral("MIN(_msgID)")), 1) << what;
            EXPECT_EQ(storedOf(conversation.jid, QStringLiteral("MAX(_msgID)")),
                      conversation.routed)
                << what;
        }
        EXPECT_EQ(m_app->state(), QProcess::Running);
    }

    // The first has the wide hole: part of it stored live, more than a repair window missed
    // above that; of the second nothing was stored.
    QList<Conversation> m_conversations;
    QString m_shotPrefix = QStringLiteral("historyhole");
    qint64 m_storedAtTheCut = 0;
};
