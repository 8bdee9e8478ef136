/*
 * Stores, pages, searches and deletes notices, and keeps each member's read status per notice.
 * Notices are identified by sequence and type together, and several reads list a notice only if
 * its author has a user_info row. Paged reads go through noticePage, which remembers where a page
 * ended so that the next one can continue from that key; any write on the connection makes the
 * remembered place invalid, and reading falls back to skipping rows. Database work is done inside
 * the inDatabase or write block, and notice objects are built from the copied rows afterwards.
 */
#include "Base/Model/AppUser.h"
#include "Base/Model/MsgUserUnionObject.h"
#include "Base/Model/NBNotifyMsg.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/Log.h"

#include <sqlite3.h>

#include <limits>
#include <mutex>
#include <optional>

namespace {

const QString kNotices = QStringLiteral("rNotification_center");
const QString kReadStatus = QStringLiteral("RNRead_status");
// Also the measure of a full page in ifContinuousRNoticeWithNoticeType, so the limit used in the
// queries and that test have to change together.
constexpr qint64 kNoticePageSize = 20;
// Begins with AND and refers to the alias m, so it can only follow an existing WHERE condition on
// rNotification_center m. It also reads user_info, so callers check that this table exists first.
const QString kAuthorStored =
    QStringLiteral(" AND EXISTS (SELECT 1 FROM user_info u WHERE u._profileId = m._subUser)");
// The sequence breaks ties between equal dates. The cursor comparison in noticePage uses the same
// two columns in the same order; if they differed, pages would repeat or lose rows.
const QString kNoticeNewestFirst = QStringLiteral(" ORDER BY m._date DESC, m._sequence DESC");

// The cast is not checked at run time, so it relies on appMessageRNoticeResultRow creating
// NBNotifyMsg objects.
QList<NBNotifyMsgPtr> noticesFromRows(const QList<QVariantMap>& rows)
{
    QList<NBNotifyMsgPtr> notices;
    notices.reserve(rows.size());
    for (const QVariantMap& row : rows)
        notices.append(
            std::static_pointer_cast<NBNotifyMsg>(AppMessage::appMessageRNoticeResultRow(row)));
    return notices;
}

// A LIKE pattern that finds `key` literally anywhere in the text (with ESCAPE '\').
QString containsPattern(const QString& key)
{
    QString escaped;
    escaped.reserve(key.size() + 2);
    for (const QChar c : key) {
        // The escape character is itself escaped, or a backslash in the key would change the
        // meaning of the character after it. The key 50%_a becomes %50\%\_a%, and an empty key
        // becomes %%, which matches every title that is not NULL.
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Where the previous page of a notice list ended, so that the next page is read as a key range
// of the (_notificationType, _date, _sequence) index instead of skipping rows. A cursor holds
// only while the connection has written nothing since it was taken.
class PageCursors
{
public:
    // Everything that decides which rows a page holds, plus the offset at which the next page
    // starts. The selected columns are not part of it, because they do not change where a page
    // ends.
    struct Key
    {
        QString connection;
        int noticeType = 0;
        bool authorStored = false;
        qint64 offset = 0;
        bool operator==(const Key&) const = default;
    };
    struct Position
    {
        // Kept as the variant that was read, so that it is bound again with the value and type the
        // query returned.
        QVariant date;
        qint64 sequence = 0;
    };

    static PageCursors& instance()
    {
        // Never destroyed: queue threads may still use it while the process ends.
        static PageCursors& cursors = *new PageCursors;
        return cursors;
    }

    // Returns the place only if the key matches and the connection's change count is still the one
    // noted when it was stored. SQLite raises that count for every row the connection inserts,
    // updates or deletes, after which a remembered offset may no longer point at the same row.
    std::optional<Position> find(sqlite3* handle, const Key& key)
    {
        std::lock_guard lock(m_mutex);
        const qint64 changes = sqlite3_total_changes64(handle);
        for (const Entry& entry : std::as_const(m_entries)) {
            if (entry.key == key && entry.changes == changes)
                return entry.position;
        }
        return std::nullopt;
    }

    void remember(sqlite3* handle, const Key& key, const Position& position)
    {
        std::lock_guard lock(m_mutex);
        const qint64 changes = sqlite3_total_changes64(handle);
        // Clears the old entry for this key, entries of other connections and entries from before
        // the latest write. What stays belongs to one connection at one change count, so a stale
        // place is not kept around.
        m_entries.removeIf([&](const Entry& entry) {
            return entry.key == key || entry.key.connection != key.connection ||
                   entry.changes != changes;
        });
        // Limits the list to 64 places by dropping the oldest. A dropped one only costs the next
        // read an OFFSET query.
        if (m_entries.size() >= 64)
            m_entries.removeFirst();
        m_entries.append({key, changes, position});
    }

private:
    struct Entry
    {
        Key key;
        qint64 changes = 0;
        Position position;
    };
    // Guards m_entries, since the single instance is shared by the threads that read pages.
    std::mutex m_mutex;
    QList<Entry> m_entries;
};

// A token that names this connection for as long as it is open (a reopened file or a connection
// at a reused address gets a new one).
QString connectionToken(DBConnection& db)
{
    // A TEMP table belongs to one connection and disappears when it closes, which ties the token
    // to that connection's lifetime. On a new connection the table is empty, so an id is created
    // and stored; later calls read the same one back.
    db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS tessel_connection (token TEXT)"));
    QString token =
        db.scalar(QStringLiteral("SELECT token FROM temp.tessel_connection")).toString();
    if (token.isEmpty()) {
        token = AppCenter::sharedInstance().getRequestID();
        db.exec(QStringLiteral("INSERT INTO temp.tessel_connection (token) VALUES (?)"), {token});
    }
    return token;
}

// Rows of one notice type, newest first (date, then sequence), `offset` rows skipped, at most 20.
QList<QVariantMap> noticePage(DBConnection& db, int noticeType, bool authorStored, qint64 offset,
                              const QString& columns = QStringLiteral("m.*"))
{
    // The two extra columns _pageDate and _pageSequence are selected whatever `columns` asks for,
    // because the last row has to supply the cursor for the next page.
    const QString filter = authorStored ? kAuthorStored : QString();
    const QString head =
        QStringLiteral("SELECT ") + columns +
        QStringLiteral(", m._date AS _pageDate, m._sequence AS _pageSequence "
                       "FROM rNotification_center m WHERE m._notificationType = ?") +
        filter;
    // Building the key may insert the token, which raises the connection's change count. It has to
    // happen before find and remember read that count, otherwise the insert would make a place
    // stored just before it invalid.
    PageCursors::Key key{connectionToken(db), noticeType, authorStored, offset};
    QList<QVariantMap> rows;
    // A negative offset is treated as the first page.
    if (offset <= 0) {
        rows = db.query(head + kNoticeNewestFirst + QStringLiteral(" LIMIT ?"),
                        {noticeType, kNoticePageSize});
    } else if (const auto cursor = PageCursors::instance().find(db.handle(), key)) {
        // Row values compare by date first and by sequence only when the dates are equal. After a
        // page that ended at date 5, sequence 12, the next one may hold (5, 11) or (4, 30) but not
        // (5, 12) again.
        rows = db.query(head + QStringLiteral(" AND (m._date, m._sequence) < (?, ?)") +
                            kNoticeNewestFirst + QStringLiteral(" LIMIT ?"),
                        {noticeType, cursor->date, cursor->sequence, kNoticePageSize});
    } else {
        // Without a usable cursor the rows are counted off from the start. This gives the same
        // page, but the cost grows with the offset.
        rows = db.query(head + kNoticeNewestFirst + QStringLiteral(" LIMIT ? OFFSET ?"),
                        {noticeType, kNoticePageSize, offset});
    }
    if (!rows.isEmpty()) {
        const QVariantMap& last = rows.last();
        // Files the cursor under the offset at which the next page begins: 20 rows read from
        // offset 20 are remembered for offset 40. After a short page of 7 rows the entry is for
        // 27, so a request for 40 does not find it and uses OFFSET.
        key.offset = std::max<qint64>(offset, 0) + rows.size();
        PageCursors::instance().remember(
            db.handle(), key,
            {last.value(QStringLiteral("_pageDate")),
             ServerValue::variantInt64(last.value(QStringLiteral("_pageSequence")))});
    }
    return rows;
}

// Returns an empty map when nothing was found, which the callers test with isEmpty.
QVariantMap lastRow(const QList<QVariantMap>& rows)
{
    return rows.isEmpty() ? QVariantMap() : rows.last();
}

} // namespace

void DBserver::insertRNotification(const NBNotifyMsgPtr& notice)
{
    if (!notice)
        return;
    const QVariantMap values = notice->rNotificationRowValues();
    const qint64 sequence = notice->msgId;
    const int type = notice->noticeType;
    // The look-up and the insert or update run in the same write block, so the choice between them
    // rests on what this connection has just read.
    write([&](DBConnection& db) {
        if (!db.tableExists(kNotices))
            return false;
        const bool stored =
            db.scalar(QStringLiteral("SELECT 1 FROM rNotification_center WHERE _sequence = ? AND "
                                     "_notificationType = ? LIMIT 1"),
                      {sequence, type})
                .isValid();
        if (stored) {
            // A notice is stored once per (sequence, type); a repeat only refreshes its tag.
            return db.exec(QStringLiteral("UPDATE rNotification_center SET _eTag = ? WHERE "
                                          "_sequence = ? AND _notificationType = ?"),
                           {notice->eTag, sequence, type});
        }
        QStringList columns;
        QStringList marks;
        QVariantList args;
        // Columns, marks and values grow in the same loop, so the nth mark belongs to the nth
        // column. Two entries a and b give "(a,b) VALUES (?,?)". The keys go into the SQL text and
        // must therefore be real column names; the values are bound.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            columns.append(it.key());
            marks.append(QStringLiteral("?"));
            args.append(it.value());
        }
        return db.exec(QStringLiteral("INSERT INTO rNotification_center (") +
                           columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
                           marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                       args);
    });
}

// Returns the highest sequence of the type for "max" and the lowest for "min". Another word gives
// 0 without a query, and 0 is also the answer when the table is absent.
qint64 DBserver::fetchMaxOrMinRNoticeIDWithNoticeType(int noticeType, const QString& type)
{
    QString aggregate;
    if (type == QLatin1String("max"))
        aggregate = QStringLiteral("MAX");
    else if (type == QLatin1String("min"))
        aggregate = QStringLiteral("MIN");
    else
        return 0;
    qint64 id = 0;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kNotices))
            return;
        id = ServerValue::variantInt64(
            db.scalar(QStringLiteral("SELECT ") + aggregate +
                          QStringLiteral("(_sequence) FROM rNotification_center WHERE "
                                         "_notificationType = ?"),
                      {noticeType}));
    });
    TLOG_INFO(QStringLiteral(" RN id = ") + QString::number(id));
    return id;
}

