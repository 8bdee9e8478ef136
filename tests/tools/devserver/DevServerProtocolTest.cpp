// ctest-label: net
#include "tools/devserver/RawStreamClient.h"

namespace {

// Silence cannot be waited for, so it is shown by order: the requests to be ignored go first, a
// valid one with an unused id goes last, and the only datagram to arrive must carry that id.
TEST_F(DevServerProtocolTest, ServerListAnswersOnlyTheClientsExactForm)
{
    QUdpSocket socket;
    // Port 0 lets the system choose. All requests leave from this one socket, so its port
    // identifies them in the server's reports.
    ASSERT_TRUE(socket.bind(QHostAddress(m_server.address()), 0));
    const auto ask = [&](const QByteArray& datagram) {
        socket.writeDatagram(datagram, QHostAddress(m_server.address()), m_server.udpPort());
    };
    const QString port = QString::number(socket.localPort());

    // The well-formed request the rows spoil. Rows that use replace() work on a copy, since it
    // changes the array in place.
    const QByteArray json = serverListJson(QStringLiteral("abc123"));
    struct Refused
    {
        const char* what;
        QByteArray datagram;
        // The reason the server must report for the row, compared further down.
        const char* reason;
    };
    // The rows fall into three groups. A datagram that does not end in a line feed gives
    // no-line-feed, even when its digest is right. One that ends in it but has no matching digest
    // before it gives bad-digest; a carriage return in between is enough for that. The rows built
    // with withDigest get past both checks, so that bad-form can only come from the text itself.
    const Refused refused[] = {
        {"wrong digest", json + md5Hex(json + "x") + "\n", "bad-digest"},
        {"no digest", json + "\n", "bad-digest"},
        {"upper-case digest", json + md5Hex(json).toUpper() + "\n", "bad-digest"},
        {"no line feed", json + md5Hex(json), "no-line-feed"},
        {"line feed before the digest", withDigest(json + "\n"), "bad-form"},
        {"carriage return", json + md5Hex(json) + "\r\n", "bad-digest"},
        {"bytes after the line feed", json + md5Hex(json) + "\nx", "no-line-feed"},
        {"quoted session id", withDigest(serverListJson(QStringLiteral("\"abc123\""))), "bad-form"},
        {"empty session id", withDigest(serverListJson(QString())), "bad-form"},
        {"keys in another order",
         withDigest("{\"action\":\"cgetServer\",\"sessionid\":abc123,\"areanum\":1,"
                    "\"version\":\"1.0\",\"app\":\"ios\"}"),
         "bad-form"},
        {"blank after a colon",
         withDigest("{\"sessionid\": abc123,\"action\":\"cgetServer\",\"areanum\":1,"
                    "\"version\":\"1.0\",\"app\":\"ios\"}"),
         "bad-form"},
        {"blank between keys",
         withDigest("{\"sessionid\":abc123, \"action\":\"cgetServer\",\"areanum\":1,"
                    "\"version\":\"1.0\",\"app\":\"ios\"}"),
         "bad-form"},
        {"area 0", withDigest(serverListJson(QStringLiteral("abc123"), "0")), "bad-form"},
        {"area with a leading zero", withDigest(serverListJson(QStringLiteral("abc123"), "01")),
         "bad-form"},
        {"quoted area", withDigest(serverListJson(QStringLiteral("abc123"), "\"1\"")), "bad-form"},
        {"other app", withDigest(QByteArray(json).replace("\"app\":\"ios\"", "\"app\":\"mac\"")),
         "bad-form"},
        {"other version", withDigest(QByteArray(json).replace("\"1.0\"", "\"1.1\"")), "bad-form"},
        {"other action", withDigest(QByteArray(json).replace("cgetServer", "getServer")),
         "bad-form"},
        {"key missing", withDigest(QByteArray(json).replace(",\"version\":\"1.0\"", "")),
         "bad-form"},
        {"extra key", withDigest(QByteArray(json).replace("}", ",\"x\":1}")), "bad-form"},
        {"not UTF-8", withDigest(serverListJson(QStringLiteral("abc")).replace("abc", "a\xff")),
         "bad-form"},
    };
    // Requests that must go unanswered come first; the answer that arrives belongs to the last.
    for (const Refused& r : refused)
        ask(r.datagram);
    // While off, the server still reads and reports requests but does not answer.
    ASSERT_EQ(m_server.command(QStringLiteral("udp off")), QStringLiteral("OK"));
    ask(serverListRequest(QStringLiteral("whileoff")));
    // The report proves the request was read while answers were off. Without this wait it could be
    // read after "udp on" and be answered, and the first datagram would have the wrong id.
    ASSERT_TRUE(m_server.waitForReport(QStringLiteral("whileoff"))
                    .startsWith(QStringLiteral("udp port=") + port + QLatin1Char(' ')));
    ASSERT_EQ(m_server.command(QStringLiteral("udp on")), QStringLiteral("OK"));
    // A fresh random id cannot be confused with that of an earlier request.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    ask(serverListRequest(id));

    ASSERT_TRUE(TestSupport::waitUntil([&] { return socket.hasPendingDatagrams(); }));
    QNetworkDatagram answer = socket.receiveDatagram();
    EXPECT_EQ(answer.senderAddress(), QHostAddress(m_server.address()));
    EXPECT_EQ(answer.senderPort(), m_server.udpPort());
    const QJsonObject list = QJsonDocument::fromJson(answer.data()).object();
    EXPECT_EQ(list.value(QLatin1String("sessionid")).toString(), id);
    const QJsonArray login = list.value(QLatin1String("loginserver")).toArray();
    ASSERT_EQ(login.size(), 2);
    // The login servers are listed in the order of the server's TCP ports, both at its own
    // address.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(login.at(i)[QLatin1String("ip")].toString(), m_server.address());
        EXPECT_EQ(login.at(i)[QLatin1String("port")].toInt(), m_server.tcpPorts().at(i));
    }
    EXPECT_EQ(list.value(QLatin1String("fileserver"))[QLatin1String("port")].toInt(),
              m_server.filePort());
    // Nothing else is waiting, so none of the earlier requests was answered.
    EXPECT_FALSE(socket.hasPendingDatagrams());

