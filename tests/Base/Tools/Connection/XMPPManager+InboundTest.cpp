// ctest-label: store
#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/sqliteDB/MessageStoreFixture.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Message/Main/Model/NBSessionMgr.h"
#include "Platform/NotificationCenter.h"
#include "Platform/OperationQueue.h"
#include "Platform/Signal.h"
#include "Platform/XMLElement.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// The full JID that the fixture gives the stream. Its resource matters: a chat from me@q/mac is a
// copy of what this client sent, while me@q/pc_win is another terminal of the same account.
const QString kOwnFull = QStringLiteral("me@q/mac");

// Builds the data form with sequence, date and status. The sequence ends up as the message id, so
// form(42) makes the stored _msgID 42. A chat without this form is not published, as a row of the
// routing table shows.
QString form(qint64 sequence)
{
    return QStringLiteral("<x xmlns='jabber:x:data' type='result'><field var='sequence'><value>%1"
                          "</value></field><field var='date'><value>2017-03-01 09:30:15.123</value>"
                          "</field><field var='status'><value>1</value></field></x>")
        .arg(sequence);
}

// The sections markup is escaped because the body carries it as text and not as child elements.
// The text is inserted as it is, so it must not contain markup of its own.
QString textBody(const QString& text = QStringLiteral("hi"))
{
    return QStringLiteral("<body type='1'>&lt;sections&gt;&lt;s type=\"0\"&gt;%1&lt;/s&gt;&lt;/"
                          "sections&gt;</body>")
        .arg(text);
}

QString message(const QString& type, const QString& from, const QString& to, const QString& id,
                qint64 sequence = 7, const QString& extra = {})
{
    // All values go into a single arg call, which replaces the markers in one pass. A percent sign
    // followed by a digit inside a value is therefore left alone, which chained calls would not
    // guarantee.
    return QStringLiteral("<message type='%1' from='%2' to='%3' id='%4'>%5%6%7</message>")
        .arg(type, from, to, id, textBody(), form(sequence), extra);
}

// Wraps a message as a copy of something sent from another terminal. The outer sender is a
// parameter of its own because it decides whether the copy is believed, whatever the inner message
// claims.
QString carbon(const QString& outerFrom, const QString& inner)
{
    return QStringLiteral("<message from='%1' to='me@q/mac'><sent xmlns='urn:xmpp:carbons:2'>"
                          "<forwarded xmlns='urn:xmpp:forward:0'>%2</forwarded></sent></message>")
        .arg(outerFrom, inner);
}

// Records what XMPPManager publishes by listening on its nine message subjects and on the error
// subject at once. An expected list is therefore exact: a message that also appears on a wrong
// stream fails the test. The manager is a shared singleton, so the own JID and the request pool
// are put back in order afterwards.
class InboundTest : public MessageStoreTest
{
protected:
    void SetUp() override
    {
        MessageStoreTest::SetUp();
        XMPPManager& m = XMPPManager::sharedInstance();
        // Read before it is overwritten, so that TearDown can restore it.
        m_savedJid = m.XmppStream()->myJID();
        m.XmppStream()->setMyJID(kOwnFull);
        const std::vector<std::pair<const char*, XMPPManager::MessageSubject*>> subjects{
            {"p2p", &m.p2pMsgSingal()},
            {"p2pPcSync", &m.p2pPcSyncMsgSingal()},
            {"helper", &m.p2pHelperMsgSingal()},
            {"helperPcSync", &m.p2pPcSyncHelperMsgSingal()},
            {"group", &m.groupMsgSingal()},
            {"groupPcSync", &m.groupPcSyncMsgSingal()},
            {"notify", &m.notifyMsgSingal()},
            {"service", &m.serviceMsgSingal()},
            {"servicePcSync", &m.servicePcSyncMsgSingal()}};
        for (const auto& [name, subject] : subjects) {
            const QString label = QString::fromLatin1(name);
            // The label is captured by value because the loop variable is gone when a message
            // arrives. The lock is there because publication need not happen on the test's thread.
            m_subscriptions.push_back(subject->subscribe([this, label](const AppMessagePtr& r) {
                std::lock_guard lock(m_mutex);
                m_seen.append({label, r});
            }));
        }
        m_subscriptions.push_back(m.errorMsgSingal().subscribe([this](const QString& code) {
            std::lock_guard lock(m_mutex);
            // Errors carry a code and no record, so code 404 is noted as "error:404" with a null
            // record.
            m_seen.append({QStringLiteral("error:") + code, nullptr});
        }));
    }
    void TearDown() override
    {
        // Comes first, because the handlers hold a pointer to this fixture and must not run once
        // it is being taken down.
        for (Disposable& d : m_subscriptions)
            d.dispose();
        // Requests left unanswered would stay in the shared pool, with callbacks that refer to
        // local variables of a finished test.
        XMPPManager::sharedInstance().requestPool().clear();
        XMPPManager::sharedInstance().XmppStream()->setMyJID(m_savedJid);
        MessageStoreTest::TearDown();
    }

