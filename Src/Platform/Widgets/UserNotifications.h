#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QVariant>
#include <QtDBus/QDBusConnection>

class QDBusPendingCallWatcher;

// Desktop notifications through org.freedesktop.Notifications. A click on one ("default"
// action) is reported with the user info it was delivered with; only notifications this object
// delivered are reported.
class UserNotifications : public QObject
{
    Q_OBJECT
public:
    explicit UserNotifications(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                               const QString& appName = QStringLiteral("Tessel"),
                               QObject* parent = nullptr);

    // Title and text are plain text: the text is escaped for servers that read markup.
    void deliverNotification(const QString& title, const QString& informativeText,
                             const QVariant& userInfo = QVariant());
    void removeAllDeliveredNotifications();
    int deliveredCount() const { return int(m_delivered.size()); }

    static QString escapedBody(const QString& text);

Q_SIGNALS:
    void didActivateNotification(const QVariant& userInfo);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Pending
    {
        QString title;
        QString text;
        QVariant userInfo;
    };

    void askCapabilities();
    void send(const Pending& notification);
    void closeNotification(uint id);

    QDBusConnection m_bus;
    QString m_appName;
    bool m_capabilitiesKnown = false;
    bool m_bodyMarkup = true;
    bool m_warned = false;
    QList<Pending> m_waiting;
    QHash<uint, QVariant> m_delivered;
    quint64 m_generation = 0;
};
