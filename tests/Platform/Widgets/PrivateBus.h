/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it and hands out
 * connections to the address the daemon prints. The constructor does all the starting and blocks
 * while it waits for that address. Nothing is thrown on failure: if no address was printed, it
 * stays empty, so ask isRunning() before connect().
 */
#pragma once

#include "support/TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>

// A D-Bus daemon of the test's own, with no service activation, so that no call can reach the
// machine's session bus or start a real service. Each connect() is a separate peer on it.
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString config = m_dir.path() + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=" +
                   m_dir.path().toUtf8() +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        // The address may arrive in pieces, so output is gathered until its newline; a daemon that
        // failed to start or has ended stops the wait early.
        TestSupport::waitUntil([this] {
            m_address += QString::fromUtf8(m_daemon.readAllStandardOutput());
            return m_address.contains(QLatin1Char('\n')) ||
                   m_daemon.state() == QProcess::NotRunning;
        });
        m_address = m_address.trimmed();
    }

    ~PrivateBus()
    {
        // Qt keeps connections by name for the whole process, so they would outlive this object.
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }

    bool isRunning() const { return !m_address.isEmpty(); }

    QDBusConnection connect(const QString& name)
    {
        // The object's address keeps two live buses from sharing a connection when tests use the
        // same name on both.
        const QString unique = name + QString::number(quintptr(this));
        m_names.append(unique);
        return QDBusConnection::connectToBus(m_address, unique);
    }

private:
    // Declared before the process, so destroyed after it: the folder with the configuration and
    // socket outlasts the daemon.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};
