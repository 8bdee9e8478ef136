/*
 * Keeps call keys in a mutex-guarded map in front of the keychain. store() writes the keychain
 * first and the map second; key() answers from the map and fills it from the keychain on a miss.
 * Neither holds the mutex during a keychain call, so a slow one does not block other threads.
 */
#include "Base/Tools/sqliteDB/OrgCallKeys.h"

#include "Platform/Keychain.h"
#include "Platform/Log.h"

OrgCallKeys& OrgCallKeys::shared()
{
    // Never destroyed: store workers still reading organisations while the process exits must
    // not find the keys gone before the store that runs them.
    static OrgCallKeys* const keys = new OrgCallKeys;
    return *keys;
}

QString OrgCallKeys::service()
{
    return QStringLiteral("Tessel.callOrgKey");
}

bool OrgCallKeys::store(const QString& orgId, const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_keys.constFind(orgId);
        // A key the keychain refused does not stop here, so storing it again retries the write.
        if (it != m_keys.constEnd() && it->key == key && it->inKeychain)
            return true;
    }
    bool ok = true;
    if (key.isEmpty()) {
        Keychain::deletePassword(service(), orgId);
    } else if (!Keychain::setPassword(service(), orgId, key)) {
        TLOG_WARN(QStringLiteral("keychain refused the call key of organisation %1; it is kept "
                                 "for this session only")
                      .arg(orgId));
        ok = false;
    }
    std::lock_guard lock(m_mutex);
    m_keys.insert(orgId, {key, ok});
    return ok;
}

QString OrgCallKeys::key(const QString& orgId, const QString& column)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_keys.constFind(orgId);
        // An empty entry still counts as known: it gives `column` without another keychain read.
        if (it != m_keys.constEnd())
            return it->key.isEmpty() ? column : it->key;
    }
    const QString found = Keychain::password(service(), orgId).value_or(QString());
    std::lock_guard lock(m_mutex);
    // A store that ran meanwhile knows better.
    const Known& known = *m_keys.insert(orgId, m_keys.value(orgId, {found, true}));
    return known.key.isEmpty() ? column : known.key;
}
