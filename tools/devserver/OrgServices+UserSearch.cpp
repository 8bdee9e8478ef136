// The people search of the global search, the create-group window and the pickers: people by
// name or by a whole mobile number, a page at a time in profile-id order.

#include "OrgServices+Private.h"

#include "PlatformServer.h"
#include "StreamConnection.h"

using namespace OrgWire;

void OrgServices::searchProfiles(StreamConnection& stream, const XMLElementPtr& iq,
                                 const Table& request)
{
    if (stream.jid().isEmpty()) {
        error(stream, iq, QStringLiteral("0070401"), QStringLiteral("not signed in"));
        return;
    }
    // The header is written with blanks around its names.
    int nameColumn = -1, startColumn = -1, sizeColumn = -1;
    for (int i = 0; i < request.header.size(); ++i) {
        const QString name = request.header.at(i).trimmed();
        if (name == QLatin1String("name"))
            nameColumn = i;
        else if (name == QLatin1String("start-index"))
            startColumn = i;
        else if (name == QLatin1String("page-size"))
            sizeColumn = i;
    }
    if (iq->attribute(QStringLiteral("type")) != QLatin1String("get") || nameColumn < 0 ||
        request.rows.isEmpty()) {
        error(stream, iq, QStringLiteral("0070001"), QStringLiteral("bad request"));
        return;
    }
    // The key comes between two wildcards; inside it "%" and "_" are plain characters, so no
    // key lists the whole directory.
    QString key = request.rows.first().value(nameColumn).trimmed();
    if (key.startsWith(u'%'))
        key.remove(0, 1);
    if (key.endsWith(u'%'))
        key.chop(1);
    const int start = qMax(0, request.value(0, startColumn).toInt());
    const int size = qBound(1, sizeColumn < 0 ? 10 : request.value(0, sizeColumn).toInt(), 10);
    QList<Row> rows;
    int index = 0;
    if (!key.isEmpty()) {
        for (const Profile& p : std::as_const(m_profiles)) {
            if (!p.name.contains(key, Qt::CaseInsensitive) && p.phone != key)
                continue;
            if (index++ < start || rows.size() >= size)
                continue;
            rows << profileRow(p);
        }
    }
    QList<QStringList> values;
    for (const Row& row : std::as_const(rows))
        values << row.values;
    const QString status = values.isEmpty() ? QStringLiteral("404") : QStringLiteral("200");
    answer(stream, iq,
           operate(QStringLiteral("status='%1'").arg(status),
                   QStringLiteral("<item status='%1'>%2</item>")
                       .arg(status, table(ProfileHeader, values))));
    m_server.record(
        QStringLiteral("org search-profile %1 %2 %3").arg(esc(key)).arg(start).arg(values.size()));
}
