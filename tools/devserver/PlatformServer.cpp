/*
 * Opens the discovery, login, file and control sockets of a development server and keeps the state
 * its streams share. listen() must succeed before readyLine(), which reads the discovery and
 * control objects created there. Each accepted socket becomes a StreamConnection that stays in
 * m_streams until it reports finished. Issued tokens are kept by JID, and one-shot answers set
 * beforehand are handed out by the take methods.
 */
#include "PlatformServer.h"

#include "AccountServices.h"

#include "ContactServices.h"
#include "ControlChannel.h"
#include "ConversationService.h"
#include "DiscoveryService.h"
#include "FileServer.h"
#include "ListenFailure.h"
#include "LogRedaction.h"
#include "OrgServices.h"
#include "StreamConnection.h"

#include <QtCore/QDateTime>
#include <QtCore/QRandomGenerator>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <utility>

namespace {

constexpr int kKeyBits = 1024;
constexpr qsizetype kMaxReportLines = 200000;

} // namespace

// m_unservedIq reads m_seed, not the parameter, which has already been moved from. A failed key
// generation leaves m_key null, and listen() reports it.
PlatformServer::PlatformServer(Options options, Seed seed, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_seed(std::move(seed)),
      m_key(RsaKey::generate(kKeyBits)), m_unservedIq(m_seed.settings().unservedIq)
{}

PlatformServer::~PlatformServer()
{
    // Cut before m_streams is destroyed, so that no finished handler can reach the list
    // afterwards.
    for (StreamConnection* stream : m_streams)
        stream->disconnect(this);
}

bool PlatformServer::listen(QString* error, bool* portTaken)
{
    *portTaken = false;
    if (m_key.isNull()) {
        *error = QStringLiteral("cannot make the RSA key pair");
        return false;
    }
    if (!m_options.logPath.isEmpty()) {
        m_log.setFileName(m_options.logPath);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            *error = QStringLiteral("cannot open log %1: %2")
                         .arg(m_options.logPath, m_log.errorString());
            return false;
        }
    }

    m_discovery = new DiscoveryService(*this, this);
    if (!m_discovery->bind(m_options.address, m_options.udpPort, error, portTaken))
        return false;

    for (quint16 port : m_options.tcpPorts) {
        auto* listener = new QTcpServer(this);
        if (!listenTcp(listener, port, error, portTaken))
            return false;
        connect(listener, &QTcpServer::newConnection, this,
                [this, listener] { acceptConnections(listener); });
        // Appended in the order of tcpPorts, so one index names both a port and its listener;
        // refuseConnect() and acceptConnect() depend on that.
        m_listeners << listener;
    }
    // A port of 0 picks a free one: remember it, so a refused port can listen again.
    for (int i = 0; i < m_listeners.size(); ++i)
        m_options.tcpPorts[i] = m_listeners.at(i)->serverPort();

    FileServer& files = FileServer::of(*this);
    if (!files.listen(m_options.address, m_options.filePort, error, portTaken))
        return false;
    m_options.filePort = files.port();

    m_control = new ControlChannel(*this, this);
    return m_control->listen(m_options.address, m_options.controlPort, error, portTaken);
}

bool PlatformServer::listenTcp(QTcpServer* listener, quint16 port, QString* error, bool* portTaken)
{
    if (listener->listen(m_options.address, port))
        return true;
    describeListenFailure(QStringLiteral("tcp"), m_options.address, port, listener->serverError(),
                          listener->errorString(), error, portTaken);
    return false;
}

QString PlatformServer::readyLine() const
{
    QStringList tcp;
    for (quint16 port : tcpPorts())
        tcp << QString::number(port);
    return QStringLiteral("READY udp=%1 tcp=%2 control=%3 file=%4")
        .arg(m_discovery->port())
        .arg(tcp.join(QLatin1Char(',')))
        .arg(m_control->port())
        .arg(m_options.filePort);
}

QList<quint16> PlatformServer::tcpPorts() const
{
    return m_options.tcpPorts;
}

void PlatformServer::record(const QString& line)
{
    // When full, drops the oldest tenth at once rather than one line per call: at 200000 lines,
    // 20000 go and the new line makes 180001. Positions in the report shift when this happens.
    if (m_report.size() >= kMaxReportLines)
        m_report.remove(0, kMaxReportLines / 10);
    m_report << line;
    logOnly(line);
}

// Does nothing without a log path, since the file was then never opened. Masking happens here, so
// the copy record() keeps in the report is the line as given.
void PlatformServer::logOnly(const QString& line)
{
    if (!m_log.isOpen())
        return;
    m_log.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                LogRedaction::masked(line).toUtf8() + '\n');
    m_log.flush();
}

// std::exchange empties the switch as it returns the value, so a prepared answer is used once;
// moving alone would leave the optional engaged.
std::optional<QByteArray> PlatformServer::takeUdpRawAnswer()
{
    return std::exchange(m_udpRawAnswer, std::nullopt);
}

std::optional<QString> PlatformServer::takeLoginRefusal()
{
    return std::exchange(m_loginRefusal, std::nullopt);
}

