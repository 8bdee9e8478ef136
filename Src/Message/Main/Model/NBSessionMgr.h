#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>
#include <mutex>

class NBSessionItem;
using NBSessionItemPtr = std::shared_ptr<NBSessionItem>;

// The conversation list.
class NBSessionMgr
{
public:
    static NBSessionMgr& defaultMgr();

    // Raises the conversation of `jid` (made when missing) to the first row below the pinned
    // ones for now and returns its row.
    qint64 temporarySetToTop(const QString& jid);

    QList<NBSessionItemPtr> nbSessionsArray() const;

private:
    NBSessionMgr() = default;
    NBSessionMgr(const NBSessionMgr&) = delete;
    NBSessionMgr& operator=(const NBSessionMgr&) = delete;

    mutable std::mutex m_mutex;
    QList<NBSessionItemPtr> m_sessions;
};
