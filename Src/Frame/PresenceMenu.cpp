#include "Frame/PresenceMenu.h"

#include "Base/Tools/AppBundle.h"

#include <QtGui/QIcon>
#include <QtWidgets/QMenu>

QString PresenceMenu::titleOf(int tag)
{
    switch (tag) {
    case 0:
        return QStringLiteral("在线");
    case 1:
        return QStringLiteral("忙碌");
    case 2:
        return QStringLiteral("离开");
    default:
        return QString();
    }
}

void PresenceMenu::addItems(QMenu* menu)
{
    for (int tag = 0; tag < 3; ++tag) {
        QAction* item = menu->addAction(
            QIcon(QPixmap::fromImage(AppBundle::imageNamed(titleOf(tag)))), titleOf(tag));
        item->setCheckable(true);
    }
}

QMenu* PresenceMenu::make(const QString& title, QWidget* parent)
{
    auto* menu = new QMenu(title, parent);
    addItems(menu);
    return menu;
}

QAction* PresenceMenu::itemWithTag(QMenu* menu, int tag)
{
    if (!menu || tag < 0)
        return nullptr;
    const QList<QAction*> items = menu->actions();
    return tag < items.size() && tag < 3 ? items[tag] : nullptr;
}