// Tells whether the stored page follows directly on the one before it, whose lowest sequence is
// prePageId. pageIndex counts from 0, and a page without rows is never continuous.
bool DBserver::ifContinuousRNoticeWithNoticeType(int noticeType, int pageIndex, qint64 prePageId)
{
    QList<qint64> sequences;
    bool exists = false;
    inDatabase([&](DBConnection& db) {
        exists = db.tableExists(kNotices);
        if (!exists)
            return;
        // Reads only the sequences, but through noticePage, so the place where this page ends is
        // also remembered for a later list read with the same type and author setting.
        const QList<QVariantMap> rows =
            noticePage(db, noticeType, false, qint64(pageIndex) * kNoticePageSize,
                       QStringLiteral("m._sequence"));
        for (const QVariantMap& row : rows)
            sequences.append(ServerValue::int64(row, QStringLiteral("_sequence")));
    });
    if (!exists || sequences.isEmpty())
        return false;
    const qint64 first = sequences.first();
    const qint64 last = sequences.last();
    const qint64 count = sequences.size();
    // The first row must be one below prePageId and the ends must be exactly as far apart as the
    // row count. With prePageId 41, a page from 40 to 21 has 40 - 21 + 1 = 20 rows and passes.
    if (first != prePageId - 1 || first - last + 1 != count)
        return false;
    // A page with fewer than 20 rows counts only if it reaches sequence 1, where nothing older can
    // exist. After prePageId 8, rows 7 to 1 pass, but 7 to 3 do not.
    return count >= kNoticePageSize || last == 1;
}

