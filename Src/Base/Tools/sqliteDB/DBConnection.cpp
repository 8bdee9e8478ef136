/*
 * Runs SQL on one SQLite handle: a statement is prepared once per text and kept, its values are
 * bound by position, and it is stepped and then reset for the next use. Queries and plain
 * execution share one stepping loop, while scalar takes a single step of its own. Failures raise a
 * counter that transaction compares before it commits, and stamp the words of the failed SQL so
 * that faultedSince can answer by table. No lock guards the members, so calls on one connection
 * must not overlap.
 */
#include "Base/Tools/sqliteDB/DBConnection.h"

#include "Base/Tools/sqliteDB/DBDiskFull.h"
#include "Base/Tools/sqliteDB/DBWriteFault.h"
#include "Platform/Log.h"

#include <QtCore/QStringDecoder>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <sqlite3.h>

namespace {

// Atomic, so connections opened on different threads still get distinct numbers; the increment
// comes before the read, so the first one gets 1.
std::atomic<quint64> lastGeneration{0};

bool controlsTransaction(const QString& sql)
{
    // Only the text up to the first space counts, in any case: "begin immediate" gives BEGIN,
    // while "COMMIT;" with its semicolon is not recognised.
    const QString first = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    return first == QLatin1String("BEGIN") || first == QLatin1String("COMMIT") ||
           first == QLatin1String("END") || first == QLatin1String("ROLLBACK");
}

} // namespace

DBConnection::DBConnection(sqlite3* handle) : m_db(handle), m_generation(++lastGeneration) {}

