// ctest-label: net
// ctest-timeout: 120
#include "Base/Tools/Connection/RawTerminal.h"
#include "Platform/XMLElement.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <gtest/gtest.h>

namespace {

// Signs raw terminals in to a dev server as seeded accounts and checks which stanzas each one
// receives and what the server's own commands then report. The fixture starts a new server from
// routingSeed() for each test, so sequences, offline lists and reports start empty. chat() builds
// what a terminal sends, while attr() and formField() take apart what arrives and accept null, so
// a missing stanza fails an expectation. Where nothing should arrive, a test pumps the event loop
// for a while before it looks at pending().
const QString kA = QStringLiteral("13800000001");
const QString kB = QStringLiteral("13800000002");
const QString kC = QStringLiteral("13800000003");
const QString kBot = QStringLiteral("13800000009");
const QString kPassword = QStringLiteral("pw");

// A has two friends, B and the answering account, while C has none. That makes C the outsider in
// the presence test, yet A can still chat with C, so friendship does not decide whether a chat is
// routed.
QString routingSeed()
{
    QJsonArray accounts;
    const auto account = [](const QString& phone, const QString& id, bool echo = false) {
        QJsonObject object{{QStringLiteral("phone"), phone},
                           {QStringLiteral("password"), kPassword},
                           {QStringLiteral("profileId"), id}};
        // Ordinary accounts leave the key out instead of carrying it as false.
        if (echo)
            object.insert(QStringLiteral("echoReply"), true);
        return object;
    };
    accounts << account(kA, QStringLiteral("200001")) << account(kB, QStringLiteral("200002"))
             << account(kC, QStringLiteral("200003"))
             << account(kBot, QStringLiteral("200009"), true);
    const QJsonArray friends{QJsonArray{kA, kB}, QJsonArray{kA, kBot}};
    const QJsonObject seed{{QStringLiteral("accounts"), accounts},
                           {QStringLiteral("friends"), friends}};
    return TestSupport::writeSeed(QStringLiteral("routing-seed"), seed);
}

// Returns the text of the first field whose var equals `name`. A null message, a message without
// the data form and a form without the field all give an empty string, so comparing with a real
// value fails without a crash.
QString formField(const XMLElementPtr& message, const QString& name)
{
    const XMLElementPtr form =
        message ? message->elementForName(QStringLiteral("x"), QStringLiteral("jabber:x:data"))
                : nullptr;
    for (const XMLElementPtr& field : form ? form->children() : QList<XMLElementPtr>()) {
        if (field->attribute(QStringLiteral("var")) == name)
            return field->stringValue();
    }
    return {};
}

// Takes the result of next() or elementForName() directly, because a null element reads as an
// empty attribute.
QString attr(const XMLElementPtr& element, const char* name)
{
    return element ? element->attribute(QString::fromLatin1(name)) : QString();
}

// `text` goes into markup that is already escaped and is not escaped again, so it must hold no XML
// special characters. The false `from` is there for the server to replace. An empty `id` produces
// id='', which the test of bad messages relies on. The three-argument arg() fills all markers in
// one pass, so a percent sign in `text` is not taken for a marker.
QString chat(const QString& id, const QString& to, const QString& text = QStringLiteral("hi"))
{
    return QStringLiteral("<message type='chat' to='%1' from='ignored@q' id='%2'><body "
                          "type='1'>&lt;sections&gt;&lt;s type=\"0\"&gt;%3&lt;/s&gt;&lt;/"
                          "sections&gt;</body></message>")
        .arg(to, id, text);
}

// Terminals are locals of the test body, so they are gone before m_server, which they were built
// on, is destroyed.
class MessageRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<DevServer>(routingSeed());
        // A fatal failure here makes gtest skip the test body, so no test runs against a server
        // that did not start.
        ASSERT_TRUE(m_server->start()) << m_server->lastError().toStdString();
    }

    // An empty result from signIn() counts as failure. ASSERT cannot be used in a function that
    // returns a value, so a failed sign-in is recorded along with the server's report and the
    // terminal is still returned.
    std::unique_ptr<RawTerminal> terminal(const QString& phone,
                                          const QString& resource = QStringLiteral("mac"))
    {
        auto t = std::make_unique<RawTerminal>(*m_server);
        EXPECT_FALSE(t->signIn(phone, kPassword, resource).isEmpty())
            << phone.toStdString() << "\n"
            << m_server->report().join(QLatin1Char('\n')).toStdString();
        return t;
    }

    std::unique_ptr<DevServer> m_server;
};

