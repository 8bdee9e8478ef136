#include "Platform/Widgets/SingleInstance.h"

#include "Platform/Log.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <unistd.h>

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");

QString socketPath(const QString& key)
{
    QString safe;
    for (QChar c : key)
        safe += (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
                    ? c
                    : QLatin1Char('_');
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QLatin1Char('/') + safe + QStringLiteral(".instance");
    return QDir::tempPath() + QLatin1Char('/') + safe + QStringLiteral("-") +
           QString::number(getuid()) + QStringLiteral(".instance");
}

} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent)
    : QObject(parent), m_name(socketPath(key))
{}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::askRunningInstance() const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::start()
{
    if (m_server)
        return true;
    // Asked first: listening with access options replaces a socket file that is in the way.
    if (askRunningInstance())
        return false;
    // Nobody answers: a socket left there belongs to an instance that died.
    QLocalServer::removeServer(m_name);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        TLOG_WARN(
            QStringLiteral("Cannot listen for later launches: %1").arg(server->errorString()));
        delete server;
        return true;
    }
    m_server = server;
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { readRequest(socket); });
            // A peer that connects and says nothing is dropped.
            QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
            readRequest(socket);
        }
    });
    return true;
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < kActivate.size())
        return;
    const QByteArray request = socket->read(kActivate.size());
    socket->abort();
    if (request == kActivate)
        Q_EMIT activationRequested();
}
