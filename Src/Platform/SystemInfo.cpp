/*
 * Reads facts about the host, trying a second source when the first gives nothing usable. File
 * reading is kept apart from parsing, so the parsers work on any bytes given to them and return an
 * empty string for input they cannot use.
 */
#include "Platform/SystemInfo.h"

#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QSysInfo>
#include <sys/utsname.h>

namespace {

QByteArray readFirst(std::initializer_list<const char*> paths)
{
    for (const char* path : paths) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.read(64 * 1024);
            // A file that is blank counts as missing, and the next path is tried.
            if (!content.trimmed().isEmpty())
                return content;
        }
    }
    return {};
}

} // namespace

namespace SystemInfo {

QString uuidFromMachineId(const QByteArray& machineId)
{
    const QByteArray id = machineId.trimmed().toUpper();
    if (id.size() != 32)
        return {};
    for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return {};
    }
    // For example, 0123456789abcdef0123456789abcdef becomes 01234567-89AB-CDEF-0123-456789ABCDEF.
    return QString::fromLatin1(id.left(8) + '-' + id.mid(8, 4) + '-' + id.mid(12, 4) + '-' +
                               id.mid(16, 4) + '-' + id.mid(20, 12));
}

QString versionIdFromOsRelease(const QByteArray& osRelease)
{
    const QList<QByteArray> lines = osRelease.split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("VERSION_ID="))
            continue;
        // sizeof counts the terminating null, so 12 - 1 skips the 11 characters of the prefix.
        QByteArray value = line.mid(int(sizeof("VERSION_ID=") - 1)).trimmed();
        // At least two characters, or a lone quote would match itself as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value);
    }
    return {};
}

QString hardwareUUID()
{
    QString uuid = uuidFromMachineId(readFirst({"/etc/machine-id", "/var/lib/dbus/machine-id"}));
    // Also reached when the file has text that is not 32 hex digits.
    if (uuid.isEmpty())
        uuid = uuidFromMachineId(QSysInfo::machineUniqueId());
    return uuid;
}

QString systemVersion()
{
    return versionIdFromOsRelease(readFirst({"/etc/os-release", "/usr/lib/os-release"}));
}

QString machineName()
{
    utsname info{};
    if (uname(&info) != 0)
        return QSysInfo::currentCpuArchitecture();
    return QString::fromUtf8(info.machine);
}

} // namespace SystemInfo
