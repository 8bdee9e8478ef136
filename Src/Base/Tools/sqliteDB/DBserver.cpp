#include "Base/Tools/sqliteDB/DBserver.h"

#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/SafePath.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBQueue.h"
#include "Base/Tools/sqliteDB/DBSchema.h"
#include "Base/Tools/sqliteDB/NBDBHelper.h"
#include "Platform/Keychain.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QtCore/QFile>

DBserver& DBserver::sharedInstance()
{
    static DBserver server;
    return server;
}

QString DBserver::placeholderAccount()
{
    return QStringLiteral("harlow");
}

std::shared_ptr<DBQueue> DBserver::dbQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_dbQueue;
}

void DBserver::setDbQueue(std::shared_ptr<DBQueue> queue)
{
    std::shared_ptr<DBQueue> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::exchange(m_dbQueue, std::move(queue));
    }
    // The old connection closes when the last operation holding it has finished.
}

QString DBserver::dbFile() const
{
    std::lock_guard lock(m_mutex);
    return m_dbFile;
}

void DBserver::setDbFile(const QString& file)
{
    std::lock_guard lock(m_mutex);
    m_dbFile = file;
}

bool DBserver::inDatabase(const std::function<void(DBConnection&)>& block) const
{
    const std::shared_ptr<DBQueue> queue = dbQueue();
    if (!queue)
        return false;
    return queue->inDatabase(block);
}

bool DBserver::write(const std::function<bool(DBConnection&)>& block) const
{
    bool ok = false;
    inDatabase([&](DBConnection& db) { ok = block(db); });
    return ok;
}

bool DBserver::batch(qsizetype count,
                     const std::function<bool(DBConnection&, qsizetype)>& each) const
{
    bool ok = false;
    inDatabase([&](DBConnection& db) {
        if (count == 0) {
            ok = true;
            return;
        }
        ok = db.transaction([&] {
            for (qsizetype i = 0; i < count; ++i) {
                if (!each(db, i))
                    return false;
            }
            return true;
        });
    });
    return ok;
}

bool DBserver::deleteRows(DBConnection& db, const QString& table, const QString& where,
                          const QVariantList& args)
{
    if (!db.tableExists(table))
        return false;
    return db.exec(QStringLiteral("DELETE FROM ") % table %
                       (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                   args);
}

void DBserver::selectDB(const QString& account)
{
    if (DBQueue::isInsideBlock()) {
        TLOG_ERROR(QStringLiteral("selectDB called from inside a database block; refused"));
        return;
    }
    NBDBHelper& helper = NBDBHelper::shareInstance();
    helper.setDBWithAccount(account);
    setDbQueue(helper.dbQueue());
    createTablesInDB(account);
    TLOG_INFO(QStringLiteral("now use db: ") + account);
}

void DBserver::createTablesInDB(const QString&)
{
    const bool open = inDatabase([](DBConnection& db) {
        for (const DBSchema::Table& table : DBSchema::tables()) {
            if (!db.tableExists(table.name))
                db.exec(DBSchema::createStatement(table));
        }
        for (const QString& index : DBSchema::indexStatements())
            db.exec(index);
    });
    if (!open)
        return;
    writeSeeds();
    moveCallOrgKeysToKeychain();
}

void DBserver::writeSeeds()
{
    struct Seed
    {
        const char* profileId;
        const char* jid;
        const char* name;
        int infoType;
    };
    static const Seed seeds[] = {
        {"RNCenterProfileID", "relnotice.q", "通知中心", AppUser::InfoNoticeCenter},
        {"ServiceCenterProfileID", "ServiceCenteJid", "服务中心", AppUser::InfoServiceCenter},
        {"sec.q", "sec.q", "Tessel小助手", AppUser::InfoLittleHelper},
    };
    for (const Seed& seed : seeds) {
        AppUser user;
        user.profileId = QString::fromUtf8(seed.profileId);
        user.Jid = QString::fromUtf8(seed.jid);
        user.nickName = QString::fromUtf8(seed.name);
        user.infoType = seed.infoType;
        write([&](DBConnection& db) { return writeUser(db, user, true, false); });
    }
}

QString DBserver::callOrgKeyService()
{
    return QStringLiteral("Tessel.callOrgKey");
}

void DBserver::moveCallOrgKeysToKeychain()
{
    // Call keys stored in the clear by older databases move into the keychain, once.
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (db.tableExists(QStringLiteral("org_info")))
            rows = db.query(QStringLiteral("SELECT _orgId, _callOrgKey FROM org_info WHERE "
                                           "_callOrgKey IS NOT NULL AND _callOrgKey <> ''"));
    });
    for (const QVariantMap& row : std::as_const(rows)) {
        const QString orgId = row.value(QStringLiteral("_orgId")).toString();
        const QString key = row.value(QStringLiteral("_callOrgKey")).toString();
        if (!Keychain::setPassword(callOrgKeyService(), orgId, key))
            continue;
        inDatabase([&](DBConnection& db) {
            db.exec(QStringLiteral("UPDATE org_info SET _callOrgKey = '' WHERE _orgId IS ? AND "
                                   "_callOrgKey = ?"),
                    {orgId, key});
        });
        TLOG_INFO(QStringLiteral("call key of organisation %1 moved to the keychain").arg(orgId));
    }
}

void DBserver::deleteDB(const QString& account)
{
    if (!SafePath::isSafeAccountName(account))
        return;
    const QString path =
        Paths::documents() % QStringLiteral("/Nimbara/") % account % QStringLiteral(".sqlite");
    if (QFile::exists(path))
        QFile::remove(path);
}

QString DBserver::databaseFilePath(const QString& account) const
{
    if (!SafePath::isSafeAccountName(account))
        return {};
    return Paths::documents() % QStringLiteral("/Tessel/") % account % QStringLiteral(".sqlite");
}

QString DBserver::getChatUserJid(const AppMessagePtr& message) const
{
    if (!message)
        return {};
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (me && message->toUser == me->Jid)
        return message->fromUser;
    return message->toUser;
}

void DBserver::checkExternalName(const AppUserPtr& user) const
{
    if (!user)
        return;
    const auto names = AppCenter::sharedInstance().externalNameDic();
    const auto it = names.constFind(user->profileId);
    if (it != names.constEnd())
        user->nickName = it.value();
}

AppUserPtr DBserver::userFromRow(const QVariantMap& row) const
{
    AppUserPtr user = AppUser::initWithUserInfoResultRow(row);
    checkExternalName(user);
    return user;
}

QString DBserver::signedInProfileId()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    return me ? me->profileId : QString();
}
