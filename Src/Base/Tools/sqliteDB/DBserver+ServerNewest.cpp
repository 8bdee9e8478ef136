#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringBuilder>

namespace {

struct OwedNumber
{
    qint64 newest = 0;
    qint64 unread = -1;
    bool operator==(const OwedNumber&) const = default;
};

// What was noted and not yet written, for one account.
struct OwedNumbers
{
    std::mutex mutex;
    QString account;
    QHash<QString, OwedNumber> rows;
};

OwedNumbers& owedNumbers()
{
    static OwedNumbers* owed = new OwedNumbers;
    return *owed;
}

QString owingAccount()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    return user ? user->account : QString();
}

// The rows noted for the account whose store is the current one; none for another store.
QHash<QString, OwedNumber> owedForCurrentStore(const DBserver& store)
{
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    if (owed.account.isEmpty() || owed.rows.isEmpty() ||
        QFileInfo(store.currentDBPath()).completeBaseName() != owed.account)
        return {};
    return owed.rows;
}

// Forgets what `written` holds that was not noted again meanwhile.
void settleOwed(const QHash<QString, OwedNumber>& written)
{
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        const auto found = owed.rows.constFind(it.key());
        if (found != owed.rows.constEnd() && *found == *it)
            owed.rows.erase(found);
    }
}

bool writeOwed(DBConnection& db, const QHash<QString, OwedNumber>& rows)
{
    const QString upsert =
        QStringLiteral("INSERT INTO ") % DBserver::serverNewestTable() %
        QStringLiteral(" (_peer, _newest, _unread) VALUES (?1, ?2, MAX(?3, 0)) ON CONFLICT(_peer) "
                       "DO UPDATE SET _newest = MAX(_newest, excluded._newest), _unread = "
                       "CASE WHEN ?3 < 0 THEN _unread ELSE excluded._unread END");
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        if (!db.exec(upsert, {it.key(), it->newest, it->unread}))
            return false;
    }
    return true;
}

} // namespace

QString DBserver::serverNewestTable()
{
    return QStringLiteral("server_newest");
}

void DBserver::oweServerNewest(const QString& peer, qint64 newest, qint64 unread)
{
    if (peer.isEmpty() || newest < 1)
        return;
    const QString account = owingAccount();
    if (account.isEmpty())
        return;
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    if (owed.account != account) {
        owed.account = account;
        owed.rows.clear();
    }
    OwedNumber& row = owed.rows[peer];
    row.newest = std::max(row.newest, newest);
    if (unread >= 0)
        row.unread = unread;
}

bool DBserver::storeOwedServerNewest()
{
    const QHash<QString, OwedNumber> rows = owedForCurrentStore(*this);
    if (rows.isEmpty())
        return true;
    bool stored = false;
    writeBlock(
        [&](DBConnection& db) { stored = db.transaction([&] { return writeOwed(db, rows); }); });
    if (stored)
        settleOwed(rows);
    return stored;
}

bool DBserver::storeSessionAnchor(const QString& key, const QString& value, const WriteMark& since)
{
    if (!since.connection || key.isEmpty())
        return false;
    const QHash<QString, OwedNumber> rows = owedForCurrentStore(*this);
    bool stored = false;
    bool clean = true;
    inDatabase([&](DBConnection& db) {
        clean = &db == since.connection && db.failureCount() == since.failures &&
                currentDBTicket() == since.ticket;
        if (!clean)
            return;
        stored = db.transaction([&] {
            return writeOwed(db, rows) &&
                   db.exec(QStringLiteral("INSERT OR REPLACE INTO ") % syncTagTable() %
                               QStringLiteral(" (_key, _value) VALUES (?, ?)"),
                           DBConnection::recordTexts({key, value}));
        });
    });
    if (!clean)
        TLOG_WARN(QStringLiteral("%1 stays: what it names was not stored in full").arg(key));
    if (stored)
        settleOwed(rows);
    return stored;
}

bool DBserver::forgetServerNewest(const QString& peer)
{
    {
        OwedNumbers& owed = owedNumbers();
        std::lock_guard lock(owed.mutex);
        owed.rows.remove(peer);
    }
    return write([&](DBConnection& db) {
        return !db.tableExists(serverNewestTable()) ||
               db.exec(QStringLiteral("DELETE FROM ") % serverNewestTable() %
                           QStringLiteral(" WHERE _peer = ?"),
                       {peer});
    });
}

void DBserver::dropOwedServerNewest()
{
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    owed.account.clear();
    owed.rows.clear();
}

QHash<QString, DBserver::ServerNewest> DBserver::serverNewestOfConversations()
{
    QHash<QString, ServerNewest> conversations;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(serverNewestTable()))
            return;
        db.queryEach(QStringLiteral("SELECT _peer, _newest, _unread FROM ") % serverNewestTable(),
                     {}, [&](const DBRow& row) {
                         const QVariantMap values = row.map();
                         conversations.insert(
                             values.value(QStringLiteral("_peer")).toString(),
                             {values.value(QStringLiteral("_newest")).toLongLong(),
                              values.value(QStringLiteral("_unread")).toULongLong()});
                     });
    });
    const QHash<QString, OwedNumber> owed = owedForCurrentStore(*this);
    for (auto it = owed.constBegin(); it != owed.constEnd(); ++it) {
        ServerNewest& conversation = conversations[it.key()];
        conversation.newest = std::max(conversation.newest, it->newest);
        if (it->unread >= 0)
            conversation.unread = quint64(it->unread);
    }
    return conversations;
}