DBConnection::~DBConnection()
{
    // Finalized before the handle is closed: sqlite3_close_v2 keeps a connection alive while
    // statements of it remain.
    for (sqlite3_stmt* stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    m_statements.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
}

bool DBConnection::faultedSince(quint64 since, const QStringList& tables) const
{
    // The empty word stands for a fault without a known table, so it counts against whichever
    // tables are asked about.
    if (m_lastFaultOf.value(QString()) > since)
        return true;
    // A word that no fault has named reads as 0, which is never greater than `since`.
    return std::any_of(tables.cbegin(), tables.cend(), [&](const QString& table) {
        return m_lastFaultOf.value(table.toLower()) > since;
    });
}

// Stamps each run of letters, digits and underscores with the current fault number: "UPDATE Chat
// SET a = ?" stamps update, chat, set and a. Keywords and columns are stamped too, so a table that
// shares its name with one of them may be reported as faulted without need.
void DBConnection::noteFaultOf(const QString& sql)
{
    // Every word of the statement: its tables are among them.
    bool named = false;
    qsizetype start = -1;
    // One turn past the end, with a null character, closes a word that reaches the end of the
    // text.
    for (qsizetype i = 0; i <= sql.size(); ++i) {
        const QChar c = i < sql.size() ? sql.at(i) : QChar();
        const bool word = c.isLetterOrNumber() || c == QLatin1Char('_');
        if (word && start < 0)
            start = i;
        if (!word && start >= 0) {
            m_lastFaultOf.insert(sql.mid(start, i - start).toLower(), m_faults);
            named = true;
            start = -1;
        }
    }
    if (!named)
        m_lastFaultOf.insert(QString(), m_faults);
}

void DBConnection::noteFault(const QString& sql)
{
    // Raised before the stamping, so that the stamps lie above any faultCount() read earlier.
    ++m_faults;
    // A failed BEGIN, COMMIT or ROLLBACK of a transaction that ran statements is told by the
    // rollback, through those statements; one that ran none names no table.
    if (controlsTransaction(sql)) {
        if (m_transactionStatements.isEmpty())
            m_lastFaultOf.insert(QString(), m_faults);
        return;
    }
    noteFaultOf(sql);
}

// Stamps what the transaction ran, statements that succeeded included, since their writes are
// undone as well. The rollback takes a fault number of its own, above that of the statement that
// caused it.
void DBConnection::noteRolledBack()
{
    ++m_faults;
    if (m_transactionStatements.isEmpty())
        m_lastFaultOf.insert(QString(), m_faults);
    // The pointers are still valid here: kept statements live until the destructor.
    for (sqlite3_stmt* stmt : std::as_const(m_transactionStatements))
        noteFaultOf(QString::fromUtf8(sqlite3_sql(stmt)));
    m_transactionStatements.clear();
}

// The system error and the message are read from the handle, so no other SQLite call on it may
// come between the failed call and this one.
void DBConnection::fail(const QString& sql, int code)
{
    ++m_failures;
    noteFault(sql);
    // An extended code carries its primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and
    // 779 & 0xff is 11, SQLITE_CORRUPT.
    if ((code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB)
        m_corrupt = true;
    DBDiskFull::noteFailure(code, sqlite3_system_errno(m_db));
    DBWriteFault::noteFailure(code, sqlite3_system_errno(m_db),
                              QString::fromUtf8(sqlite3_db_filename(m_db, "main")));
    TLOG_ERROR(QStringLiteral("sqlite error %1 (%2) in: %3")
                   .arg(code)
                   .arg(QString::fromUtf8(sqlite3_errmsg(m_db)), sql));
}

// The exact text is the key of the cache, so SQL with values written into it would add a statement
// for each value. The connection owns the result; callers reset it but must not finalize it.
sqlite3_stmt* DBConnection::prepare(const QString& sql)
{
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd()) {
        // Noted for a cached statement too, as a rollback undoes this run of it no matter when it
        // was prepared.
        if (m_inTransaction)
            m_transactionStatements.insert(it.value());
        return it.value();
    }
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    // PERSISTENT tells SQLite that the statement will be kept for long, so it spares its small
    // lookaside memory.
    const int rc = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // A text that is empty or holds only a comment gives SQLITE_OK without a statement; that
    // counts as a failure too.
    if (rc != SQLITE_OK || !stmt) {
        fail(sql, rc);
        if (stmt)
            sqlite3_finalize(stmt);
        return nullptr;
    }
    m_statements.insert(sql, stmt);
    if (m_inTransaction)
        m_transactionStatements.insert(stmt);
    return stmt;
}

bool DBConnection::bindAll(sqlite3_stmt* stmt, const QVariantList& args, const QString& sql)
{
    // SQLite would run parameters left unbound as NULL, so a wrong count is refused before the
    // first step. There is no SQLite error here, so the failure is counted directly and the disk
    // and write checks in fail are left out.
    if (sqlite3_bind_parameter_count(stmt) != args.size()) {
        ++m_failures;
        noteFault(sql);
        TLOG_ERROR(QStringLiteral("sqlite: %1 values for %2 parameters in: %3")
                       .arg(args.size())
                       .arg(sqlite3_bind_parameter_count(stmt))
                       .arg(sql));
        return false;
    }
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& v = args.at(i);
        // SQLite numbers its parameters from 1.
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (!v.isValid()) {
            rc = sqlite3_bind_null(stmt, index);
        } else {
            switch (v.typeId()) {
            case QMetaType::QString: {
                // A missing text is stored as NULL; readers take NULL for an empty text.
                const QString text = v.toString();
                if (text.isNull()) {
                    rc = sqlite3_bind_null(stmt, index);
                    break;
                }
                const QByteArray utf8 = text.toUtf8();
                // TRANSIENT makes SQLite copy the bytes: `utf8` is gone before the statement is
                // stepped.
                rc = sqlite3_bind_text64(stmt, index, utf8.constData(), quint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                // constData() of a null QByteArray is not a null pointer, so missing bytes are
                // stored as an empty blob and not as NULL, unlike a null text.
                rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), quint64(bytes.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, index, v.toDouble());
                break;
            case QMetaType::ULongLong: {
                const quint64 u = v.toULongLong();
                const quint64 max = quint64(std::numeric_limits<qint64>::max());
                // SQLite integers are signed, so a value above 9223372036854775807 is stored as
                // that maximum instead of turning negative.
                rc = sqlite3_bind_int64(stmt, index, qint64(u > max ? max : u));
                break;
            }
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
                break;
            // Types not listed above are stored in their text form; one that has none gives an
            // empty text, not NULL.
            default: {
                const QByteArray utf8 = v.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt, index, utf8.constData(), quint64(utf8.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) {
            fail(sql, rc);
            return false;
        }
    }
    return true;
}

QString DBConnection::columnText(sqlite3_stmt* stmt, int i)
{
    const char* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    if (!data)
        return QString();
    // Asked for after the text, because fetching the text may convert the value and the size must
    // be that of the converted form.
    const int size = sqlite3_column_bytes(stmt, i);
    // Compared byte by byte: most texts are short and have no mark.
    if (size < 3 || data[0] != '\xef' || data[1] != '\xbb' || data[2] != '\xbf')
        return QString::fromUtf8(data, size);
    // The bytes EF BB BF 41 come out as two characters, U+FEFF and A.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
}

QVariant DBConnection::columnValue(sqlite3_stmt* stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return QVariant(columnText(stmt, i));
    case SQLITE_BLOB: {
        const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        // SQLite gives a null pointer for a blob of no bytes; the result is an empty QByteArray in
        // a valid QVariant, distinct from the invalid one for NULL.
        return QVariant(QByteArray(data, sqlite3_column_bytes(stmt, i)));
    }
    default:
        return QVariant();
    }
}

QVariantMap DBRow::map() const
{
    QVariantMap row;
    // The columns come in name order: each goes in at the end.
    for (const Column& c : m_columns)
        row.insert(row.cend(), c.name, DBConnection::columnValue(m_stmt, c.index));
    return row;
}

void DBRow::bytes(QByteArray& into) const
{
    // Written in place: a reader comparing many rows allocates nothing for most of them.
    into.resize(0);
    // Seven bits a byte, the low ones first, with the top bit set while more follow: 300 becomes
    // AC 02. A negative integer, taken as unsigned, needs ten bytes.
    const auto appendNumber = [&into](quint64 n) {
        for (; n >= 0x80; n >>= 7)
            into.append(char(0x80 | (n & 0x7f)));
        into.append(char(n));
    };
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        const int type = sqlite3_column_type(m_stmt, i);
        // The type leads, so that the integer 1 differs from the text '1', and NULL, which adds
        // nothing more, from an empty text.
        into.append(char(type));
        switch (type) {
        case SQLITE_INTEGER:
            appendNumber(quint64(sqlite3_column_int64(m_stmt, i)));
            break;
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(m_stmt, i);
            into.append(reinterpret_cast<const char*>(&value), sizeof value);
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const char* data = type == SQLITE_TEXT
                                   ? reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i))
                                   : static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
            const int size = sqlite3_column_bytes(m_stmt, i);
            // The length keeps a value's own bytes from being taken for the type of the next
            // column.
            appendNumber(quint64(size));
            into.append(data, size);
            break;
        }
        default:
            break;
        }
    }
}

