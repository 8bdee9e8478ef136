#include "Message/Main/Model/NBSessionMgr.h"

#include "Message/Main/Model/NBSessionItem.h"

NBSessionMgr& NBSessionMgr::defaultMgr()
{
    static NBSessionMgr mgr;
    return mgr;
}

qint64 NBSessionMgr::temporarySetToTop(const QString& jid)
{
    std::lock_guard lock(m_mutex);
    NBSessionItemPtr item;
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions.at(i)->jId == jid) {
            item = m_sessions.takeAt(i);
            break;
        }
    }
    if (!item) {
        item = std::make_shared<NBSessionItem>();
        item->jId = jid;
        item->msgId = -1;
    }
    qsizetype row = 0;
    if (item->weight == 0) {
        while (row < m_sessions.size() && m_sessions.at(row)->weight > 0)
            ++row;
    }
    m_sessions.insert(row, item);
    return row;
}

QList<NBSessionItemPtr> NBSessionMgr::nbSessionsArray() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions;
}
