// ctest-label: store
#include "Base/Model/AppMessage.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBUserAgent.h"
#include "Base/Tools/Connection/QueueDrain.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/SendingMessages.h"
#include "MessageStoreFixture.h"
#include "Platform/Clock.h"
#include "Platform/OperationQueue.h"
#include "Platform/Signal.h"
#include "Platform/XMLElement.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

using TestSupport::waitUntil;

const QString kOwnFull = QStringLiteral("me@q/mac");
const QString kOwnBare = QStringLiteral("me@q");
const QString kOwnAccount = QStringLiteral("P-me");
constexpr qint64 kSequence = 17;

enum class Kind { OneToOne, Group, Helper, Service };
// Where the server's copy comes from: pushed on the live stream (its echo, or a carbon as from
// another terminal), replayed by the sign-in's conversation sync, or in a history page.
enum class Source { Echo, Carbon, Replay, History };

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::OneToOne:
        return "one-to-one";
    case Kind::Group:
        return "group";
    case Kind::Helper:
        return "helper";
    case Kind::Service:
        return "service";
    }
    return "";
}

const char* nameOf(Source source)
{
    switch (source) {
    case Source::Echo:
        return "echo";
    case Source::Carbon:
        return "carbon";
    case Source::Replay:
        return "sync replay";
    case Source::History:
        return "history page";
    }
    return "";
}

QString peerOf(Kind kind)
{
    switch (kind) {
    case Kind::OneToOne:
        return QStringLiteral("bob@q");
    case Kind::Group:
        return QStringLiteral("g1@conference.q");
    case Kind::Helper:
        return LittleHelperAddress::jid();
    case Kind::Service:
        return QStringLiteral("s1@service.q");
    }
    return {};
}

QString typeOf(Kind kind)
{
    switch (kind) {
    case Kind::OneToOne:
        return QStringLiteral("chat");
    case Kind::Group:
        return QStringLiteral("groupchat");
    default:
        return QStringLiteral("headline");
    }
}

QString body(const QString& text)
{
    return QStringLiteral("<body type='1'>&lt;sections&gt;&lt;s type=\"0\"&gt;%1&lt;/s&gt;&lt;/"
                          "sections&gt;</body>")
        .arg(text);
}

QString form(qint64 sequence)
{
    return QStringLiteral("<x xmlns='jabber:x:data' type='result'><field var='sequence'><value>%1"
                          "</value></field><field var='date'><value>2026-03-01 09:30:15.123</value>"
                          "</field><field var='status'><value>0</value></field></x>")
        .arg(sequence);
}

// The message as the server sends it back to its sender: from the sending terminal's full JID
// (the group names itself and the member as operator).
QString serverCopy(Kind kind, const QString& uuid, qint64 sequence = kSequence,
                   const QString& fromTerminal = kOwnFull)
{
    const QString text = body(QStringLiteral("到了吗"));
    if (kind == Kind::Group)
        return QStringLiteral("<message type='groupchat' from='%1' to='%2' id='%3'><operator>%4@q"
                              "</operator>%5%6</message>")
            .arg(peerOf(kind), kOwnFull, uuid, kOwnAccount, text, form(sequence));
    return QStringLiteral("<message type='%1' from='%2' to='%3' id='%4'>%5%6</message>")
        .arg(typeOf(kind), fromTerminal, peerOf(kind), uuid, text, form(sequence));
}

QString carbonOf(const QString& inner)
{
    return QStringLiteral("<message from='%1' to='%2'><sent xmlns='urn:xmpp:carbons:2'><forwarded "
                          "xmlns='urn:xmpp:forward:0'>%3</forwarded></sent></message>")
        .arg(kOwnBare, kOwnFull, inner);
}

QString historyAnswer(Kind kind, const QString& stanza)
{
    return QStringLiteral("<iq type='result' id='h1' from='history.q' to='%1'><query "
                          "xmlns='history.vane'><item jid='%2'>%3</item></query></iq>")
        .arg(kOwnFull, peerOf(kind), stanza.toHtmlEscaped());
}

// The subject an open page of that kind follows for a copy of its own message.
QString pageSubject(Kind kind, Source source)
{
    switch (kind) {
    case Kind::OneToOne:
        // The late echo is published as the incoming one-to-one stream does.
        return source == Source::Echo || source == Source::Replay ? QStringLiteral("p2p")
                                                                  : QStringLiteral("p2pPcSync");
    case Kind::Group:
        return QStringLiteral("groupPcSync");
    case Kind::Helper:
        return QStringLiteral("helperPcSync");
    case Kind::Service:
        return QStringLiteral("servicePcSync");
    }
    return {};
}

