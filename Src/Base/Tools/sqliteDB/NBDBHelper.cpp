/*
 * Builds an account's database path and holds the one current DBQueue behind a mutex. Callers of
 * dbQueue() get their own shared reference, so a queue swapped out lives until the last of them
 * lets go.
 */
#include "Base/Tools/sqliteDB/NBDBHelper.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/SafePath.h"
#include "Base/Tools/sqliteDB/DBQueue.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

NBDBHelper& NBDBHelper::shareInstance()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static NBDBHelper& helper = *new NBDBHelper;
    return helper;
}

QString NBDBHelper::dbPathWithAccount(const QString& account)
{
    const QString folder = AppCenter::sharedInstance().currentAccount();
    if (!SafePath::isSafeAccountName(folder) || !SafePath::isSafeAccountName(account)) {
        TLOG_ERROR(QStringLiteral("no database path for an unusable account name"));
        return {};
    }
    return Paths::appSupport() % QLatin1Char('/') % folder % QStringLiteral("/Tessel_DB/") %
           account % QStringLiteral(".sqlite");
}

bool NBDBHelper::setDBWithAccount(const QString& account)
{
    // The helper lets go of the old queue before opening the next; dbQueue() returns null in
    // between.
    setDbQueue(nullptr);
    setDbQueue(DBQueue::open(dbPathWithAccount(account)));
    return true;
}

std::shared_ptr<DBQueue> NBDBHelper::dbQueue() const
{
    std::lock_guard lock(m_mutex);
    return m_dbQueue;
}

void NBDBHelper::setDbQueue(std::shared_ptr<DBQueue> queue)
{
    // Declared outside the locked block, so the old queue is released after the mutex.
    std::shared_ptr<DBQueue> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::exchange(m_dbQueue, std::move(queue));
    }
}
