#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <mutex>

// From the address of a picture the user uploaded to the local file it was made from, so that
// cells show the local copy instead of downloading it again. In memory only, never emptied.
class NBImageCacheManager
{
public:
    static NBImageCacheManager& shareInstance();

    NBImageCacheManager() = default;
    NBImageCacheManager(const NBImageCacheManager&) = delete;
    NBImageCacheManager& operator=(const NBImageCacheManager&) = delete;

    // Stores nothing when either text is empty or "(null)".
    void setImageCacheWithURL(const QString& url, const QString& localPath);
    // The stored path, or the empty text.
    QString getPathWithURL(const QString& url) const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_imageCacheDic;
};
