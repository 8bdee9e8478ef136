#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// One row of a statement being stepped, read where it lies: valid only inside the handler it is
// passed to.
class DBRow
{
public:
    // Column name -> value, as DBConnection::query hands the row.
    QVariantMap map() const;
    // Every column's type and stored bytes, in column order, in place of what `into` held: two
    // rows of one statement with equal bytes hold equal values.
    void bytes(QByteArray& into) const;

private:
    friend class DBConnection;
    struct Column
    {
        int index;
        QString name;
    };
    DBRow(sqlite3_stmt* stmt, const QList<Column>& columns) : m_stmt(stmt), m_columns(columns) {}
    sqlite3_stmt* m_stmt;
    const QList<Column>& m_columns;
};

// One SQLite connection with its prepared statements, used only inside a DBQueue block.
// Values are always bound as parameters; rows come back as column name -> value, where of two
// columns whose names differ only in case (or are equal) the later one in the row is kept.
class DBConnection
{
public:
    explicit DBConnection(sqlite3* handle);
    ~DBConnection();
    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    QList<QVariantMap> query(const QString& sql, const QVariantList& args = {});
    // The rows one at a time, none of them kept, each read in place: for results too large to
    // hold as maps, or of which only some rows are wanted as maps. False when a statement failed
    // (rows already handed over stay handed over).
    using RowReader = std::function<void(const DBRow& row)>;
    bool queryEach(const QString& sql, const QVariantList& args, const RowReader& row);
    // First column of the first row; an invalid QVariant when there is none.
    QVariant scalar(const QString& sql, const QVariantList& args = {});
    bool exec(const QString& sql, const QVariantList& args = {});
    bool tableExists(const QString& name);

    // Values of a record whose texts are never missing: a null text among them becomes an empty
    // one, so that it is stored as '' (a null QString is bound as NULL, a text the record lacks).
    static QVariantList recordTexts(QVariantList values);

    // A text column as stored, a leading U+FEFF kept (QString::fromUtf8 drops it, while SQL
    // still compares it); null for a NULL column. Every text read from the store goes through it.
    static QString columnText(sqlite3_stmt* stmt, int i);
    // A column as the rows hand it: integer, real, text (as columnText), bytes or invalid.
    static QVariant columnValue(sqlite3_stmt* stmt, int i);

    // Rows whose key columns equal the values: update `columns` of every one, else insert one row
    // with the key and `columns`. With `insertOnly` an existing row is left alone.
    enum class Upserted { Failed, Updated, Inserted, Kept };
    Upserted upsert(const QString& table, const QStringList& keyColumns, const QVariantList& keys,
                    const QStringList& columns, const QVariantList& values,
                    bool insertOnly = false);

    // Runs `body` in one transaction. It commits only when `body` returns true, no statement
    // failed and nothing was thrown; otherwise it rolls back and returns false.
    bool transaction(const std::function<bool()>& body);

    // Number of statements that failed on this connection so far.
    quint64 failureCount() const { return m_failures; }
    // Distinct for every connection this process opens, never 0: a connection opened anew on
    // the same file, or at the same address, is another one.
    quint64 generation() const { return m_generation; }
    // Grows with every failed statement and every rolled-back transaction.
    quint64 faultCount() const { return m_faults; }
    // Whether, since faultCount() was `since`, a statement naming one of `tables` failed, a
    // transaction that named one was rolled back, or a failure could not be told apart by table.
    bool faultedSince(quint64 since, const QStringList& tables) const;
    // True once SQLite reported the file damaged (SQLITE_CORRUPT or SQLITE_NOTADB).
    bool corruptionSeen() const { return m_corrupt; }
    qint64 changes() const;
    sqlite3* handle() const { return m_db; }

private:
    using Column = DBRow::Column;
    struct ColumnSet
    {
        int total = 0;
        // In name order.
        QList<Column> kept;
    };
    const QList<Column>& columnsOf(sqlite3_stmt* stmt);
    sqlite3_stmt* prepare(const QString& sql);
    bool bindAll(sqlite3_stmt* stmt, const QVariantList& args, const QString& sql);
    bool step(const QString& sql, const QVariantList& args, QList<QVariantMap>* rows);
    bool step(const QString& sql, const QVariantList& args, const RowReader& onRow);
    void fail(const QString& sql, int code);
    void noteFault(const QString& sql);
    void noteFaultOf(const QString& sql);
    void noteRolledBack();

    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_statements;
    QHash<sqlite3_stmt*, ColumnSet> m_columns;
    quint64 m_failures = 0;
    quint64 m_generation = 0;
    quint64 m_faults = 0;
    // Lower-case word of a failed statement (a table among them) -> the fault that named it last;
    // the empty word for a fault that names no table.
    QHash<QString, quint64> m_lastFaultOf;
    // What the open transaction ran: a rollback undoes the writes of every one of them.
    QSet<sqlite3_stmt*> m_transactionStatements;
    bool m_inTransaction = false;
    bool m_corrupt = false;
};
