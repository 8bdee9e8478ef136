#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>

class QWidget;

// The application's badge: the launcher-entry signal that docks and task bars read, and "(n)"
// in front of the title of one window.
class DockBadge : public QObject
{
    Q_OBJECT
public:
    explicit DockBadge(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                       const QString& desktopId = QStringLiteral("tessel.desktop"),
                       QObject* parent = nullptr);

    // "" clears the badge; otherwise a count such as "9" or "99+".
    void setBadgeLabel(const QString& label);
    QString badgeLabel() const { return m_label; }

    void setWindow(QWidget* window);

    static QString titleWithBadge(const QString& title, const QString& label);
    // The count a launcher shows for a label: its leading number, 0 for none.
    static qint64 countOf(const QString& label);

private:
    void applyTitle();
    void sendUpdate();

    QDBusConnection m_bus;
    QString m_appUri;
    QString m_label;
    QPointer<QWidget> m_window;
    QString m_baseTitle;
    bool m_settingTitle = false;
};
