#include "Message/Main/Model/NBDeptMemberRecords.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBConnection.h"
#include "Base/Tools/sqliteDB/DBserver.h"

NBDeptMemberRecords::Loaded NBDeptMemberRecords::load(DBserver& store)
{
    Loaded loaded;
    loaded.store = store.currentDBTicket();
    QMultiHash<QByteArray, AppUserPtr> last;
    {
        // Taken out whole: a build running meanwhile makes records of its own.
        std::lock_guard lock(m_mutex);
        loaded.epoch = m_epoch;
        if (m_store == loaded.store)
            last.swap(m_records);
        m_records.clear();
    }
    loaded.members.reserve(last.size());
    loaded.rows.reserve(last.size());
    loaded.kept.reserve(last.size());
    QByteArray bytes;
    store.eachDepartmentMemberRow([&](const DBRow& row) {
        row.bytes(bytes);
        const auto found = last.find(bytes);
        if (found != last.end()) {
            // The kept row's bytes are shared rather than copied.
            loaded.rows.append(found.key());
            loaded.members.append(found.value());
            loaded.kept.insert(found.value().get());
            last.erase(found);
        } else {
            // Only a new or changed row is read into a map.
            loaded.rows.append(QByteArray(bytes.constData(), bytes.size()));
            loaded.members.append(DBserver::departmentMemberFromRow(row.map()));
        }
    });
    return loaded;
}

void NBDeptMemberRecords::keep(const Loaded& loaded)
{
    QMultiHash<QByteArray, AppUserPtr> records;
    records.reserve(loaded.members.size());
    for (qsizetype i = 0; i < loaded.members.size() && i < loaded.rows.size(); ++i)
        records.insert(loaded.rows.at(i), loaded.members.at(i));
    std::lock_guard lock(m_mutex);
    // A build of an older store, or one overtaken by a newer build's records, is not kept.
    if (loaded.store < m_store || loaded.epoch != m_epoch)
        return;
    m_store = loaded.store;
    m_records.swap(records);
}

void NBDeptMemberRecords::clear()
{
    QMultiHash<QByteArray, AppUserPtr> dropped;
    std::lock_guard lock(m_mutex);
    ++m_epoch;
    dropped.swap(m_records);
}
