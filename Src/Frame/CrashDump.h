#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The dump written for an exception nobody caught: reason, name and stack, in the log folder.
class CrashDump
{
public:
    // Installs the handler for the process; the dump's name parts are read once here.
    static void install();

    static QString body(const QString& reason, const QString& name, const QStringList& stack);
    // "V%@" of the system version, cut to its first four characters when longer.
    static QString systemVersionPart(const QString& version);
    static QString timePart(const QDateTime& time);
    static QString fileName(const QString& deviceId, const QString& device,
                            const QString& systemVersionPart, const QString& timePart);
    // Writes the dump into `folder`; false (and nothing raised) when it cannot.
    static bool write(const QString& folder, const QString& fileName, const QString& body);
};
