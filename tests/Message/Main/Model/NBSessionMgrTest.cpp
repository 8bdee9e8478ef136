// ctest-label: store
#include "Message/Main/Model/NBSessionMgr.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppMessage.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/sqliteDB/StoreFixture.h"
#include "Message/Main/Model/MessageSoundOutput.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionStore.h"
#include "Message/Main/Model/PlaySoundOrShake.h"
#include "Message/Main/Model/SessionFixture.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"
#include "support/TestSupport.h"

#include <QtGui/QColor>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The key is the other side of the conversation: the sender, or the recipient when the signed-in
// user sent the message. The resource after the slash is cut off, so "me@q" writing to "b@q/pc"
// gives "b@q". Addresses under service.q all give one shared key, whichever side they are on.
TEST_F(SessionTest, KeysFoldResourcesOwnMessagesAndServiceAccounts)
{
    const struct
    {
        const char* from;
        const char* to;
        const char* key;
    } cases[] = {
        {"a@q/pc", "me@q", "a@q"},
        {"a@q/phone", "me@q", "a@q"},
        {"me@q", "b@q/pc", "b@q"},
        {"helper", "me@q", "helper"},
        {"s1@service.q", "me@q", "ServiceCenteJid"},
        {"me@q", "s2@service.q/x", "ServiceCenteJid"},
    };
    for (const auto& c : cases) {
        const AppMessagePtr m = msg(QString::fromUtf8(c.from), QString::fromUtf8(c.to), 1, 0, 0);
        EXPECT_EQ(NBSessionMgr::sessionKeyOfMessage(*m), QString::fromUtf8(c.key)) << c.from;
    }
    mgr().onReviceveP2PMsg(msg(QStringLiteral("a@q/pc"), QStringLiteral("me@q"), 1, 1, 10));
    mgr().onReviceveP2PMsg(msg(QStringLiteral("a@q/phone"), QStringLiteral("me@q"), 2, 2, 20));
    // Messages from two devices of one person end up in a single entry at position 0. A key
    // without an entry has the index -1.
    EXPECT_EQ(order(), QStringList{QStringLiteral("a@q")});
    EXPECT_EQ(mgr().getSessionIndex(QStringLiteral("a@q")), 0);
    EXPECT_EQ(mgr().getSessionIndex(QStringLiteral("zz@q")), -1);
}

// Takes one conversation through a series of messages. The counters are never reset on the way, so
// each expected number is the earlier total plus what the latest steps added: user notifications
// go 1, 2, 3 and then stay at 3 once the conversation is open.
TEST_F(SessionTest, OneToOneRule)
{
    const QString peer = QStringLiteral("p@q");
    mgr().onReviceveP2PMsg(msg(peer, QStringLiteral("me@q"), 5, 1, 50));
    NBSessionItemPtr item = mgr().getSessionWithSID(peer);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->unReadNum, 1u);
    EXPECT_EQ(item->msgId, 5);
    EXPECT_EQ(sound.plays, 1);
    EXPECT_EQ(badges, 1);
    ASSERT_EQ(notices.size(), 1);
    // The notification carries the manager's own entry, not a copy of it.
    EXPECT_EQ(notices.first(), item);
    EXPECT_EQ(row(peer).value(QStringLiteral("_unReadNum")).toInt(), 1);

    // Older: still counts and posts, but the last message stays.
    mgr().onReviceveP2PMsg(msg(peer, QStringLiteral("me@q"), 3, 4, 30));
    EXPECT_EQ(item->msgId, 5);
    // The count a message carries replaces the old one instead of being added: 1 becomes 4, not 5.
    // This holds although id 3 is lower than the 5 already shown.
    EXPECT_EQ(item->unReadNum, 4u);
    EXPECT_EQ(row(peer).value(QStringLiteral("_unReadNum")).toInt(), 4)
        << "the badge is counted from the store";
    EXPECT_EQ(badges, 2);
    EXPECT_EQ(notices.size(), 2);

    // A hint with notify off: silent and uncounted, yet the last message and still posted.
    AppMessagePtr hint = msg(peer, QStringLiteral("me@q"), 6, 9, 60, AppMessage::Hint);
    hint->notify = false;
    mgr().onReviceveP2PMsg(hint);
    // The hint carries 9, which is not taken over; the 4 from the message before it stays.
    EXPECT_EQ(item->unReadNum, 4u);
    EXPECT_EQ(item->msgId, 6);
    EXPECT_EQ(sound.plays, 2);
    EXPECT_EQ(notices.size(), 3);

    // The open conversation: count 0, no sound, no user notification.
    mgr().setCurrentSessionId(peer);
    mgr().onReviceveP2PMsg(msg(peer, QStringLiteral("me@q"), 7, 3, 70));
    // The message carries 3, but a conversation being read has nothing unread, so the count goes
    // to 0 instead.
    EXPECT_EQ(item->unReadNum, 0u);
    EXPECT_EQ(sound.plays, 2);
    EXPECT_EQ(notices.size(), 3);
    // Two more than at the last check: the hint and this message both refreshed the badge,
    // although neither made a sound.
    EXPECT_EQ(badges, 4);

    // Sound follows the user's settings: with the sound off the message alert still sounds, and
    // with both off nothing does.
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    user->isSoundNotice = false;
    mgr().onReviceveP2PMsg(msg(QStringLiteral("o@q"), QStringLiteral("me@q"), 1, 1, 80));
    EXPECT_EQ(sound.plays, 3);
    user->isMsgNoticed = false;
    mgr().onReviceveP2PMsg(msg(QStringLiteral("n@q"), QStringLiteral("me@q"), 1, 1, 90));
    EXPECT_EQ(sound.plays, 3);
    // The user object comes from the shared AppCenter, so both switches are turned on again before
    // the test ends.
    user->isSoundNotice = true;
    user->isMsgNoticed = true;
}

