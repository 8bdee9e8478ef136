/*
 * Keeps a process-wide, mutex-guarded map from picture address to local file path, which threads
 * may fill and query at the same time.
 */
#include "Message/Main/Model/NBImageCacheManager.h"

namespace {

bool isBlank(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("(null)");
}

} // namespace

NBImageCacheManager& NBImageCacheManager::shareInstance()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static NBImageCacheManager& manager = *new NBImageCacheManager;
    return manager;
}

void NBImageCacheManager::setImageCacheWithURL(const QString& url, const QString& localPath)
{
    if (isBlank(url) || isBlank(localPath))
        return;
    std::lock_guard lock(m_mutex);
    // A second path for the same address replaces the first.
    m_imageCacheDic.insert(url, localPath);
}

QString NBImageCacheManager::getPathWithURL(const QString& url) const
{
    std::lock_guard lock(m_mutex);
    return m_imageCacheDic.value(url);
}
