#include "Platform/Keychain.h"

#include "Platform/Log.h"

#include <QtCore/QHash>
#include <QtCore/QPair>
#include <libsecret/secret.h>
#include <mutex>

namespace {

const SecretSchema* schema()
{
    static const SecretSchema s = {"org.tessel.Secret",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

struct Store
{
    std::mutex mutex;
    bool probed = false;
    bool persistent = false;
    QHash<QPair<QString, QString>, QString> memory;
};

Store& store()
{
    // Never destroyed: queue threads can still ask for a secret while the process ends.
    static Store& s = *new Store;
    return s;
}

// Decides once, on first use, whether a Secret Service answers.
bool persistentLocked(Store& s)
{
    if (s.probed)
        return s.persistent;
    s.probed = true;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service) {
        s.persistent = true;
        g_object_unref(service);
    } else {
        const QString reason = error ? QString::fromUtf8(error->message) : QString();
        TLOG_WARN(QStringLiteral("no Secret Service (") + reason +
                  QStringLiteral("): secrets are kept in memory for this session only"));
    }
    if (error)
        g_error_free(error);
    return s.persistent;
}

// After a store failed: true when the keyring still has no default collection, so that the
// desktop asked the user to make one and he did not.
bool defaultCollectionMissing()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error)
            g_error_free(error);
        return false;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    const bool missing = !collection && !error;
    if (collection)
        g_object_unref(collection);
    if (error)
        g_error_free(error);
    return missing;
}

void logFailure(const char* what, GError* error)
{
    TLOG_WARN(QStringLiteral("keychain %1 failed: %2")
                  .arg(QLatin1String(what),
                       error ? QString::fromUtf8(error->message) : QStringLiteral("unknown")));
    if (error)
        g_error_free(error);
}

} // namespace

bool Keychain::setPassword(const QString& service, const QString& account, const QString& secret)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (!persistentLocked(s)) {
        s.memory.insert({service, account}, secret);
        return true;
    }
    const QByteArray svc = service.toUtf8();
    const QByteArray acc = account.toUtf8();
    const QByteArray label = QStringLiteral("Tessel: %1 (%2)").arg(service, account).toUtf8();
    QByteArray value = secret.toUtf8();
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(), nullptr, &error,
        "service", svc.constData(), "account", acc.constData(), nullptr);
    value.fill('\0');
    if (ok)
        return true;
    if (defaultCollectionMissing()) {
        // Each further store would ask again: the one refusal stands for the whole session.
        if (error)
            g_error_free(error);
        TLOG_WARN(QStringLiteral("no keyring was made to hold secrets: they are kept in memory "
                                 "for this session only"));
        s.persistent = false;
        s.memory.insert({service, account}, secret);
        return true;
    }
    logFailure("store", error);
    return false;
}

std::optional<QString> Keychain::password(const QString& service, const QString& account)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (!persistentLocked(s)) {
        auto it = s.memory.constFind({service, account});
        if (it == s.memory.constEnd())
            return std::nullopt;
        return it.value();
    }
    const QByteArray svc = service.toUtf8();
    const QByteArray acc = account.toUtf8();
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(
        schema(), nullptr, &error, "service", svc.constData(), "account", acc.constData(), nullptr);
    if (error) {
        logFailure("lookup", error);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    QString result = QString::fromUtf8(value);
    secret_password_free(value);
    return result;
}

bool Keychain::deletePassword(const QString& service, const QString& account)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (!persistentLocked(s))
        return s.memory.remove({service, account}) > 0;
    const QByteArray svc = service.toUtf8();
    const QByteArray acc = account.toUtf8();
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(
        schema(), nullptr, &error, "service", svc.constData(), "account", acc.constData(), nullptr);
    if (error) {
        logFailure("delete", error);
        return false;
    }
    return removed;
}

bool Keychain::isPersistent()
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return persistentLocked(s);
}
