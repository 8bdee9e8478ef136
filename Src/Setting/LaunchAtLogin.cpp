#include "LaunchAtLogin.h"

#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

namespace LaunchAtLogin {

namespace {

// The Exec key's quoting: the path goes in double quotes with the reserved characters escaped,
// so a space or a "$" in the program's folder never splits or expands the command.
QString quotedArgument(const QString& argument)
{
    QString out;
    out.reserve(argument.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    // The desktop-entry parser unescapes backslashes once more before splitting.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return out;
}

} // namespace

QString entryPath()
{
    // configRoot() is ~/.config/Tessel (or TESSEL_HOME's config/Tessel): autostart is its sibling.
    const QFileInfo config(Paths::configRoot());
    return config.absoluteDir().filePath(QStringLiteral("autostart/tessel.desktop"));
}

bool isEnabled()
{
    return QFileInfo::exists(entryPath());
}

QString entryText(const QString& program)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tessel\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedArgument(program));
}

bool setEnabled(bool enabled)
{
    const QString path = entryPath();
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write(entryText(QCoreApplication::applicationFilePath()).toUtf8());
    return file.commit();
}

} // namespace LaunchAtLogin
