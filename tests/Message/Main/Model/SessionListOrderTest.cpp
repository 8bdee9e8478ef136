// ctest-label: store
#include "Base/Model/AppUser.h"
#include "Message/Main/Model/SessionFixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The list's own loader reads the texts as the store holds them: a key that starts with U+FEFF
// still names the one entry that incoming messages find.
TEST_F(SessionTest, TextsStartingWithAByteOrderMarkSurviveAReload)
{
    // Text decoders commonly drop a leading U+FEFF. A loader that did so would read the key as
    // "a@q", and the lookup below under the marked key would find nothing. Key, nickname and draft
    // all carry the mark, so each column is checked.
    const QString mark(QChar(0xFEFF));
    const QString peer = mark + QStringLiteral("a@q");
    ASSERT_TRUE(
        store().insertUserInfo(user(QStringLiteral("P-a"), mark + QStringLiteral("甲"), peer)));
    mgr().onReviceveP2PMsg(msg(peer, QStringLiteral("me@q"), 1, 1, 100));
    mgr().updateSessionWithNbId(peer, mark + QStringLiteral("草稿"), 0);
    storeMessage(msg(peer, QStringLiteral("me@q"), 1, 1, 100));

    reload();
    ASSERT_EQ(order(), QStringList{peer});
    const NBSessionItemPtr loaded = mgr().getSessionWithSID(peer);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->draft, mark + QStringLiteral("草稿"));
    EXPECT_EQ(loaded->senderJId, peer);
    ASSERT_TRUE(loaded->toUser());
    EXPECT_EQ(loaded->toUser()->nickName, mark + QStringLiteral("甲"));

    mgr().onReviceveP2PMsg(msg(peer, QStringLiteral("me@q"), 2, 1, 200));
    EXPECT_EQ(order(), QStringList{peer});
    // Compares pointers: the second push has to update the entry that the reload made. An entry
    // added under a key that differs only by the mark would show here, in the order and in the row
    // count.
    EXPECT_EQ(mgr().getSessionWithSID(peer), loaded);
    EXPECT_EQ(count(QStringLiteral("chat_conversation")), 1);
}

