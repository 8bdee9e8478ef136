/*
 * Drives one client stream from raw socket bytes to answered elements. Each chunk goes into a raw
 * buffer and then into the parser, which calls back for every finished element; that element is
 * recorded and dispatched by its name. A login runs token-get, token-response and t-auth in turn,
 * with m_state guarding the steps, while a client that already holds a token may send t-auth
 * straight away. IQs are offered to a chain of services until one takes them, and a request left
 * over gets an error reply. Once m_closing is set, elements are still recorded but no longer acted
 * on.
 */
#include "StreamConnection.h"

#include "AccountServices.h"
#include "ContactServices.h"
#include "ConversationService.h"
#include "GroupService.h"
#include "IqServices.h"
#include "MessageRouter.h"
#include "OrgServices.h"
#include "PlatformServer.h"
#include "TransferRelay.h"
#include "WireText.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

namespace {

// Past 1 MiB the raw buffer is cut to its last 64 KiB, so a long session cannot grow it without
// end. A t-auth whose opening tag was cut away is no longer found by takeRawTAuthBody.
constexpr qsizetype kMaxRawBytes = 1 << 20;
constexpr qsizetype kKeptRawBytes = 64 << 10;
constexpr int kCloseGraceMs = 2000;

// The unknown-account code also answers a response that cannot be read or whose params do not
// match the challenge. The client sees no difference; the server's record does.
const QString kWrongPassword = QStringLiteral("0210103");
const QString kUnknownAccount = QStringLiteral("0210101");
const QString kDisabledAccount = QStringLiteral("0210104");
const QString kNotServed = QStringLiteral("0000501");

using WireText::childText;

// A null element gives an empty list, so a response without params can be passed in directly.
QStringList childNames(const XMLElementPtr& element)
{
    QStringList names;
    for (const XMLElementPtr& child : element ? element->children() : QList<XMLElementPtr>())
        names << child->name();
    return names;
}

// The elements a token-response must carry for `needParams`, in order: names the server does not
// know add nothing, a name asked twice is sent twice.
QStringList askedParams(const QString& needParams)
{
    // Names are matched exactly, without trimming: "tel,foo,pwd" gives tel and pwd, but "tel, pwd"
    // gives only tel because " pwd" keeps its space.
    static const QStringList known{QStringLiteral("tel"), QStringLiteral("pwd"),
                                   QStringLiteral("res")};
    QStringList asked;
    for (const QString& name : needParams.split(QLatin1Char(','))) {
        if (known.contains(name))
            asked << name;
    }
    return asked;
}

// Takes its text by value because replace() changes it in place. Without this a line feed inside
// an element would split one record over two lines.
QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

} // namespace

StreamConnection::StreamConnection(QTcpSocket* socket, QString id, PlatformServer& server,
                                   QObject* parent)
    : QObject(parent), m_socket(socket), m_id(std::move(id)), m_server(server)
{
    m_socket->setParent(this);
    // The count is read right after feed() returns, so this relies on the parser calling back from
    // inside feed().
    m_parser.onElement = [this](XMLElementPtr element) {
        ++m_elementsInFeed;
        handleElement(element);
    };
    m_parser.onError = [this](const QString& message) { fail(message); };
    connect(m_socket, &QTcpSocket::readyRead, this, &StreamConnection::readBytes);
    // The flag is set before the signal goes out, so a delayed IQ answer that comes due later
    // finds the stream closed.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_closing = true;
        Q_EMIT finished();
    });
}

StreamConnection::~StreamConnection()
{
    // The socket outlives the members as a child; it must not call back into them.
    m_socket->disconnect(this);
}

quint16 StreamConnection::localPort() const
{
    return m_socket->localPort();
}

QString StreamConnection::stateName(State state)
{
    // There is no default case, so a compiler can warn when a new state is not named here.
    switch (state) {
    case State::Connected:
        return QStringLiteral("connected");
    case State::Token:
        return QStringLiteral("token");
    case State::Authenticating:
        return QStringLiteral("authenticating");
    case State::Refused:
        return QStringLiteral("refused");
    case State::SignedIn:
        return QStringLiteral("signed-in");
    }
    return {};
}

