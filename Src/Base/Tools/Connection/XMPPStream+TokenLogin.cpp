// The token login on the stream and the login cache it keeps.
#include "Base/Tools/Connection/CipherKeyStore.h"
#include "Base/Tools/Connection/ConnectionKeys.h"
#include "Base/Tools/Connection/NRSA.h"
#include "Base/Tools/Connection/StanzaRedactor.h"
#include "Base/Tools/Connection/TokenLoginPackets.h"
#include "Base/Tools/Connection/XMPPStream+Private.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"
#include "Platform/XMLElement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

using namespace XMPPStreamInternal;

namespace {

const QString Resource = QStringLiteral("mac");

} // namespace

void XMPPStream::Private::armLoginRead()
{
    // Starting a running QTimer restarts it, so each login packet gives the server the full
    // loginReadMs again. When the time runs out, the timer's handler closes the socket with a read
    // time-out.
    if (readTimer)
        readTimer->start(loginReadMs);
}

void XMPPStream::Private::clearUserCache()
{
    // Counted up before anything is cleared, so that a login under way on the stream queue can see
    // the clearing and does not store its results afterwards. This part runs on the caller's
    // thread; just the keychain work moves to the stream queue.
    ++cacheGeneration;
    setField(&Private::passWord, QString());
    setField(&Private::loginSequence, QString());
    setField(&Private::loginToken, QString());
    UserDefaults& defaults = UserDefaults::standard();
    defaults.removeObjectForKey(ConnectionKeys::Sequence);
    defaults.removeObjectForKey(ConnectionKeys::Jid);
    // The keychain may take a D-Bus round trip or an unlock prompt: not on the caller's thread.
    if (queue.isCurrent())
        forgetStoredLogin();
    else
        post([this] { forgetStoredLogin(); });
}

void XMPPStream::Private::forgetStoredLogin()
{
    Keychain::deletePassword(ConnectionKeys::KeychainService, ConnectionKeys::Token);
    Keychain::deletePassword(ConnectionKeys::KeychainService, ConnectionKeys::UserDigest);
}

bool XMPPStream::Private::cacheClearedSinceLoginBegan() const
{
    // For example, a login that began at generation 3 and meets a logout finds 4 here, and what it
    // was granted is not kept.
    return cacheGeneration != loginGeneration;
}

// Returns true once a login is under way, not when it has succeeded; the outcome comes through the
// delegates. A stored token leads straight to startAuthenticate, while an empty one needs the full
// exchange from startRequestToken.
bool XMPPStream::Private::authenticate(const QString& password, Error* error)
{
    if (password.isEmpty()) {
        if (error)
            *error = streamError(2, QStringLiteral("You must set inPassword before calling "
                                                   "authenticate:error:."));
        return false;
    }
    // The digest kept by handleAuth ties the stored token to one user name and password. If either
    // has changed, or nothing is stored yet, the digests differ and the cache is cleared, so the
    // old token is not used for the new login.
    const QString digest = TokenLoginPackets::md5Hex(field(&Private::userName) + password);
    if (keychainValue(ConnectionKeys::UserDigest) != digest)
        clearUserCache();
    // Taken after the clearing above, which would otherwise look like a logout during this login.
    // The password is set after it too, because clearUserCache empties that field.
    loginGeneration = cacheGeneration;
    setField(&Private::passWord, password);
    // A refusal from here on leaves the new password set, and a cache cleared above stays cleared.
    if (state != StateSocketConnected) {
        if (error)
            *error = streamError(1, QStringLiteral("Please wait until the stream is connected."));
        return false;
    }
    if (field(&Private::userName).isEmpty()) {
        if (error)
            *error = streamError(2, QStringLiteral("You must set userName before calling "
                                                   "authenticate:error:."));
        return false;
    }
    if (!field(&Private::loginToken).isEmpty()) {
        state = StateAuthenticating;
        startAuthenticate();
    } else {
        state = StateRequestingToken;
        startRequestToken();
    }
    return true;
}

namespace {

// A refused login ends its connection once every delegate has heard of the refusal with the
// stream still in the refused state: the last delegate call to hold this, run or dropped, closes
// it. The client closes it, as a disconnect it asked for, so that no reconnection follows; a
// connection started since is left alone.
struct CloseRefusedConnection
{
    std::weak_ptr<XMPPStream::Private> stream;
    quint64 connection = 0;

