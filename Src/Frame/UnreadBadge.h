#pragma once

#include <QtCore/QString>

// What the side bar's unread badge and the dock show for a count.
struct UnreadBadge
{
    bool shown = false;
    QString imageName; // "1位数", "2位数" or "3位数"
    QString text;      // the number, "99+" from 100 on
    QString dockLabel; // empty clears the dock badge

    // `kicked`: between a forced sign-out and the next appearance of the main view the badge is
    // always cleared.
    static UnreadBadge forCount(qint64 count, bool kicked);
};
