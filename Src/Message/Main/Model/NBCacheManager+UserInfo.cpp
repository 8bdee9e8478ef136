#include "Base/Model/AppUser.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"

void NBCacheManager::modifyUserInfoDic(const QList<AppUserPtr>& users, bool refresh)
{
    {
        std::lock_guard lock(m_mutex);
        for (const AppUserPtr& user : users) {
            if (user && !user->account.isEmpty())
                m_userInfoDic.insert(user->account, user);
        }
    }
    if (refresh)
        DispatchQueue::main().async(
            [] { NotificationCenter::defaultCenter().post(QStringLiteral("tableRefresh")); });
}
