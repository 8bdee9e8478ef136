/*
 * Runs tessel-devserver as a child process for a test and talks to it in lines over a control
 * socket. Starting tries loopback addresses in turn: each try launches the program, waits for its
 * READY line, takes the ports from it and connects the control socket. From then on a command is
 * one line out and one line or block back, and the report and stream queries and their waits are
 * built on that. Stopping asks the server to quit before killing it.
 */
#include "DevServer.h"

#include "TestSupport.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <algorithm>

namespace {

// Bounds the search in start; the timeout can end it sooner.
constexpr int kAddressAttempts = 40;

QString joinPorts(const QList<quint16>& ports)
{
    QStringList parts;
    for (quint16 port : ports)
        parts << QString::number(port);
    return parts.join(QLatin1Char(','));
}

// Empty parts are dropped and a part that is no 16-bit number becomes 0: "7001,,x" gives 7001 and
// 0.
QList<quint16> parsePorts(const QString& text)
{
    QList<quint16> ports;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ports << part.toUShort();
    return ports;
}

} // namespace

DevServer::DevServer(QString seedPath)
    : m_seedPath(seedPath.isEmpty()
                     ? TestSupport::fixturePath(QStringLiteral("devserver/seed.json"))
                     : std::move(seedPath))
{}

DevServer::~DevServer()
{
    stop();
}

// Takes effect at the next start. The port in use is kept apart in m_udpPort, which is filled from
// the READY line.
void DevServer::setUdpPort(quint16 port)
{
    m_askedUdpPort = port;
}

void DevServer::setTcpPorts(const QList<quint16>& ports)
{
    m_askedTcpPorts = ports;
}

void DevServer::setExtraArguments(const QStringList& arguments)
{
    m_extraArguments = arguments;
}

bool DevServer::start(int timeoutMs)
{
    stop();
    const QString program = QStringLiteral(TESSEL_DEVSERVER_PATH);
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        m_lastError = QStringLiteral("tessel-devserver is not built");
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    for (int attempt = 0; attempt < kAddressAttempts && !deadline.hasExpired(); ++attempt) {
        const int host = TestSupport::loopbackHostToTry(attempt);
        // A host that cannot be held still uses up one attempt.
        if (!TestSupport::holdLoopbackHost(host))
            continue;
        bool portTaken = false;
        const QString address = QStringLiteral("127.0.0.%1").arg(host);
        // The tries share one deadline: if the first uses 4000 of 10000 ms, the next gets about
        // 6000.
        if (startOn(address, int(qMax<qint64>(deadline.remainingTime(), 1)), &portTaken))
            return true;
        // Only a taken port is worth another address. After any other failure the search ends with
        // the error startOn left.
        if (!portTaken)
            return false;
    }
    if (m_lastError.isEmpty())
        m_lastError = QStringLiteral("no free loopback address found");
    return false;
}

// Writes portTaken only when no READY line came, so the caller must set it to false beforehand.
bool DevServer::startOn(const QString& address, int timeoutMs, bool* portTaken)
{
    QStringList arguments{address, QStringLiteral("--seed"), m_seedPath,
                          QStringLiteral("--udp-port"), QString::number(m_askedUdpPort),
                          QStringLiteral("--tcp-ports"), joinPorts(m_askedTcpPorts),
                          QStringLiteral("--control-port"), QStringLiteral("0"),
                          // Any free port: a file server elsewhere on 8080 must not stop a test.
                          QStringLiteral("--file-port"), QStringLiteral("0")};
    arguments << m_extraArguments;

    m_process = std::make_unique<QProcess>();
    // Keeps error output out of the lines searched for READY and leaves it whole for m_lastError.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    TestSupport::endWithTest(*m_process);
    m_process->start(QStringLiteral(TESSEL_DEVSERVER_PATH), arguments);
    QDeadlineTimer deadline(timeoutMs);
    if (!m_process->waitForStarted(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
        m_lastError = m_process->errorString();
        m_process.reset();
        return false;
    }

    QString ready;
    while (ready.isEmpty() && !deadline.hasExpired()) {
        if (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine()).trimmed();
            if (line.startsWith(QLatin1String("READY ")))
                ready = line;
            continue;
        }
        // Looked at only when no full line is waiting, so a READY line from a process that has
        // just ended is still read.
        if (m_process->state() != QProcess::Running)
            break;
        m_process->waitForReadyRead(50);
    }

    if (ready.isEmpty()) {
        // Gives the process time to end by itself, since its exit code decides the next step: 3
        // after a normal exit counts as a taken port and lets start try another address.
        m_process->waitForFinished(2000);
        m_lastError = QString::fromUtf8(m_process->readAllStandardError()).trimmed();
        *portTaken = m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 3;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
        m_process.reset();
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("no READY line from tessel-devserver");
        return false;
    }

    // For "READY udp=5000 tcp=6001,6002" the word READY matches no key, udp gives 5000 and tcp
    // gives two ports. Unknown keys are ignored.
    for (const QString& field : ready.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = field.section(QLatin1Char('='), 0, 0);
        const QString value = field.section(QLatin1Char('='), 1);
        if (key == QLatin1String("udp"))
            m_udpPort = value.toUShort();
        else if (key == QLatin1String("tcp"))
            m_tcpPorts = parsePorts(value);
        else if (key == QLatin1String("control"))
            m_controlPort = value.toUShort();
        else if (key == QLatin1String("file"))
            m_filePort = value.toUShort();
    }
    // Must be set before connectControl, which reads it together with the control port.
    m_address = address;
    // Waits up to a second even when less is left, so start can run somewhat past its timeout.
    if (!connectControl(int(qMax<qint64>(deadline.remainingTime(), 1000)))) {
        m_lastError = QStringLiteral("control socket did not connect");
        stop();
        return false;
    }
    return true;
}

