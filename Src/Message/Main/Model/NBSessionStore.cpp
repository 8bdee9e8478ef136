#include "Message/Main/Model/NBSessionStore.h"

#include "Base/Model/AppUser.h"
#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Message/Main/Model/NBSessionItem.h"
#include "Platform/Log.h"
#include "Platform/ThreadSetup.h"

#include <QtCore/QThread>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <thread>
#include <vector>

// The conversation rows live in the store; only the dates query is the list's own.

bool NBSessionStore::insertChatUser(const NBSessionItemPtr& item)
{
    return item && DBserver::sharedInstance().insertChatUser(item);
}

bool NBSessionStore::updateSessionItem(const NBSessionItemPtr& item)
{
    return item && DBserver::sharedInstance().updateSessionItem(item);
}

bool NBSessionStore::deleteChatUser(const QString& jid)
{
    return DBserver::sharedInstance().deleteChatUser(jid);
}

NBSessionItemPtr NBSessionStore::getSessionItemWithResultSet(const QVariantMap& row)
{
    return DBserver::getSessionItemWithResultSet(row);
}

QMap<QString, NBSessionItemPtr> NBSessionStore::getAllSessionMap()
{
    return DBserver::sharedInstance().getAllSessionMap();
}

QHash<QString, double> NBSessionStore::lastMessageDates()
{
    QList<QVariantMap> rows;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        if (!db.tableExists(QStringLiteral("chat_conversation")))
            return;
        for (const QString& table :
             {QStringLiteral("msg_center"), QStringLiteral("NBHelper_msg")}) {
            if (!db.tableExists(table))
                continue;
            rows += db.query(QStringLiteral("SELECT c._userJID AS jid, MAX(m._date) AS date "
                                            "FROM chat_conversation c JOIN ") +
                             table +
                             QStringLiteral(" m ON m._msgID = c._msgID AND (m._fromUser = "
                                            "c._userJID OR m._toUser = c._userJID) "
                                            "GROUP BY c._userJID"));
        }
    });
    QHash<QString, double> dates;
    for (const QVariantMap& row : std::as_const(rows)) {
        const QVariant date = row.value(QStringLiteral("date"));
        if (date.isValid() && !date.isNull())
            dates.insert(row.value(QStringLiteral("jid")).toString(), date.toDouble());
    }
    return dates;
}

AppMessagePtr NBSessionStore::fetchMessageWithUser(const QString& peer, qint64 msgId)
{
    return DBserver::sharedInstance().fetchMessageWithUser(peer, msgId);
}

AppMessagePtr NBSessionStore::fetchHelperMsgWithUser(const QString& peer, qint64 msgId)
{
    return DBserver::sharedInstance().fetchHelperMsgWithUser(peer, msgId);
}

