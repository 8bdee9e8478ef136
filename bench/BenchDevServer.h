#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtNetwork/QTcpSocket>
#include <memory>

// The devserver of a benchmark: on a loopback address of its own, every port free, with the
// benchmark's seed. The address is tried from the process id on, `stride` apart, so that
// benchmarks running side by side land on different ones.
class BenchDevServer
{
public:
    // No `seed` starts the server with its built-in accounts. `tcpPorts` is the --tcp-ports value:
    // one listener ("0") or two ("0,0").
    bool start(const QString& seed, const QString& tcpPorts = QStringLiteral("0"), int stride = 11)
    {
        const QString program = QStringLiteral(TESSEL_DEVSERVER_PATH);
        if (program.isEmpty())
            return false;
        const int first = int(QCoreApplication::applicationPid() % 200);
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_address = QStringLiteral("127.0.0.%1").arg(2 + (first + attempt * stride) % 248);
            m_process = std::make_unique<QProcess>();
            QStringList arguments{m_address};
            if (!seed.isEmpty())
                arguments << QStringLiteral("--seed") << seed;
            arguments << QStringLiteral("--udp-port") << QStringLiteral("0")
                      << QStringLiteral("--tcp-ports") << tcpPorts << QStringLiteral("--file-port")
                      << QStringLiteral("0");
            m_process->start(program, arguments);
            if (!m_process->waitForStarted(5000))
                return false;
            QByteArray out;
            QDeadlineTimer deadline(10000);
            while (!out.contains('\n') && m_process->state() == QProcess::Running &&
                   !deadline.hasExpired()) {
                m_process->waitForReadyRead(100);
                out += m_process->readAllStandardOutput();
            }
            // A taken address makes the server quit before its READY line.
            const auto ready =
                QRegularExpression(QStringLiteral("READY udp=(\\d+) .*control=(\\d+) file=(\\d+)"))
                    .match(QString::fromUtf8(out));
            if (ready.hasMatch()) {
                m_udpPort = quint16(ready.captured(1).toUInt());
                m_controlPort = quint16(ready.captured(2).toUInt());
                m_filePort = quint16(ready.captured(3).toUInt());
                return true;
            }
            stop();
        }
        return false;
    }

    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process->waitForFinished(1000);
        m_process.reset();
    }

    ~BenchDevServer() { stop(); }

    // The control socket, for the commands that set the server up.
    bool connectControl()
    {
        m_control.connectToHost(m_address, m_controlPort);
        return m_control.waitForConnected(5000);
    }

    // One command line on the control socket and its one-line answer.
    QString command(const QString& line)
    {
        m_control.write(line.toUtf8() + '\n');
        m_control.waitForBytesWritten(2000);
        QDeadlineTimer deadline(5000);
        while (!m_control.canReadLine() && !deadline.hasExpired())
            m_control.waitForReadyRead(100);
        return QString::fromUtf8(m_control.readLine()).trimmed();
    }

    QString address() const { return m_address; }
    quint16 udpPort() const { return m_udpPort; }
    QString fileDomain() const
    {
        return QStringLiteral("http://%1:%2").arg(m_address).arg(m_filePort);
    }
    // The server's process, for the benchmarks that read its memory.
    qint64 pid() const { return m_process ? m_process->processId() : 0; }

private:
    std::unique_ptr<QProcess> m_process;
    QTcpSocket m_control;
    QString m_address;
    quint16 m_udpPort = 0;
    quint16 m_controlPort = 0;
    quint16 m_filePort = 0;
};
