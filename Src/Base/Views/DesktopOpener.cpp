/*
 * Opens a URL through Qt's desktop services and words the alert for a failure. An immediate
 * refusal is reported here; a later one is reported by the launcher, which uses the same text.
 */
#include "Base/Views/DesktopOpener.h"

#include "Base/Views/DesktopLauncher.h"
#include "Base/Views/WindowHelpers.h"
#include "Platform/Log.h"

#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QWidget>

namespace DesktopOpener {

QString failureText(const QUrl& url)
{
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        // A path that does not exist is not a directory, so it gets the file wording below.
        if (info.isDir())
            return QStringLiteral("无法打开文件夹“%1”：本机没有可以打开它的程序")
                .arg(info.absoluteFilePath());
        return QStringLiteral("无法打开“%1”：本机没有可以打开此类文件的程序").arg(info.fileName());
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return QStringLiteral("无法打开网页“%1”：本机没有可以打开它的浏览器")
            .arg(url.toDisplayString());
    // In a mailto URL the path holds the recipient, so the text leaves out the subject and other
    // query parts.
    if (scheme == QLatin1String("mailto"))
        return QStringLiteral("无法给“%1”写邮件：本机没有可以使用的邮件程序").arg(url.path());
    return QStringLiteral("无法打开“%1”：本机没有可以打开它的程序").arg(url.toDisplayString());
}

bool open(const QUrl& url, QWidget* window)
{
    QWidget* top = window ? window->window() : nullptr;
    // Must be in place before openUrl, since the launcher picks its alert window while that call
    // runs.
    const DesktopLauncher::AlertOver alert(top);
    if (QDesktopServices::openUrl(url))
        return true;
    TLOG_WARN(QStringLiteral("the desktop could not open a %1 address")
                  .arg(url.isLocalFile() ? QStringLiteral("file") : url.scheme()));
    WindowHelpers::showAlertViewAndMessageText(failureText(url), top);
    return false;
}

} // namespace DesktopOpener