qint64 StreamConnection::sendRaw(const QByteArray& bytes)
{
    // After close() the socket is no longer in the connected state, so nothing can be queued
    // behind the bytes still being written out. A result of 0 or more means queued, not yet
    // delivered.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    return m_socket->write(bytes);
}

void StreamConnection::sendElement(const XMLElementPtr& element)
{
    sendText(element->compactXMLString());
}

void StreamConnection::close()
{
    // Makes repeated calls harmless, such as a parse error after a handler has already closed the
    // stream.
    if (m_closing)
        return;
    m_closing = true;
    // A peer that never reads must not keep the stream half-closed.
    QTimer::singleShot(kCloseGraceMs, this, [this] { m_socket->abort(); });
    // Comes last because with nothing left to write the socket can report disconnected before this
    // call returns, and `finished` is then emitted from inside it.
    m_socket->disconnectFromHost();
}

// Ends the stream without telling the client why; the reason goes only to the server's record.
void StreamConnection::fail(const QString& message)
{
    m_server.record(QStringLiteral("error %1 %2").arg(m_id, oneLine(message)));
    close();
}

void StreamConnection::readBytes()
{
    // The bytes are taken off the socket even while closing, and are then dropped.
    const QByteArray chunk = m_socket->readAll();
    if (chunk.isEmpty() || m_closing)
        return;
    // A chunk of nothing but white space between elements is a keepalive and is recorded as such.
    // Inside an unfinished element it is just content.
    const QByteArray trimmed = chunk.trimmed();
    if (trimmed.isEmpty() && m_betweenElements)
        m_server.record(QStringLiteral("space ") + m_id);

    // Must come before feed(): handleTAuth runs inside that call and looks for its own bytes in
    // m_raw.
    m_raw += chunk;
    if (m_raw.size() > kMaxRawBytes)
        m_raw = m_raw.right(kKeptRawBytes);
    m_elementsInFeed = 0;
    m_parser.feed(chunk);
    // "<iq/>" sets the flag. "<iq><a>" clears it because no element was finished, and "<iq/><mess"
    // clears it because the chunk does not end in '>'. A chunk of white space leaves it as it was.
    if (!trimmed.isEmpty())
        m_betweenElements = m_elementsInFeed > 0 && trimmed.endsWith('>');
}

void StreamConnection::handleElement(const XMLElementPtr& element)
{
    // Recorded before the closing test, because one chunk can hold several elements and an earlier
    // one may have closed the stream.
    m_server.record(QStringLiteral("tcp %1 %2").arg(m_id, oneLine(element->compactXMLString())));
    if (m_closing)
        return;
    const QString name = element->name();
    // Presence is stored here before the router sees it, so presence() already returns the new one
    // during routing. An element with an unlisted name is recorded and gets no answer.
    if (name == QLatin1String("token-get"))
        handleTokenGet(element);
    else if (name == QLatin1String("token-response"))
        handleTokenResponse(element);
    else if (name == QLatin1String("t-auth"))
        handleTAuth(element);
    else if (name == QLatin1String("iq"))
        handleIq(element);
    else if (name == QLatin1String("presence"))
        m_presence = element->compactXMLString();
    // Messages and presence travel between the signed-in streams.
    if (name == QLatin1String("message"))
        MessageRouter::of(m_server).handleMessage(this, element);
    else if (name == QLatin1String("presence"))
        MessageRouter::of(m_server).handlePresence(this, element);
}

void StreamConnection::handleTokenGet(const XMLElementPtr& element)
{
    if (m_server.closeBeforeAuth()) {
        close();
        return;
    }
    const QByteArray der =
        QByteArray::fromBase64(childText(element, QStringLiteral("c-pkey")).toLatin1());
    // The key is kept for handleTokenResponse, which encrypts the token to it.
    m_clientKey = RsaKey::fromPublicDer(der);
    if (m_clientKey.isNull()) {
        fail(QStringLiteral("token-get without a usable c-pkey"));
        return;
    }
    // A token-get is taken in any state, so a refused client can start over on the same
    // connection.
    m_state = State::Token;
    const QString serverKey = QString::fromLatin1(m_server.serverKey().publicDer().toBase64());
    sendText(QStringLiteral("<token-challenge><s-pkey>") + serverKey +
             QStringLiteral("</s-pkey><t-type>1</t-type><need-params>") +
             m_server.seed().settings().needParams.toHtmlEscaped() +
             QStringLiteral("</need-params></token-challenge>"));
}

