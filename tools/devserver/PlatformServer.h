#pragma once

#include "RsaKey.h"
#include "Seed.h"
#include "TokenGrant.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>
#include <optional>

class ControlChannel;
class DiscoveryService;
class QTcpServer;
class StreamConnection;

// Owns every socket of the server and the state the streams share: accounts, issued tokens, the
// report of what was received, and the switches the control channel sets.
class PlatformServer : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QHostAddress address;
        quint16 udpPort = 50000;
        QList<quint16> tcpPorts{5222, 5223};
        quint16 filePort = 8080;
        quint16 controlPort = 0;
        QString logPath;
    };

    PlatformServer(Options options, Seed seed, QObject* parent = nullptr);
    ~PlatformServer() override;

    // Opens every socket; `portTaken` tells a busy port from other failures.
    bool listen(QString* error, bool* portTaken);
    QString readyLine() const;

    const Options& options() const { return m_options; }
    QList<quint16> tcpPorts() const;
    const Seed& seed() const { return m_seed; }
    Seed& seed() { return m_seed; }
    const RsaKey& serverKey() const { return m_key; }

    void record(const QString& line);
    void logOnly(const QString& line);
    const QStringList& report() const { return m_report; }
    void clearReport() { m_report.clear(); }

    bool udpEnabled() const { return m_udpEnabled; }
    void setUdpEnabled(bool enabled) { m_udpEnabled = enabled; }
    void setUdpRawAnswer(const QByteArray& answer) { m_udpRawAnswer = answer; }
    std::optional<QByteArray> takeUdpRawAnswer();

    void refuseNextLogin(const QString& code) { m_loginRefusal = code; }
    std::optional<QString> takeLoginRefusal();
    bool closeBeforeAuth() const { return m_closeBeforeAuth; }
    void setCloseBeforeAuth(bool on) { m_closeBeforeAuth = on; }
    Seed::UnservedIq unservedIq() const { return m_unservedIq; }
    void setUnservedIq(Seed::UnservedIq form) { m_unservedIq = form; }

    bool refuseConnect(quint16 port, QString* error);
    bool acceptConnect(quint16 port, QString* error);

    QList<StreamConnection*> streams() const { return m_streams; }
    // A connection id ("c3"), or a phone number for the newest signed-in stream of that account.
    StreamConnection* findStream(const QString& idOrPhone) const;
    int closeStreams();

    TokenGrant issueToken(const Seed::Account& account, const QString& resource);
    TokenGrant* grantForJid(const QString& jid);
    QString nextSequence();
    void forgetTokens() { m_grants.clear(); }
    // The tokens issued to that account: its next fast path is rejected.
    void forgetTokensOf(const QString& phone);
    // Every switch back to its start value, every login port listening; streams stay.
    bool resetSwitches(QString* error);
    // Sends the conflict error to older streams signed in with the same full JID and closes
    // them; other resources of the account stay connected.
    void streamSignedIn(StreamConnection* stream);

private:
    void acceptConnections(QTcpServer* listener);
    bool listenTcp(QTcpServer* listener, quint16 port, QString* error, bool* portTaken);

    Options m_options;
    Seed m_seed;
    RsaKey m_key;
    QList<QTcpServer*> m_listeners;
    DiscoveryService* m_discovery = nullptr;
    ControlChannel* m_control = nullptr;
    QList<StreamConnection*> m_streams;
    QHash<QString, TokenGrant> m_grants;
    QStringList m_report;
    QFile m_log;
    int m_nextStreamId = 1;
    qint64 m_nextSequence = 1;
    bool m_udpEnabled = true;
    std::optional<QByteArray> m_udpRawAnswer;
    std::optional<QString> m_loginRefusal;
    bool m_closeBeforeAuth = false;
    Seed::UnservedIq m_unservedIq;
};
