#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>

// The resources the application carries (resources/, compiled in): images by their names, sounds.
class AppBundle
{
public:
    // The default pictures of people and groups, which stand for themselves wherever an address
    // or file name is expected.
    static const QStringList& builtInImageNames();
    // ":/images/<name>.png", whether or not such an image exists.
    static QString imagePath(const QString& name);
    // The named image; a null image when the bundle has none of that name.
    static QImage imageNamed(const QString& name);
    static bool hasImage(const QString& name);
    // ":/sounds/<name>", or with ".wav" appended when only that exists; empty when neither does.
    static QString soundPath(const QString& name);
};
