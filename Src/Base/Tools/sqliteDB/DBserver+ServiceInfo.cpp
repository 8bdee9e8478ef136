#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"

AppUserPtr DBserver::loadServiceUserInfoWithJid(const QString& jid)
{
    QVariantMap last;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(QStringLiteral("service_info")))
            return;
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT * FROM service_info WHERE _serviceJId = ?"), {jid});
        if (!rows.isEmpty())
            last = rows.last();
    });
    return last.isEmpty() ? nullptr : AppUser::initWithServiceInfoResultRow(last);
}
