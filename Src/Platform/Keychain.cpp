/*
 * Stores, reads and deletes secrets through libsecret, or in a process-wide table when no service
 * can hold them. Each public call locks the one Store and asks persistentLocked() which of the two
 * applies; the first such call probes the service. With a home set, the item's attributes alone
 * pick it out and the plain password calls suffice. Without one, HomelessItems must search and
 * sort out the items of homes first. The lock is held during the service calls, so a slow answer
 * or an unlock prompt holds up other threads that ask for a secret.
 */
#include "Platform/Keychain.h"

#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QHash>
#include <QtCore/QPair>
#include <libsecret/secret.h>
#include <mutex>

namespace {

const SecretSchema* schema()
{
    // Items are searched by these attributes and, with no flag against it, by the schema name too,
    // so changing either can hide items already stored. The null entry ends the list.
    static const SecretSchema s = {"org.tessel.Secret",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"home", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

// The state shared by all calls, guarded by its mutex. The table has no home in its key, since it
// lives no longer than the process.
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
    // The caller holds s.mutex. A failed probe is remembered as well, so a service that starts
    // later is not noticed.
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
    // A missing collection comes back as null without an error; null with an error means the
    // question itself failed, which must not count as a refusal.
    const bool missing = !collection && !error;
    if (collection)
        g_object_unref(collection);
    if (error)
        g_error_free(error);
    return missing;
}

// Takes over the error and frees it, so callers must not use it afterwards. A null error is logged
// as "unknown".
void logFailure(const char* what, GError* error)
{
    TLOG_WARN(QStringLiteral("keychain %1 failed: %2")
                  .arg(QLatin1String(what),
                       error ? QString::fromUtf8(error->message) : QStringLiteral("unknown")));
    if (error)
        g_error_free(error);
}

// An item is named by service and account, and with TESSEL_HOME set also by that home, so that a
// test or demo home never reads or replaces the items of another home or of the user's own runs.
struct Key
{
    QByteArray service;
    QByteArray account;
    QByteArray home;

    Key(const QString& s, const QString& a)
        : service(s.toUtf8()), account(a.toUtf8()), home(Paths::home().toUtf8())
    {}

    // Points into this key, which must outlive the table.
    GHashTable* attributes() const
    {
        // The table has no destroy functions, so unreferencing it leaves the strings alone. The
        // casts only satisfy GLib's pointer type.
        GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char*>("service"),
                            const_cast<char*>(service.constData()));
        g_hash_table_insert(table, const_cast<char*>("account"),
                            const_cast<char*>(account.constData()));
        // Left out rather than stored empty: a search without it matches items of homes as well,
        // which is why HomelessItems exists.
        if (!home.isEmpty())
            g_hash_table_insert(table, const_cast<char*>("home"),
                                const_cast<char*>(home.constData()));
        return table;
    }
};

// The Secret Service matches items that carry at least the attributes asked for, so the items of
// a run without a home are told from those of a home by the missing "home" attribute.
struct HomelessItems
{
    // Owns the references; the items list only borrows from it, so its pointers end with this
    // object.
    GList* found = nullptr;
    QList<SecretRetrievable*> items;
    // Not freed by the destructor: whoever finds it set passes it to logFailure().
    GError* error = nullptr;
    bool othersExist = false;

