#pragma once

#include "Platform/Error.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

class AppLog;
class DispatchQueue;
class FileLogger;
using AppLogPtr = std::shared_ptr<AppLog>;

// Logging set-up at launch, the log collection asked for by the server, and the small services
// around it: the file-server upload token, file digests and the device identifier.
class LogUtility
{
public:
    // The address of the uploaded archive, or none and the error.
    using CompleteHandle = std::function<void(const std::optional<QString>& url, const Error&)>;

    static constexpr qint64 CollectionErrorCode = 0x100C1;

    static LogUtility& sharedInstance();

    // Short-lived instances share the process's file logger, queue and collections.
    LogUtility() = default;
    LogUtility(const LogUtility&) = delete;
    LogUtility& operator=(const LogUtility&) = delete;

    // Installs the rolling file logger on "Tessel/Log"; the console logger is always on.
    void setLogDirectory();
    // Made on first use: 1 MiB files, rolled every 121 days, seven kept.
    std::shared_ptr<FileLogger> fileLogger();

    // Packs the log files created or modified within the log's period into
    // "log_<yyyyMMddHHmm>.zip" in the account's "TempLogzip" folder, uploads it and deletes it.
    // Collections run one after another. `completion` runs on fileTransQueue after an upload, on
    // the main thread after a failed one, and on the collection's thread when nothing was sent.
    void upLoadLog(const AppLogPtr& log, CompleteHandle completion);
    DispatchQueue& fileTransQueue();

    // True when start <= date <= end.
    static bool date(const QDateTime& date, const QDateTime& isBetweenDate,
                     const QDateTime& andDate);
    static std::optional<QString> getFileMd5(const QString& path);
    // MD5 of the signed-in account, the separator (setting "FileTokenSeparator") and the
    // password; made on every call and never kept.
    static QString getAccountToken();
    static QString tokenSeparator();

    // The device identifier kept in the keychain; the machine's identifier is read and kept on
    // the first call. None only when the machine has no identifier.
    std::optional<QString> getUUIDString();
    static QString getCurrentDeviceUUID();
    static QString getCurrentDeviceString();

    static void deleteTempFile(const QString& path);
    static bool copyFile(const QString& source, const QString& targetFile);

    // Error "0200301" of the domain "LogUtility".
    static Error collectionError();
    static QString archiveNameFor(const QDateTime& startTime);
};