// The count is compared because SQLite prepares a statement again after a schema change, and a
// SELECT * may then have more or fewer columns. The reference points into m_columns and holds
// until that hash is next changed.
const QList<DBConnection::Column>& DBConnection::columnsOf(sqlite3_stmt* stmt)
{
    const int count = sqlite3_column_count(stmt);
    auto it = m_columns.find(stmt);
    if (it != m_columns.end() && it->total == count)
        return it->kept;
    // Of two columns with one name (ignoring case) the later one wins.
    QStringList names;
    QHash<QString, int> lastIndex;
    for (int i = 0; i < count; ++i) {
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
        lastIndex.insert(names.last().toLower(), i);
    }
    ColumnSet set;
    set.total = count;
    for (int i = 0; i < count; ++i) {
        // With the columns id, Name, name the word "name" leads to index 2, so index 1 is dropped
        // and 0 and 2 are kept.
        if (lastIndex.value(names.at(i).toLower()) == i)
            set.kept.append({i, names.at(i)});
    }
    std::sort(set.kept.begin(), set.kept.end(),
              [](const Column& a, const Column& b) { return a.name < b.name; });
    return m_columns.insert(stmt, set)->kept;
}

bool DBConnection::step(const QString& sql, const QVariantList& args, QList<QVariantMap>* rows)
{
    // An empty reader makes the loop pass over rows without reading them; exec comes this way with
    // its nullptr.
    if (!rows)
        return step(sql, args, RowReader());
    return step(sql, args, [rows](const DBRow& row) { rows->append(row.map()); });
}