// Counts distinct sequences, so a repeated row cannot hide a gap. An empty range is complete by
// definition, and an absent table leaves -1, which matches no range size.
bool DBserver::hasEveryNoticeBetween(int noticeType, qint64 lower, qint64 upper)
{
    if (upper < lower)
        return true;
    qint64 stored = -1;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kNotices))
            return;
        stored = ServerValue::variantInt64(
            db.scalar(QStringLiteral("SELECT COUNT(DISTINCT _sequence) FROM rNotification_center "
                                     "WHERE _notificationType = ? AND _sequence BETWEEN ? AND ?"),
                      {noticeType, lower, upper}));
    });
    return stored == upper - lower + 1;
}

QList<NBNotifyMsgPtr> DBserver::fetchRNotificationListWithNoticeType(int noticeType, qint64 page,
                                                                     qint64 increase)
{
    // Other types have no list here and give an empty result without touching the database.
    if (noticeType != NBNotifyMsg::Received && noticeType != NBNotifyMsg::Sent)
        return {};
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kNotices))
            return;
        // Received notices are listed only when their author is a stored user.
        const bool authorStored = noticeType == NBNotifyMsg::Received;
        // Only the author condition reads user_info, so the list of sent notices still works when
        // that table is absent.
        if (authorStored && !db.tableExists(QStringLiteral("user_info")))
            return;
        // `increase` moves the window by single rows on top of whole pages: page 2 with increase 3
        // starts at offset 43.
        rows = noticePage(db, noticeType, authorStored, page * kNoticePageSize + increase);
    });
    return noticesFromRows(rows);
}