TEST_F(SessionTest, OwnMessagesPostNoUserNotification)
{
    // The sender record carries the signed-in user's profile id.
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-me"), {}, QStringLiteral("me@q"))));
    mgr().onReviceveP2PMsg(msg(QStringLiteral("me@q"), QStringLiteral("p@q"), 2, 0, 20));
    // Only the user notification is held back. The badge is still refreshed, and the entry is
    // filed under the recipient p@q.
    EXPECT_EQ(badges, 1);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(mgr().getSessionWithSID(QStringLiteral("p@q")));
}

TEST_F(SessionTest, GroupRule)
{
    const QString group = QStringLiteral("g@conference.q");
    auto record = std::make_shared<AppGroup>();
    record->Jid = group;
    // The group's own notice switch. It is on for the first steps; the last step stores the same
    // record again with it off.
    record->isMsgNoticed = true;
    ASSERT_TRUE(store().insertGroup(record));

    // The first message of a new group conversation counts, sounds and posts.
    mgr().onRecieveGroupMsg(msg(group, QStringLiteral("me@q"), 10, 1, 10));
    NBSessionItemPtr item = mgr().getSessionWithSID(group);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->unReadNum, 1u);
    EXPECT_EQ(sound.plays, 1);
    EXPECT_EQ(badges, 1);
    EXPECT_EQ(notices.size(), 1);

    // Not newer: nothing at all.
    mgr().onRecieveGroupMsg(msg(group, QStringLiteral("me@q"), 10, 7, 11));
    mgr().onRecieveGroupMsg(msg(group, QStringLiteral("me@q"), 9, 7, 12));
    // Unlike one-to-one messages, a group message that is not newer is dropped whole. With 10 as
    // the last id, both 10 and 9 are refused and their count of 7 is not taken.
    EXPECT_EQ(item->unReadNum, 1u);
    EXPECT_EQ(badges, 1);

    // Not yet numbered: always applied.
    mgr().onRecieveGroupMsg(msg(group, QStringLiteral("me@q"), 0, 2, 13));
    EXPECT_EQ(item->unReadNum, 2u);
    // Id 0 gets past the comparison although it is lower than 10, and it becomes the entry's last
    // id.
    EXPECT_EQ(item->msgId, 0);

    // The first unseen mention stays until the conversation is opened.
    mgr().onRecieveGroupMsg(mention(group, 11, 14));
    mgr().onRecieveGroupMsg(mention(group, 12, 15));
    // Mention 12 does not replace 11, so the entry keeps pointing at the earliest mention the user
    // has not seen.
    EXPECT_EQ(item->atMsgId, 11);
    EXPECT_EQ(row(group).value(QStringLiteral("_atMsgID")).toLongLong(), 11);
    mgr().setCurrentSessionId(group);
    EXPECT_EQ(item->atMsgId, 0);
    EXPECT_EQ(item->unReadNum, 0u);
    mgr().setCurrentSessionId(QStringLiteral("unknown@q"));
    // Opening a key without an entry changes nothing: the group is still the current conversation.
    EXPECT_EQ(mgr().currentSessionItem(), item);

    // Muted and closed: count 0 and silent, but still posted.
    mgr().temporarySetToTop(QStringLiteral("other@q"));
    // other@q was given an entry just before because an unknown key would leave the group open.
    // The count of 0 below would then come from the open conversation and say nothing about
    // muting.
    mgr().setCurrentSessionId(QStringLiteral("other@q"));
    record->isMsgNoticed = false;
    ASSERT_TRUE(store().insertGroup(record));
    // Earlier steps have already raised these totals, so the muted message is measured by the
    // difference.
    const int plays = sound.plays;
    const qsizetype posted = notices.size();
    mgr().onRecieveGroupMsg(msg(group, QStringLiteral("me@q"), 13, 5, 16));
    EXPECT_EQ(item->unReadNum, 0u);
    EXPECT_EQ(sound.plays, plays);
    EXPECT_EQ(notices.size(), posted + 1);
}

// Covers three inputs beside ordinary incoming messages: copies of what the user sent from a PC,
// notices, and the signal that a conversation was read on another terminal.
TEST_F(SessionTest, CopiesNoticesAndRemoteReads)
{
    const QString peer = QStringLiteral("c@q");
    // The copy is sent by the user, so it is filed under the recipient. Its unread count is taken
    // over like that of an incoming message.
    mgr().onRecievePcSyncP2PMsg(msg(QStringLiteral("me@q"), peer, 4, 2, 40));
    NBSessionItemPtr item = mgr().getSessionWithSID(peer);
    ASSERT_TRUE(item);
    mgr().onRecievePcSyncP2PMsg(msg(QStringLiteral("me@q"), peer, 5, 3, 50));
    mgr().onRecievePcSyncGroupMsg(msg(QStringLiteral("me@q"), peer, 5, 9, 50));
    EXPECT_EQ(item->msgId, 5);
    // The third call reaches the same entry through the group path, with the id 5 it already
    // holds, and its count of 9 is not taken. The badge is refreshed by all three calls
    // nevertheless.
    EXPECT_EQ(item->unReadNum, 3u);
    EXPECT_EQ(badges, 3);
    EXPECT_EQ(sound.plays, 0);
    EXPECT_TRUE(notices.isEmpty());

    // Notices share one conversation; posted also while it is open; never sounded.
    mgr().onRecieveNotifyMsg(msg(QStringLiteral("relnotice.q"), QStringLiteral("me@q"), 1, 1, 60));
    // The address is that of the notices, but the message is of the ordinary type, so it is
    // refused and makes no entry.
    EXPECT_FALSE(mgr().getSessionWithSID(QStringLiteral("relnotice.q"))) << "not a notice";
    AppMessagePtr notice = AppMessage::appMsgWithType(AppMessage::Notify);
    ASSERT_TRUE(std::dynamic_pointer_cast<NBNotifyMsg>(notice));
    notice->fromUser = QStringLiteral("relnotice.q");
    notice->toUser = QStringLiteral("me@q");
    notice->msgId = 3;
    notice->unReadMsgNum = 2;
    notice->msgDate = at(70);
    mgr().onRecieveNotifyMsg(notice);
    NBSessionItemPtr notices_ = mgr().getSessionWithSID(QStringLiteral("relnotice.q"));
    ASSERT_TRUE(notices_);
    mgr().setCurrentSessionId(QStringLiteral("relnotice.q"));
    mgr().onRecieveNotifyMsg(notice);
    // The same notice was delivered twice, the second time with its conversation open, and both
    // deliveries were posted.
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(sound.plays, 0);

    // Read on another terminal: cleared, and the badge refreshed a little later.
    item->atMsgId = 4;
    const int before = badges;
    mgr().onSessionRegister(peer);
    mgr().onSessionRegister(QStringLiteral("unknown@q"));
    EXPECT_EQ(item->unReadNum, 0u);
    EXPECT_EQ(item->atMsgId, 0);
    EXPECT_EQ(row(peer).value(QStringLiteral("_unReadNum")).toInt(), 0);
    // Right after the call the entry and its stored row are already cleared, but the badge has not
    // moved. Its refresh comes later, which is why the next check has to wait.
    EXPECT_EQ(badges, before);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return badges > before; }));
}