TEST_F(MessageRouterTest, ChatGetsTheConversationsSequenceTheCopyBackAndCarbons)
{
    auto a = terminal(kA);
    auto a2 = terminal(kA, QStringLiteral("pc_win"));
    auto b = terminal(kB);
    for (int i = 1; i <= 3; ++i)
        a->send(chat(QStringLiteral("m%1").arg(i), QStringLiteral("200002@q")));

    const QList<XMLElementPtr> atB = b->take(3);
    const QList<XMLElementPtr> echoes = a->take(3);
    const QList<XMLElementPtr> carbons = a2->take(3);
    // The sizes are asserted before the loop because it indexes all three lists.
    ASSERT_EQ(atB.size(), 3);
    ASSERT_EQ(echoes.size(), 3);
    ASSERT_EQ(carbons.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString id = QStringLiteral("m%1").arg(i + 1);
        const QString sequence = QString::number(i + 1);
        // The sender is the stream's own JID, whatever the stanza claimed.
        EXPECT_EQ(attr(atB[i], "from"), QStringLiteral("200001@q/mac"));
        EXPECT_EQ(attr(atB[i], "id"), id);
        EXPECT_EQ(formField(atB[i], QStringLiteral("sequence")), sequence);
        EXPECT_FALSE(formField(atB[i], QStringLiteral("date")).isEmpty());
        EXPECT_TRUE(atB[i]->elementForName(QStringLiteral("body")));
        // The recipient's copy carries his unread count of the conversation, which grows with
        // every message; the sender's own copies count nothing unread.
        EXPECT_EQ(formField(atB[i], QStringLiteral("status")), sequence);

        // The sender's copy has its own full JID at both ends, so it comes back to the terminal
        // that wrote it and not to the account's other one.
        EXPECT_EQ(attr(echoes[i], "from"), QStringLiteral("200001@q/mac"));
        EXPECT_EQ(attr(echoes[i], "to"), QStringLiteral("200001@q/mac"));
        EXPECT_EQ(formField(echoes[i], QStringLiteral("sequence")), sequence);
        EXPECT_EQ(formField(echoes[i], QStringLiteral("status")), QStringLiteral("0"));

        // The account's other terminal gets a wrapper from the bare JID, with the message nested
        // as sent, forwarded, message. Each level is looked up only if the one above was found,
        // and the assertion below catches a gap at any of them.
        EXPECT_EQ(attr(carbons[i], "from"), QStringLiteral("200001@q"));
        const XMLElementPtr sent = carbons[i]->elementForName(QStringLiteral("sent"),
                                                              QStringLiteral("urn:xmpp:carbons:2"));
        const XMLElementPtr forwarded =
            sent ? sent->elementForName(QStringLiteral("forwarded"),
                                        QStringLiteral("urn:xmpp:forward:0"))
                 : nullptr;
        const XMLElementPtr inner =
            forwarded ? forwarded->elementForName(QStringLiteral("message")) : nullptr;
        ASSERT_TRUE(inner);
        EXPECT_EQ(attr(inner, "id"), id);
        EXPECT_EQ(attr(inner, "to"), QStringLiteral("200002@q"));
        EXPECT_EQ(formField(inner, QStringLiteral("sequence")), sequence);
        EXPECT_EQ(formField(inner, QStringLiteral("status")), QStringLiteral("0"));
    }

    // Both directions share one conversation; another conversation counts on its own.
    b->send(chat(QStringLiteral("r1"), QStringLiteral("200001@q")));
    // A's three messages took 1 to 3, so B's answer is 4. A's first message to C below is 1 again,
    // although A has by then sent three elsewhere.
    EXPECT_EQ(formField(a->next(), QStringLiteral("sequence")), QStringLiteral("4"));
    auto c = terminal(kC);
    a->send(chat(QStringLiteral("c1"), QStringLiteral("200003@q")));
    EXPECT_EQ(formField(c->next(), QStringLiteral("sequence")), QStringLiteral("1"));
}

