/*
 * Collects the log files of a period, zips them and uploads the archive, and offers small device,
 * token and file helpers. upLoadLog() queues a job; jobs run one by one on a background queue, and
 * the next starts only when the current one calls its `finished` callback. collect() picks the
 * files, writes the archive into a folder of the account, uploads it and deletes it afterwards.
 * The file logger is one shared instance, so that setLogDirectory() and the search use the same
 * files.
 */
#include "Base/Tools/Log/LogUtility.h"

#include "Base/Model/AppLog.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Log/ZipWriter.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "Base/Tools/SafePath.h"
#include "Platform/DispatchQueue.h"
#include "Platform/FileLogger.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SystemInfo.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <deque>
#include <mutex>

namespace {

const QString DeviceService = QStringLiteral("com.q7r2.nimbara");
const QString DeviceAccount = QStringLiteral("uuid_nimbara");

// One collection at a time: a second one of the same minute would replace an archive that is
// still being uploaded.
class Collections
{
public:
    using Job = std::function<void(std::function<void()> finished)>;

    static Collections& instance()
    {
        // Never deleted, so the `this` held by queued blocks stays valid until the process ends.
        static Collections* collections = new Collections;
        return *collections;
    }

    void add(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back(std::move(job));
            // The job at work picks this one up when it finishes.
            if (m_running)
                return;
            m_running = true;
        }
        // Outside the lock, because startNext() takes the same non-recursive mutex.
        startNext();
    }

private:
    // Runs the oldest waiting job, or marks the queue idle. Every job must call `finished` exactly
    // once: without the call the queue stands still, and a second call would start another job
    // alongside.
    void startNext()
    {
        Job job;
        {
            std::lock_guard lock(m_mutex);
            if (m_waiting.empty()) {
                m_running = false;
                return;
            }
            job = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        DispatchQueue::global().async(
            [this, job = std::move(job)] { job([this] { startNext(); }); });
    }

    std::mutex m_mutex;
    std::deque<Job> m_waiting;
    bool m_running = false;
};

std::shared_ptr<FileLogger> sharedFileLogger()
{
    static std::mutex mutex;
    static std::shared_ptr<FileLogger> logger;
    std::lock_guard lock(mutex);
    if (!logger)
        logger = std::make_shared<FileLogger>(Paths::logFolder());
    return logger;
}

QUrl uploadUrl(const QString& archiveName, const QString& archivePath)
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    QUrl url(AppCenter::sharedInstance().fileDomain() + QStringLiteral("/upload"));
    QUrlQuery query;
    const auto add = [&query](const char* key, const QString& value) {
        // Encoded beforehand because QUrlQuery leaves a "+" as it is, which servers commonly read
        // as a space; here it becomes %2B.
        query.addQueryItem(QString::fromLatin1(key),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add("token", LogUtility::getAccountToken());
    add("category", QStringLiteral("pub"));
    add("type", QStringLiteral("im"));
    add("fileName", archiveName);
    add("profileId", user ? user->account : QString());
    // When no hash can be made, the field is sent empty.
    add("hashCode", LogUtility::getFileMd5(archivePath).value_or(QString()));
    url.setQuery(query);
    return url;
}

// Runs one collection from start to end. Each way out reports to `completion` if there is one and
// then calls `finished`, on which the queue depends.
void collect(const AppLogPtr& log, const LogUtility::CompleteHandle& completion,
             const std::function<void()>& finished)
{
    // Captures by reference, so it may be called only before collect() returns; the upload
    // callbacks copy what they need instead.
    const auto fail = [&](const Error& error) {
        if (completion)
            completion(std::nullopt, error);
        finished();
    };
    if (!log) {
        fail(LogUtility::collectionError());
        return;
    }
    // Lines still queued belong to the period too.
    Log::flush();
    QList<FileLogger::LogFileInfo> kept;
    const QList<FileLogger::LogFileInfo> files = sharedFileLogger()->sortedLogFileInfos();
    for (const FileLogger::LogFileInfo& file : files) {
        // One of the two times inside the period is enough: for 10:00 to 11:00, a file created at
        // 09:30 and last written at 10:20 is kept.
        if (LogUtility::date(file.creationDate, log->startTime, log->endTime) ||
            LogUtility::date(file.modificationDate, log->startTime, log->endTime))
            kept.append(file);
    }
    const QString account = AppCenter::sharedInstance().currentAccount();
    // The account name becomes part of a path below, so it is checked before any folder is made.
    if (kept.isEmpty() || !SafePath::isSafeAccountName(account)) {
        fail(LogUtility::collectionError());
        return;
    }

    const QString folder =
        Paths::appSupport() + QLatin1Char('/') + account + QStringLiteral("/TempLogzip");
    if (!Paths::makePrivateFolder(folder))
        TLOG_INFO(QStringLiteral("创建日志压缩目录失败: %1").arg(folder));
    const QString name = LogUtility::archiveNameFor(log->startTime);
    const QString path = folder + QLatin1Char('/') + name;
    // The name is exact only to the minute, so an earlier run may have left a file at this path.
    LogUtility::deleteTempFile(path);

    ZipWriter zip(path);
    if (!zip.open()) {
        fail(LogUtility::collectionError());
        return;
    }
    for (const FileLogger::LogFileInfo& file : kept) {
        // A file that can't be added is logged and skipped; the rest are still sent.
        if (!zip.addFile(file.filePath, file.fileName))
            TLOG_WARN(QStringLiteral("日志文件未能压缩: %1").arg(file.fileName));
    }
    // Closing must come before uploadUrl(), which hashes the finished archive.
    if (!zip.close()) {
        LogUtility::deleteTempFile(path);
        fail(LogUtility::collectionError());
        return;
    }

    auto message = std::make_shared<NBChatFileMsg>();
    message->localFileName = path;
    message->fileName = name;
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    message->toUser = user ? user->account : QString();
    message->msgId = AppCenter::sharedInstance().getMsgID();
    NRFileManager::shareInstance().uploadLogFileWithMsg(
        message, uploadUrl(name, path),
        [completion, path, finished](const QString& url) {
            LogUtility::sharedInstance().fileTransQueue().async([completion, path, finished, url] {
                if (completion)
                    completion(url, Error());
                // The archive goes before `finished`, because the next job may use the same path.
                LogUtility::deleteTempFile(path);
                finished();
            });
        },
        [completion, path, finished](const Error& error) {
            if (completion)
                completion(std::nullopt, error);
            LogUtility::deleteTempFile(path);
            finished();
        });
}

} // namespace

LogUtility& LogUtility::sharedInstance()
{
    static LogUtility* utility = new LogUtility;
    return *utility;
}

void LogUtility::setLogDirectory()
{
    Log::setFileLogger(fileLogger());
}

std::shared_ptr<FileLogger> LogUtility::fileLogger()
{
    return sharedFileLogger();
}

DispatchQueue& LogUtility::fileTransQueue()
{
    // Never destroyed: a serial queue can't be stopped once the application is gone.
    static DispatchQueue* queue = new DispatchQueue(QStringLiteral("com.NBFILETANS.queue"));
    return *queue;
}

void LogUtility::upLoadLog(const AppLogPtr& log, CompleteHandle completion)
{
    Collections::instance().add(
        [log, completion = std::move(completion)](std::function<void()> finished) {
            collect(log, completion, finished);
        });
}

// Both ends count as inside. An invalid date, or a start after the end, gives false.
bool LogUtility::date(const QDateTime& date, const QDateTime& isBetweenDate,
                      const QDateTime& andDate)
{
    return date.isValid() && isBetweenDate.isValid() && andDate.isValid() &&
           isBetweenDate <= date && date <= andDate;
}

std::optional<QString> LogUtility::getFileMd5(const QString& path)
{
    return AppCenter::getFileMd5(path);
}

QString LogUtility::tokenSeparator()
{
    const QVariant value = UserDefaults::standard().value(QStringLiteral("FileTokenSeparator"));
    // A stored empty separator is used as it is; only a missing setting falls back to "&&".
    return value.isValid() ? value.toString() : QStringLiteral("&&");
}

// Lower-case hex MD5 of account, separator and password joined in that order; with no user only
// the separator is hashed.
QString LogUtility::getAccountToken()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    const QString text =
        (user ? user->account : QString()) + tokenSeparator() + (user ? user->PW : QString());
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

std::optional<QString> LogUtility::getUUIDString()
{
    // The kept value wins, so the identifier stays the same even if the hardware one changes
    // later.
    if (std::optional<QString> kept = Keychain::password(DeviceService, DeviceAccount))
        return kept;
    const QString uuid = getCurrentDeviceUUID();
    if (uuid.isEmpty())
        return std::nullopt;
    TLOG_DEBUG(QStringLiteral("获取并存储==%1").arg(uuid));
    if (Keychain::setPassword(DeviceService, DeviceAccount, uuid))
        TLOG_DEBUG(QStringLiteral("存储成功"));
    // Also when it could not be kept: the identifier of this machine is still the right answer.
    return uuid;
}

QString LogUtility::getCurrentDeviceUUID()
{
    return SystemInfo::hardwareUUID();
}

QString LogUtility::getCurrentDeviceString()
{
    const QString machine = SystemInfo::machineName();
    if (machine == QLatin1String("i386") || machine == QLatin1String("x86_64"))
        return QStringLiteral("iPhone Simulator");
    return machine;
}

// An empty path or a missing file is no error, so callers needn't check first.
void LogUtility::deleteTempFile(const QString& path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

bool LogUtility::copyFile(const QString& source, const QString& targetFile)
{
    if (!QFileInfo::exists(source))
        return false;
    // QFile::copy() doesn't overwrite: an existing target makes the copy fail.
    if (QFile::copy(source, targetFile)) {
        TLOG_INFO(QStringLiteral("复制文件成功: %1").arg(targetFile));
        return true;
    }
    TLOG_ERROR(QStringLiteral("复制文件失败: %1 -> %2").arg(source, targetFile));
    return false;
}

Error LogUtility::collectionError()
{
    return Error(QStringLiteral("LogUtility"), CollectionErrorCode,
                 QStringLiteral("log collection failed"),
                 {{QStringLiteral("code"), QStringLiteral("0200301")}});
}

// Local time to the minute: starts at 14:07:05 and 14:07:59 on one day give the same name, ending
// in 1407.zip.
QString LogUtility::archiveNameFor(const QDateTime& startTime)
{
    return QStringLiteral("log_") +
           startTime.toLocalTime().toString(QStringLiteral("yyyyMMddHHmm")) +
           QStringLiteral(".zip");
}