TEST_F(SessionTest, RecallDropsOnlyTheLastMessageOrTheMention)
{
    const QString group = QStringLiteral("r@conference.q");
    // Leaves three cases to recall: 21 is the last message, 20 is the mention, and 19 is neither.
    mgr().onRecieveGroupMsg(mention(group, 20, 10));
    mgr().onRecieveGroupMsg(msg(group, QStringLiteral("me@q"), 21, 2, 11));
    NBSessionItemPtr item = mgr().getSessionWithSID(group);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->atMsgId, 20);

    QList<NBSessionListChange> changes;
    // Collects what the manager announces, so a recall that should do nothing can be told from one
    // that changed the entry without a visible difference.
    Disposable watch = mgr().nbSessionsArrayChanged().subscribe(
        [&](const NBSessionListChange& change) { changes.append(change); });
    mgr().recallMsg(msg(group, QStringLiteral("me@q"), 19, 0, 0, AppMessage::Hint));
    EXPECT_TRUE(changes.isEmpty()) << "neither the last message nor the mention";

    mgr().recallMsg(msg(group, QStringLiteral("me@q"), 20, 0, 0, AppMessage::Hint));
    EXPECT_EQ(item->atMsgId, 0);
    EXPECT_EQ(row(group).value(QStringLiteral("_atMsgID")).toLongLong(), 0);
    // Taking back the mention announces one change. The last message, 21, is not affected.
    EXPECT_EQ(changes.size(), 1);

    // The hint took the last message's place in the store: the row shows it.
    AppMessagePtr hint = msg(group, QStringLiteral("me@q"), 21, 0, 11, AppMessage::Hint);
    storeMessage(hint);
    mgr().recallMsg(hint);
    ASSERT_TRUE(item->message());
    EXPECT_EQ(item->message()->contentType, AppMessage::Hint);
    // The callback refers to the local list of changes, so the subscription is ended while that
    // list still exists.
    watch.dispose();
}

// Pinned entries come first, the higher weight on top. Below them the order goes by latest
// activity, which is the later of the last message and the draft. Each step builds on the order
// the one before it left.
TEST_F(SessionTest, OrderPinsDraftsAndRaises)
{
    // Gives p1, p2 and p3 the times 100, 200 and 300, so the newest, p3, starts on top.
    for (int i = 1; i <= 3; ++i) {
        mgr().onReviceveP2PMsg(
            msg(QStringLiteral("p%1@q").arg(i), QStringLiteral("me@q"), 1, 0, i * 100));
    }
    EXPECT_EQ(order(), (QStringList{"p3@q", "p2@q", "p1@q"}));

    mgr().setSessionToTop(QStringLiteral("p1@q"));
    EXPECT_EQ(mgr().getSessionWithSID(QStringLiteral("p1@q"))->weight, 1u);
    mgr().setSessionToTop(QStringLiteral("p2@q"));
    // A new pin gets a weight above the existing ones, 2 after 1, and so goes on top. Pinning p2 a
    // second time leaves its weight at 2.
    EXPECT_EQ(mgr().getSessionWithSID(QStringLiteral("p2@q"))->weight, 2u);
    mgr().setSessionToTop(QStringLiteral("p2@q"));
    EXPECT_EQ(mgr().getSessionWithSID(QStringLiteral("p2@q"))->weight, 2u);
    EXPECT_EQ(order(), (QStringList{"p2@q", "p1@q", "p3@q"}));

    // A newer message does not pass a pinned one.
    mgr().onReviceveP2PMsg(msg(QStringLiteral("p3@q"), QStringLiteral("me@q"), 2, 0, 900));
    EXPECT_EQ(order(), (QStringList{"p2@q", "p1@q", "p3@q"}));
    mgr().cancelSessionToTop(QStringLiteral("p2@q"));
    // Without its pin p2 falls back to its message time of 200, which puts it behind p3 at 900.
    EXPECT_EQ(order(), (QStringList{"p1@q", "p3@q", "p2@q"}));

    // A draft written after the last message counts as activity at its time.
    mgr().updateSessionWithNbId(QStringLiteral("p2@q"), QStringLiteral("hi"),
                                NBSessionItem::secondsOf(at(1000)));
    // The draft at 1000 lifts p2 over p3 at 900, though its last message is still from 200. It
    // does not pass p1, which is pinned.
    EXPECT_EQ(order(), (QStringList{"p1@q", "p2@q", "p3@q"}));
    mgr().updateSessionWithNbId(QStringLiteral("d@q"), QStringLiteral("draft only"),
                                NBSessionItem::secondsOf(at(950)));
    // Saving a draft for an unknown peer creates an entry. Its time of 950 puts it between p2 at
    // 1000 and p3 at 900.
    EXPECT_EQ(order(), (QStringList{"p1@q", "p2@q", "d@q", "p3@q"}));
    EXPECT_EQ(mgr().getSessionWithSID(QStringLiteral("d@q"))->msgId, 0);

    // A raise without an entry makes one with no message, first below the pins.
    const quint64 rowOfRaise = mgr().temporarySetToTop(QStringLiteral("new@q"));
    const NBSessionItemPtr raised = mgr().getSessionWithSID(QStringLiteral("new@q"));
    ASSERT_TRUE(raised);
    // An entry made by a raise has the id -1, while one made by a draft has 0, so the two kinds
    // can be told apart.
    EXPECT_EQ(raised->msgId, -1);
    EXPECT_EQ(raised->message(), nullptr);
    // The returned value is the row where the entry now stands: 1, directly below the single pin
    // p1.
    EXPECT_EQ(rowOfRaise, 1u);
    EXPECT_EQ(order().at(1), QStringLiteral("new@q"));

    mgr().deleteSessionWithId(QStringLiteral("p3@q"));
    EXPECT_FALSE(order().contains(QStringLiteral("p3@q")));
    EXPECT_TRUE(row(QStringLiteral("p3@q")).isEmpty());
    // p1, p2, d and new remain after p3 was removed from both the list and the store.
    EXPECT_EQ(mgr().nbSessionsArray().size(), 4);
}

