#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

class QProcess;
class QTcpSocket;

// Runs tessel-devserver as a child process on a loopback address of its own (127.0.0.N) and talks
// to its control socket. See tools/devserver/README.md for the commands.
class DevServer
{
public:
    // Default seed: tests/fixtures/devserver/seed.json.
    explicit DevServer(QString seedPath = {});
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Ports to ask for before start(); 0 lets the server pick a free one.
    void setUdpPort(quint16 port);
    void setTcpPorts(const QList<quint16>& ports);
    // Further command-line arguments (for example {"--log", path}).
    void setExtraArguments(const QStringList& arguments);

    // Picks a free 127.0.0.N (N in 2..250, starting from a hash of the program name and pid,
    // retrying when a port is taken or another test process holds N), spawns the server and
    // waits for its READY line. The process holds N until it exits.
    bool start(int timeoutMs = 10000);
    void stop();
    // Ends the server with SIGTERM, as a system shutdown does, and waits for it to exit; false
    // when it had to be killed.
    bool terminate(int timeoutMs = 5000);
    bool isRunning() const;
    // The server's process, for faults a test injects from outside (SIGSTOP, SIGCONT).
    qint64 processId() const;

    QString address() const;
    quint16 udpPort() const;
    QList<quint16> tcpPorts() const;
    quint16 controlPort() const;
    quint16 filePort() const;
    // Why start() failed, or what the server wrote on stderr.
    QString lastError() const;

    // Sends one control line; returns the reply line, or the lines of a block joined with "\n"
    // (without the END line). Empty on time-out.
    QString command(const QString& line, int timeoutMs = 5000);
    QStringList report();
    // Waits until some report line contains `needle`; returns that line (empty on time-out).
    QString waitForReport(const QString& needle, int timeoutMs = 5000);
    // Waits until some report line that contains `needle` ends with `ending`; false on time-out.
    bool waitForReportEnding(const QString& needle, const QString& ending, int timeoutMs = 10000);
    // Report lines that contain `needle`.
    QStringList reportLines(const QString& needle);
    QStringList streams();

private:
    bool startOn(const QString& address, int timeoutMs, bool* portTaken);
    bool connectControl(int timeoutMs);
    QString readLine(int timeoutMs);

    QString m_seedPath;
    QStringList m_extraArguments;
    quint16 m_askedUdpPort = 50000;
    QList<quint16> m_askedTcpPorts{5222, 5223};
    QString m_address;
    quint16 m_udpPort = 0;
    QList<quint16> m_tcpPorts;
    quint16 m_controlPort = 0;
    quint16 m_filePort = 0;
    QString m_lastError;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTcpSocket> m_control;
};