    ~CloseRefusedConnection()
    {
        const std::shared_ptr<XMPPStream::Private> self = stream.lock();
        if (!self)
            return;
        // The last copy may be released on a delegate's queue, so the check and the disconnect are
        // posted to the stream queue. If connection 5 was refused and 6 is open by then, the
        // numbers differ and nothing is closed.
        self->post([p = self.get(), refused = connection] {
            if (p->connection == refused && p->state == XMPPStream::StateLoginRefused)
                p->q->disconnect();
        });
    }
};

} // namespace

void XMPPStream::Private::refuse(const XMLElementPtr& element)
{
    // The state is set before the delegates are told, and the read timer is stopped so that a
    // time-out cannot close the connection while they handle the refusal.
    state = StateLoginRefused;
    readTimer->stop();
    // The local copy is released when this method returns, so the connection is closed even if no
    // delegate call ever holds one.
    auto close = std::make_shared<CloseRefusedConnection>();
    close->stream = weak_from_this();
    close->connection = connection;
    notify([s = q, element, close](XMPPStreamDelegate* dg) {
        dg->xmppStreamDidNotAuthenticate(s, element);
    });
}

void XMPPStream::Private::startRequestToken()
{
    // A connection gets a bounded number of full exchanges; then the login is refused.
    if (++fullExchanges > MaxFullExchangesPerConnection) {
        TLOG_ERROR(QStringLiteral("token login gave up after %1 full exchanges")
                       .arg(MaxFullExchangesPerConnection));
        refuse(XMLElement::create(QStringLiteral("error")));
        return;
    }
    CipherKeyStore& keys = CipherKeyStore::shareInstance();
    std::optional<QString> publicKey;
    // The export is tried only after the key pair was made. If any step fails, publicKey stays
    // empty and the login is refused before a packet is sent.
    if (keys.generateRSAKeyPairWithKeySize(1024) && keys.exportRSAKeys())
        publicKey = keys.publicKeyBase64();
    if (!publicKey) {
        TLOG_ERROR(QStringLiteral("token login: no client key pair"));
        refuse(XMLElement::create(QStringLiteral("error")));
        return;
    }
    storeDefault(ConnectionKeys::ClientPublicKey, *publicKey);
    // A missing private body is not an error here: it is just not stored, and the exchange goes
    // on.
    if (const auto privateBody = keys.privateKeyBase64())
        setKeychainValue(ConnectionKeys::ClientPrivateKey, *privateBody);
    TLOG_DEBUG(QStringLiteral("send token-get"));
    write(TokenLoginPackets::tokenGet(*publicKey));
    // Armed after the write, so that a packet that gets no answer ends in a read time-out instead
    // of leaving the stream in this state.
    armLoginRead();
}

void XMPPStream::Private::startAuthenticate()
{
    const QString body = TokenLoginPackets::authBody(
        field(&Private::deviceToken), field(&Private::myJID), field(&Private::loginSequence),
        QCoreApplication::applicationVersion());
    // The token goes into the signature only; the packet itself is built from the body and that
    // signature. The fields must therefore be in place before this method is called, as
    // handleTokenData takes care to do.
    const QString sign = TokenLoginPackets::authSign(body, field(&Private::loginToken));
    TLOG_DEBUG(QStringLiteral("send t-auth"));
    write(TokenLoginPackets::tAuth(body, sign));
    armLoginRead();
}

