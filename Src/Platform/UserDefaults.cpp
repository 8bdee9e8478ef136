#include "Platform/UserDefaults.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtCore/QUrl>
#include <cstdlib>
#include <mutex>

namespace {

// QSettings writes itself out from its own thread's event loop; that write must take our lock too.
class LockedSettings : public QSettings
{
public:
    LockedSettings(const QString& path, std::mutex& lock)
        : QSettings(path, QSettings::IniFormat), m_lock(lock)
    {}

protected:
    bool event(QEvent* e) override
    {
        std::lock_guard guard(m_lock);
        return QSettings::event(e);
    }

private:
    std::mutex& m_lock;
};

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
    d->settings = std::make_unique<LockedSettings>(filePath, d->mutex);
    // Live on the main thread so that pending changes are written by its event loop.
    if (QCoreApplication* app = QCoreApplication::instance())
        d->settings->moveToThread(app->thread());
}

UserDefaults::~UserDefaults()
{
    std::lock_guard lock(d->mutex);
    d->settings->sync();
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
    std::lock_guard lock(d->mutex);
    d->settings->setValue(storedKey(key), value);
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
}

void UserDefaults::synchronize()
{
    std::lock_guard lock(d->mutex);
    d->settings->sync();
    if (d->settings->status() != QSettings::NoError)
        TLOG_ERROR(QStringLiteral("cannot write settings file ") + d->path);
}

void UserDefaults::clear()
{
    std::lock_guard lock(d->mutex);
    d->settings->clear();
    d->settings->sync();
}

QString UserDefaults::filePath() const
{
    return d->path;
}
