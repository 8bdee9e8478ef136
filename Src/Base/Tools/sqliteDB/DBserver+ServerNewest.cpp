#include "Base/Model/AppMessage.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/ChatMsgTableItem.h"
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
    qint64 owedFrom = 0;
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

// The rows noted for the signed-in account, while a store other than the placeholder's is the
// current one; none after a sign-out or for another account.
QHash<QString, OwedNumber> owedForCurrentStore(const DBserver& store)
{
    const QString account = owingAccount();
    const QString path = store.currentDBPath();
    OwedNumbers& owed = owedNumbers();
    std::lock_guard lock(owed.mutex);
    if (owed.account.isEmpty() || owed.rows.isEmpty() || owed.account != account ||
        path.isEmpty() || QFileInfo(path).completeBaseName() == DBserver::placeholderAccount())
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

// Up to kRowsAStatement rows a statement rather than one statement a row: a sign-in's list of a
// thousand conversations takes four. An unread count below 0 leaves the stored one (a new row
// reads it as 0).
constexpr qsizetype kRowsAStatement = 250;

bool writeOwed(DBConnection& db, const QHash<QString, OwedNumber>& rows)
{
    QVariantList args;
    args.reserve(qsizetype(std::min(rows.size(), kRowsAStatement)) * 4);
    const auto flush = [&] {
        if (args.isEmpty())
            return true;
        QStringList marks(args.size() / 4, QStringLiteral("(?, ?, ?, ?)"));
        const bool ok = db.exec(
            QStringLiteral("INSERT INTO ") % DBserver::serverNewestTable() %
                QStringLiteral(" (_peer, _newest, _unread, _owedFrom) VALUES ") %
                marks.join(QStringLiteral(", ")) %
                QStringLiteral(
                    " ON CONFLICT(_peer) DO UPDATE SET _newest = MAX(_newest, excluded._newest), "
                    "_unread = CASE WHEN excluded._unread < 0 THEN _unread ELSE excluded._unread "
                    "END, _owedFrom = CASE WHEN excluded._owedFrom > 0 AND (_owedFrom = 0 OR "
                    "excluded._owedFrom < _owedFrom) THEN excluded._owedFrom ELSE _owedFrom END"),
            args);
        args.clear();
        return ok;
    };
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        args << it.key() << it->newest << it->unread << it->owedFrom;
        if (args.size() == kRowsAStatement * 4 && !flush())
            return false;
    }
    return flush();
}

} // namespace

QString DBserver::serverNewestTable()
{
    return QStringLiteral("server_newest");
}

void DBserver::noteNumberTaken(const QString& peer, const ChatMsgTableItem& item, bool stored)
{
    if (item.msgID < 1 || item.sndState != AppMessage::Sent)
        return;
    oweNumber(peer, item.msgID, -1, stored ? 0 : item.msgID);
}

void DBserver::oweServerNewest(const QString& peer, qint64 newest, qint64 unread)
{
    oweNumber(peer, newest, unread, 0);
}

void DBserver::oweNumber(const QString& peer, qint64 newest, qint64 unread, qint64 owedFrom)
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
    if (owedFrom > 0 && (row.owedFrom == 0 || owedFrom < row.owedFrom))
        row.owedFrom = owedFrom;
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
    const QHash<QString, OwedNumber> rows = owedForCurrentStore(*this);
    const bool stored =
        storeSyncTag(key, value, since, [&](DBConnection& db) { return writeOwed(db, rows); });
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
        db.queryEach(
            QStringLiteral("SELECT _peer, _newest, MAX(_unread, 0) AS _unread, _owedFrom, _whole "
                           "FROM ") %
                serverNewestTable(),
            {}, [&](const DBRow& row) {
                const QVariantMap values = row.map();
                conversations.insert(values.value(QStringLiteral("_peer")).toString(),
                                     {values.value(QStringLiteral("_newest")).toLongLong(),
                                      values.value(QStringLiteral("_unread")).toULongLong(),
                                      values.value(QStringLiteral("_owedFrom")).toLongLong(),
                                      values.value(QStringLiteral("_whole")).toLongLong()});
            });
    });
    const QHash<QString, OwedNumber> owed = owedForCurrentStore(*this);
    for (auto it = owed.constBegin(); it != owed.constEnd(); ++it) {
        ServerNewest& conversation = conversations[it.key()];
        conversation.newest = std::max(conversation.newest, it->newest);
        if (it->unread >= 0)
            conversation.unread = quint64(it->unread);
        if (it->owedFrom > 0 &&
            (conversation.owedFrom == 0 || it->owedFrom < conversation.owedFrom))
            conversation.owedFrom = it->owedFrom;
    }
    return conversations;
}

bool DBserver::settleWhole(const QHash<QString, WholeUpTo>& conversations)
{
    if (conversations.isEmpty())
        return true;
    {
        OwedNumbers& owed = owedNumbers();
        std::lock_guard lock(owed.mutex);
        for (auto it = conversations.constBegin(); it != conversations.constEnd(); ++it) {
            const auto found = owed.rows.find(it.key());
            if (found != owed.rows.end() && it->owedFrom > 0 && found->owedFrom >= it->owedFrom)
                found->owedFrom = 0;
        }
    }
    bool settled = false;
    writeBlock([&](DBConnection& db) {
        // Nothing is committed when no row changed: an empty commit would pass for a write the
        // store took, on a folder that takes none.
        qint64 changed = 0;
        settled = db.transaction([&] {
            for (auto it = conversations.constBegin(); it != conversations.constEnd(); ++it) {
                if (!db.exec(QStringLiteral("UPDATE ") % serverNewestTable() %
                                 QStringLiteral(" SET _whole = MAX(_whole, ?2), _owedFrom = CASE "
                                                "WHEN ?3 > 0 AND _owedFrom >= ?3 THEN 0 ELSE "
                                                "_owedFrom END WHERE _peer = ?1"),
                             {it.key(), it->newest, it->owedFrom}))
                    return false;
                changed += db.changes();
            }
            return changed > 0;
        });
    });
    return settled;
}
