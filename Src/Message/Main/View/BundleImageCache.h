#pragma once

#include <QtCore/QString>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

// The bundle's named pictures, decoded once for the rows of the lists: every configured row asks
// for its placeholders and icons, and decoding a PNG each time costs more than laying the row out.
// Main thread only.
class BundleImageCache
{
public:
    // The named picture of the bundle; a null image for a name the bundle has not.
    static QImage image(const QString& name);
    static QPixmap pixmap(const QString& name);
};