bool PlatformServer::refuseConnect(quint16 port, QString* error)
{
    const qsizetype index = m_options.tcpPorts.indexOf(port);
    if (index < 0) {
        *error = QStringLiteral("not a login port: %1").arg(port);
        return false;
    }
    // Stops new connections only; accepted streams stay open. The listener object remains in
    // m_listeners so acceptConnect() can reopen it on the same port.
    m_listeners.at(index)->close();
    return true;
}

bool PlatformServer::acceptConnect(quint16 port, QString* error)
{
    const qsizetype index = m_options.tcpPorts.indexOf(port);
    if (index < 0) {
        *error = QStringLiteral("not a login port: %1").arg(port);
        return false;
    }
    QTcpServer* listener = m_listeners.at(index);
    bool portTaken = false;
    // A listener already running counts as success, so the call can be repeated. Reopening fails
    // if another process took the port meanwhile.
    return listener->isListening() || listenTcp(listener, port, error, &portTaken);
}

bool PlatformServer::resetSwitches(QString* error)
{
    m_udpEnabled = true;
    m_udpRawAnswer.reset();
    m_loginRefusal.reset();
    m_closeBeforeAuth = false;
    m_unservedIq = m_seed.settings().unservedIq;
    // The account, conversation and organisation services and the file server keep switches of
    // their own.
    ContactServices::instance().resetSwitches();
    FileServer::of(*this).reset();
    ConversationService::of(*this).resetSwitches();
    OrgServices::of(*this).resetSwitches();
    AccountServices::of(*this).resetSwitches();
    for (quint16 port : m_options.tcpPorts) {
        if (!acceptConnect(port, error))
            return false;
    }
    return true;
}

void PlatformServer::acceptConnections(QTcpServer* listener)
{
    // One newConnection signal can stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        const QString id = QStringLiteral("c%1").arg(m_nextStreamId++);
        auto* stream = new StreamConnection(socket, id, *this, this);
        m_streams << stream;
        connect(stream, &StreamConnection::finished, this, [this, stream] {
            m_streams.removeOne(stream);
            record(QStringLiteral("closed ") + stream->id());
            // This handler runs inside the stream's own signal, so deletion has to wait for the
            // event loop.
            stream->deleteLater();
        });
        record(QStringLiteral("open %1 %2").arg(id).arg(socket->localPort()));
    }
}

// An id match returns at once. A phone match keeps looking, and because streams are appended as
// they are accepted, the last one wins: with c3 and c7 signed in for one phone, c7 is returned.
// Null means no match.
StreamConnection* PlatformServer::findStream(const QString& idOrPhone) const
{
    StreamConnection* newest = nullptr;
    for (StreamConnection* stream : m_streams) {
        if (stream->id() == idOrPhone)
            return stream;
        if (stream->state() == StreamConnection::State::SignedIn && stream->phone() == idOrPhone)
            newest = stream;
    }
    return newest;
}

int PlatformServer::closeStreams()
{
    // A copy, because a finished signal raised during close() would remove the stream from
    // m_streams in mid-loop.
    const QList<StreamConnection*> open = m_streams;
    for (StreamConnection* stream : open)
        stream->close();
    return int(open.size());
}

// Builds the token from 128 random bits, written as 32 hex digits. The grant is stored under the
// full JID, so a second token for the same profile and resource replaces the first, while another
// resource gets its own entry.
TokenGrant PlatformServer::issueToken(const Seed::Account& account, const QString& resource)
{
    TokenGrant grant;
    grant.phone = account.phone;
    const quint64 random[2] = {QRandomGenerator::system()->generate64(),
                               QRandomGenerator::system()->generate64()};
    grant.token = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex());
    grant.jid = account.profileId + QStringLiteral("@q/") + resource;
    grant.sequence = nextSequence();
    m_grants.insert(grant.jid, grant);
    return grant;
}

// The pointer leads into m_grants and must not be kept across issueToken() or the forget methods,
// which can move or remove the entry.
TokenGrant* PlatformServer::grantForJid(const QString& jid)
{
    auto found = m_grants.find(jid);
    return found == m_grants.end() ? nullptr : &found.value();
}

void PlatformServer::forgetTokensOf(const QString& phone)
{
    for (auto it = m_grants.begin(); it != m_grants.end();) {
        if (it->phone == phone)
            it = m_grants.erase(it);
        else
            ++it;
    }
}

QString PlatformServer::nextSequence()
{
    return QString::number(m_nextSequence++);
}

void PlatformServer::streamSignedIn(StreamConnection* stream)
{
    const QList<StreamConnection*> open = m_streams;
    for (StreamConnection* other : open) {
        // The stream that just signed in matches its own JID, so it has to be skipped.
        if (other != stream && other->state() == StreamConnection::State::SignedIn &&
            other->jid() == stream->jid()) {
            other->sendText(QStringLiteral("<stream:error><conflict "
                                           "xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                           "</stream:error>"));
            other->close();
        }
    }
    ContactServices::instance().streamSignedIn(*this, *stream);
}