TEST_F(SessionTest, ListSurvivesARestartAndLoadsWithoutReadingEachMessage)
{
    // The load leaves out conversations whose peer has no user record, so the peers are stored
    // before anything is reloaded.
    for (const char* jid : {"a@q", "b@q", "c@q"})
        ASSERT_TRUE(store().insertUserInfo(
            user(QString::fromUtf8(jid).section('@', 0, 0), {}, QString::fromUtf8(jid))));
    mgr().onReviceveP2PMsg(msg(QStringLiteral("a@q"), QStringLiteral("me@q"), 1, 1, 300));
    mgr().onReviceveP2PMsg(msg(QStringLiteral("b@q"), QStringLiteral("me@q"), 1, 1, 100));
    mgr().onReviceveP2PMsg(msg(QStringLiteral("c@q"), QStringLiteral("me@q"), 1, 1, 200));
    for (const char* jid : {"a@q", "b@q", "c@q"}) {
        const NBSessionItemPtr item = mgr().getSessionWithSID(QString::fromUtf8(jid));
        // The load finds last messages in the store, so they are written there too. When an entry
        // holds no message, an equal one is built with the same time as above: 300, 100 or 200.
        storeMessage(item->message() ? item->message()
                                     : msg(QString::fromUtf8(jid), QStringLiteral("me@q"), 1, 1,
                                           jid[0] == 'a'   ? 300
                                           : jid[0] == 'b' ? 100
                                                           : 200));
    }
    mgr().setSessionToTop(QStringLiteral("b@q"));
    mgr().updateSessionWithNbId(QStringLiteral("c@q"), QStringLiteral("草稿"),
                                NBSessionItem::secondsOf(at(400)));
    const QStringList before = order();
    // b is the oldest at 100 but is pinned. c has a message from 200, yet its draft at 400 puts it
    // ahead of a at 300.
    EXPECT_EQ(before, (QStringList{"b@q", "c@q", "a@q"}));

    // Re-login: lookups find nothing until the list is read again.
    NotificationCenter::defaultCenter().post(QStringLiteral("ReLogIn"));
    EXPECT_FALSE(mgr().getSessionWithSID(QStringLiteral("a@q")));
    reload();
    EXPECT_EQ(order(), before);
    const NBSessionItemPtr c = mgr().getSessionWithSID(QStringLiteral("c@q"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->draft, QStringLiteral("草稿"));
    EXPECT_EQ(c->unReadNum, 1u);
    ASSERT_TRUE(c->message());
    EXPECT_EQ(c->message()->msgId, 1);
    EXPECT_EQ(c->message()->msgDate, at(200));
    // The row shows the draft's time, 400, because it is later than the last message at 200. The
    // message itself keeps its own date.
    EXPECT_EQ(c->msgTimeStr(), AppCenter::sharedInstance().timeInterval(at(400)));
}

// A reload frees the entries it replaced unless a caller still holds them: a held copy of the
// list, or one entry held alone, keeps every field and peer as it was.
TEST_F(SessionTest, AReloadKeepsWhatACallerStillHolds)
{
    const QStringList peers{"a@q", "b@q", "c@q"};
    for (const QString& jid : peers) {
        // All three conversations get the time 100, so the reloads below also check that a tie
        // comes out as a, b, c.
        ASSERT_TRUE(store().insertUserInfo(user(jid.section('@', 0, 0), {}, jid)));
        mgr().onReviceveP2PMsg(msg(jid, QStringLiteral("me@q"), 1, 1, 100));
    }
    ASSERT_EQ(order().size(), 3);
    // What is held: the whole list, or only its middle entry.
    for (const auto& [name, wholeList] :
         {std::pair{"a copy of the list", true}, {"one entry", false}}) {
        // The second round starts from the entries that the first round's reload created.
        QList<NBSessionItemPtr> held = mgr().nbSessionsArray();
        // Weak pointers watch the entries without keeping them alive, so an entry survives the
        // reload only through held or another real owner.
        std::vector<std::weak_ptr<NBSessionItem>> watched(held.cbegin(), held.cend());
        if (!wholeList)
            held = {held.at(1)};

        reload();
        ASSERT_EQ(order(), QStringList(peers)) << name;
        for (const NBSessionItemPtr& item : std::as_const(held)) {
            // The manager now has a different object for this conversation. The held one is cut
            // off from it but must still be readable, including its peer.
            EXPECT_NE(mgr().getSessionWithSID(item->jId), item) << name;
            EXPECT_TRUE(peers.contains(item->jId)) << name;
            EXPECT_EQ(item->toUser()->Jid, item->jId) << name;
            EXPECT_EQ(item->msgId, 1) << name;
        }
        const auto alive = std::count_if(watched.cbegin(), watched.cend(),
                                         [](const auto& w) { return !w.expired(); });
        // Expects 3 survivors when the whole list is held and 1 when only the middle entry is.
        EXPECT_EQ(alive, held.size()) << name << ": the entries no one holds are freed";
    }
}

TEST_F(SessionTest, OneMessageMovesOneEntry)
{
    // Times run from 0 to 49 with the newest first, so conversation i stands at position 49 - i:
    // m10 at 39 and m5 at 44.
    for (int i = 0; i < 50; ++i) {
        mgr().onReviceveP2PMsg(
            msg(QStringLiteral("m%1@q").arg(i), QStringLiteral("me@q"), 1, 0, i));
    }
    QList<NBSessionListChange> changes;
    Disposable watch = mgr().nbSessionsArrayChanged().subscribe(
        [&](const NBSessionListChange& change) { changes.append(change); });
    const quint64 sorts = mgr().fullSortCount();
    mgr().onReviceveP2PMsg(msg(QStringLiteral("m10@q"), QStringLiteral("me@q"), 2, 1, 100));
    // The entry was moved to its new place without sorting the whole list again.
    EXPECT_EQ(mgr().fullSortCount(), sorts);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().kind, NBSessionListChange::Moved);
    // From 49 - 10 = 39 to the top, because the new time of 100 is later than all the others.
    EXPECT_EQ(changes.first().from, 39);
    EXPECT_EQ(changes.first().to, 0);
    EXPECT_EQ(order().first(), QStringLiteral("m10@q"));
    // Down again past the entries it went over: a pin and its end.
    mgr().setSessionToTop(QStringLiteral("m5@q"));
    // Drops the change made by pinning, so that only the end of the pin is measured.
    changes.clear();
    mgr().cancelSessionToTop(QStringLiteral("m5@q"));
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().from, 0);
    // m10 had already passed m5 on its way up and was above it before as well, so m5 still has 44
    // entries ahead of it and returns to position 44.
    EXPECT_EQ(changes.first().to, 44);
    EXPECT_EQ(order().at(44), QStringLiteral("m5@q"));

    // The re-placed list is what a full sort gives.
    const QStringList placed = order();
    // Forces a full sort. Had the single moves put an entry in the wrong place, the order would
    // now differ from the saved one.
    mgr().changeDataSource();
    EXPECT_EQ(order(), placed);
    watch.dispose();
}