    HomelessItems(const Key& key, SecretSearchFlags flags)
    {
        GHashTable* attributes = key.attributes();
        // Without SECRET_SEARCH_ALL only one match would come back, and that could be the item of
        // a home.
        found = secret_password_searchv_sync(
            schema(), attributes, SecretSearchFlags(SECRET_SEARCH_ALL | flags), nullptr, &error);
        g_hash_table_unref(attributes);
        for (GList* at = found; at; at = at->next) {
            auto* item = static_cast<SecretRetrievable*>(at->data);
            GHashTable* itemAttributes = secret_retrievable_get_attributes(item);
            const bool homed = itemAttributes && g_hash_table_contains(itemAttributes, "home");
            if (itemAttributes)
                g_hash_table_unref(itemAttributes);
            if (homed)
                othersExist = true;
            else
                items.append(item);
        }
    }
    ~HomelessItems() { g_list_free_full(found, g_object_unref); }
    // A copy would free the same list twice.
    HomelessItems(const HomelessItems&) = delete;
    HomelessItems& operator=(const HomelessItems&) = delete;
};

// Stores without replacing: the service's replace would also take an item of a home.
bool createHomeless(const Key& key, const QByteArray& label, const QByteArray& secret,
                    GError** error)
{
    SecretCollection* collection = secret_collection_for_alias_sync(
        nullptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error);
    // With no default collection this can fail without setting an error; setPassword() then goes
    // on to the ordinary store.
    if (!collection)
        return false;
    GHashTable* attributes = key.attributes();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    SecretItem* item = secret_item_create_sync(collection, schema(), attributes, label.constData(),
                                               value, SECRET_ITEM_CREATE_NONE, nullptr, error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(collection);
    if (item)
        g_object_unref(item);
    return item != nullptr;
}

} // namespace

// Without a home there are three ways: overwrite the secret of an existing item, create one beside
// the items of homes, or, when nothing matches, use the ordinary store. With a home only the last
// applies. Returns true also when the secret went to memory.
bool Keychain::setPassword(const QString& service, const QString& account, const QString& secret)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (!persistentLocked(s)) {
        s.memory.insert({service, account}, secret);
        return true;
    }
    const Key key(service, account);
    const QByteArray label = QStringLiteral("Tessel: %1 (%2)").arg(service, account).toUtf8();
    QByteArray value = secret.toUtf8();
    GError* error = nullptr;
    gboolean ok = false;
    if (key.home.isEmpty()) {
        const HomelessItems existing(key, SECRET_SEARCH_UNLOCK);
        if (existing.error) {
            logFailure("search", existing.error);
            // Wipes the UTF-8 copy made here; the caller's string is not touched.
            value.fill('\0');
            return false;
        }
        if (!existing.items.isEmpty() && SECRET_IS_ITEM(existing.items.first())) {
            SecretValue* v = secret_value_new(value.constData(), value.size(), "text/plain");
            ok = secret_item_set_secret_sync(SECRET_ITEM(existing.items.first()), v, nullptr,
                                             &error);
            secret_value_unref(v);
        } else if (existing.othersExist) {
            ok = createHomeless(key, label, value, &error);
        }
    }
    // An error from the steps above skips this store, which could replace an item of a home and
    // would be given an error pointer already set.
    if (!ok && !error) {
        GHashTable* attributes = key.attributes();
        ok = secret_password_storev_sync(schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                         label.constData(), value.constData(), nullptr, &error);
        g_hash_table_unref(attributes);
    }
    value.fill('\0');
    if (ok)
        return true;
    if (defaultCollectionMissing()) {
        // Each further store would ask again: the one refusal stands for the whole session.
        if (error)
            g_error_free(error);
        TLOG_WARN(QStringLiteral("no keyring was made to hold secrets: they are kept in memory "
                                 "for this session only"));
        // From here on the other calls use the table too, and probed stays true, so the service is
        // not probed again.
        s.persistent = false;
        s.memory.insert({service, account}, secret);
        return true;
    }
    logFailure("store", error);
    return false;
}

// An absent secret and a failed lookup both give nullopt; only the failure is logged.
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
    const Key key(service, account);
    GError* error = nullptr;
    if (key.home.isEmpty()) {
        const HomelessItems existing(key, SECRET_SEARCH_UNLOCK);
        if (existing.error) {
            logFailure("lookup", existing.error);
            return std::nullopt;
        }
        if (existing.items.isEmpty())
            return std::nullopt;
        SecretValue* value =
            secret_retrievable_retrieve_secret_sync(existing.items.first(), nullptr, &error);
        if (error) {
            logFailure("lookup", error);
            return std::nullopt;
        }
        if (!value)
            return std::nullopt;
        gsize length = 0;
        // The bytes belong to the value, so they are copied into the result before it is released.
        // The explicit length keeps the read from depending on a terminator.
        const gchar* bytes = secret_value_get(value, &length);
        QString result = QString::fromUtf8(bytes, qsizetype(length));
        secret_value_unref(value);
        return result;
    }
    GHashTable* attributes = key.attributes();
    // The home is among the attributes here, so items of other homes do not match.
    gchar* value = secret_password_lookupv_sync(schema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        logFailure("lookup", error);
        return std::nullopt;
    }
    if (!value)
        return std::nullopt;
    QString result = QString::fromUtf8(value);
    // Memory from a libsecret lookup goes back through its own free function, which also wipes it.
    secret_password_free(value);
    return result;
}

// True only when something was removed; a secret that was not there gives false without a warning.
bool Keychain::deletePassword(const QString& service, const QString& account)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (!persistentLocked(s))
        return s.memory.remove({service, account}) > 0;
    const Key key(service, account);
    GError* error = nullptr;
    if (key.home.isEmpty()) {
        const HomelessItems existing(key, SECRET_SEARCH_UNLOCK);
        if (existing.error) {
            logFailure("delete", existing.error);
            return false;
        }
        bool removed = false;
        // Deletes each homeless match, not just the first, since a duplicate left behind would be
        // found by the next password(). A failure ends the loop, and items deleted before it stay
        // deleted although the result is false.
        for (SecretRetrievable* item : existing.items) {
            if (!SECRET_IS_ITEM(item))
                continue;
            if (secret_item_delete_sync(SECRET_ITEM(item), nullptr, &error))
                removed = true;
            else if (error) {
                logFailure("delete", error);
                return false;
            }
        }
        return removed;
    }
    GHashTable* attributes = key.attributes();
    const gboolean removed = secret_password_clearv_sync(schema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        logFailure("delete", error);
        return false;
    }
    return removed;
}

// May itself probe the service, and can turn from true to false once a refused keyring moves
// secrets to memory.
bool Keychain::isPersistent()
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return persistentLocked(s);
}
