/*
 * libFuzzer calls this once before the first input. The environment is set before the application
 * object is built, so whatever starts afterwards reads the changed values.
 */
#include "FuzzSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QtGlobal>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    QByteArray home = qgetenv("TESSEL_HOME");
    if (home.isEmpty()) {
        // The process id keeps parallel runs in separate folders.
        home = QDir::tempPath().toUtf8() + "/tessel-fuzz-" + QByteArray::number(qint64(getpid()));
        qputenv("TESSEL_HOME", home);
    }
    QDir().mkpath(QString::fromUtf8(home));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent");
    qputenv("QT_LOGGING_RULES", "*=false");
    // QCoreApplication holds on to both, so they must live as long as it does.
    static int appArgc = 1;
    static char* appArgv[] = {argc && *argc > 0 ? (*argv)[0] : const_cast<char*>("fuzz"), nullptr};
    static QCoreApplication app(appArgc, appArgv);
    return 0;
}
