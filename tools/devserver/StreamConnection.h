#pragma once

#include "Platform/XMLElement.h"
#include "Platform/XMLStreamParser.h"
#include "RsaKey.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class PlatformServer;
class QTcpSocket;

// One client TCP connection: bare top-level elements each way, the token login, pings and
// presence.
class StreamConnection : public QObject
{
    Q_OBJECT

public:
    enum class State { Connected, Token, Authenticating, Refused, SignedIn };

    StreamConnection(QTcpSocket* socket, QString id, PlatformServer& server, QObject* parent);
    ~StreamConnection() override;

    QString id() const { return m_id; }
    quint16 localPort() const;
    State state() const { return m_state; }
    static QString stateName(State state);
    // The account's phone number once a token was issued or a t-auth accepted.
    QString phone() const { return m_phone; }
    // The full JID ("<profileId>@q/<resource>") once a t-auth was accepted.
    QString jid() const { return m_jid; }
    QString presence() const { return m_presence; }

    qint64 sendRaw(const QByteArray& bytes);
    void sendText(const QString& xml) { sendRaw(xml.toUtf8()); }
    void sendElement(const XMLElementPtr& element);
    // Closes after the pending bytes are written; `finished` follows.
    void close();

Q_SIGNALS:
    void finished();

private:
    void readBytes();
    void handleElement(const XMLElementPtr& element);
    void handleTokenGet(const XMLElementPtr& element);
    void handleTokenResponse(const XMLElementPtr& element);
    void handleTAuth(const XMLElementPtr& element);
    void handleIq(const XMLElementPtr& element);
    void answerIq(const XMLElementPtr& element);
    // Between token-get and the answer to t-auth the client reads the next element as the
    // exchange's answer, so nothing else may be sent then.
    bool inTokenExchange() const;
    void refuseLogin(const QString& code);
    void rejectTAuth(const QString& reason);
    QByteArray takeRawTAuthBody();
    void fail(const QString& message);

    QTcpSocket* m_socket;
    QString m_id;
    PlatformServer& m_server;
    XMLStreamParser m_parser;
    // Bytes received since the last t-auth, for checking its sign over the raw body.
    QByteArray m_raw;
    bool m_betweenElements = true;
    int m_elementsInFeed = 0;
    State m_state = State::Connected;
    RsaKey m_clientKey;
    QString m_phone;
    QString m_jid;
    QString m_presence;
    bool m_closing = false;
};
