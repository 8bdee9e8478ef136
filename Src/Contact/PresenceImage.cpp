/*
 * Maps a presence text to the name of a dot picture. Known names pass unchanged, other bracketed
 * texts fall back to the desktop or phone dot, and the rest give an empty name.
 */
#include "Contact/PresenceImage.h"

#include <QtCore/QStringList>

namespace PresenceImage {

QString nameForStatusText(const QString& statusText)
{
    static const QStringList known = {
        QStringLiteral("[手表]"),        QStringLiteral("[iPhone在线]"),
        QStringLiteral("[Android在线]"), QStringLiteral("[iPad在线]"),
        QStringLiteral("[mac]"),         QStringLiteral("[Mac]"),
        QStringLiteral("[pc]"),          QStringLiteral("[PC]")};
    if (known.contains(statusText))
        return statusText;
    if (statusText.isEmpty() || statusText == QStringLiteral("[离线]"))
        return {};
    // A desktop's state ("[在线]", "[离开]", "[忙碌]"): the desktop dot; another phone's name
    // ("[…在线]"): the phone dot.
    if (statusText == QStringLiteral("[在线]"))
        return QStringLiteral("[pc]");
    // Must come before the general bracket test, which would also match and give the desktop dot,
    // and after the exact "[在线]", which has the same ending.
    if (statusText.startsWith(QLatin1Char('[')) && statusText.endsWith(QStringLiteral("在线]")))
        return QStringLiteral("[iPhone在线]");
    if (statusText.startsWith(QLatin1Char('[')) && statusText.endsWith(QLatin1Char(']')))
        return QStringLiteral("[pc]");
    return {};
}

} // namespace PresenceImage
