/*
 * Drives one tray icon, a child of the item and so deleted with it: image, tool tip and menu pass
 * straight through, and activations come back as clicked(). The tray is looked for at each show(),
 * so a call that found none can be repeated later.
 */
#include "Platform/Widgets/StatusItem.h"

#include "Platform/Log.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <atomic>

StatusItem::StatusItem(QObject* parent) : QObject(parent), m_tray(new QSystemTrayIcon(this))
{
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    Q_EMIT clicked();
            });
}

StatusItem::~StatusItem() = default;

bool StatusItem::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::setImage(const QIcon& image)
{
    m_tray->setIcon(image);
}

void StatusItem::setToolTip(const QString& toolTip)
{
    m_tray->setToolTip(toolTip);
}

void StatusItem::setMenu(QMenu* menu)
{
    m_tray->setContextMenu(menu);
}

void StatusItem::show()
{
    if (!isAvailable()) {
        static std::atomic_bool said{false};
        // exchange() returns the old value, so one caller alone sees false, whichever item or
        // thread it comes from.
        if (!said.exchange(true))
            TLOG_WARN(QStringLiteral("The desktop has no tray: the status item is not shown"));
        return;
    }
    m_tray->show();
}

void StatusItem::remove()
{
    m_tray->hide();
}

bool StatusItem::isShown() const
{
    return m_tray->isVisible();
}
