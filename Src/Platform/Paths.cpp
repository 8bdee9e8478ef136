#include "Platform/Paths.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>

namespace {

QString home()
{
    const QString value = qEnvironmentVariable("TESSEL_HOME");
    return value.isEmpty() ? QString() : QDir::cleanPath(QDir(value).absolutePath());
}

QString standardOr(QStandardPaths::StandardLocation location, const QString& underHome,
                   const QString& fallbackUnderUserHome)
{
    const QString root = home();
    if (!root.isEmpty())
        return root + QLatin1Char('/') + underHome;
    QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        path = QDir::homePath() + QLatin1Char('/') + fallbackUnderUserHome;
    return QDir::cleanPath(path);
}

} // namespace

namespace Paths {

QString dataRoot()
{
    return standardOr(QStandardPaths::GenericDataLocation, QStringLiteral("data"),
                      QStringLiteral(".local/share"));
}

QString appSupport()
{
    return dataRoot() + QStringLiteral("/Tessel");
}

QString configRoot()
{
    return standardOr(QStandardPaths::GenericConfigLocation, QStringLiteral("config"),
                      QStringLiteral(".config")) +
           QStringLiteral("/Tessel");
}

QString logFolder()
{
    return appSupport() + QStringLiteral("/Log");
}

QString downloads()
{
    return standardOr(QStandardPaths::DownloadLocation, QStringLiteral("Downloads"),
                      QStringLiteral("Downloads"));
}

QString pictures()
{
    return standardOr(QStandardPaths::PicturesLocation, QStringLiteral("Pictures"),
                      QStringLiteral("Pictures"));
}

QString documents()
{
    return standardOr(QStandardPaths::DocumentsLocation, QStringLiteral("Documents"),
                      QStringLiteral("Documents"));
}

} // namespace Paths