    // Calls the handler directly and so bypasses the receive queue; tests that go through the
    // stream callbacks have to wait for their queue instead. The ASSERT only leaves this helper,
    // and the calling test goes on after it.
    void receive(const QString& xml)
    {
        const XMLElementPtr element = XMLElement::parse(xml);
        ASSERT_TRUE(element) << xml.toStdString();
        XMPPManager::sharedInstance().handleReceiveMessage(element);
    }
    QStringList seenNames()
    {
        // Gives pending deliveries time to arrive. This must happen before the lock is taken,
        // since a handler run by the pump locks the same mutex.
        TestSupport::pumpFor(20);
        std::lock_guard lock(m_mutex);
        QStringList names;
        for (const auto& [name, record] : m_seen)
            names << name;
        // Emptied on every call, so the next call reports only what has arrived since this one.
        m_seen.clear();
        return names;
    }
    AppMessagePtr lastRecord()
    {
        std::lock_guard lock(m_mutex);
        return m_seen.isEmpty() ? nullptr : m_seen.last().second;
    }

    std::mutex m_mutex;
    // Pairs of stream label and record in order of arrival, guarded by m_mutex.
    QList<std::pair<QString, AppMessagePtr>> m_seen;
    std::vector<Disposable> m_subscriptions;
    QString m_savedJid;
};

