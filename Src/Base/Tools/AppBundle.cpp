/*
 * Finds images and sounds compiled into the program under the :/images and :/sounds prefixes. The
 * resources must be registered before a look-up, so imagePath and soundPath do that first, and the
 * image methods reach it through imagePath.
 */
#include "Base/Tools/AppBundle.h"

#include <QtCore/QFile>
#include <mutex>

// Outside every namespace, as the registration macro requires.
static void initBundleResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

// The resources live in a static library, so they are registered by hand before the first look-up.
void registerResources()
{
    static std::once_flag once;
    // Runs the registration once; a thread arriving meanwhile waits until it is done.
    std::call_once(once, initBundleResources);
}

bool isOneName(const QString& name)
{
    // Holds a name to a single path component. imagePath makes no such test itself, so the image
    // methods test before using its result.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String("..");
}

} // namespace

const QStringList& AppBundle::builtInImageNames()
{
    // NBRichTextMsg compares with one of these texts, so a name changed here must change there
    // too.
    static const QStringList names = {
        QStringLiteral("默认头像"),       QStringLiteral("默认讨论组头像"),
        QStringLiteral("默认部门群头像"), QStringLiteral("默认女头像"),
        QStringLiteral("默认男头像"),     QStringLiteral("女孩"),
        QStringLiteral("男孩"),
    };
    return names;
}

QString AppBundle::imagePath(const QString& name)
{
    registerResources();
    return QStringLiteral(":/images/") + name + QStringLiteral(".png");
}

QImage AppBundle::imageNamed(const QString& name)
{
    if (!isOneName(name))
        return QImage();
    return QImage(imagePath(name));
}

bool AppBundle::hasImage(const QString& name)
{
    return isOneName(name) && QFile::exists(imagePath(name));
}

QString AppBundle::soundPath(const QString& name)
{
    registerResources();
    if (!isOneName(name))
        return QString();
    // The name is tried as given first: "ding.wav" is found directly, "ding" through the added
    // suffix.
    const QString path = QStringLiteral(":/sounds/") + name;
    if (QFile::exists(path))
        return path;
    return QFile::exists(path + QStringLiteral(".wav")) ? path + QStringLiteral(".wav") : QString();
}