TEST_F(SessionTest, RowTextsOfAGroupWithAnUnseenMention)
{
    const QString group = QStringLiteral("t@conference.q");
    AppUserPtr groupRow = user(QStringLiteral("G-t"), QStringLiteral("项目组"), group);
    groupRow->infoType = 1;
    ASSERT_TRUE(store().insertUserInfo(groupRow));
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-7"), QStringLiteral("小王"))));
    AppMessagePtr mentioned = mention(group, 11, 30);
    // Names the member who wrote in the group by profile id. The name in the row text comes from
    // the user record stored under that id.
    mentioned->subUser = QStringLiteral("P-7");
    storeMessage(mentioned);
    mgr().onRecieveGroupMsg(mentioned);
    const NBSessionItemPtr item = mgr().getSessionWithSID(group);
    ASSERT_TRUE(item);
    ASSERT_EQ(item->atMsgId, 11);

    const AttributedString text = item->content();
    const QString mark = QStringLiteral("[小王@了你]");
    // The text has three parts: the mark for the mention, the writer's name with a colon, and the
    // message's own summary.
    EXPECT_TRUE(text.string.startsWith(mark + QStringLiteral("小王:"))) << qPrintable(text.string);
    EXPECT_TRUE(text.string.endsWith(mentioned->sessionContent().string));
    ASSERT_FALSE(text.runs.isEmpty());
    EXPECT_EQ(text.runs.first().location, 0);
    // The coloured run covers the mark and stops before the writer's name: "[小王@了你]" is 7
    // characters, at positions 0 to 6.
    EXPECT_EQ(text.runs.first().length, mark.size());
    EXPECT_EQ(text.runs.first().rgba, QColor::fromRgbF(1.0f, 59 / 255.0f, 48 / 255.0f).rgba());
    EXPECT_EQ(item->msgTimeStr(), AppCenter::sharedInstance().timeInterval(at(30)));

    // Once read, only the sender and the summary remain.
    mgr().setCurrentSessionId(group);
    // Opening the conversation clears the mention id, and the mark disappears with it.
    EXPECT_FALSE(item->content().string.startsWith(mark));
}