bool DBConnection::queryEach(const QString& sql, const QVariantList& args, const RowReader& row)
{
    return step(sql, args, row);
}

bool DBConnection::step(const QString& sql, const QVariantList& args, const RowReader& onRow)
{
    if (!m_db)
        return false;
    sqlite3_stmt* stmt = prepare(sql);
    if (!stmt)
        return false;
    // Runs on each way out, an exception from the row handler included. A statement left unreset
    // would refuse new bindings and could hold its read lock; clearing them frees the copied
    // values.
    struct Reset
    {
        sqlite3_stmt* s;
        ~Reset()
        {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    } reset{stmt};
    if (!bindAll(stmt, args, sql))
        return false;

    const QList<Column>* columns = nullptr;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        // SQLite reports COMMIT itself as read-only, so it is recognised by its text, which must
        // stay exactly as transaction writes it.
        if (rc == SQLITE_DONE) {
            // Written only once committed: a statement inside a transaction is not yet. A
            // connection that only reads commits what it read, and writes nothing.
            if (DBWriteFault::storeTakesNoWrites() && sqlite3_get_autocommit(m_db) &&
                ((!sqlite3_stmt_readonly(stmt) && sqlite3_changes64(m_db) > 0) ||
                 (sql == QLatin1String("COMMIT") && sqlite3_db_readonly(m_db, "main") != 1))) {
                DBDiskFull::noteWriteSucceeded(
                    QString::fromUtf8(sqlite3_db_filename(m_db, "main")));
                DBWriteFault::noteWriteSucceeded();
            }
            return true;
        }
        // Any other code ends the run as a failure, SQLITE_BUSY included; nothing is retried here.
        if (rc != SQLITE_ROW) {
            fail(sql, rc);
            return false;
        }
        if (onRow) {
            // Read after the first step: a re-prepared statement may have new columns.
            if (!columns)
                columns = &columnsOf(stmt);
            // The handler must not run the same SQL text on this connection: it would get this
            // very statement from the cache and reset it in the middle of its rows.
            onRow(DBRow(stmt, *columns));
        }
    }
}

QList<QVariantMap> DBConnection::query(const QString& sql, const QVariantList& args)
{
    QList<QVariantMap> rows;
    // Rows read before a failure are dropped. An empty list therefore means no rows or a failure,
    // which failureCount() tells apart.
    if (!step(sql, args, &rows))
        return {};
    return rows;
}

// Steps once and ignores further rows. No row, a NULL in the first column and a failure all give
// an invalid QVariant, so a caller that must tell them apart compares the failure count.
QVariant DBConnection::scalar(const QString& sql, const QVariantList& args)
{
    if (!m_db)
        return {};
    sqlite3_stmt* stmt = prepare(sql);
    if (!stmt)
        return {};
    QVariant result;
    if (bindAll(stmt, args, sql)) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW && sqlite3_column_count(stmt) > 0)
            result = columnValue(stmt, 0);
        else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            fail(sql, rc);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return result;
}

bool DBConnection::exec(const QString& sql, const QVariantList& args)
{
    return step(sql, args, nullptr);
}

// The count is that of the last finished INSERT, UPDATE or DELETE, so it has to be read before
// another write runs.
qint64 DBConnection::changes() const
{
    return m_db ? sqlite3_changes64(m_db) : 0;
}

QVariantList DBConnection::recordTexts(QVariantList values)
{
    for (QVariant& v : values) {
        // An invalid QVariant is not a text and stays as it is, so it is still bound as NULL.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            v = QVariant(QStringLiteral(""));
    }
    return values;
}

bool DBConnection::tableExists(const QString& name)
{
    // NOCASE follows SQLite, which ignores ASCII case in table names. A lookup that fails also
    // reads as false.
    return scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                                 "name = ? COLLATE NOCASE LIMIT 1"),
                  {name})
        .isValid();
}