// B is not signed in for the first half, so the server has to keep the messages. Three are written
// but only two ids are used: the second x1 must come back with sequence 1, not 3, and must not add
// an entry for B.
TEST_F(MessageRouterTest, OfflineUntilSignInAndNoSecondDeliveryOfARewrittenMessage)
{
    auto a = terminal(kA);
    a->send(chat(QStringLiteral("x1"), QStringLiteral("200002@q")));
    a->send(chat(QStringLiteral("x2"), QStringLiteral("200002@q")));
    a->send(chat(QStringLiteral("x1"), QStringLiteral("200002@q")));
    const QList<XMLElementPtr> echoes = a->take(3);
    ASSERT_EQ(echoes.size(), 3);
    // The rewritten message gets its first copy again.
    EXPECT_EQ(attr(echoes[2], "id"), QStringLiteral("x1"));
    EXPECT_EQ(formField(echoes[2], QStringLiteral("sequence")), QStringLiteral("1"));
    // The reply lists each waiting message as id=sequence, in order.
    EXPECT_EQ(m_server->command(QStringLiteral("offline ") + kB), QStringLiteral("OK x1=1 x2=2"));

    auto b = terminal(kB);
    const QList<XMLElementPtr> atB = b->take(2);
    ASSERT_EQ(atB.size(), 2);
    EXPECT_EQ(attr(atB[0], "id"), QStringLiteral("x1"));
    // The message was sent to the bare JID and is delivered to the full JID of the terminal that
    // signed in.
    EXPECT_EQ(attr(atB[0], "to"), QStringLiteral("200002@q/mac"));
    EXPECT_EQ(attr(atB[1], "id"), QStringLiteral("x2"));
    // A surplus copy can only be ruled out by giving it time to arrive.
    TestSupport::pumpFor(200);
    EXPECT_EQ(b->pending(), 0);
    EXPECT_EQ(m_server->command(QStringLiteral("offline ") + kB), QStringLiteral("OK"));
    EXPECT_EQ(m_server->command(QStringLiteral("delivered ") + kB), QStringLiteral("OK x1=1 x2=2"));
}

// B's first stanza must be the away presence that A sends explicitly, so the sign-ins before it
// may not have announced anything to B.
TEST_F(MessageRouterTest, PresenceReachesFriendsAndOtherTerminalsOnly)
{
    auto b = terminal(kB);
    auto c = terminal(kC);
    auto a = terminal(kA);
    auto a2 = terminal(kA, QStringLiteral("iPhone"));
    a->send(QByteArray("<presence><show>away</show></presence>"));
    const XMLElementPtr atB = b->next();
    ASSERT_TRUE(atB);
    EXPECT_EQ(atB->name(), QStringLiteral("presence"));
    EXPECT_EQ(attr(atB, "from"), QStringLiteral("200001@q/mac"));
    EXPECT_EQ(atB->elementForName(QStringLiteral("show"))->stringValue(), QStringLiteral("away"));
    EXPECT_EQ(attr(a2->next(), "from"), QStringLiteral("200001@q/mac"));

    // A terminal signing in later hears the friends that are online.
    auto lateB = terminal(kB, QStringLiteral("pc_win"));
    EXPECT_EQ(attr(lateB->next(), "from"), QStringLiteral("200001@q/mac"));

    // Closing the connection without sending a presence must still tell friends that this terminal
    // is gone.
    a->close();
    const XMLElementPtr gone = b->next();
    ASSERT_TRUE(gone);
    EXPECT_EQ(attr(gone, "type"), QStringLiteral("unavailable"));
    EXPECT_EQ(attr(gone, "from"), QStringLiteral("200001@q/mac"));
    TestSupport::pumpFor(200);
    // Checked last, so it covers the away presence as well as the unavailable one.
    EXPECT_EQ(c->pending(), 0);
}