    // Every datagram is reported with its source port; each refused one says why.
    const QStringList received = m_server.reportLines(QStringLiteral("udp port="));
    // The two extra lines are the request sent while answers were off and the valid one at the
    // end.
    EXPECT_EQ(received.size(), qsizetype(std::size(refused)) + 2);
    for (const QString& line : received)
        EXPECT_TRUE(line.startsWith(QStringLiteral("udp port=") + port + QLatin1Char(' ')));
    const QStringList ignored = m_server.reportLines(QStringLiteral("udp-ignored "));
    // The request sent while off is not among these. The size is asserted because the loop below
    // uses the index of a report line to look up the row that caused it; both are in sending
    // order.
    ASSERT_EQ(ignored.size(), qsizetype(std::size(refused)));
    for (qsizetype i = 0; i < ignored.size(); ++i)
        EXPECT_EQ(
            ignored.at(i),
            QStringLiteral("udp-ignored port=%1 %2").arg(port, QLatin1String(refused[i].reason)))
            << refused[i].what;

    // A canned answer replaces the next one only.
    ASSERT_EQ(m_server.command(QStringLiteral("udp-raw not json\\n")), QStringLiteral("OK"));
    // The same request is sent twice: the first answer is the canned text, with its escape turned
    // into a line feed, and the second is a normal server list again.
    for (const char* expected : {"not json\n", "\"sessionid\":\"again\""}) {
        ask(serverListRequest(QStringLiteral("again")));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return socket.hasPendingDatagrams(); }));
        answer = socket.receiveDatagram();
        EXPECT_TRUE(answer.data().contains(expected)) << answer.data().toStdString();
    }
}