// All service accounts show up as one entry in the list. That entry keeps a sub-session for each
// account, and its own unread count is the store's total over the accounts.
TEST_F(SessionTest, ServiceAccountsShareOneAggregate)
{
    mgr().onReviceveServiceMsg(
        msg(QStringLiteral("s1@service.q"), QStringLiteral("me@q"), 5, 2, 10));
    mgr().onReviceveServiceMsg(
        msg(QStringLiteral("s2@service.q"), QStringLiteral("me@q"), 3, 4, 20));
    const NBSessionItemPtr aggregate = mgr().getSessionWithSID(NBSessionMgr::serviceCenterJid());
    ASSERT_TRUE(aggregate);
    EXPECT_EQ(order(), QStringList{NBSessionMgr::serviceCenterJid()});
    // The second account's id 3 replaces the first one's 5, where a group message with a lower id
    // would have been refused.
    EXPECT_EQ(aggregate->msgId, 3) << "taken without comparison";
    EXPECT_EQ(aggregate->senderJId, QStringLiteral("s2@service.q"));
    EXPECT_EQ(aggregate->subSessions().size(), 2);
    ASSERT_TRUE(aggregate->subSessionItemArray());
    EXPECT_EQ(aggregate->subSessionItemArray()->size(), 2);
    // The account with the latest message comes first: s2 at 20 before s1 at 10.
    EXPECT_EQ(aggregate->subSessionItemArray()->first()->jId, QStringLiteral("s2@service.q"));
    EXPECT_EQ(aggregate->unReadNum, quint64(store().loadServiceMsgUnReadNumAll()));
    EXPECT_EQ(sound.plays, 2);
    EXPECT_TRUE(notices.isEmpty());

    // A send from another terminal updates the account and the total.
    mgr().onRecievePcSyncServiceMsg(
        msg(QStringLiteral("me@q"), QStringLiteral("s1@service.q"), 6, 0, 30));
    EXPECT_EQ(aggregate->msgId, 6);
    EXPECT_EQ(aggregate->subSessions().value(QStringLiteral("s1@service.q"))->msgId, 6);
    EXPECT_EQ(sound.plays, 2);

    // Opening an account takes its count off the aggregate, never below 0.
    aggregate->unReadNum = 1;
    aggregate->subSessions().value(QStringLiteral("s2@service.q"))->unReadNum = 4;
    aggregate->setCurrentSessionId(QStringLiteral("s2@service.q"));
    EXPECT_EQ(aggregate->unReadNum, 0u);
    EXPECT_EQ(aggregate->subSessions().value(QStringLiteral("s2@service.q"))->unReadNum, 0u);
    // The account was opened through the aggregate entry, not through the manager, and yet the
    // manager now has the aggregate as its current conversation.
    EXPECT_EQ(mgr().currentSessionItem(), aggregate);
}

TEST_F(SessionTest, SendingKeepsTheTemporaryIdUntilTheServerAnswers)
{
    const QString peer = QStringLiteral("to@q");
    mgr().onReviceveP2PMsg(msg(peer, QStringLiteral("me@q"), 4, 0, 10));
    // A negative id stands in until the server has given the message its number.
    AppMessagePtr out = msg(QStringLiteral("me@q"), peer, -77, 0, 20);
    bool done = false;
    bool okReported = false;
    mgr().sendMsg(out, peer, [&](bool ok, const AppMessagePtr&) {
        done = true;
        okReported = ok;
    });
    // The send has been handed over but not answered. The test gives the answer itself through
    // pendingSend, so the state in between can be checked.
    ASSERT_EQ(sent.size(), 1);
    const NBSessionItemPtr item = mgr().getSessionWithSID(peer);
    EXPECT_EQ(item->msgId, -77);
    // The entry shows the outgoing message at once and holds the very object that was passed in.
    EXPECT_EQ(item->message(), out);
    pendingSend(false, nullptr);
    EXPECT_TRUE(done);
    EXPECT_FALSE(okReported);
    EXPECT_EQ(item->msgId, -77);
    // After the failed send the entry still shows the temporary id, while the stored row keeps 4,
    // the last id that came with a real message.
    EXPECT_EQ(row(peer).value(QStringLiteral("_msgID")).toLongLong(), 4);

    // Sends the same message again, this time without a callback, which the answer must cope with.
    mgr().sendMsg(out, peer, {});
    pendingSend(true, msg(QStringLiteral("me@q"), peer, 5, 0, 21));
    EXPECT_EQ(item->msgId, 5);
    // Once the server has answered, its id 5 replaces -77 in the entry and is written to the store
    // as well.
    EXPECT_EQ(row(peer).value(QStringLiteral("_msgID")).toLongLong(), 5);
}

// Everything is sent from a second thread, and the entries may only change once the main thread
// gets to it. The order of sending has to survive that hand-over.
TEST_F(SessionTest, StreamsAreFollowedOnTheMainThread)
{
    XMPPManager& streams = XMPPManager::sharedInstance();
    std::thread producer([&] {
        streams.p2pMsgSingal().sendNext(
            msg(QStringLiteral("t1@q"), QStringLiteral("me@q"), 1, 1, 10));
        // A null message on a stream must be passed over without stopping what follows it.
        streams.groupMsgSingal().sendNext(nullptr);
        streams.sessionRegisterSingal().sendNext(QStringLiteral("t1@q"));
        // A direct call from another thread moves to the main thread as well.
        mgr().onReviceveP2PMsg(msg(QStringLiteral("t2@q"), QStringLiteral("me@q"), 1, 1, 20));
    });
    producer.join();
    // The producer has finished, but the main thread has not handled its events yet, so there is
    // still no entry.
    EXPECT_FALSE(mgr().getSessionWithSID(QStringLiteral("t1@q")));
    // t2 was sent last, so once its entry exists the earlier events have been handled too.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return mgr().getSessionWithSID(QStringLiteral("t2@q")) != nullptr; }));
    const NBSessionItemPtr item = mgr().getSessionWithSID(QStringLiteral("t1@q"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->unReadNum, 0u) << "the remote read came after the message";
    // One sound each for t1 and t2; the null message and the remote read add none.
    EXPECT_EQ(sound.plays, 2);
}

} // namespace

