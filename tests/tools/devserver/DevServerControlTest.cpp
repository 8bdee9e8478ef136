// ctest-label: net
#include "tools/devserver/RawStreamClient.h"

namespace {

// The rows share one server and one signed-in stream, so the chosen error form carries over from
// row to row. Row 4 sends no command and still expects the cancel form set in row 3, and row 7
// expects "reset" to bring the platform form back after row 6 set cancel. Reordering the rows
// changes what they expect.
TEST_F(DevServerProtocolTest, UnservedIqsGetThePlatformErrorOrTheCancelForm)
{
    RawStream stream(m_server);
    ASSERT_TRUE(signIn(stream, QStringLiteral("13800000001"), QStringLiteral("secret-one")));
    struct Case
    {
        // nullptr sends no command and keeps the form the row before left in place.
        const char* command;
        const char* type;
        bool cancelForm;
    };
    const Case cases[] = {
        {nullptr, "get", false},
        {nullptr, "set", false},
        {"unserved-iq cancel", "get", true},
        {nullptr, "set", true},
        {"unserved-iq platform", "set", false},
        {"unserved-iq cancel", "get", true},
        {"reset", "get", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray id = "IQ-" + QByteArray::number(++n);
        SCOPED_TRACE(id.toStdString());
        if (c.command) {
            ASSERT_EQ(m_server.command(QLatin1String(c.command)), QStringLiteral("OK"));
        }
        // The reply must carry these two addresses swapped: it comes from unserved.q and goes to
        // 200001@q/mac.
        stream.send("<iq type='" + QByteArray(c.type) +
                    "' to='unserved.q' from='200001@q/mac' id='" + id +
                    "'><operate xmlns='jabber:iq:group' app='org' oper='get-org'/></iq>");
        const XMLElementPtr reply = stream.next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->attribute(QStringLiteral("type")), QStringLiteral("error"));
        EXPECT_EQ(reply->attribute(QStringLiteral("id")), QString::fromLatin1(id));
        EXPECT_EQ(reply->attribute(QStringLiteral("from")), QStringLiteral("unserved.q"));
        EXPECT_EQ(reply->attribute(QStringLiteral("to")), QStringLiteral("200001@q/mac"));
        const XMLElementPtr error = reply->elementForName(QStringLiteral("error"));
        ASSERT_TRUE(error);
        const QString code = error->attribute(QStringLiteral("code"));
        // first() must not be called on an empty list, and the platform form is expected to have
        // no child element, so null is a normal value here.
        const XMLElementPtr condition =
            error->children().isEmpty() ? nullptr : error->children().first();
        if (c.cancelForm) {
            EXPECT_EQ(error->attribute(QStringLiteral("type")), QStringLiteral("cancel"));
            ASSERT_TRUE(condition);
            EXPECT_EQ(condition->name(), QStringLiteral("feature-not-implemented"));
            EXPECT_EQ(condition->xmlns(), QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas"));
        } else {
            // Nothing a client may read as a cancelled stanza: a seven-digit code and a text.
            EXPECT_EQ(code.size(), 7);
            // all_of is true for an empty range, so the size check above is what rules out a
            // missing code. The lambda's c is a character and hides the loop's c.
            EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](QChar c) { return c.isDigit(); }))
                << code.toStdString();
            EXPECT_NE(error->attribute(QStringLiteral("type")), QStringLiteral("cancel"));
            EXPECT_FALSE(condition);
            EXPECT_FALSE(error->attribute(QStringLiteral("desp")).isEmpty());
        }
    }
    // A form other than "platform" or "cancel" is refused, even a plausible number.
    EXPECT_TRUE(
        m_server.command(QStringLiteral("unserved-iq 501")).startsWith(QLatin1String("ERR ")));
}