void StreamConnection::refuseLogin(const QString& code)
{
    // The stream stays open, but another token-response fails until a new token-get has moved the
    // state back to Token.
    m_state = State::Refused;
    sendText(QStringLiteral("<token-result type='error'><error code='%1'/></token-result>")
                 .arg(code.toHtmlEscaped()));
}

void StreamConnection::handleTokenResponse(const XMLElementPtr& element)
{
    if (m_state != State::Token) {
        fail(QStringLiteral("token-response without a token-get"));
        return;
    }
    // The client encrypts to the key sent in the challenge. The <r> wrapper gives the parser a
    // single root and makes params a child that can be looked up. A failed decryption and a failed
    // parse both end as a null request.
    const QByteArray cipher = QByteArray::fromBase64(element->stringValue().toLatin1());
    const std::optional<QByteArray> plain = m_server.serverKey().decrypt(cipher);
    const XMLElementPtr request =
        plain ? XMLElement::parse(QByteArray("<r>") + *plain + QByteArray("</r>")) : nullptr;
    if (!request) {
        m_server.record(QStringLiteral("error %1 token-response cannot be read").arg(m_id));
        refuseLogin(kUnknownAccount);
        return;
    }
    const XMLElementPtr params = request->elementForName(QStringLiteral("params"));
    const QString phone = childText(params, QStringLiteral("tel"));
    const QString password = childText(params, QStringLiteral("pwd"));
    QString resource = childText(params, QStringLiteral("res"));
    if (resource.isEmpty())
        resource = QStringLiteral("mac");
    // The lists must agree in names, order and count: if "tel,pwd" was asked, then pwd before tel
    // is refused, and so is an extra res. A missing params element fails even when nothing was
    // asked.
    const QStringList sent = childNames(params);
    const QStringList asked = askedParams(m_server.seed().settings().needParams);
    const bool paramsFollowChallenge = params && sent == asked;
    if (!paramsFollowChallenge)
        m_server.record(QStringLiteral("error %1 token-response params %2 do not follow "
                                       "need-params %3")
                            .arg(m_id,
                                 params ? sent.join(QLatin1Char(',')) : QStringLiteral("(none)"),
                                 asked.join(QLatin1Char(','))));

    // The first matching reason wins. A refusal set up on the server comes before the account
    // checks, and the null test on the account comes before its fields are read. The password
    // counts only if the challenge asked for it.
    QString refusal;
    const Seed::Account* account = m_server.seed().accountForPhone(phone);
    const bool passwordAsked = asked.contains(QLatin1String("pwd"));
    if (std::optional<QString> code = m_server.takeLoginRefusal())
        refusal = *code;
    else if (!paramsFollowChallenge || !account)
        refusal = kUnknownAccount;
    else if (account->disabled)
        refusal = kDisabledAccount;
    else if (passwordAsked && account->password != password)
        refusal = kWrongPassword;
    m_server.record(QStringLiteral("login %1 %2 res=%3 params=%4 %5")
                        .arg(m_id, phone, resource, sent.join(QLatin1Char(',')),
                             refusal.isEmpty() ? QStringLiteral("ok") : refusal));
    if (!refusal.isEmpty()) {
        refuseLogin(refusal);
        return;
    }

    const TokenGrant grant = m_server.issueToken(*account, resource);
    const QString result = QStringLiteral("<token>") + grant.token +
                           QStringLiteral("</token><sequence-id>") + grant.sequence +
                           QStringLiteral("</sequence-id><jid>") + grant.jid.toHtmlEscaped() +
                           QStringLiteral("</jid>");
    // Only the holder of the matching private key can read the token. The phone and the new state
    // are set after this has succeeded, so a failure leaves neither behind.
    const std::optional<QByteArray> encrypted = m_clientKey.encrypt(result.toUtf8());
    if (!encrypted) {
        fail(QStringLiteral("cannot encrypt the token to the client's key"));
        return;
    }
    m_phone = account->phone;
    m_state = State::Authenticating;
    sendText(QStringLiteral("<token-result>") + QString::fromLatin1(encrypted->toBase64()) +
             QStringLiteral("</token-result>"));
}

