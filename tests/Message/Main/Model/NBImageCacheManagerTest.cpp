/*
 * Checks that the image cache keeps a path for a URL only when both are filled, lets a later path
 * replace an earlier one, and answers an unknown URL with an empty string.
 */
#include "Message/Main/Model/NBImageCacheManager.h"

#include <gtest/gtest.h>

namespace {

TEST(NBImageCacheManagerTest, StoresOnlyFilledPairs)
{
    NBImageCacheManager cache;
    const QString url = QStringLiteral("http://files.q/a.jpg");
    const QString path = QStringLiteral("/home/me/a.jpg");
    const struct
    {
        QString url;
        QString path;
    } blanks[] = {{QString(), path},
                  {QStringLiteral("(null)"), path},
                  {url, QString()},
                  {url, QStringLiteral("(null)")}};
    for (const auto& blank : blanks)
        cache.setImageCacheWithURL(blank.url, blank.path);
    // Two of the blanks carry this real url with an unusable path, so an empty answer shows that
    // neither was stored.
    EXPECT_EQ(cache.getPathWithURL(url), QString());
    EXPECT_TRUE(cache.getPathWithURL(QStringLiteral("(null)")).isEmpty());

    cache.setImageCacheWithURL(url, path);
    EXPECT_EQ(cache.getPathWithURL(url), path);
    cache.setImageCacheWithURL(url, QStringLiteral("/tmp/b.jpg"));
    EXPECT_EQ(cache.getPathWithURL(url), QStringLiteral("/tmp/b.jpg"));
    EXPECT_TRUE(cache.getPathWithURL(QStringLiteral("http://files.q/never.jpg")).isEmpty());
    EXPECT_EQ(&NBImageCacheManager::shareInstance(), &NBImageCacheManager::shareInstance());
}

} // namespace