// Streams are named in the order the server opens them: c1 is the first, c2 the one cut before
// sign-in. The refused connection takes no name, so the next accepted one is c3. Adding a stream
// in between shifts the names used further down.
TEST_F(DevServerProtocolTest, ControlCommandsSteerStreams)
{
    RawStream stream(m_server);
    // The client can be connected before the server has registered the stream, so c1 is addressed
    // only after its open report.
    ASSERT_FALSE(m_server.waitForReport(QStringLiteral("open c1")).isEmpty());
    // The doubled backslashes send the escapes as text, and the server turns them into bytes. The
    // count is in bytes: 16 for the start tag, 3 for the one character and 10 for the end tag give
    // 29.
    EXPECT_EQ(m_server.command(QStringLiteral("send c1 <message id='x'>\\xE4\\xBD\\xA0</message>")),
              QStringLiteral("OK 29"));
    const XMLElementPtr message = stream.next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->stringValue(), QString::fromUtf8("\xE4\xBD\xA0"));
    EXPECT_TRUE(m_server.command(QStringLiteral("send c9 x")).startsWith(QLatin1String("ERR ")));
    EXPECT_TRUE(
        m_server.command(QStringLiteral("no-such-command")).startsWith(QLatin1String("ERR ")));

    // The answer counts 15 bytes more than the 1000 asked for. As the stream then ends in 1000
    // letters, those 15 come ahead of them.
    EXPECT_EQ(m_server.command(QStringLiteral("send-oversize c1 1000")), QStringLiteral("OK 1015"));
    // The element is still open at this point, so the raw bytes are checked instead of waiting for
    // a parsed stanza.
    EXPECT_TRUE(
        TestSupport::waitUntil([&] { return stream.raw().endsWith(QByteArray(1000, 'a')); }));
    EXPECT_EQ(m_server.command(QStringLiteral("close c1")), QStringLiteral("OK"));
    EXPECT_TRUE(stream.waitClosed());

    // This switch stays on until it is turned off. The connection itself still opens, but the
    // token request gets no result and the stream is closed.
    m_server.command(QStringLiteral("close-before-auth on"));
    RawStream closing(m_server);
    KeyPtr key = makeClientKey();
    EXPECT_FALSE(requestToken(closing, key.get(), QStringLiteral("13800000001"),
                              QStringLiteral("secret-one")));
    EXPECT_TRUE(closing.waitClosed());
    m_server.command(QStringLiteral("close-before-auth off"));

    const quint16 port = m_server.tcpPorts().first();
    EXPECT_EQ(m_server.command(QStringLiteral("refuse-connect %1").arg(port)),
              QStringLiteral("OK"));
    RawStream refused(m_server);
    EXPECT_FALSE(refused.connected());
    EXPECT_EQ(m_server.command(QStringLiteral("accept-connect %1").arg(port)),
              QStringLiteral("OK"));
    RawStream again(m_server);
    EXPECT_TRUE(again.connected());
    EXPECT_FALSE(m_server.waitForReport(QStringLiteral("open c3")).isEmpty());
    // The number is the count of streams closed: c1 and c2 are gone already, so only c3 is left.
    EXPECT_EQ(m_server.command(QStringLiteral("close-streams")), QStringLiteral("OK 1"));
    EXPECT_TRUE(again.waitClosed());

    // Three switches are set together so that a single sign-in after "reset" tests them: a refused
    // port, an early close or a refused login would each make it fail.
    m_server.command(QStringLiteral("refuse-next-login"));
    m_server.command(QStringLiteral("close-before-auth on"));
    m_server.command(QStringLiteral("refuse-connect %1").arg(port));
    EXPECT_EQ(m_server.command(QStringLiteral("reset")), QStringLiteral("OK"));
    RawStream afterReset(m_server);
    EXPECT_TRUE(signIn(afterReset, QStringLiteral("13800000001"), QStringLiteral("secret-one")));
}

// A password changed or an account disabled on the server ends the tokens issued to it: the
// fast path is rejected, and the full exchange refuses the old password or the disabled account.
TEST_F(DevServerProtocolTest, AccountCommandsEndItsTokensAndRefuseItsSignIn)
{
    const QString phone = QStringLiteral("13800000002");
    RawStream first(m_server);
    const std::optional<Session> session = signIn(first, phone, QStringLiteral("secret-two"));
    ASSERT_TRUE(session);
    // This second account is signed in before the commands run, so that its token is older than
    // they are and can show at the end that they touched one account only.
    RawStream other(m_server);
    const std::optional<Session> otherSession =
        signIn(other, QStringLiteral("13800000001"), QStringLiteral("secret-one"));
    ASSERT_TRUE(otherSession);

    struct Case
    {
        const char* command;
        const char* password;
        const char* refusal; // nullptr: signed in
    };
    // The rows build on each other. Row 1 changes the password and tries the old one, row 2 signs
    // in with the new one, row 3 disables the account and is refused despite the right password,
    // row 4 enables it again.
    const Case cases[] = {
        {"account-password 13800000002 Changed-2", "secret-two", "0210103"},
        {nullptr, "Changed-2", nullptr},
        {"account-disabled 13800000002 on", "Changed-2", "0210104"},
        {"account-disabled 13800000002 off", "Changed-2", nullptr},
    };
    // Holds the newest token of the account. Rows 3 and 4 both try the one from row 2, so enabling
    // the account must not revive a token that disabling it ended.
    std::optional<Session> last = session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command ? c.command : c.password);
        // Only row 1 can check the first stream: the sign-in of row 2 uses the same full jid and
        // replaces it.
        const bool firstCase = &c == cases;
        if (c.command) {
            ASSERT_EQ(m_server.command(QLatin1String(c.command)), QStringLiteral("OK"));
            // The stream signed in before stays; the account's token signs it in no more.
            EXPECT_TRUE(!firstCase || first.connected());
            RawStream fast(m_server);
            fast.send(tAuth(*last));
            const XMLElementPtr answer = fast.next();
            ASSERT_TRUE(answer);
            const XMLElementPtr error = answer->elementForName(QStringLiteral("error"));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->attribute(QStringLiteral("reason")), QStringLiteral("unknown-token"));
        }
        RawStream stream(m_server);
        if (c.refusal) {
            KeyPtr key = makeClientKey();
            const XMLElementPtr result =
                requestToken(stream, key.get(), phone, QLatin1String(c.password));
            ASSERT_TRUE(result);
            const XMLElementPtr error = result->elementForName(QStringLiteral("error"));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->attribute(QStringLiteral("code")), QLatin1String(c.refusal));
        } else {
            last = signIn(stream, phone, QLatin1String(c.password));
            EXPECT_TRUE(last);
            // A later row dereferences last, so the test stops here rather than go on with an
            // empty optional.
            if (!last)
                return;
        }
    }
    // Another account's token still signs in.
    RawStream fastOther(m_server);
    fastOther.send(tAuth(*otherSession));
    const XMLElementPtr answer = fastOther.next();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->elementForName(QStringLiteral("error")));

    // An unknown account, a missing password and a value that is neither on nor off.
    for (const char* wrong : {"account-password 13999999999 x", "account-password 13800000002",
                              "account-disabled 13800000002 maybe"})
        EXPECT_TRUE(m_server.command(QLatin1String(wrong)).startsWith(QLatin1String("ERR ")))
            << wrong;
}

