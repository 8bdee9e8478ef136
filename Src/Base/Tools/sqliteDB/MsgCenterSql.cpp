#include "Base/Tools/sqliteDB/MsgCenterSql.h"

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
    const QString extra = where.isEmpty() ? QString() : QStringLiteral(" AND (") + where + u')';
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
        if (c == u'%' || c == u'_' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    escaped += u'%';
    return escaped;
}

} // namespace MsgCenterSql