// Returns all matching titles at once, since the limit is the largest 32-bit number. The other
// overload reads one page and also leaves out the signed-in user's own notices.
QList<NBNotifyMsgPtr> DBserver::fetchSearchRNListWithKey(const QString& key, int noticeType)
{
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kNotices) || !db.tableExists(QStringLiteral("user_info")))
            return;
        rows = db.query(QStringLiteral("SELECT m.* FROM rNotification_center m WHERE "
                                       "m._notificationType = ? AND m._title LIKE ? ESCAPE '\\'") +
                            kAuthorStored + QStringLiteral(" ORDER BY m._date DESC LIMIT ?"),
                        {noticeType, containsPattern(key), std::numeric_limits<qint32>::max()});
    });
    return noticesFromRows(rows);
}

QList<NBNotifyMsgPtr> DBserver::fetchSearchRNListWithKey(const QString& key, int noticeType,
                                                         qint64 page)
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    const QString myJid = me ? me->Jid : QString();
    QList<QVariantMap> rows;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kNotices) || !db.tableExists(QStringLiteral("user_info")))
            return;
        // IS NOT treats NULL as an ordinary value, so an author whose _jid is NULL still counts as
        // someone other than a user with a Jid. With <> the comparison would give NULL and the
        // notice would be lost.
        rows = db.query(
            QStringLiteral("SELECT m.* FROM rNotification_center m WHERE m._notificationType = ? "
                           "AND m._title LIKE ? ESCAPE '\\' AND EXISTS (SELECT 1 FROM user_info u "
                           "WHERE u._profileId = m._subUser AND u._jid IS NOT ?) ORDER BY m._date "
                           "DESC LIMIT ? OFFSET ?"),
            {noticeType, containsPattern(key), myJid, kNoticePageSize, page * kNoticePageSize});
    });
    return noticesFromRows(rows);
}

// Reads the notice and then its author in one block, and joins them after it. The result is null
// if the notice is not stored or if its author has no user_info row.
NBNotifyMsgPtr DBserver::fetchRNotificationWithNoticeType(int noticeType, qint64 sequence)
{
    QVariantMap noticeRow;
    AppUserPtr author;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kNotices) || !db.tableExists(QStringLiteral("user_info")))
            return;
        noticeRow = lastRow(db.query(QStringLiteral("SELECT m.* FROM rNotification_center m "
                                                    "WHERE m._notificationType = ? AND "
                                                    "m._sequence = ?") +
                                         kAuthorStored,
                                     {noticeType, sequence}));
        if (noticeRow.isEmpty())
            return;
        const QVariantMap userRow =
            lastRow(db.query(QStringLiteral("SELECT * FROM user_info WHERE _profileId = ?"),
                             {ServerValue::text(noticeRow, QStringLiteral("_subUser"))}));
        if (!userRow.isEmpty())
            author = userFromRow(userRow);
    });
    if (noticeRow.isEmpty())
        return nullptr;
    auto notice =
        std::static_pointer_cast<NBNotifyMsg>(AppMessage::appMessageRNoticeResultRow(noticeRow));
    notice->setSuberUserInfo(author);
    return notice;
}

// Looks up the same key without the author condition, so it also finds notices whose author is not
// stored, and it attaches no author. The arguments are in the opposite order to
// fetchRNotificationWithNoticeType; both are integers, so swapping them by mistake would still
// compile.
NBNotifyMsgPtr DBserver::fetchRNotificationWithSequence(qint64 sequence, int noticeType)
{
    QVariantMap row;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kNotices))
            return;
        row = lastRow(db.query(QStringLiteral("SELECT * FROM rNotification_center WHERE "
                                              "_sequence = ? AND _notificationType = ?"),
                               {sequence, noticeType}));
    });
    if (row.isEmpty())
        return nullptr;
    return std::static_pointer_cast<NBNotifyMsg>(AppMessage::appMessageRNoticeResultRow(row));
}