TEST_F(DevServerProtocolTest, BadInputClosesTheStream)
{
    // In turn: broken markup, a document type with an entity, an end tag that does not match, and
    // bytes that cannot occur in UTF-8.
    const QByteArray inputs[] = {
        "<iq><<<>",
        "<!DOCTYPE iq [<!ENTITY big 'xxxxxxxx'>]><iq>&big;</iq>",
        "<iq id='1'></message>",
        "\xFF\xFE<iq/>",
    };
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        // Reports pile up over the loop, so the count is taken before this input and must grow by
        // exactly one.
        const qsizetype errorsBefore = m_server.reportLines(QStringLiteral("error c")).size();
        RawStream stream(m_server);
        stream.send(input);
        EXPECT_TRUE(stream.waitClosed());
        EXPECT_TRUE(TestSupport::waitUntil([&] {
            return m_server.reportLines(QStringLiteral("error c")).size() == errorsBefore + 1;
        }));
    }
    // The server goes on serving.
    RawStream stream(m_server);
    EXPECT_TRUE(signIn(stream, QStringLiteral("13800000001"), QStringLiteral("secret-one")));
}

// Meant for starts that fail and exit by themselves. A server that keeps running is killed after
// ten seconds and gives -1, with errorText left as it was; a program that could not be started
// gives -1 too.
int runServer(const QStringList& arguments, QString* errorText)
{
    QProcess process;
    process.start(QStringLiteral(TESSEL_DEVSERVER_PATH), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    *errorText = QString::fromUtf8(process.readAllStandardError());
    return process.exitCode();
}

TEST_F(DevServerProtocolTest, CommandLineRefusesForeignAddressesAndBusyPorts)
{
    QString error;
    EXPECT_EQ(runServer({QStringLiteral("192.0.2.1")}, &error), 2);
    EXPECT_TRUE(error.contains(QLatin1String("not a loopback address"))) << error.toStdString();

    // The port is held by the fixture's server on the same address. UDP port 0 lets the system
    // pick a free one, so that the TCP port is the only clash.
    const QString busy = QString::number(m_server.tcpPorts().first());
    EXPECT_EQ(runServer({m_server.address(), QStringLiteral("--udp-port"), QStringLiteral("0"),
                         QStringLiteral("--tcp-ports"), busy},
                        &error),
              3);
    EXPECT_TRUE(error.contains(QLatin1String("port taken:"))) << error.toStdString();
}

TEST(DevServerFixture, SecondServerWithTheSamePortsMovesToAnotherAddress)
{
    DevServer first;
    DevServer second;
    ASSERT_TRUE(first.start()) << first.lastError().toStdString();
    ASSERT_TRUE(second.start()) << second.lastError().toStdString();
    // The clash is solved by another address, not other ports: both servers keep the default
    // numbers checked below.
    EXPECT_NE(first.address(), second.address());
    EXPECT_EQ(first.udpPort(), 50000);
    EXPECT_EQ(second.tcpPorts(), (QList<quint16>{5222, 5223}));
    EXPECT_TRUE(second.command(QStringLiteral("accounts")).contains(QLatin1String("13800000001")));
    second.stop();
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(first.isRunning());
}

} // namespace
