#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QIcon>

class QMenu;
class QSystemTrayIcon;

// The application's item in the desktop's tray. Where the desktop has no tray the item stays
// hidden and the program goes on; that is said once in the log.
class StatusItem : public QObject
{
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    void setImage(const QIcon& image);
    void setToolTip(const QString& toolTip);
    void setMenu(QMenu* menu); // not owned
    void show();
    void remove();

    bool isShown() const;
    static bool isAvailable();
    QSystemTrayIcon* trayIcon() const { return m_tray; }

Q_SIGNALS:
    // A click on the item (the menu opens on the context click).
    void clicked();

private:
    QSystemTrayIcon* m_tray;
};
