#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>

class QTcpSocket;

// A small HTTP/1.1 server on a loopback address of the test's own. Each request is read whole,
// recorded in `received` and handed to answer(), which replies at once or keeps the socket to
// reply later.
class HttpTestServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path; // the request target, with its query
        QByteArray headers;
        QByteArray body;

        // The value of a header, case-insensitively; empty when absent.
        QByteArray header(const QByteArray& name) const;
    };

    explicit HttpTestServer(const QString& address);
    virtual ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    QUrl url(const QString& path) const;
    QString base() const; // "http://<address>:<port>"

    // Writes a whole answer and closes the connection.
    static void reply(QTcpSocket* socket, int status, const QByteArray& type,
                      const QByteArray& body);

    QList<Request> received;

protected:
    virtual void answer(QTcpSocket* socket, const Request& request) = 0;

private:
    void serve(QTcpSocket* socket);

    const QString m_address;
    QTcpServer m_server;
};