TEST_F(InboundTest, EachKindReachesItsStream)
{
    struct Case
    {
        const char* what;
        QString stanza;
        QStringList expected;
    };
    const QString bob = QStringLiteral("bob@q/pc_win");
    const QList<Case> cases{
        {"chat from another user", message("chat", bob, kOwnFull, "c1"), {"p2p"}},
        {"carbon from the own bare JID",
         carbon("me@q", message("chat", "me@q/pc_win", "bob@q", "c2")),
         {"p2pPcSync"}},
        {"carbon claimed by another user",
         carbon("bob@q", message("chat", "me@q/pc_win", "bob@q", "c3")),
         {}},
        {"carbon from another terminal's full JID",
         carbon("me@q/pc_win", message("chat", "me@q/pc_win", "bob@q", "c4")),
         {}},
        {"sent without forwarded stays a chat",
         QStringLiteral("<message type='chat' from='bob@q/mac' to='me@q' id='c5'>") + textBody() +
             form(3) + QStringLiteral("<sent xmlns='urn:xmpp:carbons:2'/></message>"),
         {"p2p"}},
        {"group message of another member",
         message("groupchat", "g1@conference.q", kOwnFull, "g1", 7, "<operator>bob@q</operator>"),
         {"group"}},
        // Only the group service speaks for a group and names its sender.
        {"group message from a user naming this account",
         message("groupchat", "bob@q/mac", kOwnFull, "g2", 7, "<operator>P-me@q</operator>"),
         {}},
        {"group message from a user naming another member",
         message("groupchat", "bob@q/mac", kOwnFull, "g3", 7, "<operator>carol@q</operator>"),
         {}},
        {"group message from the service itself",
         message("groupchat", "conference.q", kOwnFull, "g4", 7, "<operator>carol@q</operator>"),
         {}},
        {"group message from a domain ending like the service",
         message("groupchat", "g1@evilconference.q", kOwnFull, "g5", 7,
                 "<operator>carol@q</operator>"),
         {}},
        {"group message in a carbon copy",
         carbon("me@q", message("groupchat", "me@q/pc_win", "g1@conference.q", "g6", 7,
                                "<operator>P-me@q</operator>")),
         {}},
        {"helper", message("headline", "sec.q/x", kOwnFull, "h1"), {"helper"}},
        {"to the helper from another terminal",
         carbon("me@q", message("headline", "me@q/pc_win", "sec.q", "h2")),
         {"helperPcSync"}},
        {"an account named like the helper", message("headline", "sec.x@q", kOwnFull, "h3"), {}},
        {"an account at the helper's address", message("headline", "x@sec.q", kOwnFull, "h4"), {}},
        {"service account", message("headline", "s1@service.q", kOwnFull, "s1"), {"service"}},
        {"to a service account",
         message("headline", "bob@q/mac", "s1@service.q", "s2"),
         {"service"}},
        {"a domain ending like the service",
         message("headline", "s1@evilservice.q", kOwnFull, "s3"),
         {}},
        {"headline of an unknown sender", message("headline", "bob@q", kOwnFull, "s4"), {}},
        {"error",
         QStringLiteral("<message type='error' id='e1'><error code='404'/></message>"),
         {"error:404"}},
        {"normal", message("normal", bob, kOwnFull, "n1"), {}},
        {"chat without body", QStringLiteral("<message type='chat' from='bob@q' id='n2'/>"), {}},
        {"chat without the server's form",
         QStringLiteral("<message type='chat' from='bob@q/mac' to='me@q' id='n3'>") + textBody() +
             QStringLiteral("</message>"),
         {}},
    };
    for (const Case& c : cases) {
        receive(c.stanza);
        // Reading the names also clears them, so a late or extra message is not carried far into
        // other rows.
        EXPECT_EQ(seenNames(), c.expected) << c.what;
    }
}

TEST_F(InboundTest, CopyOfAnOwnMessageFinishesItsSendOrIsPublishedLate)
{
    DBserver& db = DBserver::sharedInstance();
    // Stored with the provisional id -5, which the returning copy must replace with the server's
    // number.
    auto sending =
        text(QStringLiteral("bob@q"), QStringLiteral("u1"), -5, QStringLiteral("hi"), true);
    ASSERT_TRUE(db.insertChatMsg(sending));
    // Optional, so that "not answered yet" can be told from "answered with failure".
    std::optional<bool> result;
    AppMessagePtr reply;
    // The callback writes to local variables by reference, so it has to run before the test ends.
    // The acknowledged record is handed over in additionalData, and any_cast throws if that holds
    // another type.
    XmppRequestPtr request = XmppRequest::create(
        QStringLiteral("u1"), QStringLiteral("msg"), [&](const XmppRequestPtr& r, bool ok) {
            result = ok;
            reply = std::any_cast<AppMessagePtr>(r->additionalData);
        });
    // The key is the message id, and the stanza below carries the same u1. That is how the copy
    // finds its waiting request.
    XMPPManager::sharedInstance().requestPool().insert(QStringLiteral("u1"), request);

    receive(message("chat", kOwnFull, QStringLiteral("bob@q"), QStringLiteral("u1"), 42));
    // The callback is not guaranteed to have run when receive returns, so the result is waited
    // for.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->msgId.load(), 42);
    // The sender has learned the outcome through its request, so the copy must not also be
    // published as a new message.
    EXPECT_TRUE(seenNames().isEmpty());
    EXPECT_EQ(column(QStringLiteral("u1"), QStringLiteral("_msgID")).toLongLong(), 42);
    EXPECT_EQ(column(QStringLiteral("u1"), QStringLiteral("_sndState")).toLongLong(), 1);

    // The send had already timed out: the store still learns the id and the list hears of it.
    auto late = text(QStringLiteral("bob@q"), QStringLiteral("u2"), -6, QStringLiteral("x"), true);
    // No request is put into the pool for u2, which is the state after a send has timed out. The
    // copy then finds only the stored row.
    ASSERT_TRUE(db.insertChatMsg(late));
    receive(message("chat", kOwnFull, QStringLiteral("bob@q"), QStringLiteral("u2"), 43));
    EXPECT_EQ(seenNames(), QStringList{QStringLiteral("p2p")});
    EXPECT_EQ(column(QStringLiteral("u2"), QStringLiteral("_msgID")).toLongLong(), 43);

    // A copy from another terminal of the same account is no acknowledgement.
    auto other = text(QStringLiteral("bob@q"), QStringLiteral("u3"), -7, QStringLiteral("x"), true);
    ASSERT_TRUE(db.insertChatMsg(other));
    receive(message("chat", QStringLiteral("me@q/pc_win"), QStringLiteral("bob@q"),
                    QStringLiteral("u3"), 44));
    // The resource is pc_win and not mac, so the row keeps state 0, whereas u1 reached 1 above.
    EXPECT_EQ(column(QStringLiteral("u3"), QStringLiteral("_sndState")).toLongLong(), 0);
}