TEST_F(DevServerProtocolTest, FullLoginPingAndPresence)
{
    RawStream stream(m_server);
    ASSERT_TRUE(stream.connected());
    const std::optional<Session> session =
        signIn(stream, QStringLiteral("13800000001"), QStringLiteral("secret-one"));
    ASSERT_TRUE(session);
    // The account's number and the default resource make up the full jid.
    EXPECT_EQ(session->jid, QStringLiteral("200001@q/mac"));

    // The ping goes to the domain, and the answer must come from that same address.
    stream.send("<iq type='get' to='q' id='PING-1'><ping xmlns='urn:xmpp:ping'/></iq>");
    const XMLElementPtr pong = stream.next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->attribute(QStringLiteral("type")), QStringLiteral("result"));
    EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("PING-1"));
    EXPECT_EQ(pong->attribute(QStringLiteral("from")), QStringLiteral("q"));

    // No service takes this request, yet it must be answered with its id, or a client would wait
    // for it.
    stream.send("<iq type='get' to='group.q' id='IQ-2'><operate xmlns='jabber:iq:group'/></iq>");
    const XMLElementPtr unhandled = stream.next();
    ASSERT_TRUE(unhandled);
    EXPECT_EQ(unhandled->attribute(QStringLiteral("type")), QStringLiteral("error"));
    EXPECT_EQ(unhandled->attribute(QStringLiteral("id")), QStringLiteral("IQ-2"));

    // The space behind the stanza, sent in the same write, must not be reported as a space of its
    // own. The one sent alone afterwards must be.
    stream.send("<presence><notice>1</notice></presence> ");
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("<notice>1</notice>")).isEmpty());
    EXPECT_TRUE(m_server.reportLines(QStringLiteral("space c1")).isEmpty());
    stream.send(" ");
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("space c1")).isEmpty());
    const QStringList streams = m_server.streams();
    ASSERT_EQ(streams.size(), 1);
    // The stream's line shows the account, its state and the last presence as it was sent.
    EXPECT_TRUE(streams.first().contains(QLatin1String("account=13800000001 state=signed-in")));
    EXPECT_TRUE(streams.first().contains(QLatin1String("presence=<presence><notice>1</notice>")));
    // The whole sign-in above counts once.
    EXPECT_EQ(m_server.reportLines(QStringLiteral("signed-in ")).size(), 1);

    // The report keeps the sign for tests; the log file masks it.
    const QStringList tAuthLines = m_server.reportLines(QStringLiteral("<t-auth>"));
    ASSERT_EQ(tAuthLines.size(), 1);
    // Takes what follows the first sign tag and keeps 32 characters, the length of a sign, to get
    // the clear value that the log must not contain.
    const QString sign = tAuthLines.first().section(QStringLiteral("<sign>"), 1).left(32);
    QFile log(m_logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.contains("<sign>***</sign>"));
    EXPECT_FALSE(logged.contains(sign.toLatin1()));
}

// Secrets are found by name, whether the name belongs to a table column, a form field, an
// attribute or an element, and in any of these places the log must hide the value while the report
// shows it.
TEST_F(DevServerProtocolTest, TheLogMasksEverySecretOfAStanza)
{
    RawStream stream(m_server);
    ASSERT_TRUE(stream.connected());
    ASSERT_TRUE(signIn(stream, QStringLiteral("13800000001"), QStringLiteral("secret-one")));
    struct Case
    {
        const char* what;
        const char* stanza;
        // The tail of the value rather than the whole, so that a partly masked value is caught as
        // well. "Pass1" covers both OldPass1 and NewPass1.
        const char* secret;
    };
    // In the table, the header decides which cells are hidden: the second and third names are
    // passwords, so 100003,OldPass1,NewPass1 must be logged as 100003,***,***. The second row
    // holds a field that must stay readable next to one that must not.
    const Case cases[] = {
        {"password columns of a table",
         "<iq type='set' to='q' id='L1'><query xmlns='jabber:iq:register'><item><table>"
         "<h>profile-id,old-password,password</h><r>100003,OldPass1,NewPass1</r></table></item>"
         "</query></iq>",
         "Pass1"},
        {"a form field named for a secret",
         "<iq type='set' to='q' id='L2'><query xmlns='jabber:iq:register'><x xmlns='jabber:x:data'>"
         "<field var='newpassword'><value>NewPass2</value></field>"
         "<field var='username'><value>13800000001</value></field></x></query></iq>",
         "Pass2"},
        {"an attribute named for a secret",
         "<iq type='set' to='q' id='L3'><call xmlns='call.vane' callkey=\"CallKey3\" "
         "id='kept'/></iq>",
         "Key3"},
        {"an element named for a secret, with attributes",
         "<iq type='set' to='q' id='L4'><x xmlns='sms.vane'><vc kind='1'>SmsCode4</vc></x></iq>",
         "Code4"},
        {"a secret element in another case",
         "<iq type='set' to='q' id='L5'><x xmlns='a'><PassWord>Upper5</PassWord></x></iq>",
         "Upper5"},
    };
    for (const Case& c : cases)
        stream.send(c.stanza);
    // The report is not masked, so the last secret can be waited for there. The stanzas share one
    // stream and are read in order, so the earlier ones have been read by then.
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("Upper5")).isEmpty());
    QFile log(m_logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log holds the stanzas written out anew: attributes sent in single quotes are looked for
    // in double quotes below.
    const QString logged = QString::fromUtf8(log.readAll());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(logged.contains(QLatin1String(c.secret))) << logged.toStdString();
    }
    // What is not secret stays readable.
    for (const char* kept :
         {"<h>profile-id,old-password,password</h><r>100003,***,***</r>",
          "<value>13800000001</value>", "callkey=\"***\" id=\"kept\"", "<vc kind=\"1\">***</vc>"})
        EXPECT_TRUE(logged.contains(QLatin1String(kept))) << kept;
}

