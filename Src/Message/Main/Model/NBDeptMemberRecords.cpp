#include "Message/Main/Model/NBDeptMemberRecords.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"

#include <vector>

NBDeptMemberRecords::Loaded NBDeptMemberRecords::load(DBserver& store)
{
    Loaded loaded;
    loaded.store = store.currentDBTicket();
    Records last;
    bool sameStore = false;
    {
        // Taken out whole: a build running meanwhile makes records of its own.
        std::lock_guard lock(m_mutex);
        loaded.epoch = m_epoch;
        sameStore = m_store == loaded.store;
        std::swap(last, m_records);
    }
    if (!sameStore)
        last = {};
    const qsizetype count = last.rows.size();
    loaded.members.reserve(count);
    loaded.rows.reserve(count);
    loaded.handedOver.reserve(count);
    // A record is handed out once per build, also where rows repeat.
    std::vector<bool> taken(size_t(count), false);
    bool inPlace = true;
    QByteArray bytes;
    store.eachDepartmentMemberRow([&](const DBRow& row) {
        row.bytes(bytes);
        const qsizetype at = loaded.rows.size();
        qsizetype match = -1;
        // Mostly the rows come back in their order: one comparison finds the row unchanged.
        if (at < count && !taken[size_t(at)] && last.rows.at(at) == bytes) {
            match = at;
        } else {
            inPlace = false;
            for (qsizetype i = last.places.first.value(bytes, -1); i >= 0;
                 i = last.places.next.at(i)) {
                if (!taken[size_t(i)]) {
                    match = i;
                    break;
                }
            }
        }
        if (match >= 0) {
            taken[size_t(match)] = true;
            // The kept row's bytes are shared rather than copied.
            loaded.rows.append(last.rows.at(match));
            loaded.members.append(last.members.at(match));
            loaded.handedOver.append(true);
        } else {
            // Only a new or changed row is read into a map.
            loaded.rows.append(QByteArray(bytes.constData(), bytes.size()));
            loaded.members.append(DBserver::departmentMemberFromRow(row.map()));
            loaded.handedOver.append(false);
        }
    });
    if (inPlace && loaded.rows.size() == count)
        loaded.places = std::move(last.places);
    return loaded;
}

void NBDeptMemberRecords::keep(const Loaded& loaded)
{
    Records records{loaded.members, loaded.rows, loaded.places};
    if (records.places.first.isEmpty() && !records.rows.isEmpty()) {
        const QList<QByteArray>& rows = records.rows;
        QHash<QByteArray, qsizetype>& first = records.places.first;
        records.places.next = QList<qsizetype>(rows.size(), -1);
        first.reserve(rows.size());
        // From the end, so that each chain runs in row order.
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            const auto it = first.find(rows.at(i));
            if (it == first.end()) {
                first.insert(rows.at(i), i);
            } else {
                records.places.next[i] = it.value();
                it.value() = i;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    // A build of an older store, or one overtaken by a newer build's records, is not kept.
    if (loaded.store < m_store || loaded.epoch != m_epoch)
        return;
    m_store = loaded.store;
    std::swap(m_records, records);
}

void NBDeptMemberRecords::clear()
{
    Records dropped;
    std::lock_guard lock(m_mutex);
    ++m_epoch;
    std::swap(dropped, m_records);
}