// A group message comes from the group's address, so only its operator element tells who wrote it.
// The same own operator is tried twice: gu1 has a waiting request and completes it, gu2 has none
// and is taken for a message from another terminal.
TEST_F(InboundTest, OwnGroupMessageIsAcknowledgedOrCountsAsAnotherTerminals)
{
    auto sending = groupText(QStringLiteral("g1@conference.q"), QStringLiteral("P-me"),
                             QStringLiteral("gu1"), -3, QStringLiteral("hi"));
    // Set before the insert, so that the stored row also looks like a message still waiting for
    // its acknowledgement.
    sending->sndState = AppMessage::Sending;
    ASSERT_TRUE(DBserver::sharedInstance().insertChatMsg(sending));
    std::optional<bool> result;
    XMPPManager::sharedInstance().requestPool().insert(
        QStringLiteral("gu1"),
        XmppRequest::create(QStringLiteral("gu1"), QStringLiteral("msg"),
                            [&](const XmppRequestPtr&, bool ok) { result = ok; }));
    const QString op = QStringLiteral("<operator>P-me@q</operator>");
    receive(message("groupchat", "g1@conference.q", kOwnFull, "gu1", 9, op));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    EXPECT_TRUE(seenNames().isEmpty());

    receive(message("groupchat", "g1@conference.q", kOwnFull, "gu2", 10, op));
    EXPECT_EQ(seenNames(), QStringList{QStringLiteral("groupPcSync")});
}

TEST_F(InboundTest, NoticeIsStoredBeforeItIsPublished)
{
    bool storedFirst = false;
    // Looks into the store from inside the publication itself. If the notice were published before
    // it was saved, the fetch would return null at that moment and storedFirst would stay false,
    // although a check after receive could still succeed.
    Disposable check =
        XMPPManager::sharedInstance().notifyMsgSingal().subscribe([&](const AppMessagePtr&) {
            // The 7 is the sequence that form(7) puts into the stanza below.
            storedFirst = DBserver::sharedInstance().fetchRNotificationWithSequence(
                              7, NBNotifyMsg::Received) != nullptr;
        });
    receive(QStringLiteral(
                "<message type='headline' from='relnotice.q' to='me@q/mac' id='rn1'><relnotice "
                "xmlns='relnotice.vane' type='notice'><notice id='N1' from='boss'><subject>T"
                "</subject><details>D</details></notice></relnotice>") +
            form(7) + QStringLiteral("</message>"));
    // The handler refers to the local storedFirst, so it is removed as soon as the stanza has been
    // handled.
    check.dispose();
    EXPECT_EQ(seenNames(), QStringList{QStringLiteral("notify")});
    EXPECT_TRUE(storedFirst);
}