TEST_F(DevServerProtocolTest, RefusalsKeepTheConnectionOpen)
{
    struct Case
    {
        const char* phone;
        const char* password;
        // When set, the next login is refused with this code whatever its password.
        const char* refuseNext;
        const char* code;
    };
    // A wrong password, an unknown number and an account refused despite its entry get different
    // codes. The last row uses a right password, so its refusal can only come from the command.
    const Case cases[] = {
        {"13800000001", "wrong", nullptr, "0210103"},
        {"13999999999", "secret-one", nullptr, "0210101"},
        {"13800000009", "secret-nine", nullptr, "0210104"},
        {"13800000001", "secret-one", "0210101", "0210101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone);
        if (c.refuseNext)
            m_server.command(QStringLiteral("refuse-next-login ") + QLatin1String(c.refuseNext));
        // A new connection for each row, so that the ping below tests the very stream that was
        // refused.
        RawStream stream(m_server);
        KeyPtr key = makeClientKey();
        const XMLElementPtr result =
            requestToken(stream, key.get(), QLatin1String(c.phone), QLatin1String(c.password));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->attribute(QStringLiteral("type")), QStringLiteral("error"));
        const XMLElementPtr error = result->elementForName(QStringLiteral("error"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->attribute(QStringLiteral("code")), QLatin1String(c.code));

        // An answer here shows two things: the refusal did not close the connection, and it ended
        // the exchange, during which a ping would go unanswered.
        stream.send("<iq type='get' to='q' id='after'><ping xmlns='urn:xmpp:ping'/></iq>");
        const XMLElementPtr pong = stream.next();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("after"));
    }
    // The refusal switch is spent after one use.
    RawStream stream(m_server);
    // The same account and password as in the last row, now accepted.
    EXPECT_TRUE(signIn(stream, QStringLiteral("13800000001"), QStringLiteral("secret-one")));
}

