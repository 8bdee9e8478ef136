#pragma once

#include <QtCore/QString>

class QAction;
class QMenu;
class QObject;
class QWidget;

// The three presence items in their fixed order (online, busy, away), checkable, with their
// pictures.
class PresenceMenu
{
public:
    static QMenu* make(const QString& title, QWidget* parent);
    // Adds the three items to an existing menu.
    static void addItems(QMenu* menu);
    // The item whose tag (position) is `tag` among the first three; none outside them.
    static QAction* itemWithTag(QMenu* menu, int tag);
    static QString titleOf(int tag);
};
