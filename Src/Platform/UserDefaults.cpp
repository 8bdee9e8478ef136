#include "Platform/UserDefaults.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SettingsLock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// How long a write waits for a lock that another process holds.
constexpr int kLockWaitMs = 2000;
// Room a write needs beyond the file itself: its lock, and the blocks both are rounded up to.
constexpr qint64 kSlack = 64 * 1024;

// QSettings writes itself out from its own thread's event loop: that write goes the owner's way
// (`write`), under its mutex, not straight to a lock that may never be freed.
class LockedSettings : public QSettings
{
public:
    LockedSettings(const QString& path, std::function<void()> write)
        : QSettings(path, QSettings::IniFormat), m_write(std::move(write))
    {}

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest) {
            m_write();
            return true;
        }
        return QSettings::event(e);
    }

private:
    std::function<void()> m_write;
};

// The file's inode, or -1 without the file.
qint64 fileId(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : -1;
}

// A write puts the whole new file beside the old one. QSaveFile takes a write that ran out of
// room as done when the failure comes only as the file is closed, and then puts what reached the
// disk (often nothing) in place of the settings: no write starts without room for all of it.
bool hasRoomFor(const QString& path, qint64 pendingBytes)
{
    struct statvfs disk = {};
    if (::statvfs(QFile::encodeName(QFileInfo(path).path()).constData(), &disk) != 0)
        return true;
    // Stored bytes may be escaped, four characters each.
    const qint64 needed = QFileInfo(path).size() + 4 * pendingBytes + kSlack;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize) >= needed;
}

// "/" and "\" are group separators to QSettings; escape them so that every key stays one key.
QString storedKey(const QString& key)
{
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        if (c == QLatin1Char('%'))
            out += QStringLiteral("%25");
        else if (c == QLatin1Char('/'))
            out += QStringLiteral("%2F");
        else if (c == QLatin1Char('\\'))
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

// The settings hold the user's accounts: the file and its folder are his alone. QSettings keeps
// the rights of a file that exists, so a new one is made empty first.
void makePrivate(const QString& path)
{
    constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    Paths::makePrivateFolder(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate))
        file.close();
    else
        Paths::tighten(path);
}

QString givenKey(const QString& stored)
{
    return QUrl::fromPercentEncoding(stored.toUtf8());
}

} // namespace

struct UserDefaults::Private
{
    mutable std::mutex mutex;
    std::unique_ptr<LockedSettings> settings;
    QString path;
    // Changed since the last write, and about how many bytes the changes hold.
    bool changed = false;
    qint64 pendingBytes = 0;

    void noteChange(qint64 bytes)
    {
        changed = true;
        pendingBytes += bytes;
    }

    // Whether what changed may be written now: its lock is free and the disk has room. Says in
    // the log when not.
    bool mayWrite() const
    {
        if (!changed || (SettingsLock::isFree(path, kLockWaitMs) && hasRoomFor(path, pendingBytes)))
            return true;
        TLOG_ERROR(QStringLiteral("cannot write settings file ") + path);
        return false;
    }

    // Writes what changed, or only reads the file again when nothing did. What could not be
    // written stays pending and is said in the log; the file keeps what it held.
    void write()
    {
        if (mayWrite())
            writeNow();
    }

    void writeNow()
    {
        const qint64 beforeId = fileId(path);
        settings->sync();
        if (!changed)
            return;
        // QSettings keeps its first error for good; a write it made replaced the file.
        if (settings->status() != QSettings::NoError && fileId(path) == beforeId) {
            TLOG_ERROR(QStringLiteral("cannot write settings file ") + path);
            return;
        }
        changed = false;
        pendingBytes = 0;
    }
};

UserDefaults& UserDefaults::standard()
{
    // Never destroyed: queue threads may still use it while the process ends. What was set is
    // written out when the process exits normally.
    static UserDefaults& defaults = []() -> UserDefaults& {
        auto* made = new UserDefaults(Paths::configRoot() + QStringLiteral("/Tessel.conf"));
        std::atexit([] { standard().synchronize(); });
        return *made;
    }();
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath) : d(std::make_unique<Private>())
{
    d->path = filePath;
    makePrivate(filePath);
    // Before QSettings first touches the file.
    SettingsLock::removeLeft(filePath);
    d->settings = std::make_unique<LockedSettings>(filePath, [d = d.get()] {
        std::lock_guard lock(d->mutex);
        d->write();
    });
    // Live on the main thread so that pending changes are written by its event loop.
    if (QCoreApplication* app = QCoreApplication::instance())
        d->settings->moveToThread(app->thread());
}

UserDefaults::~UserDefaults()
{
    std::lock_guard lock(d->mutex);
    if (d->mayWrite()) {
        d->writeNow();
        return;
    }
    // QSettings would write what is pending as it goes, straight to the lock: what could not be
    // written is dropped with it, left undestroyed.
    QCoreApplication::removePostedEvents(d->settings.get(), QEvent::UpdateRequest);
    static_cast<void>(d->settings.release());
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->settings->value(storedKey(key));
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (key.isEmpty())
        return;
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    const QString stored = storedKey(key);
    std::lock_guard lock(d->mutex);
    d->settings->setValue(stored, value);
    d->noteChange(stored.size() + value.toByteArray().size());
}

QString UserDefaults::stringForKey(const QString& key) const
{
    return value(key).toString();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    return value(key).toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    // A double or a text such as "3.0" still reads as a number.
    return qint64(v.toDouble());
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    return value(key).toByteArray();
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(d->mutex);
    return d->settings->contains(storedKey(key));
}

QStringList UserDefaults::allKeys() const
{
    std::lock_guard lock(d->mutex);
    QStringList keys;
    const QStringList stored = d->settings->allKeys();
    for (const QString& key : stored)
        keys.append(givenKey(key));
    return keys;
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    // QSettings reads an empty key as "everything".
    if (key.isEmpty())
        return;
    std::lock_guard lock(d->mutex);
    d->settings->remove(storedKey(key));
    d->noteChange(0);
}

void UserDefaults::synchronize()
{
    std::lock_guard lock(d->mutex);
    d->write();
}

void UserDefaults::clear()
{
    std::lock_guard lock(d->mutex);
    d->settings->clear();
    d->noteChange(0);
    d->write();
}

QString UserDefaults::filePath() const
{
    return d->path;
}
