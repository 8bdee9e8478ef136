#pragma once

#include "Base/Tools/sqliteDB/DBserver.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>

// Brings the stored history of each conversation the store owes in step with the server's
// numbering: every number from the oldest message stored up to the server's newest, and at least
// the newest 200 or the unread ones when they are more. Each missing run is fetched with the
// history request, one request at a time, the store's work on the store queue. The conversations,
// their newest numbers and where each starts are read from the store at each pass, so that a pass
// cut short is resumed at the next start. A run that stays missing (a failed request, a short
// answer) is tried again with a later pass, never skipped, until the answers of kPassesToSettle
// passes, at least kSettleIntervalSeconds apart, each held messages of the conversation on both
// sides of a number and left it out; a short answer goes on at once with the rest of its range,
// and a number no answer brackets stays owed. A failing conversation does not hold up the others. A
// conversation the store no longer owes (removed, closed, a group left) is asked nothing more. Each
// stored run is posted as `runStoredNotification()` on the main thread.
class HistoryRepairer
{
public:
    // `served`: the numbers of the answer's messages of that conversation.
    using Answered = std::function<void(bool ok, const QList<qint64>& served)>;
    using Requester = std::function<void(const QString& jid, quint64 recordType, qint64 fromID,
                                         qint64 num, Answered done)>;
    // The newest numbers a pass stores at least of a conversation, and the most missing ones one
    // request asks for (with the number on each side of them).
    static constexpr qint64 kLeastNewest = 200;
    static constexpr qint64 kChunk = 200;
    // A number left out of the answers of this many passes is settled: the server has nothing
    // for it (deleted, recalled, past its keeping). Only an answer that held messages of the
    // conversation on both sides of the number counts, once a pass and at most once in this many
    // seconds (Clock::now()), so that an archive still being filled catches up before anything
    // is settled.
    static constexpr int kPassesToSettle = 3;
    static constexpr double kSettleIntervalSeconds = 3600;

    static HistoryRepairer& sharedInstance();

    // The server's newest number and unread count of a conversation of the signed-in account,
    // as the conversation list answered; the store keeps them with the session anchor. Any
    // thread.
    void noteServerNewest(const QString& jid, qint64 newest, quint64 unread);
    // The newest number the store knows the server gave the conversation; 0 for none. Any
    // thread; reads the store.
    qint64 serverNewest(const QString& jid) const;

    // Starts a pass over every conversation noted, after a pause that lets the sign-in's own
    // requests go first: after each sign-in's synchronisation, once the store can write again,
    // and after a store was replaced. A pass asked for while one runs follows it; one asked for
    // by a session that has ended is not started. Any thread.
    void repairAfterSignIn();
    // Forgets the conversations and stops (sign-out, another account). Any thread.
    void reset();

    // Main thread: no pass waiting, running or due for a retry.
    bool isIdle() const;
    // Main thread: passes finished so far, failed ones included.
    quint64 passesFinished() const { return m_passesFinished; }
    static QString runStoredNotification();

    // What an answer to a chunk asked with its neighbours, [first, last], shows of the chunk.
    // A number is shown left out only between two numbers the answer held, so that a server
    // that caps its pages settles nothing it holds.
    struct AnswerShows
    {
        // The answer held numbers of the conversation in [first, last].
        bool held = false;
        // The chunk's part from the answer's lowest number to its highest.
        DBserver::MessageRun served{1, 0};
        // The chunk's numbers between two of the answer's: a missing one there was left out.
        DBserver::MessageRun bracketed{1, 0};
        // Parts beyond the answer's lowest or highest number next to numbers of the chunk it
        // held: asked again in the same pass.
        QList<DBserver::MessageRun> goOn;
        // Parts beyond a neighbour alone: owed, asked again with the retry.
        QList<DBserver::MessageRun> unbracketed;
    };
    static AnswerShows readAnswer(const DBserver::MessageRun& chunk, qint64 first, qint64 last,
                                  const QList<qint64>& numbers);

    void setRequesterForTesting(Requester requester);
    // Called on the store's queue: once a pass's start has read the conversations (inside its
    // block), and once the newest message of a run is read for the conversation list.
    enum class Step { PassStartRead, NewestRead };
    void setStepHookForTesting(std::function<void(Step)> hook);
    // Milliseconds: the pause before a pass, between two requests, before the first retry.
    void setPacingForTesting(int startMs, int gapMs, int retryMs);

private:
    HistoryRepairer();
    struct Pending
    {
        QString jid;
        DBserver::MessageRun run;
    };

    void startPass(quint64 generation);
    void takeRuns(quint64 generation, const QHash<QString, DBserver::RepairSpan>& spans,
                  const QHash<QString, DBserver::ServerNewest>& conversations);
    void requestNext(quint64 generation);
    void sendChunk(quint64 generation, const Pending& chunk);
    // `stored`: the store holds the whole chunk since the answer.
    void finishRequest(quint64 generation, const Pending& chunk, bool answered,
                       const AnswerShows& shows, bool stored);
    // Posts the run stored and gives the conversation list its newest message when it lies in it.
    void tookRun(const QString& jid, const DBserver::MessageRun& run);
    // The numbers an answer bracketed and left out: they are counted in the store for this pass.
    void countLeftOut(quint64 generation, const Pending& bracketed);
    // `goOn`: the next request follows.
    void stillMissing(quint64 generation, const Pending& chunk, bool answered, bool goOn = true);
    // This pass's mark in the store: another for each pass, in this process and the next.
    QString passTag() const;
    void passDone(quint64 generation);
    void request(const QString& jid, qint64 fromID, qint64 num, Answered done);
    // While the disk is full or the store refuses writes: tries the store now and then, until a
    // committed write ends the episode, which starts a pass.
    void watchForRoom();

    // Main thread from here on.
    quint64 m_generation = 0;
    quint64 m_session = 0;
    // The account the running pass works for.
    QString m_passAccount;
    bool m_running = false;
    bool m_passWanted = false;
    bool m_retryDue = false;
    int m_retries = 0;
    QList<Pending> m_queue;
    QHash<QString, DBserver::ServerNewest> m_passConversations;
    bool m_failedThisPass = false;
    quint64 m_passesFinished = 0;
    Requester m_requester;
    std::function<void(Step)> m_stepHook;
    int m_startMs = 1500;
    int m_gapMs = 150;
    int m_retryMs = 5000;
    int m_roomCheckMs = 2000;
    bool m_watchingForRoom = false;
    bool m_watchWanted = false;
};
