#include "Base/Tools/sqliteDB/DBWriteFault.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/DesktopLauncher.h"
#include "Frame/AppDelegate.h"
#include "Frame/CrashDump.h"
#include "Frame/DataFolderHold.h"
#include "Platform/Paths.h"
#include "Platform/QtTranslations.h"
#include "Platform/Widgets/SingleInstance.h"

#include <QtCore/QCryptographicHash>
#include <QtWidgets/QApplication>

namespace {

// One running client per data folder: a demo home and a real account each have their own.
QString instanceKey()
{
    const QByteArray digest =
        QCryptographicHash::hash(Paths::dataRoot().toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("Tessel-") + QString::fromLatin1(digest.left(16));
}

} // namespace

int main(int argc, char** argv)
{
    Paths::protectUserFiles();
    QApplication app(argc, argv);
    QtTranslations::install(app);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    QApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tessel"));
    // Before any window or queue: a crash from here on leaves its report.
    CrashDump::install();
    // Between the login window and the main window no window is shown for a moment.
    QApplication::setQuitOnLastWindowClosed(false);
    DesktopLauncher::install();

    SingleInstance instance(instanceKey(), Paths::appSupport());
    if (!instance.start())
        return 0;
    if (!instance.holdsDataFolder()) {
        instance.showDataFolderInUse();
        return 1;
    }

    // Without the lock nothing is written there: another process may come to hold it.
    if (instance.holdDataFolder() == SingleInstance::FolderLock::Unlockable)
        DBWriteFault::noteUnwritable(instance.lockFilePath());
    holdStoreFolderWith(instance);

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     [&delegate] { delegate.reopen(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.applicationWillTerminate(); });
    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    const int code = QApplication::exec();
    delegate.applicationDidTerminate();
    DBserver::sharedInstance().setFolderHold(nullptr);
    return code;
}