// The program's own inbound wiring against the real store: the user agent stores what the
// streams publish, the copies arrive as the stream, the sign-in's sync and a history request
// hand them over.
class OwnCopiesTest : public MessageStoreTest
{
protected:
    void SetUp() override
    {
        MessageStoreTest::SetUp();
        NBUserAgent::sharedInstance();
        XMPPManager& m = XMPPManager::sharedInstance();
        m_savedJid = m.XmppStream()->myJID();
        m.XmppStream()->setMyJID(kOwnFull);
        const std::vector<std::pair<const char*, XMPPManager::MessageSubject*>> subjects{
            {"p2p", &m.p2pMsgSingal()},
            {"p2pPcSync", &m.p2pPcSyncMsgSingal()},
            {"groupPcSync", &m.groupPcSyncMsgSingal()},
            {"helperPcSync", &m.p2pPcSyncHelperMsgSingal()},
            {"servicePcSync", &m.servicePcSyncMsgSingal()}};
        for (const auto& [name, subject] : subjects) {
            const QString label = QString::fromLatin1(name);
            m_subscriptions.push_back(subject->subscribe([this, label](const AppMessagePtr& r) {
                std::lock_guard lock(m_mutex);
                if (r)
                    m_published.append({label, r->msgUuid, r->sndState});
            }));
        }
    }
    void TearDown() override
    {
        for (Disposable& d : m_subscriptions)
            d.dispose();
        XMPPManager::sharedInstance().XmppStream()->setMyJID(m_savedJid);
        MessageStoreTest::TearDown();
    }

    // An own message as its page stores it when the send was given up: the temporary id, this
    // account as sender, written `ageHours` ago. Returns the temporary id.
    qint64 storeGivenUp(Kind kind, const QString& uuid, qint64 state, double ageHours)
    {
        const qint64 temporary = -100 - ++m_sends;
        auto m = text(peerOf(kind), uuid, temporary, QStringLiteral("本地的字"), true,
                      Clock::now() - ageHours * 3600);
        m->msgType = typeOf(kind);
        m->subUser = kOwnAccount;
        m->sndState = state;
        EXPECT_TRUE(kind == Kind::Helper ? store().insertHelperChatMsg(m)
                                         : store().insertChatMsg(m));
        return temporary;
    }

    void deliver(Kind kind, Source source, const QString& uuid, qint64 sequence = kSequence)
    {
        XMPPManager& manager = XMPPManager::sharedInstance();
        switch (source) {
        case Source::Echo:
        case Source::Carbon: {
            const QString stanza =
                source == Source::Echo
                    ? serverCopy(kind, uuid, sequence)
                    : carbonOf(serverCopy(kind, uuid, sequence, QStringLiteral("me@q/pc_win")));
            manager.xmppStreamDidReceiveMessage(nullptr, XMLElement::parse(stanza));
            bool handled = false;
            manager.QueueMessageReceive().addOperation([&handled] { handled = true; });
            ASSERT_TRUE(waitUntil([&] { return handled; }));
            drainMainQueue();
            return;
        }
        case Source::Replay: {
            bool stored = false;
            AppCenter::sharedInstance().parseSyncSessionMsg(
                XMLElement::parse(historyAnswer(kind, serverCopy(kind, uuid, sequence))),
                [&stored] { stored = true; });
            ASSERT_TRUE(waitUntil([&] { return stored; }));
            drainMainQueue();
            return;
        }
        case Source::History:
            AppCenter::sharedInstance().parseMsgHistory(
                XMLElement::parse(historyAnswer(kind, serverCopy(kind, uuid, sequence))),
                kind == Kind::Helper ? 1 : 0);
            drainMainQueue();
            return;
        }
    }

    // The publications of `uuid` seen so far, as "subject:state".
    QStringList publishedOf(const QString& uuid)
    {
        std::lock_guard lock(m_mutex);
        QStringList seen;
        for (const Published& p : std::as_const(m_published)) {
            if (p.uuid == uuid)
                seen << p.subject + u':' + QString::number(p.state);
        }
        return seen;
    }

    struct Published
    {
        QString subject;
        QString uuid;
        qint64 state = 0;
    };
    std::mutex m_mutex;
    QList<Published> m_published;
    std::vector<Disposable> m_subscriptions;
    QString m_savedJid;
    qint64 m_sends = 0;
};

double serverDate(Kind kind)
{
    const AppMessagePtr copy =
        AppMessage::appMessageWithXmppMsg(XMLElement::parse(serverCopy(kind, QStringLiteral("x"))));
    return double(copy->msgDate.toMSecsSinceEpoch()) / 1000.0;
}

// The row an own message left before its copy came: given up (failed, or left sending by an
// ended session, -1), or still sending (0), by a send of this process or by none.
struct Left
{
    qint64 state;
    bool sending;
};

std::string nameOf(const Left& left)
{
    return "state " + std::to_string(left.state) + (left.sending ? ", sending here" : "");
}

