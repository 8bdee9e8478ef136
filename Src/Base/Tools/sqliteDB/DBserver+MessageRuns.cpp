/*
 * Finds which message numbers of a conversation are absent from the store and reports them as
 * inclusive runs, newest first. One SQL fragment defines which numbers count as held; it is
 * counted to recognise a complete range and walked downwards to find the gaps. The
 * per-conversation entry point first works out how far back to look, then skips the part already
 * known to be whole.
 */
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/MsgCenterSql.h"

#include <QtCore/QStringBuilder>

namespace {

// The numbers the store holds of the peer (?1) that meet `where` (on _msgID, from ?2 on), as m:
// its acknowledged messages and, with `settled`, the numbers settled without one. Repeats are
// possible. `number` is what each half selects of _msgID: the column, or an aggregate of it that
// the index answers.
QString heldNumbers(bool settled, const QString& where,
                    const QString& number = QStringLiteral("_msgID"))
{
    const QString select = number % QStringLiteral(" AS m");
    QString sql =
        MsgCenterSql::bothSides(select, QStringLiteral("_sndState = 1 AND ") % where, QString());
    // UNION ALL keeps a number that both halves hold, so readers of this SQL must use DISTINCT
    // when they count. With MIN as `number`, a half without rows gives NULL, which an outer MIN
    // ignores.
    if (settled)
        sql += QStringLiteral(" UNION ALL SELECT ") % select % QStringLiteral(" FROM ") %
               DBserver::settledNumberTable() % QStringLiteral(" WHERE _peer = ?1 AND ") % where;
    return sql;
}

// Both ends are included, so a complete range gives exactly upper - lower + 1; 5 to 9 needs 5.
qint64 countHeld(DBConnection& db, bool settled, const QString& peer, qint64 lower, qint64 upper)
{
    return db
        .scalar(QStringLiteral("SELECT COUNT(DISTINCT m) FROM (") %
                    heldNumbers(settled, QStringLiteral("_msgID BETWEEN ?2 AND ?3")) % u')',
                {peer, lower, upper})
        .toLongLong();
}

// The runs of [lower, upper] that the store lacks, newest first, appended to `runs`.
void appendMissing(DBConnection& db, bool settled, const QString& peer, qint64 lower, qint64 upper,
                   QList<DBserver::MessageRun>& runs)
{
    // An empty range has no gaps, and a full count proves there are none, so in both cases no rows
    // are walked.
    if (lower > upper || countHeld(db, settled, peer, lower, upper) == upper - lower + 1)
        return;
    qint64 expected = upper;
    // `expected` is the highest number not yet accounted for, which only works if the numbers
    // arrive in descending order. For the range 1 to 10 with 9, 8 and 4 held, the runs are 10-10,
    // 5-7 and 1-3.
    const auto gapDownTo = [&](qint64 next) {
        if (next < expected)
            runs.append({next + 1, expected});
        expected = next - 1;
    };
    db.queryEach(QStringLiteral("SELECT DISTINCT m FROM (") %
                     heldNumbers(settled, QStringLiteral("_msgID BETWEEN ?2 AND ?3")) %
                     QStringLiteral(") ORDER BY m DESC"),
                 {peer, lower, upper}, [&](const DBRow& row) {
                     gapDownTo(row.map().value(QStringLiteral("m")).toLongLong());
                 });
    // Acts as if the number just below the range were held, which closes a gap reaching down to
    // `lower`. If `lower` itself is held, nothing is added.
    gapDownTo(lower - 1);
}

} // namespace

QString DBserver::settledNumberTable()
{
    return QStringLiteral("settled_number");
}

QHash<QString, DBserver::RepairSpan>
DBserver::missingMessageRuns(const QHash<QString, ServerNewest>& conversations, qint64 leastNewest)
{
    QHash<QString, RepairSpan> spans;
    inDatabase(
        [&](DBConnection& db) { spans = missingMessageRuns(db, conversations, leastNewest); });
    return spans;
}