// The row's last message is the newest of its conversation whatever order the pushes, the copies,
// the sends' answers and the reloads come in. Steps on one conversation with "p@q"; seconds
// are after 13:00.
TEST_F(SessionTest, TheRowKeepsTheNewestMessageWhateverOrderTheyArriveIn)
{
    const QString peer = QStringLiteral("p@q");
    const QString me = QStringLiteral("me@q");
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-p"), QStringLiteral("王芳"), peer)));
    // Send leaves its completion handler waiting until an Answer step calls it, so answers can
    // come late, swapped or after a reload. TakeUp hands an already answered record to the list
    // once more.
    enum Kind { In, Copy, Send, Answer, TakeUp, Reload };
    struct Step
    {
        Kind kind;
        int record;  // Send, Answer, TakeUp: which of the case's records
        qint64 id;   // In, Copy, Answer: the server's sequence; Send: the temporary id
        int seconds; // the message's date
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        // The sequence expected in the list entry, in its table row and again after a reload.
        qint64 last;
    };
    // In the first case the picture is dated 540 and its answer 545, while text 3 is dated 720, so
    // the late answer must leave 3 in place. In the resend case record 0 is dated anew to 720 and
    // is the newest for a while; its answer dates it back to 600, so record 1 with id 2 and date
    // 660 has to return as the last message.
    const Case cases[] = {
        {"a picture whose answer comes after a file offer and a text",
         {{Send, 0, -100, 540}, {In, 0, -200, 600}, {In, 0, 3, 720}, {Answer, 0, 1, 545}},
         3},
        {"a file whose answer comes after the text sent behind it",
         {{Send, 0, -100, 600}, {Send, 1, -101, 660}, {Answer, 1, 5, 660}, {Answer, 0, 4, 600}},
         5},
        {"an answer after a reload",
         {{In, 0, 2, 500}, {Send, 0, -100, 600}, {Reload, 0, 0, 0}, {Answer, 0, 3, 600}},
         3},
        {"an upload taken up again after newer messages",
         {{Send, 0, -100, 500}, {Answer, 0, 2, 500}, {In, 0, 3, 720}, {TakeUp, 0, 0, 0}},
         3},
        {"a resend answered under the number the server first gave it",
         {{Send, 0, -100, 600},
          {Send, 1, -101, 660},
          {Answer, 1, 2, 660},
          {Send, 0, -100, 720},
          {Answer, 0, 1, 600}},
         2},
        {"an older push or copy after a newer one",
         {{In, 0, 3, 720}, {In, 0, 1, 540}, {Copy, 0, 2, 600}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a session and without messages. A message 3 dated 720 left by
        // an earlier case would beat the 2 that the resend case expects.
        mgr().deleteSessionWithId(peer);
        sql(QStringLiteral("DELETE FROM msg_center"));
        std::vector<AppMessagePtr> records(2);
        std::vector<NBSessionMgr::SendHandle> answers(2);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case In:
                storeMessage(msg(peer, me, step.id, 1, step.seconds));
                mgr().onReviceveP2PMsg(msg(peer, me, step.id, 1, step.seconds));
                break;
            case Copy:
                storeMessage(msg(me, peer, step.id, 0, step.seconds));
                mgr().onRecievePcSyncP2PMsg(msg(me, peer, step.id, 0, step.seconds));
                break;
            case Send:
                // Sent again: the record keeps its id and is dated anew.
                if (records[step.record])
                    records[step.record]->msgDate = at(step.seconds);
                else
                    storeMessage(records[step.record] = msg(me, peer, step.id, 0, step.seconds));
                mgr().sendMsg(records[step.record], peer, {});
                // The handler is moved out so that the next Send can leave its own. Kept by
                // record, the handlers can be called in another order than the sends, as in the
                // case that answers record 1 before record 0.
                answers[step.record] = std::move(pendingSend);
                break;
            case Answer: {
                // An Answer needs an earlier Send of the same record in its case, because the
                // record is dereferenced without a check.
                const AppMessagePtr& record = records[step.record];
                AppMessagePtr reply = msg(me, peer, step.id, 0, step.seconds);
                // The reply is a separate message with the server's id and date. The shared uuid
                // ties it to the record, whose own id is still the temporary one, such as -100.
                reply->msgUuid = record->msgUuid;
                // The stored message gets the server's id before the handler runs, so whatever
                // reads the table during the answer finds the new number. The uuid selects the row
                // because _msgID still holds the temporary id.
                sql(QStringLiteral("UPDATE msg_center SET _msgID = ? WHERE _msgUuid = ?"),
                    {step.id, record->msgUuid});
                answers[step.record](true, reply);
                // Set after the handler, which therefore still meets the record under its
                // temporary id. A later TakeUp then passes the record with the server's number.
                record->msgId = step.id;
                break;
            }
            case TakeUp:
                // The record has id 2 and date 500 while the row already shows 3, so taking it up
                // must not move the row back.
                mgr().updateMsgwithNBId(peer, records[step.record]);
                break;
            case Reload:
                reload();
                break;
            }
        }
        const NBSessionItemPtr item = mgr().getSessionWithSID(peer);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->msgId, c.last);
        EXPECT_EQ(row(peer).value(QStringLiteral("_msgID")).toLongLong(), c.last);
        reload();
        ASSERT_TRUE(mgr().getSessionWithSID(peer));
        EXPECT_EQ(mgr().getSessionWithSID(peer)->msgId, c.last);
        // The id alone could be right with no message or another one behind it, so the loaded
        // message is checked too.
        ASSERT_TRUE(mgr().getSessionWithSID(peer)->message());
        EXPECT_EQ(mgr().getSessionWithSID(peer)->message()->msgId, c.last);
    }
}

} // namespace