// The fast path signs in with a token from an earlier full exchange. The test first spoils one
// part of the t-auth at a time, then sends the right one, then sends that one again.
TEST_F(DevServerProtocolTest, FastPathChecksSignAndSequence)
{
    RawStream first(m_server);
    std::optional<Session> session =
        signIn(first, QStringLiteral("13800000002"), QStringLiteral("secret-two"));
    ASSERT_TRUE(session);
    first.send("<presence/>");
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("<presence/>")).isEmpty());

    RawStream second(m_server, 1);
    struct Case
    {
        // Both the trace label and the reason expected in the answer.
        const char* what;
        Session session;
        // Left empty where the sign should be the one that fits the session.
        QByteArray sign;
    };
    // Each row changes one thing: the sign, the sequence id or the jid. The other parts stay
    // valid, so that the reason names the part that was changed.
    const Case rejected[] = {
        {"bad-sign", *session, QByteArray(32, 'a')},
        {"bad-sequence", {session->token, session->jid, QStringLiteral("999999")}, {}},
        {"unknown-token", {session->token, QStringLiteral("nobody@q/mac"), session->sequence}, {}},
    };
    // The refusals share one stream, and the right t-auth follows on it. They must therefore
    // neither close the stream nor use up the session's sequence id.
    for (const Case& c : rejected) {
        SCOPED_TRACE(c.what);
        second.send(tAuth(c.session, c.sign));
        const XMLElementPtr answer = second.next();
        ASSERT_TRUE(answer);
        const XMLElementPtr error = answer->elementForName(QStringLiteral("error"));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->attribute(QStringLiteral("reason")), QLatin1String(c.what));
    }

    // The right t-auth on a second connection signs in without a token exchange and
    // replaces the first stream with a conflict.
    second.send(tAuth(*session));
    const XMLElementPtr answer = second.next();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->elementForName(QStringLiteral("error")));
    // The answer brings a new sequence id, since the one just sent is spent.
    EXPECT_FALSE(text(answer, "sequence-id").isEmpty());
    // The report tells this sign-in apart from one through the full exchange.
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("13800000002 fast")).isEmpty());

    EXPECT_TRUE(first.waitClosed());
    EXPECT_TRUE(first.raw().contains(
        "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"));
    EXPECT_TRUE(second.connected());
    const QStringList streams = m_server.streams();
    // Only the second stream is left: the first had the same full jid.
    ASSERT_EQ(streams.size(), 1);
    EXPECT_TRUE(streams.first().contains(QLatin1String("state=signed-in")));

    // A used sequence id does not sign in twice.
    RawStream third(m_server);
    // The same t-auth that was accepted a moment ago.
    third.send(tAuth(*session));
    const XMLElementPtr replay = third.next();
    ASSERT_TRUE(replay);
    EXPECT_TRUE(replay->elementForName(QStringLiteral("error")));
}

// A conflict is decided by the full jid, resource included. Three resources of one account must
// live side by side, and a second sign-in with one of them must end that one alone.
TEST_F(DevServerProtocolTest, ConflictOnlyForTheSameFullJid)
{
    const QString phone = QStringLiteral("13800000002");
    const QString password = QStringLiteral("secret-two");
    RawStream desktop(m_server);
    ASSERT_TRUE(signIn(desktop, phone, password));
    RawStream otherDesktop(m_server, 1);
    const std::optional<Session> windows =
        signIn(otherDesktop, Login{phone, password, QStringLiteral("pc_win")});
    ASSERT_TRUE(windows);
    // The resource given at login becomes the last part of the jid.
    EXPECT_EQ(windows->jid, QStringLiteral("200002@q/pc_win"));
    RawStream phoneTerminal(m_server);
    ASSERT_TRUE(signIn(phoneTerminal, Login{phone, password, QStringLiteral("iPhone")}));

    // Further terminals leave the first stream signed in.
    for (RawStream* stream : {&desktop, &otherDesktop, &phoneTerminal}) {
        // A stream that had been replaced would give no pong, so this proves more than an open
        // socket would.
        stream->send(ping("still-here"));
        const XMLElementPtr pong = stream->next();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("still-here"));
    }
    QStringList jids;
    for (const QString& line : m_server.streams()) {
        EXPECT_TRUE(line.contains(QLatin1String("state=signed-in"))) << line.toStdString();
        // Cuts out what stands between " jid=" and the next space, such as 200002@q/mac.
        jids << line.section(QStringLiteral(" jid="), 1).section(QLatin1Char(' '), 0, 0);
    }
    // Sorted so that the check does not depend on the order in which the server lists its streams.
    jids.sort();
    EXPECT_EQ(jids, (QStringList{QStringLiteral("200002@q/iPhone"), QStringLiteral("200002@q/mac"),
                                 QStringLiteral("200002@q/pc_win")}));

    // The same resource again replaces only the stream of that resource.
    RawStream again(m_server, 1);
    // Signs in with the default resource, like the first stream, so both have the jid
    // 200002@q/mac.
    ASSERT_TRUE(signIn(again, phone, password));
    EXPECT_TRUE(desktop.waitClosed());
    EXPECT_TRUE(desktop.raw().contains(
        "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"));
    for (RawStream* stream : {&otherDesktop, &phoneTerminal}) {
        stream->send(ping("after"));
        const XMLElementPtr pong = stream->next();
        ASSERT_TRUE(pong);
        EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("after"));
        // The raw bytes are searched because a conflict could have been received without being
        // read as a stanza.
        EXPECT_FALSE(stream->raw().contains("conflict"));
    }
    // Four streams were opened and one was replaced. The server may drop the old one a little
    // after the client sees it close, hence the wait.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return m_server.streams().size() == 3; }));
}

