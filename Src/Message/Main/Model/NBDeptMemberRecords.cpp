#include "Message/Main/Model/NBDeptMemberRecords.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/sqliteDB/DBserver.h"

QByteArray NBDeptMemberRecords::storedRow(const QVariantMap& row)
{
    QByteArray bytes;
    bytes.reserve(160);
    // Short numbers: a row is kept for every member of the directory.
    const auto appendNumber = [&bytes](quint32 n) {
        for (; n >= 0x80; n >>= 7)
            bytes.append(char(0x80 | (n & 0x7f)));
        bytes.append(char(n));
    };
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        const QVariant& value = it.value();
        // The type keeps a null apart from an empty text and a number from its digits.
        appendNumber(quint32(value.isNull() ? 0 : value.typeId()));
        const QByteArray text = value.typeId() == QMetaType::QByteArray ? value.toByteArray()
                                                                        : value.toString().toUtf8();
        appendNumber(quint32(text.size()));
        bytes.append(text);
    }
    bytes.squeeze();
    return bytes;
}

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
    store.eachDepartmentMemberRow([&](QVariantMap&& row) {
        QByteArray bytes = storedRow(row);
        AppUserPtr user;
        const auto found = last.find(bytes);
        if (found != last.end()) {
            user = found.value();
            last.erase(found);
            loaded.kept.insert(user.get());
        } else {
            user = DBserver::departmentMemberFromRow(row);
        }
        loaded.members.append(std::move(user));
        loaded.rows.append(std::move(bytes));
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