TEST_F(InboundTest, PresenceFillsThePhoneOrDesktopHalf)
{
    struct Case
    {
        QString stanza;
        QString presence;
    };
    // The rows build on one another, so their order matters. The stored text has four fields, the
    // first two for the phone and the last two for the desktop. Resources pc_win and mac change
    // only the desktop half and Galaxy only the phone half: after the sixth row leaves "1,odd",
    // the Galaxy rows keep it. A show value that is not recognised is stored as it is, and type
    // error changes nothing.
    const QList<Case> cases{
        {"<presence from='bob@q/pc_win' type='unavailable'/>", "(null),(null),0,离线"},
        {"<presence from='bob@q/pc_win'><show>xa</show></presence>", "(null),(null),1,离开"},
        {"<presence from='bob@q/mac'><show>away</show></presence>", "(null),(null),1,离开"},
        {"<presence from='bob@q/mac'/>", "(null),(null),1,在线"},
        {"<presence from='bob@q/mac'><show>dnd</show></presence>", "(null),(null),1,忙碌"},
        {"<presence from='bob@q/mac' type='subscribe'><show>odd</show></presence>",
         "(null),(null),1,odd"},
        {"<presence from='bob@q/Galaxy'/>", "1,Galaxy,1,odd"},
        {"<presence from='bob@q/Galaxy' type='error'/>", "1,Galaxy,1,odd"},
        {"<presence from='bob@q/Galaxy' type='unavailable'/>", "0,离线,1,odd"},
    };
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    // Starts from an empty entry; the "(null),(null)" in the first rows depends on no phone
    // presence being known.
    cache.setPresenceForJid(QStringLiteral("bob@q"), QString());
    for (const Case& c : cases) {
        XMPPManager::sharedInstance().xmppStreamDidReceivePresence(nullptr,
                                                                   XMLElement::parse(c.stanza));
        // Presence is handled on its own queue, so the cache is read only after that queue has run
        // empty.
        XMPPManager::sharedInstance().QueuePresenceReceive().waitForAll();
        const QString stored = cache.presenceForJid(QStringLiteral("bob@q"));
        EXPECT_EQ(stored, c.presence) << c.stanza.toStdString() << " -> " << stored.toStdString();
    }

    // While this flag is set, presence must be ignored. Otherwise the unavailable stanza would
    // turn the desktop half from "1,odd" into offline.
    AppCenter::sharedInstance().setIsQuitingGroup(true);
    XMPPManager::sharedInstance().xmppStreamDidReceivePresence(
        nullptr,
        XMLElement::parse(QStringLiteral("<presence from='bob@q/mac' type='unavailable'/>")));
    XMPPManager::sharedInstance().QueuePresenceReceive().waitForAll();
    // Reset only after the queue has drained, because the queued work may be what reads the flag.
    // It belongs to a singleton and would affect later tests if left on.
    AppCenter::sharedInstance().setIsQuitingGroup(false);
    EXPECT_TRUE(cache.presenceForJid(QStringLiteral("bob@q")).endsWith(QStringLiteral("1,odd")));
}

TEST_F(InboundTest, FloodOfUnknownStanzasChangesNothing)
{
    // Counted beforehand and compared afterwards, so the test does not depend on the table being
    // empty at the start.
    const qint64 before =
        sql(QStringLiteral("SELECT count(*) AS n FROM msg_center")).first().value("n").toLongLong();
    // The remainder fills both markers, giving types x0 to x6 and matching senders, none of which
    // is a message type handled here. The stanzas enter through the stream callback, so the queue
    // is put under load too.
    for (int i = 0; i < 10000; ++i) {
        XMPPManager::sharedInstance().xmppStreamDidReceiveMessage(
            nullptr,
            XMLElement::parse(
                QStringLiteral("<message type='x%1' from='a%1@q'><foo/></message>").arg(i % 7)));
    }
    XMPPManager::sharedInstance().QueueMessageReceive().waitForAll();
    EXPECT_TRUE(seenNames().isEmpty());
    EXPECT_EQ(
        sql(QStringLiteral("SELECT count(*) AS n FROM msg_center")).first().value("n").toLongLong(),
        before);
}

} // namespace

