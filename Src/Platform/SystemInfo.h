#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace SystemInfo {

QString hardwareUUID();  // /etc/machine-id as 8-4-4-4-12 upper case; empty when unknown
QString systemVersion(); // VERSION_ID of /etc/os-release
QString machineName();   // uname machine, e.g. x86_64

// The parsers behind the above, for the contents of those files.
QString uuidFromMachineId(const QByteArray& machineId);
QString versionIdFromOsRelease(const QByteArray& osRelease);

} // namespace SystemInfo