TEST_F(MessageRouterTest, AnsweringAccountRepliesAfterASecond)
{
    auto a = terminal(kA);
    a->send(chat(QStringLiteral("q1"), QStringLiteral("200009@q")));
    const XMLElementPtr echo = a->next();
    EXPECT_EQ(attr(echo, "id"), QStringLiteral("q1"));
    // The reply comes after a delay, so this read waits up to four seconds. The question took
    // sequence 1 and the reply takes 2, as both belong to one conversation.
    const XMLElementPtr reply = a->next(4000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(attr(reply, "type"), QStringLiteral("chat"));
    EXPECT_TRUE(attr(reply, "from").startsWith(QStringLiteral("200009@q/")));
    EXPECT_EQ(formField(reply, QStringLiteral("sequence")), QStringLiteral("2"));
    const XMLElementPtr body = reply->elementForName(QStringLiteral("body"));
    ASSERT_TRUE(body);
    EXPECT_EQ(attr(body, "type"), QStringLiteral("1"));
    EXPECT_TRUE(body->stringValue().contains(QStringLiteral("<sections>")));
}

// No seeded account has the id 999999, so the sender gets an error that carries the id of its own
// message and code 404.
TEST_F(MessageRouterTest, BadMessagesAreNotRouted)
{
    auto a = terminal(kA);
    a->send(chat(QStringLiteral("u1"), QStringLiteral("999999@q")));
    const XMLElementPtr error = a->next();
    ASSERT_TRUE(error);
    EXPECT_EQ(attr(error, "type"), QStringLiteral("error"));
    EXPECT_EQ(attr(error, "id"), QStringLiteral("u1"));
    EXPECT_EQ(attr(error->elementForName(QStringLiteral("error")), "code"), QStringLiteral("404"));

    // Without a body, without an id, or before sign-in: nothing goes anywhere.
    auto b = terminal(kB);
    a->send(QByteArray("<message type='chat' to='200002@q' id='n1'/>"));
    a->send(chat(QString(), QStringLiteral("200002@q")));
    // Connected but never signed in.
    RawTerminal stranger(*m_server);
    stranger.send(chat(QStringLiteral("s1"), QStringLiteral("200002@q")));
    TestSupport::pumpFor(300);
    EXPECT_EQ(b->pending(), 0);
    EXPECT_EQ(m_server->reportLines(QStringLiteral("message-unrouted")).size(), 3);
}

// The reply to stop counts the one terminal that was open. The same server object then starts
// again and still knows its accounts, so A can sign in without a new seed.
TEST_F(MessageRouterTest, StopClosesAndRefusesUntilStart)
{
    auto a = terminal(kA);
    EXPECT_EQ(m_server->command(QStringLiteral("stop")), QStringLiteral("OK 1"));
    EXPECT_TRUE(a->waitClosed());
    RawTerminal refused(*m_server);
    EXPECT_FALSE(refused.connected());
    EXPECT_EQ(m_server->command(QStringLiteral("start")), QStringLiteral("OK"));
    auto again = terminal(kA);
    EXPECT_TRUE(again->connected());
}

// The command takes the receiver's phone, a count and the sender's phone. A has no terminal here,
// so the messages carry the resource devserver. The message at index 0 must have sequence 1 and
// the one at index 199 sequence 200.
TEST_F(MessageRouterTest, PushMessagesFillOneConversationInOrder)
{
    auto b = terminal(kB);
    EXPECT_EQ(m_server->command(QStringLiteral("push-messages %1 200 %2").arg(kB, kA)),
              QStringLiteral("OK 200"));
    const QList<XMLElementPtr> pushed = b->take(200);
    ASSERT_EQ(pushed.size(), 200);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(formField(pushed[i], QStringLiteral("sequence")), QString::number(i + 1));
        EXPECT_EQ(attr(pushed[i], "from"), QStringLiteral("200001@q/devserver"));
    }
    // A phone that belongs to no account is refused with an error reply.
    EXPECT_TRUE(m_server->command(QStringLiteral("push-messages nobody 1")).startsWith("ERR"));
}

} // namespace
