#pragma once

#include "StoreFixture.h"

#include "Base/Model/AppOrganization.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Keychain.h"

#include <QtCore/QFile>

// The store with a keychain behind it; helpers for organisations with call keys and for looking
// at the database's raw bytes.
class CallKeyTest : public StoreTest
{
public:
    // Set by tests/support/with-keyring.sh: a private D-Bus session with its own keyring, never
    // the machine's.
    static bool inTestKeyringSession() { return qgetenv("TESSEL_KEYRING_EXPECTED") == "1"; }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(inTestKeyringSession()) << "run through tests/support/with-keyring.sh";
        ASSERT_TRUE(Keychain::isPersistent());
        StoreTest::SetUp();
    }

    static AppOrganizationPtr org(const QString& id, const QString& key)
    {
        auto o = std::make_shared<AppOrganization>();
        o->orgId = id;
        o->orgName = QStringLiteral("name ") + id;
        o->callOrgKey = key;
        return o;
    }

    static std::optional<QString> keychainItem(const QString& orgId)
    {
        return Keychain::password(DBserver::callOrgKeyService(), orgId);
    }

    static QString column(const QString& orgId)
    {
        return sql(QStringLiteral("SELECT _callOrgKey FROM org_info WHERE _orgId = ?"), {orgId})
            .value(0)
            .value(QStringLiteral("_callOrgKey"))
            .toString();
    }

    // A key an older client stored in the clear, changed once so that an earlier copy is left
    // in the file's free space as well.
    static void storeLegacyKey(const QString& orgId, const QString& earlier, const QString& key)
    {
        sql(QStringLiteral("INSERT INTO org_info (_orgId, _orgName, _callOrgKey) VALUES (?, ?, ?)"),
            {orgId, QString(600, QLatin1Char('n')), earlier});
        sql(QStringLiteral("UPDATE org_info SET _orgName = 'short', _callOrgKey = ? WHERE _orgId "
                           "= ?"),
            {key, orgId});
    }

    // Whether the database file or its journal files hold `text` anywhere.
    static bool fileHolds(const QString& text)
    {
        const QString path = DBserver::sharedInstance().currentDBPath();
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            QFile f(path + QLatin1String(suffix));
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text.toUtf8()))
                return true;
        }
        return false;
    }
};
