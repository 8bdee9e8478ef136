/*
 * Serves pictures from two function-local hashes that fill on first request and are never emptied;
 * pixmaps are converted from the cached images.
 */
#include "BundleImageCache.h"

#include "Base/Tools/AppBundle.h"

#include <QtCore/QHash>

QImage BundleImageCache::image(const QString& name)
{
    static QHash<QString, QImage> decoded;
    auto it = decoded.find(name);
    // A null image is stored too, so a missing name isn't looked up again.
    if (it == decoded.end())
        it = decoded.insert(name, AppBundle::imageNamed(name));
    return it.value();
}

QPixmap BundleImageCache::pixmap(const QString& name)
{
    static QHash<QString, QPixmap> converted;
    auto it = converted.find(name);
    if (it == converted.end())
        it = converted.insert(name, QPixmap::fromImage(image(name)));
    return it.value();
}