TEST_F(OwnCopiesTest, AGivenUpSendThatTheServerRoutedBecomesSentOnce)
{
    struct Case
    {
        Kind kind;
        Source source;
    };
    QList<Case> cases;
    for (Kind kind : {Kind::OneToOne, Kind::Group, Kind::Helper, Kind::Service}) {
        for (Source source : {Source::Echo, Source::Carbon, Source::Replay, Source::History}) {
            // A group has no carbons: the server's copy is how it reaches every terminal.
            if (!(kind == Kind::Group && source == Source::Carbon))
                cases.append({kind, source});
        }
    }
    const QList<Left> lefts{{3, false}, {-1, false}, {0, false}, {0, true}};
    int n = 0;
    for (const Case& c : std::as_const(cases)) {
        for (const Left& left : lefts) {
            // The same rule at any age: a row of last month is the message as much as a new one.
            for (double ageHours : {0.05, 23.5, 25.0, 24.0 * 40}) {
                const QString uuid = QStringLiteral("own-%1").arg(++n);
                SCOPED_TRACE(std::string(nameOf(c.kind)) + ", " + nameOf(c.source) + ", " +
                             nameOf(left) + ", written " + std::to_string(ageHours) + " h ago");
                // Each case starts from an empty conversation: the server numbers it anew.
                sql(QStringLiteral("DELETE FROM msg_center"));
                const qint64 temporary = storeGivenUp(c.kind, uuid, left.state, ageHours);
                {
                    const SendingMessages::Hold held =
                        left.sending ? SendingMessages::hold(uuid) : SendingMessages::Hold();
                    deliver(c.kind, c.source, uuid);
                }
                const QList<QVariantMap> rows = rowsOf(uuid);
                ASSERT_EQ(rows.size(), 1);
                const QVariantMap& row = rows.first();
                if (left.sending && c.source == Source::History) {
                    // A history page is no answer to a send under way: that send's own answer
                    // ends it.
                    EXPECT_EQ(row.value(QStringLiteral("_sndState")).toLongLong(), 0);
                    EXPECT_EQ(row.value(QStringLiteral("_msgID")).toLongLong(), temporary);
                    continue;
                }
                EXPECT_EQ(row.value(QStringLiteral("_sndState")).toLongLong(), 1);
                EXPECT_EQ(row.value(QStringLiteral("_msgID")).toLongLong(), kSequence);
                EXPECT_DOUBLE_EQ(row.value(QStringLiteral("_date")).toDouble(), serverDate(c.kind));
                EXPECT_EQ(row.value(QStringLiteral("_fromUser")).toString(), kOwnBare);
                if (left.state != 0 || c.source == Source::History) {
                    EXPECT_TRUE(
                        row.value(QStringLiteral("_content")).toString().contains(u"到了吗"));
                }
                // The open page hears of it, sent.
                EXPECT_TRUE(waitUntil([&] {
                    return publishedOf(uuid).contains(pageSubject(c.kind, c.source) +
                                                      QStringLiteral(":1"));
                })) << publishedOf(uuid).join(u' ').toStdString();
            }
        }
    }
}

TEST_F(OwnCopiesTest, ACopyOfAnotherMessageOrOfASentOneChangesNoOtherRow)
{
    for (Kind kind : {Kind::OneToOne, Kind::Group, Kind::Helper, Kind::Service}) {
        SCOPED_TRACE(nameOf(kind));
        const QString peer = peerOf(kind);
        const QString failed = QStringLiteral("failed-") + QString::fromLatin1(nameOf(kind));
        const qint64 temporary = storeGivenUp(kind, failed, 3, 0.1);
        // Another message of the conversation: a row of its own, the failed one stays failed.
        const QString other = QStringLiteral("other-") + QString::fromLatin1(nameOf(kind));
        deliver(kind, Source::History, other, kSequence + 1);
        EXPECT_EQ(rowsOf(other).size(), 1);
        EXPECT_EQ(column(failed, QStringLiteral("_sndState")).toLongLong(), 3);
        EXPECT_EQ(column(failed, QStringLiteral("_msgID")).toLongLong(), temporary);

        // A message already sent and numbered, paged in again, keeps its one row as it is.
        const QString sent = QStringLiteral("sent-") + QString::fromLatin1(nameOf(kind));
        storeGivenUp(kind, sent, 0, 0.1);
        auto copy = AppMessage::appMessageWithXmppMsg(
            XMLElement::parse(serverCopy(kind, sent, kSequence + 2)));
        ASSERT_TRUE(copy);
        ASSERT_TRUE(store().updateMessageID(copy));
        deliver(kind, Source::History, sent, kSequence + 2);
        const QList<QVariantMap> rows = rowsOf(sent);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().value(QStringLiteral("_sndState")).toLongLong(), 1);
        EXPECT_TRUE(
            rows.first().value(QStringLiteral("_content")).toString().contains(u"本地的字"));
        // The send's own time-out, written just after its copy came, leaves it sent.
        auto late = AppMessage::appMessageWithXmppMsg(
            XMLElement::parse(serverCopy(kind, sent, kSequence + 2)));
        ASSERT_TRUE(late);
        late->fromUser = kOwnBare;
        late->toUser = peer;
        late->msgId = -1;
        late->sndState = AppMessage::Failed;
        EXPECT_TRUE(kind == Kind::Helper ? store().insertHelperChatMsg(late)
                                         : store().insertChatMsg(late));
        EXPECT_EQ(column(sent, QStringLiteral("_sndState")).toLongLong(), 1);
        EXPECT_EQ(column(sent, QStringLiteral("_msgID")).toLongLong(), kSequence + 2);
        EXPECT_EQ(count(QStringLiteral("msg_center"),
                        QStringLiteral("_fromUser = ?1 OR _toUser = ?1"), {peer}),
                  3);
    }
}

} // namespace
