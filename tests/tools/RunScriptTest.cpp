// ctest-label: net
// ctest-timeout: 90
// ./run.sh against a build folder of stubs: the real local server, a client that only notes that
// it was started, and no-op cmake and package checks.
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QUdpSocket>
#include <gtest/gtest.h>

namespace {

// Runs run.sh through bash while the UDP port its server needs is in use, and checks that the
// script fails with its messages and does not go on to the client. writeScript makes the stub
// programs; the client's stub touches a marker file, so a missing marker shows that it did not
// run. Stubs, build folder and home share one temporary directory, which goes when the test ends.
void writeScript(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(RunScriptTest, ServerThatCannotListenStopsTheScriptBeforeTheClient)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stubs = dir.filePath(QStringLiteral("stubs"));
    const QString build = dir.filePath(QStringLiteral("build"));
    ASSERT_TRUE(QDir().mkpath(stubs));
    // QFile::link creates no folders, so the one that is to hold the server's link has to exist
    // first.
    ASSERT_TRUE(QDir().mkpath(build + QStringLiteral("/tools/devserver")));
    writeScript(stubs + QStringLiteral("/cmake"), "exit 0\n");
    writeScript(stubs + QStringLiteral("/dpkg-query"), "printf 'install ok installed'\n");
    const QString started = dir.filePath(QStringLiteral("client-started"));
    writeScript(build + QStringLiteral("/Tessel"), "touch '" + started.toUtf8() + "'\n");
    ASSERT_TRUE(QFile::link(QStringLiteral(TESSEL_DEVSERVER_PATH),
                            build + QStringLiteral("/tools/devserver/tessel-devserver")));

    // The server list's port of run.sh's server, taken (here, or already by another program).
    QUdpSocket taken;
    // The socket lives until the end of the test, so the port stays taken for the script's whole
    // run. Another bind error would not show that the port is in use, and the test would lose its
    // premise.
    if (!taken.bind(QHostAddress::LocalHost, 50000, QAbstractSocket::DontShareAddress)) {
        ASSERT_EQ(taken.error(), QAbstractSocket::AddressInUseError)
            << taken.errorString().toStdString();
    }

    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The stubs stand before the inherited PATH, so cmake and dpkg-query resolve to them while the
    // shell's other tools are still found.
    env.insert(QStringLiteral("PATH"), stubs + u':' + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("TESSEL_BUILD_DIR"), build);
    env.insert(QStringLiteral("TESSEL_HOME"), dir.filePath(QStringLiteral("home")));
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"), {QStringLiteral(TESSEL_SOURCE_DIR "/run.sh")});
    ASSERT_TRUE(script.waitForStarted(5000));
    // These 60 seconds end before the file's ctest timeout of 90, so a hanging script fails here
    // with its own message.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return script.state() == QProcess::NotRunning; }, 60000))
        << "run.sh did not end";
    const QString errors = QString::fromUtf8(script.readAllStandardError());
    EXPECT_NE(script.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("port taken"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("Tessel was not started"))) << errors.toStdString();
    EXPECT_FALSE(QFile::exists(started)) << "the client was started without its server";
}

} // namespace
