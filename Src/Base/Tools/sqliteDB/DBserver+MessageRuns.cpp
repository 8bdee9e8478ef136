#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Tools/sqliteDB/MsgCenterSql.h"

#include <QtCore/QStringBuilder>

using MsgCenterSql::bothSides;

namespace {

// The newest stored number below `upper`, which the synchronisation itself brings; 0 for none.
qint64 newestStoredBelow(DBConnection& db, const QString& peer, qint64 upper)
{
    const QVariant value =
        db.scalar(QStringLiteral("SELECT MAX(m) FROM (") %
                      bothSides(QStringLiteral("MAX(_msgID) AS m"),
                                QStringLiteral("_sndState = 1 AND _msgID < ?2"), QString()) %
                      u')',
                  {peer, upper});
    return value.isValid() ? value.toLongLong() : 0;
}

} // namespace

QHash<QString, QList<DBserver::MessageRun>>
DBserver::missingMessageRuns(const QList<RepairWindow>& windows)
{
    QHash<QString, QList<MessageRun>> missing;
    inDatabase([&](DBConnection& db) {
        if (!db.tableExists(MsgCenterSql::table))
            return;
        for (const RepairWindow& window : windows) {
            if (window.peer.isEmpty() || window.newest < 1)
                continue;
            const qint64 upper = window.newest;
            qint64 lower = upper - std::max<qint64>(window.depth, 1) + 1;
            // What lies above the stored rows was missed; with none stored, the window is all.
            if (const qint64 below = newestStoredBelow(db, window.peer, upper); below > 0)
                lower = std::min(lower, below + 1);
            lower = std::max(lower, window.verified + 1);
            if (window.owedFrom > 0)
                lower = std::min(lower, window.owedFrom);
            if (lower > upper)
                continue;
            lower = std::max<qint64>(lower, 1);
            const QVariantList args{window.peer, lower, upper};
            // Most conversations are whole: one count over the index says so.
            const qint64 stored =
                db.scalar(QStringLiteral("SELECT COUNT(DISTINCT m) FROM (") %
                              bothSides(QStringLiteral("_msgID AS m"),
                                        QStringLiteral("_sndState = 1 AND _msgID BETWEEN ?2 "
                                                       "AND ?3"),
                                        QString()) %
                              u')',
                          args)
                    .toLongLong();
            if (stored == upper - lower + 1)
                continue;
            QList<MessageRun> runs;
            qint64 expected = upper;
            const auto gapDownTo = [&](qint64 next) {
                if (next < expected)
                    runs.append({next + 1, expected});
                expected = next - 1;
            };
            db.queryEach(QStringLiteral("SELECT DISTINCT m FROM (") %
                             bothSides(QStringLiteral("_msgID AS m"),
                                       QStringLiteral("_sndState = 1 AND _msgID BETWEEN ?2 AND "
                                                      "?3"),
                                       QString()) %
                             QStringLiteral(") ORDER BY m DESC"),
                         args, [&](const DBRow& row) {
                             gapDownTo(row.map().value(QStringLiteral("m")).toLongLong());
                         });
            gapDownTo(lower - 1);
            if (!runs.isEmpty())
                missing.insert(window.peer, runs);
        }
    });
    return missing;
}
