#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantList>

class DBConnection;

// Statement pieces shared by the message table's families. A conversation's rows are those whose
// _fromUser or _toUser is the peer; the second side leaves out rows the first already holds.
namespace MsgCenterSql {

extern const QString table;

// "(_fromUser = ? OR _toUser = ?)": bind the peer twice.
QString peerCondition();
QVariantList peerArgs(const QString& peer);

// A statement over the peer's rows as two indexed halves joined with UNION ALL: `select` is the
// column list, `where` is ANDed to each half and may use ?2 onwards, `tail` (ORDER BY, LIMIT)
// follows. The peer is ?1.
QString bothSides(const QString& select, const QString& where, const QString& tail);

// The LIKE pattern that finds `text` literally anywhere (used with ESCAPE '\').
QString containsPattern(const QString& text);

} // namespace MsgCenterSql
