#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <mutex>

// The organisations' call-service keys. They are secrets: kept in the keychain, one item per
// organisation, and never written into the database. A key that the keychain refuses stays in this
// process's memory, so a refused write never loses it. A key read once is kept for the process, so
// loading organisations does not ask the Secret Service each time. Use it outside database blocks:
// the Secret Service may take a D-Bus round trip or an unlock prompt.
class OrgCallKeys
{
public:
    static OrgCallKeys& shared();
    // The keychain service of the items; the account is the organisation id.
    static QString service();

    // Keeps `key` for the organisation; an empty key removes its item. False when the keychain
    // refused and the key lives in memory only.
    bool store(const QString& orgId, const QString& key);

    // This process's copy, else the keychain item, else `column` (a key an older database kept).
    QString key(const QString& orgId, const QString& column = QString());

private:
    OrgCallKeys() = default;

    struct Known
    {
        QString key; // empty: the organisation has none
        bool inKeychain = false;
    };
    std::mutex m_mutex;
    QHash<QString, Known> m_keys;
};