namespace {

bool textual(const QVariant& value)
{
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

// The conversions of ServerValue, on a column instead of a row's map. Each call into SQLite
// takes the connection's lock, so a column is read with as few calls as its kind allows.
struct Columns
{
    sqlite3_stmt* stmt;

    QString text(int i) const { return DBConnection::columnText(stmt, i); }
    // Column `i`, sharing `same` (column `j` as read) when both hold the same bytes.
    QString text(int i, int j, const QString& same) const
    {
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        const auto* other = reinterpret_cast<const char*>(sqlite3_column_text(stmt, j));
        if (chars && other) {
            const int size = sqlite3_column_bytes(stmt, i);
            if (size == sqlite3_column_bytes(stmt, j) &&
                std::memcmp(chars, other, size_t(size)) == 0)
                return same;
        }
        return text(i);
    }
    // SQLite's integer reading takes the leading integer of a text and cuts a real, as
    // ServerValue does.
    qint64 int64(int i) const { return sqlite3_column_int64(stmt, i); }
    int int32(int i) const
    {
        return int(std::clamp<qint64>(int64(i), std::numeric_limits<int>::min(),
                                      std::numeric_limits<int>::max()));
    }
    quint64 uint64(int i) const
    {
        if (sqlite3_column_type(stmt, i) != SQLITE_TEXT)
            return quint64(int64(i));
        return ServerValue::toUInt64(text(i));
    }
    double real(int i) const
    {
        const int type = sqlite3_column_type(stmt, i);
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) {
            const double d = sqlite3_column_double(stmt, i);
            return std::isfinite(d) ? d : 0;
        }
        const QVariant value = DBConnection::columnValue(stmt, i);
        if (!value.isValid() || value.isNull())
            return 0;
        bool ok = false;
        const double d = textual(value) ? ServerValue::variantText(value).trimmed().toDouble(&ok)
                                        : value.toDouble(&ok);
        return ok && std::isfinite(d) ? d : 0;
    }
    bool isNull(int i) const { return sqlite3_column_type(stmt, i) == SQLITE_NULL; }
};

// The conversation's columns as DBserver::getSessionItemWithResultSet reads them, then the
// peer's as AppUser::initWithUserInfoResultRow does; last the date of the last message, received
// and sent (two index seeks cost less than one search for either).
const char* const kSessionsQuery =
    "SELECT c._userJID, c._unReadNum, c._msgID, c._atMsgID, c._localMsgId, c._draft, "
    "c._draftDate, c._senderJID, c._weight, "
    "u._jid, u._portrait, u._accountPhone, u._profileId, u._name, u._birthday, u._sex, "
    "u._homeAddress, u._area, u._hometown, u._school, u._email, u._mobilePhone, u._isActive, "
    "u._userType, u._infoType, u._eTag, "
    "(SELECT MAX(m._date) FROM msg_center m WHERE m._fromUser = c._userJID AND "
    "m._msgID = c._msgID), "
    "(SELECT MAX(m._date) FROM msg_center m WHERE m._toUser = c._userJID AND "
    "m._msgID = c._msgID) "
    "FROM chat_conversation c, user_info u WHERE c._userJID = u._jid AND c._id BETWEEN ?1 AND ?2 "
    "ORDER BY c._id";

// What a row needs besides its columns; read, never changed, by every reader.
struct RowContext
{
    QString me;
    QHash<QString, QString> names;
    // The little helper's messages have their own table; its dates win.
    QHash<QString, double> helperDates;
};

// The entry of the current row; none for the user's own row.
NBSessionItemPtr readRow(const Columns& c, const RowContext& context)
{
    auto user = std::make_shared<AppUser>();
    QString jid = c.text(0);
    user->Jid = c.text(9, 0, jid);
    if (!context.me.isEmpty() && user->Jid == context.me)
        return nullptr;

    auto item = std::make_shared<NBSessionItem>();
    item->jId = std::move(jid);
    item->unReadNum = quint64(std::max(0, c.int32(1)));
    item->msgId = c.int64(2);
    item->atMsgId = c.int64(3);
    item->localMsgId = c.uint64(4);
    item->draft = c.text(5);
    item->draftTime = c.real(6);
    item->senderJId = c.text(7, 0, item->jId);
    item->weight = c.uint64(8);

    user->portrait = c.text(10);
    user->accountPhone = c.text(11);
    user->profileId = c.text(12);
    const auto name = context.names.constFind(user->profileId);
    user->nickName = name != context.names.constEnd() ? name.value() : c.text(13);
    user->birthday = c.text(14);
    user->sex = c.int32(15);
    user->homeAddress = c.text(16);
    user->area = c.text(17);
    user->homeTown = c.text(18);
    user->school = c.text(19);
    user->email = c.text(20);
    user->mobilePhone = c.text(21);
    user->isActive = c.int64(22) != 0;
    user->userType = c.int32(23);
    user->infoType = c.int32(24);
    user->eTag = c.text(25);
    user->account = user->profileId;
    user->unReadMsgNum = item->unReadNum;
    user->draft = item->draft;
    user->maxMsgIDFromNet = item->msgId;
    item->setToUser(std::move(user));

    const auto helper = context.helperDates.constFind(item->jId);
    if (helper != context.helperDates.constEnd()) {
        item->setLastMsgDate(item->msgId, *helper);
        return item;
    }
    std::optional<double> date;
    for (int i : {26, 27}) {
        const int type = sqlite3_column_type(c.stmt, i);
        if (type == SQLITE_NULL)
            continue;
        const double d = type == SQLITE_TEXT ? DBConnection::columnValue(c.stmt, i).toDouble()
                                             : sqlite3_column_double(c.stmt, i);
        date = date ? std::max(*date, d) : d;
    }
    if (date)
        item->setLastMsgDate(item->msgId, *date);
    return item;
}

// The entries of one range of conversation ids, in id order.
struct Part
{
    qint64 first = 0;
    qint64 last = 0;
    std::vector<NBSessionItemPtr> items;
    // False when the part could not be read on its connection.
    bool read = false;
    // Set by the reader that took the part when it is done with it.
    std::atomic<bool> done{false};
};

// Reads `part` on `db`; false (with SQLite's message) when its statement could not be made. A
// read cut short keeps the rows before the failure and is logged.
bool readPart(sqlite3* db, Part& part, const RowContext& context)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, kSessionsQuery, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_bind_int64(stmt, 1, part.first);
    sqlite3_bind_int64(stmt, 2, part.last);
    const Columns columns{stmt};
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (NBSessionItemPtr item = readRow(columns, context))
            part.items.push_back(std::move(item));
    }
    part.read = code == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return true;
}

// Below this many conversations one connection reads them all; above it, one reader more for
// each further this many, on a read-only connection of its own.
constexpr qint64 kRowsPerReader = 25000;
constexpr unsigned kMaxReaders = 4;
// Each reader's share comes in this many parts, so that the first ones go into the map while
// the later ones are still read.
constexpr unsigned kPartsPerReader = 4;

// Takes the next part of `parts` until none is left and reads it on a read-only connection to
// `file`, on the calling thread; the rows are the ones the store's connection would read, as it
// writes nothing while the load holds it.
void readBeside(const QByteArray& file, std::vector<Part>& parts, std::atomic<size_t>& next,
                const RowContext& context)
{
    ThreadSetup::enter();
    sqlite3* db = nullptr;
    const bool open =
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) == SQLITE_OK;
    if (open)
        sqlite3_busy_timeout(db, 1000);
    for (size_t i = next++; i < parts.size(); i = next++) {
        Part& part = parts[i];
        if (!open || !readPart(db, part, context))
            part.read = false;
        if (!part.read)
            part.items.clear();
        part.done.store(true);
        part.done.notify_one();
    }
    sqlite3_close_v2(db);
}

} // namespace

