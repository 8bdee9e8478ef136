#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QtGlobal>
#include <cstdio>
#include <cstdlib>

// Every target runs with an application object, its files below a scratch folder and no D-Bus,
// so that nothing it starts reaches the user's account, keyring or session.
inline void fuzzSetUp(int* argc, char*** argv)
{
    QByteArray home = qgetenv("TESSEL_HOME");
    if (home.isEmpty()) {
        home = QDir::tempPath().toUtf8() + "/tessel-fuzz-" + QByteArray::number(qint64(getpid()));
        qputenv("TESSEL_HOME", home);
    }
    QDir().mkpath(QString::fromUtf8(home));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
    qputenv("QT_LOGGING_RULES", "*=false");
    static int appArgc = 1;
    static char* appArgv[] = {argc && *argc > 0 ? (*argv)[0] : const_cast<char*>("fuzz"), nullptr};
    static QCoreApplication app(appArgc, appArgv);
}
