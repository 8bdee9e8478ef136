#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The dump written for an exception nobody caught or a fatal signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT): reason, name and stack, in the log folder.
class CrashDump
{
public:
    // Installs the handlers for the process; the dump's name parts are read once here. The
    // signals are handled on an alternate stack of the calling thread and of each thread that
    // enters ThreadSetup (so that an overflow of its stack is reported too); after the dump each
    // goes on to the action it met here, the default one unless another handler was there before.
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