// Takes the two server answers of the full exchange: a challenge is answered with the encrypted
// credentials, and a result brings the grant with which startAuthenticate goes on. Elements of
// other names are ignored.
void XMPPStream::Private::handleTokenData(const XMLElementPtr& element)
{
    const QString& name = element->name();
    if (name == QLatin1String("token-challenge")) {
        const auto challenge = TokenLoginPackets::parseChallenge(element);
        storeDefault(ConnectionKeys::ServerPublicKey, challenge->serverKey);
        NRSA& nrsa = NRSA::shareInstance();
        nrsa.writePukWithKey(challenge->serverKey);
        const QString plain = TokenLoginPackets::tokenResponsePlain(
            challenge->needParams, challenge->tokenType, field(&Private::userName),
            field(&Private::passWord), Resource);
        const auto encrypted = nrsa.encryptByRsaWithCutData(plain, 0);
        if (!encrypted || encrypted->isEmpty()) {
            TLOG_ERROR(QStringLiteral("token login: the server key cannot be used"));
            refuse(element);
            return;
        }
        TLOG_DEBUG(QStringLiteral("send token-response"));
        write(TokenLoginPackets::tokenResponse(*encrypted));
        armLoginRead();
        return;
    }
    if (name != QLatin1String("token-result"))
        return;
    if (const auto code = TokenLoginPackets::refusalCode(element)) {
        TLOG_WARN(
            QStringLiteral("handleTokenData error:%1!!!").arg(StanzaRedactor::format(element)));
        // Every refusal ends the login, known code or not.
        const XMLElementPtr error = element->elementForName(QStringLiteral("error"));
        // The delegates get the inner error element where there is one, otherwise the whole
        // answer, so they are never handed null.
        refuse(error ? error : element);
        return;
    }
    // The result is decrypted with the client's key pair, whose public half went out in
    // startRequestToken. A failed decryption is passed on as an empty string, so parseGrant
    // decides for both cases and there is one refusal path.
    const auto plain = CipherKeyStore::shareInstance().decryptByRsaWithCutData(
        element->stringValue().trimmed(), 1);
    const auto grant = TokenLoginPackets::parseGrant(plain.value_or(QString()));
    if (!grant) {
        TLOG_ERROR(QStringLiteral("token login: the token result cannot be read"));
        refuse(element);
        return;
    }
    // A cache cleared meanwhile (a logout) stays cleared; this connection still uses the grant.
    if (!cacheClearedSinceLoginBegan()) {
        setKeychainValue(ConnectionKeys::Token, grant->token);
        storeDefault(ConnectionKeys::Sequence, grant->sequenceId);
        storeDefault(ConnectionKeys::Jid, grant->jid);
    }
    // Set even after a logout, because startAuthenticate reads the jid, sequence and token from
    // these fields; handleAuth empties the password, sequence and token again in that case.
    setField(&Private::myJID, grant->jid);
    setField(&Private::loginSequence, grant->sequenceId);
    setField(&Private::loginToken, grant->token);
    state = StateAuthenticating;
    startAuthenticate();
}

void XMPPStream::Private::handleAuth(const XMLElementPtr& element)
{
    readTimer->stop();
    // No value means that the server did not accept the token, and a new full exchange starts on
    // the same connection. An empty value is an acceptance that brings no new sequence, so the
    // current one is kept below.
    const auto next = TokenLoginPackets::authAnswerSequence(element);
    if (!next) {
        TLOG_WARN(QStringLiteral("handleAuth error:%1").arg(StanzaRedactor::format(element)));
        state = StateRequestingToken;
        startRequestToken();
        return;
    }
    state = StateAuthenticated;
    authenticated = true;
    notify([s = q](XMPPStreamDelegate* dg) { dg->xmppStreamDidAuthenticate(s); });
    // Needs the state set above, since the timer is started only from StateSocketConnected on.
    setupKeepAliveTimer();
    // This call reports a finished sign-in; the bare TCP connection was reported earlier, by
    // onConnected.
    notify([s = q](XMPPStreamDelegate* dg) { dg->xmppStreamDidConnect(s); });
    if (cacheClearedSinceLoginBegan()) {
        TLOG_INFO(QStringLiteral("login cache cleared during the sign-in: not kept"));
        // Wipes what this login put back into the fields after the logout. The session itself
        // stays signed in until it is disconnected.
        setField(&Private::passWord, QString());
        setField(&Private::loginSequence, QString());
        setField(&Private::loginToken, QString());
        return;
    }
    if (!next->isEmpty())
        setField(&Private::loginSequence, *next);
    TLOG_DEBUG(QStringLiteral("next loginSequence received"));
    // Stored once the server has accepted the login, so the next authenticate with the same name
    // and password finds a matching digest and can use the kept token.
    setKeychainValue(
        ConnectionKeys::UserDigest,
        TokenLoginPackets::md5Hex(field(&Private::userName) + field(&Private::passWord)));
    storeDefault(ConnectionKeys::Sequence, field(&Private::loginSequence));
    // Lets the next start begin with the server that worked. A handled disconnect removes the
    // value again, so it lasts only when the stream goes away while connected.
    storeDefault(ConnectionKeys::ServerIndex, qint64(serverIndex));
}

bool XMPPStream::authenticateWithPassword(const QString& password, Error* error)
{
    bool started = false;
    // Waits for the stream queue, so the error and the result are filled in before the return.
    d->waits([&] { started = d->authenticate(password, error); });
    return started;
}

void XMPPStream::authenticateWithPassword(
    const QString& password, DispatchQueue* completionQueue,
    std::function<void(bool started, const Error& error)> completion)
{
    d->post([this, password, completionQueue, completion = std::move(completion)] {
        Error error;
        const bool started = d->authenticate(password, &error);
        // Without a queue or a function to call, the login still starts and just its result is
        // dropped.
        if (completion && completionQueue)
            completionQueue->async([completion, started, error] { completion(started, error); });
    });
}
