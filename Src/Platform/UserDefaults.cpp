#include "Platform/UserDefaults.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"
#include "Platform/SettingsFile.h"
#include "Platform/SettingsLock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// How long a write waits for a lock that a living process holds: writes run on the main thread,
// and a refused one is tried again later rather than waited for.
constexpr int kLockWaitMs = 200;
// The pause before a refused write is tried again, doubled on each refusal up to the last.
constexpr int kFirstRetryMs = 1000;
constexpr int kLastRetryMs = 30000;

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

QString givenKey(const QString& stored)
{
    return QUrl::fromPercentEncoding(stored.toUtf8());
}

// The settings as the file last held them and what changed since. Work posted to the main thread
// holds it weakly, and finds it gone once its owner is.
class SettingsStore : public std::enable_shared_from_this<SettingsStore>
{
public:
    explicit SettingsStore(const QString& filePath) : path(filePath)
    {
        // The settings hold the user's accounts: the file and its folder are his alone.
        Paths::makePrivateFolder(QFileInfo(path).path());
        if (QFileInfo::exists(path))
            Paths::tighten(path);
        SettingsFile::Contents read = SettingsFile::read(path);
        base = std::move(read.values);
        identity = read.identity;
        readable = read.readable;
    }

    // After construction, where the shared pointer exists.
    void start()
    {
        context = new QObject;
        retry = new QTimer(context);
        retry->setSingleShot(true);
        QObject::connect(retry, &QTimer::timeout, context, [weak = weak_from_this()] {
            if (const auto store = weak.lock())
                store->retryNow();
        });
        // Posted writes and retries run on the main thread's event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            context->moveToThread(app->thread());
    }

    // The rest runs with `mutex` held.

    std::optional<QVariant> lookup(const QString& stored) const
    {
        const auto change = pending.constFind(stored);
        if (change != pending.cend())
            return *change;
        const auto it = base.constFind(stored);
        if (it != base.cend())
            return *it;
        return std::nullopt;
    }

    SettingsFile::Values merged() const
    {
        SettingsFile::Values all = base;
        for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
            if (it.value())
                all.insert(it.key(), *it.value());
            else
                all.remove(it.key());
        }
        return all;
    }

    void change(const QString& stored, std::optional<QVariant> value)
    {
        pending.insert(stored, std::move(value));
        if (writePosted || retryDue || !QCoreApplication::instance())
            return;
        writePosted = true;
        QMetaObject::invokeMethod(
            context,
            [weak = weak_from_this()] {
                if (const auto store = weak.lock())
                    store->postedWrite();
            },
            Qt::QueuedConnection);
    }

    void synchronize()
    {
        if (pending.isEmpty())
            refresh();
        else
            writeOrRetry();
    }

    // Removes what the file holds now; what another writer adds before the write stays, as with
    // QSettings.
    void clear()
    {
        const SettingsFile::Values all = merged();
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            pending.insert(it.key(), std::nullopt);
        writeOrRetry();
    }

    // Reads the file again when another writer replaced it.
    void refresh()
    {
        if (SettingsFile::identityOf(path) == identity)
            return;
        SettingsFile::Contents read = SettingsFile::read(path);
        base = std::move(read.values);
        identity = read.identity;
        readable = read.readable;
    }

    // Writes what is pending; false, said in the log, when it stays pending.
    bool write()
    {
        if (pending.isEmpty())
            return true;
        const SettingsLock::Held lock = SettingsLock::acquire(path, kLockWaitMs);
        if (!lock)
            return refused(QStringLiteral("its lock is taken or cannot be made"));
        // What another writer put in the file since stays, but for what changed here.
        refresh();
        if (!readable)
            return refused(QStringLiteral("it cannot be read"));
        SettingsFile::Values next = merged();
        QString why;
        const std::optional<SettingsFile::Identity> written =
            SettingsFile::replace(path, next, &why);
        if (!written)
            return refused(why);
        base = std::move(next);
        pending.clear();
        identity = *written;
        retryMs = kFirstRetryMs;
        return true;
    }

    void writeOrRetry()
    {
        if (write())
            return;
        if (!QCoreApplication::instance() || retryDue)
            return;
        if (QThread::currentThread() == context->thread()) {
            startRetry();
            return;
        }
        QMetaObject::invokeMethod(
            context,
            [weak = weak_from_this()] {
                if (const auto store = weak.lock()) {
                    std::lock_guard lock(store->mutex);
                    if (!store->gone)
                        store->startRetry();
                }
            },
            Qt::QueuedConnection);
    }

    // Ends the store's work: nothing posted runs for it after this.
    QObject* end()
    {
        write();
        gone = true;
        return std::exchange(context, nullptr);
    }

    mutable std::mutex mutex;
    const QString path;