namespace {

// The conversation being read stays the one being read after the list is read again from the
// store (which makes new entries): its messages raise no user notification, one-to-one or group.
TEST_F(SessionTest, TheOpenConversationIsKnownByItsKeyAfterAReload)
{
    const struct
    {
        const char* peer;
        bool group;
    } cases[] = {{"open@q", false}, {"team@conference.q", true}};
    XMPPManager& streams = XMPPManager::sharedInstance();
    for (const auto& c : cases) {
        const QString peer = QString::fromUtf8(c.peer);
        // Without a user record the conversation would be missing from the list after the reload.
        ASSERT_TRUE(store().insertUserInfo(user(peer.section('@', 0, 0), {}, peer)));
        // Goes through the streams, as real traffic does. Delivery is not immediate, so each
        // publish is followed by a wait.
        const auto publish = [&](const AppMessagePtr& m) {
            if (c.group)
                streams.groupMsgSingal().sendNext(m);
            else
                streams.p2pMsgSingal().sendNext(m);
        };
        publish(msg(peer, QStringLiteral("me@q"), 1, 1, 10));
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return mgr().getSessionWithSID(peer) != nullptr;
        })) << c.peer;
        // Opened only after the first message has arrived, so that one still counts, sounds and
        // notifies.
        mgr().setCurrentSessionId(peer);
        const NBSessionItemPtr opened = mgr().getSessionWithSID(peer);
        reload();
        const NBSessionItemPtr reloaded = mgr().getSessionWithSID(peer);
        ASSERT_TRUE(reloaded) << c.peer;
        ASSERT_NE(reloaded, opened) << "a reload makes new entries";

        // Removes the notification of the first message, so the check for none concerns the second
        // message alone.
        notices.clear();
        const int before = badges;
        publish(msg(peer, QStringLiteral("me@q"), 2, 1, 20));
        // The badge is refreshed for an open conversation too, so it shows that the message was
        // handled. Waiting for a notification that must not come would prove nothing.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return badges > before; })) << c.peer;
        EXPECT_TRUE(notices.isEmpty()) << c.peer;
        EXPECT_EQ(reloaded->unReadNum, 0u) << c.peer;
        EXPECT_EQ(reloaded->msgId, 2) << c.peer;
        EXPECT_EQ(sound.plays, 1) << c.peer << ": only the first message, before it was open";
        // Each case expects exactly one sound, so the count starts again from 0 for the next one.
        sound.plays = 0;
    }
}

} // namespace

namespace {

// The list's own one-pass read gives what the store's row-by-row reads give: every field of the
// entries and their peers, and the dates the list sorts by.
TEST_F(SessionTest, TheLoadReadsWhatTheStoreHolds)
{
    auto person = user(QStringLiteral("P-a"), QStringLiteral("张三"), QStringLiteral("a@q"));
    person->portrait = QStringLiteral("http://img/a.png");
    person->sex = 1;
    person->userType = 1;
    person->email = QStringLiteral("a@example.org");
    person->eTag = QStringLiteral("e1");
    auto group =
        user(QStringLiteral("P-g"), QStringLiteral("团队"), QStringLiteral("g@conference.q"));
    group->infoType = 1;
    auto helper = user(QStringLiteral("P-h"), QStringLiteral("小助手"), QStringLiteral("helper"));
    // The person keeps the default type, the group has 1 and the helper 4, so the peers cover
    // three kinds of record.
    helper->infoType = 4;
    for (const AppUserPtr& u :
         {person, group, helper, user(QStringLiteral("P-me"), {}, QStringLiteral("me@q")),
          user(QStringLiteral("P-b"), QStringLiteral("李四"), QStringLiteral("b@q"))})
        ASSERT_TRUE(store().insertUserInfo(u));
    // Writes a conversation row directly, bypassing the manager. The mention id is one below the
    // message id and the local id is 7, so columns read in the wrong order would show up as
    // differing values.
    const auto conversation = [](const QString& jid, qint64 msgId, const QVariant& draft,
                                 double draftTime, quint64 weight, int unread) {
        sql(QStringLiteral("INSERT INTO chat_conversation (_userJID, _unReadNum, _msgID, _atMsgID, "
                           "_localMsgId, _draft, _draftDate, _senderJID, _weight) VALUES (?, ?, ?, "
                           "?, 7, ?, ?, ?, ?)"),
            {jid, unread, msgId, msgId - 1, draft, draftTime, jid, weight});
    };
    conversation(QStringLiteral("a@q"), 3, QStringLiteral("草稿"), 1700000100.5, 0, 2);
    conversation(QStringLiteral("g@conference.q"), 9, QVariant(), 0, 4, 0);
    conversation(QStringLiteral("helper"), 2, QString(), 0, 0, 1);
    conversation(QStringLiteral("me@q"), 1, QVariant(), 0, 0, 0);
    conversation(QStringLiteral("b@q"), 5, QVariant(), 0, 0, 0);
    // This peer has no user record. Together with the user's own row it is why six conversations
    // load as four.
    conversation(QStringLiteral("nobody-known@q"), 1, QVariant(), 0, 0, 0);
    storeMessage(msg(QStringLiteral("a@q"), QStringLiteral("me@q"), 3, 1, 30));
    storeMessage(msg(QStringLiteral("g@conference.q"), QStringLiteral("me@q"), 9, 1, 90));
    // Sent by the user: found through the recipient.
    storeMessage(msg(QStringLiteral("me@q"), QStringLiteral("b@q"), 5, 0, 50));
    // Another conversation's message with the same id is no one's last message here.
    storeMessage(msg(QStringLiteral("x@q"), QStringLiteral("me@q"), 5, 0, 500));
    AppMessagePtr helperMessage = msg(QStringLiteral("helper"), QStringLiteral("me@q"), 2, 1, 20);
    // The helper's messages have an insert of their own, so the load must find this last message
    // apart from the ordinary ones.
    ASSERT_TRUE(store().insertHelperChatMsg(helperMessage));
    // A name the organisation gives outside the directory replaces the stored one.
    struct ExternalNames
    {
        // Copies the shared names on creation and puts them back on destruction, which also
        // happens when an ASSERT leaves the test early. It has to exist before the new name is
        // set.
        QHash<QString, QString> kept = AppCenter::sharedInstance().externalNameDic();
        ~ExternalNames() { AppCenter::sharedInstance().setExternalNameDic(kept); }
    } names;
    AppCenter::sharedInstance().setExternalName(QStringLiteral("P-b"), QStringLiteral("外部李四"));

    // Reads the same rows in three ways: the one-pass load under test, the row-by-row read used as
    // the reference, and the dates for sorting.
    const QHash<QString, NBSessionItemPtr> loaded = NBSessionStore::loadSessions();
    const QMap<QString, NBSessionItemPtr> reference = NBSessionStore::getAllSessionMap();
    const QHash<QString, double> dates = NBSessionStore::lastMessageDates();
    ASSERT_EQ(loaded.size(), reference.size());
    EXPECT_EQ(loaded.size(), 4) << "the user's own row and a peer without a user row are left out";
    ASSERT_TRUE(loaded.value(QStringLiteral("b@q")));
    EXPECT_EQ(loaded.value(QStringLiteral("b@q"))->toUser()->nickName, QStringLiteral("外部李四"));
    // The sizes are equal, so finding each reference key in the loaded set also shows that it has
    // no extra ones.
    for (auto it = reference.cbegin(); it != reference.cend(); ++it) {
        const NBSessionItemPtr a = loaded.value(it.key());
        const NBSessionItemPtr& b = it.value();
        ASSERT_TRUE(a) << it.key().toStdString();
        EXPECT_EQ(a->jId, b->jId);
        EXPECT_EQ(a->msgId, b->msgId);
        EXPECT_EQ(a->atMsgId, b->atMsgId);
        EXPECT_EQ(a->unReadNum, b->unReadNum);
        EXPECT_EQ(a->draft, b->draft);
        // QString treats a null and an empty text as equal, so the check above cannot tell them
        // apart and the null state is compared separately.
        EXPECT_EQ(a->draft.isNull(), b->draft.isNull()) << it.key().toStdString();
        EXPECT_EQ(a->draftTime, b->draftTime);
        EXPECT_EQ(a->weight, b->weight);
        EXPECT_EQ(a->localMsgId, b->localMsgId);
        EXPECT_EQ(a->senderJId, b->senderJId);
        const AppUserPtr pa = a->toUser();
        const AppUserPtr pb = b->toUser();
        ASSERT_TRUE(pa && pb);
        for (const auto& [x, y] : {std::pair{pa->Jid, pb->Jid},
                                   {pa->portrait, pb->portrait},
                                   {pa->profileId, pb->profileId},
                                   {pa->account, pb->account},
                                   {pa->nickName, pb->nickName},
                                   {pa->email, pb->email},
                                   {pa->eTag, pb->eTag},
                                   {pa->accountPhone, pb->accountPhone},
                                   {pa->draft, pb->draft}})
            EXPECT_EQ(x, y) << it.key().toStdString();
        EXPECT_EQ(pa->sex, pb->sex);
        EXPECT_EQ(pa->userType, pb->userType);
        EXPECT_EQ(pa->infoType, pb->infoType);
        EXPECT_EQ(pa->isActive, pb->isActive);
        EXPECT_EQ(pa->unReadMsgNum, pb->unReadMsgNum);
        EXPECT_EQ(pa->maxMsgIDFromNet, pb->maxMsgIDFromNet);
        // The date the first sort uses needs no message read.
        ASSERT_TRUE(dates.contains(it.key())) << it.key().toStdString();
        // An entry's time is the later of its last message's date and its draft. A draft time of 0
        // leaves the message's date to decide.
        EXPECT_EQ(a->effectiveTime(), std::max(dates.value(it.key()), b->draftTime));
    }
}

} // namespace