// Works on a connection the caller already has open; the other overload opens the block itself.
// Conversations with an empty peer or a newest number below 1 get no entry in the result.
QHash<QString, DBserver::RepairSpan>
DBserver::missingMessageRuns(DBConnection& db, const QHash<QString, ServerNewest>& conversations,
                             qint64 leastNewest)
{
    QHash<QString, RepairSpan> spans;
    if (!db.tableExists(MsgCenterSql::table))
        return spans;
    const bool settled = db.tableExists(settledNumberTable());
    for (auto it = conversations.constBegin(); it != conversations.constEnd(); ++it) {
        const QString& peer = it.key();
        const ServerNewest& known = *it;
        const qint64 newest = known.newest;
        if (peer.isEmpty() || newest < 1)
            continue;
        RepairSpan span;
        const QVariant oldest = db.scalar(
            QStringLiteral("SELECT MIN(m) FROM (") %
                heldNumbers(settled, QStringLiteral("_msgID > 0"), QStringLiteral("MIN(_msgID)")) %
                u')',
            {peer});
        // 0 stands for nothing held, which cannot be mistaken for a number because the query only
        // looks above 0.
        const qint64 oldestHeld = oldest.isValid() ? oldest.toLongLong() : 0;
        // Starts far enough back to cover the larger of leastNewest and the unread count. With
        // newest 100, leastNewest 20 and unread 35 that is 66; an oldest held number of 40 then
        // lowers it to 40. The unread count is capped at `newest` before the cast, so a huge value
        // cannot turn negative.
        qint64 lower = newest -
                       std::max<qint64>(leastNewest,
                                        qint64(std::min<quint64>(known.unread, quint64(newest)))) +
                       1;
        if (oldestHeld > 0)
            lower = std::min(lower, oldestHeld);
        if (known.owedFrom > 0)
            lower = std::min(lower, known.owedFrom);
        // newest + 1 is allowed on purpose: it makes an empty range when there is nothing to look
        // for.
        lower = std::clamp<qint64>(lower, 1, newest + 1);
        span.lower = lower;
        span.belowHeld = oldestHeld < 1 || lower < oldestHeld;
        // The span found whole before counts when it is known where it starts, and only
        // below a number since owed: a write that failed there lost something.
        const qint64 whole =
            known.owedFrom > 0 ? std::min(known.whole, known.owedFrom - 1) : known.whole;
        const bool wasWhole = known.wholeFrom > 0 && known.wholeFrom <= whole;
        // Only the parts outside the known whole span are checked, the upper one first so that the
        // runs stay newest first. With 41 to 60 whole, lower 30 and newest 100, these are 61-100
        // and then 30-40.
        if (wasWhole && whole >= lower) {
            appendMissing(db, settled, peer, std::max(lower, whole + 1), newest, span.missing);
            appendMissing(db, settled, peer, lower, std::min(newest, known.wholeFrom - 1),
                          span.missing);
        } else {
            appendMissing(db, settled, peer, lower, newest, span.missing);
        }
        // The earlier whole span is joined on only if it overlaps or touches this one. With 41 to
        // 60 whole, lower 61 gives 41, while lower 70 leaves a gap and gives 70.
        span.wholeFrom = wasWhole && lower <= whole + 1 ? std::min(lower, known.wholeFrom) : lower;
        spans.insert(peer, span);
    }
    return spans;
}

bool DBserver::hasEveryMessageBetween(const QString& peer, qint64 lowerMsgID, qint64 upperMsgID)
{
    if (upperMsgID < lowerMsgID)
        return true;
    // -1 can never equal the size of a range, so an absent message table answers false.
    qint64 held = -1;
    inDatabase([&](DBConnection& db) {
        if (db.tableExists(MsgCenterSql::table))
            held =
                countHeld(db, db.tableExists(settledNumberTable()), peer, lowerMsgID, upperMsgID);
    });
    return held == upperMsgID - lowerMsgID + 1;
}

// An empty list also comes back when the message table does not exist, so it does not by itself
// prove that the range is held.
QList<DBserver::MessageRun> DBserver::missingRunsBetween(DBConnection& db, const QString& peer,
                                                         qint64 lower, qint64 upper)
{
    QList<MessageRun> runs;
    if (db.tableExists(MsgCenterSql::table))
        appendMissing(db, db.tableExists(settledNumberTable()), peer, lower, upper, runs);
    return runs;
}
