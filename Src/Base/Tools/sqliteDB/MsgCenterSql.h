#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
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

// Moves the rows left sending (0, or -1 on the messages of `ownJid`) that match `where` (with
// `args`) and whose uuid is not in `inFlight` to failed (3); a file among them also gets file
// state 7. False when a statement failed.
bool settleUnsent(DBConnection& db, const QString& ownJid, const QString& where,
                  const QVariantList& args, const QStringList& inFlight);

} // namespace MsgCenterSql