QHash<QString, NBSessionItemPtr> NBSessionStore::loadSessions()
{
    RowContext context;
    const AppUserPtr signedIn = AppCenter::sharedInstance().appUser();
    context.me = signedIn ? signedIn->Jid : QString();
    context.names = AppCenter::sharedInstance().externalNameDic();
    QHash<QString, NBSessionItemPtr> sessions;
    bool read = false;
    DBserver::sharedInstance().inDatabase([&](DBConnection& db) {
        if (!db.tableExists(QStringLiteral("chat_conversation")) ||
            !db.tableExists(QStringLiteral("user_info")) ||
            !db.tableExists(QStringLiteral("msg_center")))
            return;
        // The helper's dates as lastMessageDates gives them.
        if (db.tableExists(QStringLiteral("NBHelper_msg"))) {
            // Driven by the helper's messages, not by a pass over every conversation.
            const QList<QVariantMap> found = db.query(QStringLiteral(
                "SELECT c._userJID AS jid, MAX(m._date) AS date FROM NBHelper_msg m CROSS JOIN "
                "chat_conversation c ON m._msgID = c._msgID AND (m._fromUser = c._userJID OR "
                "m._toUser = c._userJID) GROUP BY c._userJID"));
            for (const QVariantMap& row : found) {
                const QVariant date = row.value(QStringLiteral("date"));
                if (date.isValid() && !date.isNull())
                    context.helperDates.insert(row.value(QStringLiteral("jid")).toString(),
                                               date.toDouble());
            }
        }
        // Apart, each of the three is answered from the table's tree without a scan.
        const QList<QVariantMap> extent = db.query(
            QStringLiteral("SELECT (SELECT COUNT(*) FROM chat_conversation) AS n, (SELECT MIN(_id) "
                           "FROM chat_conversation) AS first, (SELECT MAX(_id) FROM "
                           "chat_conversation) AS last"));
        const QVariantMap bounds = extent.value(0);
        const qint64 count = bounds.value(QStringLiteral("n")).toLongLong();
        sessions.reserve(qsizetype(count));

        // Large lists are read in id ranges side by side; a file of its own is needed for that.
        const char* name = sqlite3_db_filename(db.handle(), "main");
        const QByteArray file = name ? QByteArray(name) : QByteArray();
        // The processors this process may run on.
        const auto cores = unsigned(std::max(1, QThread::idealThreadCount()));
        const auto readers = file.isEmpty()
                                 ? 1u
                                 : unsigned(std::clamp<qint64>(count / kRowsPerReader, 1,
                                                               std::min(kMaxReaders, cores)));
        const unsigned partCount = readers == 1 ? 1 : readers * kPartsPerReader;
        std::vector<Part> parts(partCount);
        const qint64 first = bounds.value(QStringLiteral("first")).toLongLong();
        const qint64 last = bounds.value(QStringLiteral("last")).toLongLong();
        const qint64 step = (last - first) / qint64(partCount) + 1;
        for (unsigned i = 0; i < partCount; ++i) {
            parts[i].first = i == 0 ? std::numeric_limits<qint64>::min() : first + i * step;
            parts[i].last = i + 1 == partCount ? std::numeric_limits<qint64>::max()
                                               : first + (i + 1) * step - 1;
        }
        std::atomic<size_t> next{0};
        std::vector<std::thread> beside;
        if (readers == 1)
            parts[0].done = true; // read below on the store's connection
        else
            for (unsigned i = 0; i < readers; ++i)
                beside.emplace_back(readBeside, std::cref(file), std::ref(parts), std::ref(next),
                                    std::cref(context));
        // Each part goes into the map in id order, while the later ones are still read.
        for (Part& part : parts) {
            part.done.wait(false);
            // A part its own connection could not read is read on the store's.
            if (!part.read && !readPart(db.handle(), part, context)) {
                for (std::thread& thread : beside)
                    thread.join();
                TLOG_ERROR(QStringLiteral("conversation list not read: ") +
                           QString::fromUtf8(sqlite3_errmsg(db.handle())));
                return;
            }
            if (!part.read)
                TLOG_ERROR(QStringLiteral("conversation list read cut short: ") +
                           QString::fromUtf8(sqlite3_errmsg(db.handle())));
            for (NBSessionItemPtr& item : part.items) {
                const QString key = item->jId;
                sessions.insert(key, std::move(item));
            }
            part.items = {};
        }
        for (std::thread& thread : beside)
            thread.join();
        read = true;
    });
    if (!read) {
        // A store without the message table still lists its conversations.
        sessions.clear();
        const QMap<QString, NBSessionItemPtr> stored = getAllSessionMap();
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            sessions.insert(it.key(), it.value());
    }
    return sessions;
}
