/*
 * Builds SQL fragments for the msg_center table and settles messages left unsent. The builders
 * return text or bind values and touch no database. settleUnsent() runs statements: it selects
 * candidates, drops those in flight and updates the rest.
 */
#include "Base/Tools/sqliteDB/MsgCenterSql.h"

#include "Base/Tools/sqliteDB/DBConnection.h"

#include <QtCore/QSet>

namespace MsgCenterSql {

const QString table = QStringLiteral("msg_center");

QString peerCondition()
{
    return QStringLiteral("(_fromUser = ? OR _toUser = ?)");
}

QVariantList peerArgs(const QString& peer)
{
    return {peer, peer};
}

QString bothSides(const QString& select, const QString& where, const QString& tail)
{
    // The parentheses keep an OR inside `where` from widening the peer condition.
    const QString extra = where.isEmpty() ? QString() : QStringLiteral(" AND (") + where + u')';
    // IS NOT is also true for a NULL _fromUser, where <> would lose the row. The tail comes after
    // the union, so it orders and limits both halves together.
    return QStringLiteral("SELECT ") % select %
           QStringLiteral(" FROM msg_center WHERE _fromUser = ?1") % extra %
           QStringLiteral(" UNION ALL SELECT ") % select %
           QStringLiteral(" FROM msg_center WHERE _toUser = ?1 AND _fromUser IS NOT ?1") % extra %
           QLatin1Char(' ') % tail;
}

QString containsPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'%';
    for (const QChar c : text) {
        // The backslash is the escape character, so it needs escaping too: 50%_ becomes %50\%\_%.
        if (c == u'%' || c == u'_' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    escaped += u'%';
    return escaped;
}

bool settleUnsent(DBConnection& db, const QString& ownJid, const QString& where,
                  const QVariantList& args, const QStringList& inFlight)
{
    // Both halves contain this, so the args are bound twice with ownJid between: two args make
    // five values.
    const QString extra = where.isEmpty() ? QString() : QStringLiteral(" AND ") + where;
    // -1 only ever marked this account's own messages, so its index on the sender finds them.
    const QList<QVariantMap> rows = db.query(
        QStringLiteral("SELECT _id, _msgUuid FROM msg_center WHERE _sndState = 0") % extra %
            QStringLiteral(" UNION ALL SELECT _id, _msgUuid FROM msg_center WHERE "
                           "_fromUser = ? AND _sndState = -1") %
            extra,
        args + QVariantList{ownJid} + args);
    const QSet<QString> waiting(inFlight.begin(), inFlight.end());
    QVariantList ids;
    for (const QVariantMap& row : rows) {
        if (!waiting.contains(row.value(QStringLiteral("_msgUuid")).toString()))
            ids.append(row.value(QStringLiteral("_id")));
    }
    // In slices, well inside SQLite's limit on bound values.
    constexpr qsizetype slice = 500;
    bool ok = true;
    // 1200 ids go as 500, 500 and 200; none at all returns true.
    for (qsizetype at = 0; at < ids.size(); at += slice) {
        const QVariantList part = ids.mid(at, slice);
        QStringList marks;
        for (qsizetype i = 0; i < part.size(); ++i)
            marks.append(QStringLiteral("?"));
        // exec() stands before `ok`, so a failed slice does not skip the later ones.
        ok = db.exec(QStringLiteral("UPDATE msg_center SET _sndState = 3, _fileStatus = CASE WHEN "
                                    "_contentType = 3 THEN 7 ELSE _fileStatus END WHERE _id IN (") %
                         marks.join(u',') % u')',
                     part) &&
             ok;
    }
    return ok;
}

} // namespace MsgCenterSql
