/*
 * Checks the text of a clicked link or e-mail mark and turns it into a URL before handing it to
 * the desktop. Each open method goes through its matching url method, where an invalid QUrl means
 * refusal. A new kind of address therefore needs its own check there.
 */
#include "MessageLinkOpener.h"

#include "Base/Views/DesktopOpener.h"
#include "Platform/Log.h"

#include <QtCore/QRegularExpression>

QUrl MessageLinkOpener::urlForLink(const QString& link)
{
    const QString text = link.trimmed();
    if (text.isEmpty())
        return QUrl();
    static const QRegularExpression hasScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    // Strict mode makes a malformed address invalid instead of repairing it.
    const QUrl url(hasScheme.match(text).hasMatch() ? text : QStringLiteral("http://") + text,
                   QUrl::StrictMode);
    // Checked on the parsed result: an ftp link keeps its own scheme above and is refused here.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

QUrl MessageLinkOpener::urlForEmail(const QString& address)
{
    static const QRegularExpression mail(
        QStringLiteral("^[A-Z0-9a-z._%+-]+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2,4}$"));
    if (!mail.match(address).hasMatch())
        return QUrl();
    // Built from parts, so a percent sign in the address is taken literally and not as the start
    // of an escape.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    return url;
}

bool MessageLinkOpener::openLink(const QString& link, QWidget* window)
{
    const QUrl url = urlForLink(link);
    if (!url.isValid()) {
        TLOG_INFO(QStringLiteral("link not opened: ") + link);
        return false;
    }
    return DesktopOpener::open(url, window);
}

bool MessageLinkOpener::openEmail(const QString& address, QWidget* window)
{
    const QUrl url = urlForEmail(address);
    if (!url.isValid())
        return false;
    return DesktopOpener::open(url, window);
}