TEST_F(InboundTest, FileOffersAreRegisteredOnceAndRefreshTheOpenConversation)
{
    NRFileManager& files = NRFileManager::shareInstance();
    NBSessionMgr& sessions = NBSessionMgr::defaultMgr();
    const NBSessionItemPtr savedOpen = sessions.currentSessionItem();
    struct Case
    {
        const char* what;
        QString type, from, extra, open, notification;
        // Points at the live list inside the file manager, so each row watches the one for its own
        // kind of conversation.
        QList<NRFileManager::FileMsgPtr>* list;
    };
    const QList<Case> cases{
        {"one-to-one", QStringLiteral("chat"), QStringLiteral("bob@q/pc_win"), QString(),
         QStringLiteral("bob@q"), QStringLiteral("RefreshChatMessage"),
         &files.xmppSingleInFileMsgArray()},
        {"group", QStringLiteral("groupchat"), QStringLiteral("g1@conference.q"),
         QStringLiteral("<operator>bob@q</operator>"), QStringLiteral("g1@conference.q"),
         QStringLiteral("RefreshGroupMessage"), &files.xmppGroupInFileMsgArray()},
    };
    for (const Case& c : cases) {
        // A copy of the singleton's list, kept so that it can be put back at the end of the row.
        const QList<NRFileManager::FileMsgPtr> before = *c.list;
        c.list->clear();
        auto open = std::make_shared<NBSessionItem>();
        // An offer refreshes the screen only if it belongs to the open conversation. The test
        // keeps this item so that it can later switch to another conversation by changing its jId.
        open->jId = c.open;
        sessions.setCurrentSessionItem(open);
        int refreshes = 0;
        const quint64 token = NotificationCenter::defaultCenter().addObserver(
            c.notification, [&](const Notification&) { ++refreshes; });
        // Derived from the row's name, so the two rows never offer the same file address.
        const QString url = QStringLiteral("http://files/%1").arg(QString::fromLatin1(c.what));
        const QString stanza =
            QStringLiteral("<message type='%1' from='%2' to='%3' id='f-%4'><body type='3'>&lt;file "
                           "fileName=\"a.pdf\" fileSize=\"10\"&gt;&lt;fileUrl&gt;%5&lt;/fileUrl"
                           "&gt;&lt;/file&gt;</body>%6%7</message>")
                .arg(c.type, c.from, kOwnFull, QString::fromLatin1(c.what), url, form(9), c.extra);
        receive(stanza);
        // The refresh and the listing are checked only after the main queue has run, as they may
        // be delivered there.
        drainMainQueue();
        EXPECT_EQ(refreshes, 1) << c.what;
        // An ASSERT because first() below must not be called on an empty list.
        ASSERT_EQ(c.list->size(), 1) << c.what;
        EXPECT_EQ(c.list->first()->fileUrl, url) << c.what;
        EXPECT_EQ(c.list->first()->msgShowArea, 1) << c.what;
        // Delivered again: still listed once.
        receive(stanza);
        drainMainQueue();
        EXPECT_EQ(c.list->size(), 1) << c.what;
        // Another conversation on screen: listed, not refreshed.
        const int shown = refreshes;
        open->jId = QStringLiteral("carol@q");
        // Works on a copy, since replace changes the string in place. Both the address and the id
        // are altered, which makes this a new offer and not a third delivery of the first one.
        receive(QString(stanza)
                    .replace(url, url + QStringLiteral("-2"))
                    .replace(QStringLiteral("id='f-"), QStringLiteral("id='g-")));
        drainMainQueue();
        // The second offer is still registered, so the list grows from 1 to 2 while the refresh
        // counter stands still.
        EXPECT_EQ(c.list->size(), 2) << c.what;
        EXPECT_EQ(refreshes, shown) << c.what;
        // The observer writes to this row's refreshes by reference, so it has to go before the row
        // ends.
        NotificationCenter::defaultCenter().removeObserver(token);
        *c.list = before;
    }
    // The session manager is shared, so the conversation that was open before the test is
    // restored.
    sessions.setCurrentSessionItem(savedOpen);
}
