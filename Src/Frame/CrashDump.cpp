#include "Frame/CrashDump.h"

#include "Base/Tools/Log/LogUtility.h"
#include "Platform/Paths.h"
#include "Platform/SystemInfo.h"

#include <QtCore/QLocale>
#include <QtCore/QSaveFile>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <typeinfo>

namespace {

struct DumpNames
{
    QString deviceId;
    QString device;
    QString version;
    QString folder;
};

DumpNames& names()
{
    static DumpNames value;
    return value;
}

QStringList callStack()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    QStringList stack;
    if (char** symbols = backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            stack << QString::fromLocal8Bit(symbols[i]);
        std::free(symbols);
    }
    return stack;
}

QString demangled(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString out = QString::fromLatin1(status == 0 && readable ? readable : name);
    std::free(readable);
    return out;
}

[[noreturn]] void onTerminate()
{
    QString reason = QStringLiteral("unknown");
    QString name = QStringLiteral("unknown");
    if (std::exception_ptr current = std::current_exception()) {
        if (std::type_info* type = abi::__cxa_current_exception_type())
            name = demangled(type->name());
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
    }
    const DumpNames& n = names();
    CrashDump::write(n.folder,
                     CrashDump::fileName(n.deviceId, n.device, n.version,
                                         CrashDump::timePart(QDateTime::currentDateTime())),
                     CrashDump::body(reason, name, callStack()));
    std::abort();
}

} // namespace

void CrashDump::install()
{
    DumpNames& n = names();
    // The machine's own identifier: the one the keychain keeps, read without the keychain, which
    // a dying process should not wait for.
    n.deviceId = SystemInfo::hardwareUUID();
    n.device = LogUtility::getCurrentDeviceString();
    n.version = systemVersionPart(SystemInfo::systemVersion());
    n.folder = Paths::logFolder();
    std::set_terminate(onTerminate);
}

QString CrashDump::body(const QString& reason, const QString& name, const QStringList& stack)
{
    return QStringLiteral("Exception reason：%1\nException name：%2\nException stack：%3")
        .arg(reason, name,
             QStringLiteral("(\n    ") + stack.join(QStringLiteral(",\n    ")) +
                 QStringLiteral("\n)"));
}

QString CrashDump::systemVersionPart(const QString& version)
{
    const QString part = QStringLiteral("V") + version;
    return part.size() > 3 ? part.left(4) : part;
}

QString CrashDump::timePart(const QDateTime& time)
{
    return QLocale(QStringLiteral("zh_CN")).toString(time, QStringLiteral("yyyyMMddHHmmss"));
}

QString CrashDump::fileName(const QString& deviceId, const QString& device,
                            const QString& systemVersionPart, const QString& timePart)
{
    return QStringLiteral("vane_dump_Mac_%1_%2_%3_%4.log")
        .arg(deviceId, device, systemVersionPart, timePart);
}

bool CrashDump::write(const QString& folder, const QString& fileName, const QString& body)
{
    if (folder.isEmpty() || fileName.contains(QLatin1Char('/')))
        return false;
    QSaveFile file(folder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly) || !Paths::keepPrivate(file))
        return false;
    file.write(body.toUtf8());
    return file.commit();
}