// From token-get until the answer to t-auth, the server must report other IQs as unanswered and
// send nothing for them. The exchange is walked through step by step with an IQ slipped in at each
// stage.
TEST_F(DevServerProtocolTest, NothingButTheExchangeIsAnsweredDuringIt)
{
    RawStream stream(m_server);
    KeyPtr key = makeClientKey();
    const Login login{QStringLiteral("13800000001"), QStringLiteral("secret-one")};
    // Outside the exchange this request would get an error reply, so it shows that errors are held
    // back as well as results.
    const QByteArray unserved = "<iq type='get' to='group.q' id='during-3'>"
                                "<operate xmlns='jabber:iq:group'/></iq>";

    // An IQ right behind token-get, one behind token-response, one before t-auth: the client
    // would take any answer to them for the exchange's next step.
    stream.send(tokenGet(key.get()) + ping("during-1"));
    const XMLElementPtr challenge = stream.next();
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->name(), QStringLiteral("token-challenge"));
    stream.send(tokenResponse(challenge, login) + ping("during-2"));
    const XMLElementPtr result = stream.next();
    ASSERT_TRUE(result);
    const std::optional<Session> session = sessionOf(key.get(), result);
    ASSERT_TRUE(session);
    stream.send(unserved);
    // Waits until the request has been dropped. If t-auth were sent sooner, the test could not
    // tell that it was handled before sign-in.
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("iq-unanswered c1 during-3")).isEmpty());
    // The ping is behind t-auth in the same write, so it is handled after sign-in and must be
    // answered, after the t-auth result.
    stream.send(tAuth(*session) + ping("signed-in"));
    const XMLElementPtr answer = stream.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->name(), QStringLiteral("t-auth-result"));
    EXPECT_FALSE(answer->elementForName(QStringLiteral("error")));

    // Once signed in, IQs are answered again, and nothing held back comes late.
    const XMLElementPtr pong = stream.next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->attribute(QStringLiteral("id")), QStringLiteral("signed-in"));
    // The exact list in sending order; the ping that followed t-auth must not be in it.
    EXPECT_EQ(m_server.reportLines(QStringLiteral("iq-unanswered c1 ")),
              (QStringList{QStringLiteral("iq-unanswered c1 during-1"),
                           QStringLiteral("iq-unanswered c1 during-2"),
                           QStringLiteral("iq-unanswered c1 during-3")}));

    // A refused t-auth ends the exchange too: the stream is answered until the next token-get.
    RawStream rejected(m_server);
    // A sign of 32 letters has the right length but the wrong value, so the t-auth is refused.
    rejected.send(tAuth(*session, QByteArray(32, 'a')) + ping("after-reject"));
    // The order matters: first the refusal, then the answer to the ping on the same stream.
    for (const char* name : {"t-auth-result", "iq"}) {
        const XMLElementPtr next = rejected.next();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->name(), QLatin1String(name));
    }
}

