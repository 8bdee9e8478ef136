#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>

class PlatformServer;
class QTcpServer;
class QTcpSocket;

// The line-based command socket that tests use to steer the server and read what it received.
class ControlChannel : public QObject
{
    Q_OBJECT

public:
    ControlChannel(PlatformServer& server, QObject* parent);

    bool listen(const QHostAddress& address, quint16 port, QString* error, bool* portTaken);
    quint16 port() const;

    // Turns \n, \r, \t, \\ and \xHH into their bytes.
    static QByteArray unescape(const QString& text);

private:
    void accept();
    void readCommands(QTcpSocket* client);
    // The reply lines; a listing ends with "END".
    QStringList execute(const QString& line);

    PlatformServer& m_server;
    QTcpServer* m_listener;
};
