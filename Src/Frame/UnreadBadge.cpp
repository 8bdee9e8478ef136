#include "Frame/UnreadBadge.h"

UnreadBadge UnreadBadge::forCount(qint64 count, bool kicked)
{
    UnreadBadge badge;
    if (count <= 0 || kicked)
        return badge;
    badge.shown = true;
    if (count < 100) {
        badge.imageName = count < 10 ? QStringLiteral("1位数") : QStringLiteral("2位数");
        badge.text = QString::number(count);
    } else {
        badge.imageName = QStringLiteral("3位数");
        badge.text = QStringLiteral("99+");
    }
    badge.dockLabel = badge.text;
    return badge;
}