// The sign covers the bytes exactly as the client wrote them, and writing the parsed element out
// again could change them. For "<t-auth><jid>x</jid><sign>ab</sign></t-auth>" the start is 0 and
// the sign at 20, so 12 bytes from offset 8 are returned: "<jid>x</jid>". The result is empty if
// one of the three tags is not found.
QByteArray StreamConnection::takeRawTAuthBody()
{
    const QByteArray open("<t-auth>");
    const QByteArray sign("<sign>");
    const QByteArray end("</t-auth>");
    const qsizetype start = m_raw.indexOf(open);
    const qsizetype signAt = start < 0 ? -1 : m_raw.indexOf(sign, start);
    const qsizetype endAt = signAt < 0 ? -1 : m_raw.indexOf(end, signAt);
    if (endAt < 0)
        return {};
    const QByteArray body = m_raw.mid(start + open.size(), signAt - start - open.size());
    // Everything up to the end tag goes, older elements included, so the next t-auth cannot match
    // the bytes of this one.
    m_raw.remove(0, endAt + end.size());
    return body;
}

bool StreamConnection::inTokenExchange() const
{
    return m_state == State::Token || m_state == State::Authenticating;
}

// Other states are kept, so a t-auth refused on a signed-in stream leaves it signed in. The reason
// goes into the XML unescaped and must be a plain word.
void StreamConnection::rejectTAuth(const QString& reason)
{
    m_server.record(QStringLiteral("t-auth-rejected %1 %2").arg(m_id, reason));
    // The client starts a full exchange again from token-get.
    if (m_state == State::Authenticating)
        m_state = State::Connected;
    sendText(QStringLiteral("<t-auth-result><error reason='%1'/></t-auth-result>").arg(reason));
}

void StreamConnection::handleTAuth(const XMLElementPtr& element)
{
    // Taken before any check, so a rejected t-auth also leaves the buffer.
    const QByteArray body = takeRawTAuthBody();
    if (m_server.closeBeforeAuth()) {
        close();
        return;
    }
    TokenGrant* grant = m_server.grantForJid(childText(element, QStringLiteral("jid")));
    if (!grant) {
        rejectTAuth(QStringLiteral("unknown-token"));
        return;
    }
    // The token itself does not travel in t-auth; the client proves it knows it by hashing it in.
    // The digest is lower-case hex and the comparison is case-sensitive. An empty body means the
    // raw bytes were not found and is rejected as well.
    const QByteArray signedText = body + "<token>" + grant->token.toUtf8() + "</token>";
    const QByteArray expected =
        QCryptographicHash::hash(signedText, QCryptographicHash::Md5).toHex();
    if (body.isEmpty() || childText(element, QStringLiteral("sign")).toLatin1() != expected) {
        rejectTAuth(QStringLiteral("bad-sign"));
        return;
    }
    if (childText(element, QStringLiteral("sequence-id")) != grant->sequence) {
        rejectTAuth(QStringLiteral("bad-sequence"));
        return;
    }
    // Must be read before the state changes: Authenticating means the token was issued on this
    // very stream, anything else that the client brought one along.
    const bool fastPath = m_state != State::Authenticating;
    // Written through the pointer into the grant. The client must quote this new value in its next
    // t-auth, and the old one is refused once they differ.
    grant->sequence = m_server.nextSequence();
    m_phone = grant->phone;
    m_jid = grant->jid;
    m_state = State::SignedIn;
    sendText(QStringLiteral("<t-auth-result><sequence-id>") + grant->sequence +
             QStringLiteral("</sequence-id></t-auth-result>"));
    m_server.record(
        QStringLiteral("signed-in %1 %2 %3")
            .arg(m_id, m_phone, fastPath ? QStringLiteral("fast") : QStringLiteral("full")));
    // Told last, when state, phone and JID are set and the result is queued, so whatever these
    // calls send follows the answer the client is waiting for.
    m_server.streamSignedIn(this);
    MessageRouter::of(m_server).streamSignedIn(this);
}