TEST_F(SessionTest, ALargeListReadInPartsHoldsEveryConversationOnce)
{
    // Enough conversations that the load reads them in id ranges side by side.
    constexpr int kCount = 60000;
    // Generates the rows inside the database: conversation i has the peer "p" + i + "@q", the name
    // "name" + i, i % 9 unread messages and a last message dated 1700000000 + i. The checks below
    // calculate the same values from i.
    sql(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            "?1) INSERT INTO user_info (_profileId, _jid, _name) SELECT 'P' || i, 'p' || "
            "i || '@q', 'name' || i FROM n"),
        {kCount});
    sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                       "?1) INSERT INTO chat_conversation (_userJID, _unReadNum, _msgID, _weight) "
                       "SELECT 'p' || i || '@q', i % 9, i, 0 FROM n"),
        {kCount});
    sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                       "?1) INSERT INTO msg_center (_msgUuid, _msgID, _fromUser, _toUser, _date, "
                       "_sndState) SELECT 'u' || i, i, 'p' || i || '@q', 'me@q', 1700000000 + i, 1 "
                       "FROM n"),
        {kCount});
    // The user's own row, and a conversation written twice, first and last: its later row wins.
    ASSERT_TRUE(store().insertUserInfo(user(QStringLiteral("P-me"), {}, QStringLiteral("me@q"))));
    // The second row for p7 comes at the very end, far from its first one, so they can land in
    // different parts of the load. Joining the parts must still let the later row win.
    sql(QStringLiteral("INSERT INTO chat_conversation (_userJID, _unReadNum, _msgID, _weight) "
                       "VALUES ('me@q', 0, 1, 0), ('p7@q', 42, 7, 0)"));

    const QHash<QString, NBSessionItemPtr> loaded = NBSessionStore::loadSessions();
    // There are 60002 rows: the user's own is left out and the two for p7 become one entry.
    ASSERT_EQ(loaded.size(), kCount);
    EXPECT_FALSE(loaded.contains(QStringLiteral("me@q")));
    for (int i = 1; i <= kCount; ++i) {
        const NBSessionItemPtr item = loaded.value(QStringLiteral("p%1@q").arg(i));
        ASSERT_TRUE(item) << i;
        // p7 would have 7 % 9 = 7 from its first row, so 42 can only come from the later one.
        ASSERT_EQ(item->unReadNum, i == 7 ? 42u : quint64(i % 9)) << i;
        ASSERT_EQ(item->toUser()->nickName, QStringLiteral("name%1").arg(i));
        ASSERT_EQ(item->effectiveTime(), 1700000000.0 + double(i)) << i;
    }
}