// Counts all notices of the type, including received ones that the list leaves out because their
// author is not stored. The count can therefore be higher than the number of rows that paging
// returns.
qint64 DBserver::fetchNumOfLocalRNotice(int noticeType)
{
    qint64 count = 0;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kNotices))
            return;
        count = ServerValue::variantInt64(db.scalar(
            QStringLiteral("SELECT COUNT(*) FROM rNotification_center WHERE _notificationType = ?"),
            {noticeType}));
    });
    TLOG_INFO(QStringLiteral(" num of local message = ") + QString::number(count));
    return count;
}

QList<MsgUserUnionObjectPtr> DBserver::fetchAllRNotificationsWithOrgId(const QString& orgId,
                                                                       int noticeType)
{
    QList<std::pair<QVariantMap, AppUserPtr>> found;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kNotices) || !db.tableExists(QStringLiteral("user_info")))
            return;
        const QList<QVariantMap> rows =
            db.query(QStringLiteral("SELECT m.* FROM rNotification_center m WHERE m._orgId = ? AND "
                                    "m._notificationType = ?") +
                         kAuthorStored + kNoticeNewestFirst,
                     {orgId, noticeType});
        // Each author is read once, however many notices they wrote: 50 notices by 3 people need 3
        // user queries. A look-up that finds nothing is kept as null and is not repeated either.
        QHash<QString, AppUserPtr> authors;
        for (const QVariantMap& row : rows) {
            const QString profileId = ServerValue::text(row, QStringLiteral("_subUser"));
            auto it = authors.find(profileId);
            if (it == authors.end()) {
                const QVariantMap userRow = lastRow(db.query(
                    QStringLiteral("SELECT * FROM user_info WHERE _profileId = ?"), {profileId}));
                it = authors.insert(profileId, userRow.isEmpty() ? nullptr : userFromRow(userRow));
            }
            found.append({row, it.value()});
        }
    });
    QList<MsgUserUnionObjectPtr> pairs;
    for (const auto& [row, author] : std::as_const(found)) {
        AppMessagePtr notice = AppMessage::appMessageRNoticeResultRow(row);
        // The author is given both to the notice and to the pair, so callers can read it from
        // either one.
        notice->setFromUserInfo(author);
        pairs.append(MsgUserUnionObject::unionWithMessage(notice, author));
    }
    return pairs;
}

// Removes the notice rows only; the read states in RNRead_status are not touched here. An absent
// table is reported as false.
bool DBserver::deleteAllRNotificationsWithOrgId(const QString& orgId, int noticeType)
{
    const bool deleted = write([&](DBConnection& db) {
        if (!db.tableExists(kNotices))
            return false;
        return db.exec(QStringLiteral("DELETE FROM rNotification_center WHERE _orgId = ? AND "
                                      "_notificationType = ?"),
                       {orgId, noticeType});
    });
    if (deleted)
        TLOG_INFO(QStringLiteral("delete allRN : ") + orgId);
    return deleted;
}

void DBserver::insertUserStatusWithNoticeId(const QString& noticeId,
                                            const QList<AppUserPtr>& members)
{
    if (members.isEmpty())
        return;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kReadStatus))
            return;
        // All members are written in one transaction, which spares a separate commit for each row
        // of a long list.
        db.transaction([&] {
            for (const AppUserPtr& member : members) {
                if (!member)
                    continue;
                // The pair of notice id and Jid identifies a row, and only _status is changed when
                // it already exists. If a member occurs twice in the list, the later readStatus is
                // the one that stays.
                const auto result = db.upsert(
                    kReadStatus, {QStringLiteral("_noticeId"), QStringLiteral("_userJID")},
                    {noticeId, member->Jid}, {QStringLiteral("_status")}, {member->readStatus});
                if (result == DBConnection::Upserted::Inserted)
                    TLOG_INFO(QStringLiteral("insert userInfo:") + member->profileId);
            }
            return true;
        });
    });
}

// Lists the users recorded with this status for the notice. The join runs over the Jid, so a
// status row whose Jid is not in user_info is left out and the result can be shorter than the
// number of status rows.
QList<AppUserPtr> DBserver::loadUsersWithNoticeId(const QString& noticeId, int status)
{
    QList<AppUserPtr> users;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(kReadStatus) || !db.tableExists(QStringLiteral("user_info")))
            return;
        const QList<QVariantMap> rows = db.query(
            QStringLiteral("SELECT u.* FROM RNRead_status r, user_info u WHERE r._noticeId = ? "
                           "AND r._status = ? AND u._jid = r._userJID"),
            {noticeId, status});
        for (const QVariantMap& row : rows) {
            AppUserPtr user = userFromRow(row);
            // The query selects only user_info columns, so the status is taken from the argument,
            // which the WHERE clause has already matched.
            user->readStatus = status;
            users.append(user);
        }
    });
    return users;
}