// Here the settings come from the seed instead of control commands. The order of names in the
// challenge is binding: the client must build its answer in that order, and another order is
// refused like a failed login.
TEST(DevServerSeedSettings, ChooseTheUnservedIqFormAndTheOrderOfParams)
{
    DevServer server(
        seedWithSettings({{QStringLiteral("unservedIq"), QStringLiteral("cancel")},
                          {QStringLiteral("needParams"), QStringLiteral("pwd,lang,tel,res,res")}}));
    // Port 0 lets the system pick free ports, so this server does not compete for the default
    // ones.
    server.setUdpPort(0);
    server.setTcpPorts({0});
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    const QString phone = QStringLiteral("13800000001");
    const QString password = QStringLiteral("secret-one");

    struct Case
    {
        // Empty means the client follows the challenge; otherwise it uses these names in this
        // order.
        QStringList order;
        const char* code;
    };
    // The names pwd,lang,tel,res,res leave pwd,tel,res,res to be followed. Row 2 swaps the first
    // two and has res once, row 3 only lacks the second res, and row 4 has one res too many.
    const Case cases[] = {
        // The challenge's order, the unknown name left out and the repeated one repeated.
        {{}, nullptr},
        {{QStringLiteral("tel"), QStringLiteral("pwd"), QStringLiteral("res")}, "0210101"},
        {{QStringLiteral("pwd"), QStringLiteral("tel"), QStringLiteral("res")}, "0210101"},
        {{QStringLiteral("pwd"), QStringLiteral("tel"), QStringLiteral("res"),
          QStringLiteral("res"), QStringLiteral("res")},
         "0210101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order.join(QLatin1Char(',')).toStdString());
        RawStream stream(server);
        KeyPtr key = makeClientKey();
        const XMLElementPtr challenge = challengeOf(stream, key.get());
        ASSERT_TRUE(challenge);
        // The seed's text is passed on unchanged, with the unknown name still in it.
        EXPECT_EQ(text(challenge, "need-params"), QStringLiteral("pwd,lang,tel,res,res"));
        stream.send(
            tokenResponse(challenge, Login{phone, password, QStringLiteral("mac"), c.order}));
        const XMLElementPtr result = stream.next();
        ASSERT_TRUE(result);
        const XMLElementPtr error = result->elementForName(QStringLiteral("error"));
        // Without an expected code the result must yield a usable session, and the error element
        // is not looked at.
        if (!c.code) {
            EXPECT_TRUE(sessionOf(key.get(), result));
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->attribute(QStringLiteral("code")), QLatin1String(c.code));
    }
    // One accepted and three refused answers account for the four rows. Both texts show the order
    // the server compares with, which no longer has "lang" in it.
    EXPECT_EQ(server.reportLines(QStringLiteral(" params=pwd,tel,res,res ok")).size(), 1);
    EXPECT_EQ(
        server.reportLines(QStringLiteral("do not follow need-params pwd,tel,res,res")).size(), 3);

    RawStream stream(server);
    KeyPtr key = makeClientKey();
    // No order is given, so the client follows the challenge and the login succeeds.
    std::optional<Session> session =
        sessionOf(key.get(), requestToken(stream, key.get(), Login{phone, password}));
    ASSERT_TRUE(session);
    // The request must come behind t-auth: ahead of it, it would go unanswered.
    stream.send(tAuth(*session) + "<iq type='get' to='group.q' id='u'><operate/></iq>");
    // Skips the answer to t-auth; the next element is the reply to the request.
    stream.next();
    const XMLElementPtr reply = stream.next();
    ASSERT_TRUE(reply);
    const XMLElementPtr error = reply->elementForName(QStringLiteral("error"));
    ASSERT_TRUE(error);
    // The cancel form is in force from the start, without an unserved-iq command.
    EXPECT_EQ(error->attribute(QStringLiteral("type")), QStringLiteral("cancel"));
}

// The counterpart to the test above, with no settings in the seed. Reading the challenge is
// enough, so the exchange is left unfinished.
TEST(DevServerSeedSettings, DefaultChallengeAsksForTelPwdRes)
{
    DevServer server;
    server.setUdpPort(0);
    server.setTcpPorts({0});
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    RawStream stream(server);
    KeyPtr key = makeClientKey();
    const XMLElementPtr challenge = challengeOf(stream, key.get());
    ASSERT_TRUE(challenge);
    EXPECT_EQ(text(challenge, "need-params"), QStringLiteral("tel,pwd,res"));
    EXPECT_EQ(text(challenge, "t-type"), QStringLiteral("1"));
}

} // namespace