bool DevServer::connectControl(int timeoutMs)
{
    m_control = std::make_unique<QTcpSocket>();
    m_control->connectToHost(QHostAddress(m_address), m_controlPort);
    return m_control->waitForConnected(timeoutMs);
}

// Without a running process this only drops the two objects, so start and the destructor can call
// it at any time. The address and ports keep their last values.
void DevServer::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        if (m_control && m_control->state() == QAbstractSocket::ConnectedState)
            command(QStringLiteral("quit"), 1000);
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_control.reset();
    m_process.reset();
}

// True only when the server ended on request within the time; one that had to be killed gives
// false. The process object stays until stop.
bool DevServer::terminate(int timeoutMs)
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return false;
    m_control.reset();
    m_process->terminate();
    const bool ended = m_process->waitForFinished(timeoutMs);
    if (!ended) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
    return ended;
}

bool DevServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 DevServer::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString DevServer::address() const
{
    return m_address;
}

quint16 DevServer::udpPort() const
{
    return m_udpPort;
}

QList<quint16> DevServer::tcpPorts() const
{
    return m_tcpPorts;
}

quint16 DevServer::controlPort() const
{
    return m_controlPort;
}

quint16 DevServer::filePort() const
{
    return m_filePort;
}

QString DevServer::lastError() const
{
    return m_lastError;
}

QString DevServer::readLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Buffered lines are served first, even after the connection has closed. Null means that time
    // ran out or the connection ended.
    while (!m_control->canReadLine()) {
        if (deadline.hasExpired() || m_control->state() != QAbstractSocket::ConnectedState)
            return {};
        // Short waits let the loop check the deadline and the connection again.
        m_control->waitForReadyRead(
            int(qMin<qint64>(qMax<qint64>(deadline.remainingTime(), 1), 50)));
    }
    QByteArray line = m_control->readLine();
    line.chop(1);
    return QString::fromUtf8(line);
}

QString DevServer::command(const QString& line, int timeoutMs)
{
    if (!m_control || m_control->state() != QAbstractSocket::ConnectedState)
        return {};
    // Drops what is left of an earlier answer that timed out, so it is not taken for this one.
    m_control->readAll();
    m_control->write(line.toUtf8() + '\n');
    m_control->flush();
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    // These verbs answer with a block closed by END, the others with a single line. Lines "a",
    // "b", "END" come back as "a" and "b" joined by a line feed.
    const bool block = verb == QLatin1String("report") || verb == QLatin1String("streams") ||
                       verb == QLatin1String("accounts") || verb == QLatin1String("files");
    QDeadlineTimer deadline(timeoutMs);
    QString next = readLine(timeoutMs);
    if (!block || next.startsWith(QLatin1String("ERR ")))
        return next;
    QStringList lines;
    // readLine gives a null text once the deadline has passed, which ends the loop.
    while (next != QLatin1String("END")) {
        // A block cut short is dropped whole, not returned in part.
        if (next.isNull())
            return {};
        lines << next;
        next = readLine(int(qMax<qint64>(deadline.remainingTime(), 1)));
    }
    return lines.join(QLatin1Char('\n'));
}

// An empty list can mean an empty report or a failed command.
QStringList DevServer::report()
{
    return command(QStringLiteral("report")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList DevServer::reportLines(const QString& needle)
{
    QStringList found;
    for (const QString& line : report()) {
        if (line.contains(needle))
            found << line;
    }
    return found;
}

QString DevServer::waitForReport(const QString& needle, int timeoutMs)
{
    QString found;
    // Each check asks the server for a fresh report. The first matching line wins, and a timeout
    // leaves the result null.
    TestSupport::waitUntil(
        [&] {
            const QStringList lines = reportLines(needle);
            if (!lines.isEmpty())
                found = lines.first();
            return !found.isEmpty();
        },
        timeoutMs);
    return found;
}

bool DevServer::waitForReportEnding(const QString& needle, const QString& ending, int timeoutMs)
{
    return TestSupport::waitUntil(
        [&] {
            const QStringList lines = reportLines(needle);
            // Needle and ending must be on the same line, but it need not be the first that holds
            // the needle.
            return std::any_of(lines.begin(), lines.end(),
                               [&](const QString& line) { return line.endsWith(ending); });
        },
        timeoutMs);
}

QStringList DevServer::streams()
{
    return command(QStringLiteral("streams")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