void StreamConnection::handleIq(const XMLElementPtr& element)
{
    // A request kind a test holds back is answered that much later, as if it arrived then.
    if (const int ms = m_state == State::SignedIn ? IqServices::instance().delayFor(element) : 0;
        ms > 0) {
        m_server.record(QStringLiteral("iq-delayed %1 %2 %3")
                            .arg(m_id, oneLine(element->attribute(QStringLiteral("id"))))
                            .arg(ms));
        // The element is captured by value because the parameter is only a reference. The timer is
        // dropped with this object, and answerIq goes by the state at firing time.
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, element] {
            if (!m_closing)
                answerIq(element);
        });
        return;
    }
    answerIq(element);
}

// The first two handlers come before the type test because results and errors passing between
// clients must be routed too.
void StreamConnection::answerIq(const XMLElementPtr& element)
{
    // Online file transfer: IQs between clients and the bytestream proxy.
    if (m_state == State::SignedIn && TransferRelay::of(m_server).handleIq(*this, element))
        return;
    if (m_state == State::SignedIn &&
        ContactServices::instance().handleIq(m_server, *this, element))
        return;
    // A result or error nobody took needs no reply; only get and set ask for one.
    const QString type = element->attribute(QStringLiteral("type"));
    if (type != QLatin1String("get") && type != QLatin1String("set"))
        return;
    const QString id = element->attribute(QStringLiteral("id"));
    if (inTokenExchange()) {
        m_server.record(QStringLiteral("iq-unanswered %1 %2").arg(m_id, oneLine(id)));
        return;
    }
    // The first service to return true ends the search, so this order decides who wins if two know
    // the same request.
    if (IqServices::instance().handleIq(m_server, *this, element))
        return;
    if (OrgServices::of(m_server).handleIq(*this, element))
        return;
    if (AccountServices::of(m_server).handleIq(*this, element))
        return;
    if (GroupService::of(m_server).handleIq(*this, element) ||
        ConversationService::of(m_server).handleIq(*this, element))
        return;
    // The reply swaps the addresses. A request without "to" is answered from "q", and "to" is left
    // out when the request had no "from".
    const QString to = element->attribute(QStringLiteral("to"));
    const QString from = element->attribute(QStringLiteral("from"));
    XMLElementPtr reply = XMLElement::create(QStringLiteral("iq"));
    reply->setAttribute(QStringLiteral("id"), id);
    reply->setAttribute(QStringLiteral("from"), to.isEmpty() ? QStringLiteral("q") : to);
    if (!from.isEmpty())
        reply->setAttribute(QStringLiteral("to"), from);

    if (type == QLatin1String("get") &&
        element->elementForName(QStringLiteral("ping"), QStringLiteral("urn:xmpp:ping"))) {
        reply->setAttribute(QStringLiteral("type"), QStringLiteral("result"));
        sendElement(reply);
        return;
    }
    reply->setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    XMLElementPtr error = XMLElement::create(QStringLiteral("error"));
    // The server's setting picks the form of the error: the standard XMPP condition, or one with
    // code, status and desp attributes.
    if (m_server.unservedIq() == Seed::UnservedIq::CancelError) {
        error->setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
        error->setAttribute(QStringLiteral("code"), QStringLiteral("501"));
        error->addChild(XMLElement::create(QStringLiteral("feature-not-implemented"),
                                           QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas")));
    } else {
        error->setAttribute(QStringLiteral("code"), kNotServed);
        error->setAttribute(QStringLiteral("status"), QStringLiteral("501"));
        error->setAttribute(QStringLiteral("desp"), QStringLiteral("not served"));
    }
    reply->addChild(error);
    sendElement(reply);
}