// Opens no transaction of its own; a caller whose statements must stand or fall together calls it
// inside transaction(). Without `insertOnly`, `columns` must not be empty, or the UPDATE has
// nothing to set and fails.
DBConnection::Upserted DBConnection::upsert(const QString& table, const QStringList& keyColumns,
                                            const QVariantList& keys, const QStringList& columns,
                                            const QVariantList& values, bool insertOnly)
{
    // "IS": a record whose key text is missing (NULL) still finds the row it wrote before.
    QStringList where;
    for (const QString& k : keyColumns)
        where.append(k + QStringLiteral(" IS ?"));
    const QString condition = where.join(QStringLiteral(" AND "));

    if (insertOnly) {
        // The lookup gives an invalid value both for no row and for an error. The counter
        // separates them, so that an error does not lead on to an INSERT.
        const quint64 before = m_failures;
        const QVariant found =
            scalar(QStringLiteral("SELECT 1 FROM ") % table % QStringLiteral(" WHERE ") %
                       condition % QStringLiteral(" LIMIT 1"),
                   keys);
        if (m_failures != before)
            return Upserted::Failed;
        if (found.isValid())
            return Upserted::Kept;
    } else {
        // The update tells whether a row was there: one statement where a row is, the common
        // case.
        QStringList sets;
        for (const QString& c : columns)
            sets.append(c + QStringLiteral(" = ?"));
        // The values come before the keys here and after them in the INSERT, following the order
        // of the marks: "SET a = ? WHERE id IS ?" against "(id, a) VALUES (?, ?)".
        if (!exec(QStringLiteral("UPDATE ") % table % QStringLiteral(" SET ") %
                      sets.join(QStringLiteral(", ")) % QStringLiteral(" WHERE ") % condition,
                  values + keys))
            return Upserted::Failed;
        // SQLite counts a matched row even when its values stay the same, so 0 means that no row
        // was there.
        if (changes() > 0)
            return Upserted::Updated;
    }
    const QStringList all = keyColumns + columns;
    QStringList marks;
    for (qsizetype i = 0; i < all.size(); ++i)
        marks.append(QStringLiteral("?"));
    const bool ok = exec(QStringLiteral("INSERT INTO ") % table % QStringLiteral(" (") %
                             all.join(QStringLiteral(", ")) % QStringLiteral(") VALUES (") %
                             marks.join(QStringLiteral(", ")) % QStringLiteral(")"),
                         keys + values);
    return ok ? Upserted::Inserted : Upserted::Failed;
}

bool DBConnection::transaction(const std::function<bool()>& body)
{
    if (!m_db)
        return false;
    // An inner false rolls nothing back by itself; without a failed statement, the outer body has
    // to return false too. An exception passes through to the outer call.
    if (m_inTransaction) {
        // Nested batches join the outer transaction; the outer one decides.
        const quint64 before = m_failures;
        const bool ok = body();
        return ok && m_failures == before;
    }
    // IMMEDIATE takes the write lock at once, so a store held by another writer fails here, before
    // `body` has run.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    // Set after BEGIN and cleared before COMMIT or ROLLBACK, so that m_transactionStatements holds
    // only what `body` ran and stays empty if it ran nothing.
    m_inTransaction = true;
    const quint64 before = m_failures;
    bool ok = false;
    try {
        ok = body();
    } catch (const std::exception& e) {
        TLOG_ERROR(QStringLiteral("transaction aborted: ") % QString::fromUtf8(e.what()));
        ok = false;
    } catch (...) {
        TLOG_ERROR(QStringLiteral("transaction aborted"));
        ok = false;
    }
    m_inTransaction = false;
    // A failed statement that `body` ignored still prevents the commit: the counter has moved, say
    // from 4 to 5.
    if (ok && m_failures == before && exec(QStringLiteral("COMMIT"))) {
        m_transactionStatements.clear();
        return true;
    }
    // SQLite may have rolled back by itself, for instance on a full disk. Autocommit is then on
    // again, and a ROLLBACK would only add another failure.
    if (sqlite3_get_autocommit(m_db) == 0)
        exec(QStringLiteral("ROLLBACK"));
    noteRolledBack();
    return false;
}
