/*
 * Accepts HTTP connections on one address and turns their bytes into requests for a test. The
 * constructor listens and passes each new socket to serve(), whose handler gathers input until
 * head and body are there, adds the request to `received` and then calls the subclass's answer().
 * An answer can be sent through reply(), which also ends the connection.
 */
#include "support/HttpTestServer.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <gtest/gtest.h>
#include <memory>

QByteArray HttpTestServer::Request::header(const QByteArray& name) const
{
    const QByteArray wanted = name.toLower() + ':';
    for (const QByteArray& line : headers.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith(wanted))
            return trimmed.mid(wanted.size()).trimmed();
    }
    return {};
}

HttpTestServer::HttpTestServer(const QString& address) : m_address(address)
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            serve(socket);
    });
    // Port 0 lets the system pick a free port, so base() has to read the number back from the
    // server.
    EXPECT_TRUE(m_server.listen(QHostAddress(address), 0)) << address.toStdString();
}

HttpTestServer::~HttpTestServer() = default;

QString HttpTestServer::base() const
{
    return QStringLiteral("http://%1:%2").arg(m_address).arg(m_server.serverPort());
}

QUrl HttpTestServer::url(const QString& path) const
{
    return QUrl(base() + path);
}

void HttpTestServer::serve(QTcpSocket* socket)
{
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        r.headers = buffer->left(end);
        const QList<QByteArray> first = r.headers.split('\n').value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        const qsizetype length = r.header("Content-Length").toLongLong();
        // Nothing leaves the buffer until the body is complete, so each further read parses the
        // head again: a 50-byte head with Content-Length 10 is whole at 64 bytes. Without that
        // header the length is 0.
        if (buffer->size() < end + 4 + length)
            return;
        if (!r.header("Expect").isEmpty())
            return;
        r.body = buffer->mid(end + 4, length);
        buffer->remove(0, end + 4 + length);
        received << r;
        answer(socket, r);
    });
}

void HttpTestServer::reply(QTcpSocket* socket, int status, const QByteArray& type,
                           const QByteArray& body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    if (!type.isEmpty())
        out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
    socket->write(out);
    // Qt sends what is still queued before it closes the socket, so the body is not cut short.
    socket->disconnectFromHost();
}