private:
    bool refused(const QString& why)
    {
        TLOG_ERROR(QStringLiteral("cannot write settings file ") + path + QStringLiteral(": ") +
                   why);
        return false;
    }

    // On the main thread.
    void startRetry()
    {
        if (retryDue || pending.isEmpty())
            return;
        retryDue = true;
        retry->start(retryMs);
    }

    void postedWrite()
    {
        std::lock_guard lock(mutex);
        writePosted = false;
        // A refused write waits for its retry, not for every change made meanwhile.
        if (gone || retryDue)
            return;
        if (!write())
            startRetry();
    }

    void retryNow()
    {
        std::lock_guard lock(mutex);
        retryDue = false;
        if (gone || write())
            return;
        retryMs = std::min(retryMs * 2, kLastRetryMs);
        startRetry();
    }

    // Stored keys as the file last held them.
    SettingsFile::Values base;
    // Changed since: a value, or nothing for a removal.
    QMap<QString, std::optional<QVariant>> pending;
    SettingsFile::Identity identity;
    bool readable = true;
    bool gone = false;
    bool writePosted = false;
    bool retryDue = false;
    int retryMs = kFirstRetryMs;
    // On the main thread; the retry timer is its child.
    QObject* context = nullptr;
    QTimer* retry = nullptr;
};

} // namespace

struct UserDefaults::Private
{
    std::shared_ptr<SettingsStore> store;
};

UserDefaults& UserDefaults::standard()
{
    // Never destroyed: queue threads may still use it while the process ends. What was set is
    // written out when the process exits normally.
    static UserDefaults& defaults = []() -> UserDefaults& {
        auto* made = new UserDefaults(Paths::configRoot() + QStringLiteral("/Tessel.conf"));
        SettingsFile::prepareForExitWrites();
        std::atexit([] { standard().synchronize(); });
        return *made;
    }();
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath) : d(std::make_unique<Private>())
{
    d->store = std::make_shared<SettingsStore>(filePath);
    d->store->start();
}

UserDefaults::~UserDefaults()
{
    QObject* context = nullptr;
    {
        std::lock_guard lock(d->store->mutex);
        context = d->store->end();
    }
    if (context->thread() == QThread::currentThread())
        delete context;
    else
        context->deleteLater();
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(d->store->mutex);
    return d->store->lookup(storedKey(key)).value_or(QVariant());
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (key.isEmpty())
        return;
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(d->store->mutex);
    d->store->change(storedKey(key), value);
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
    std::lock_guard lock(d->store->mutex);
    return d->store->lookup(storedKey(key)).has_value();
}

QStringList UserDefaults::allKeys() const
{
    std::lock_guard lock(d->store->mutex);
    QStringList keys;
    const SettingsFile::Values all = d->store->merged();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        keys.append(givenKey(it.key()));
    return keys;
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    // QSettings reads an empty key as "everything".
    if (key.isEmpty())
        return;
    std::lock_guard lock(d->store->mutex);
    d->store->change(storedKey(key), std::nullopt);
}

void UserDefaults::synchronize()
{
    std::lock_guard lock(d->store->mutex);
    d->store->synchronize();
}

void UserDefaults::clear()
{
    std::lock_guard lock(d->store->mutex);
    d->store->clear();
}

QString UserDefaults::filePath() const
{
    return d->store->path;
}
