/*
 * Sends desktop notifications over D-Bus without blocking and matches the server's later signals
 * to the user info given at delivery. The first delivery is queued while the server's capabilities
 * are asked for; the answer sends the queue, and later deliveries go straight out. An id enters
 * m_delivered only when the server answers Notify, and activation looks it up there. m_generation
 * counts removals, so an answer that arrives after one is recognised.
 */
#include "Platform/Widgets/UserNotifications.h"

#include "Platform/Log.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

UserNotifications::UserNotifications(const QDBusConnection& bus, const QString& appName,
                                     QObject* parent)
    : QObject(parent), m_bus(bus), m_appName(appName)
{
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

QString UserNotifications::escapedBody(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    // A single pass over the input, so an ampersand written by a replacement is not escaped again.
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

void UserNotifications::deliverNotification(const QString& title, const QString& informativeText,
                                            const QVariant& userInfo)
{
    Pending notification{title, informativeText, userInfo};
    if (m_capabilitiesKnown) {
        send(notification);
        return;
    }
    // Whether the body is read as markup decides how it is written: ask once, first.
    m_waiting.append(notification);
    // Only the first entry starts the question; later ones join the queue and share its answer.
    if (m_waiting.size() == 1)
        askCapabilities();
}

void UserNotifications::askCapabilities()
{
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            // Asked again with the next notification: the service may start later.
            if (!std::exchange(m_warned, true))
                TLOG_WARN(
                    QStringLiteral("No notification service: %1").arg(reply.error().message()));
            // The queued notifications are dropped. Emptying the queue also makes the next
            // delivery the first entry again, which repeats the question.
            m_waiting.clear();
            return;
        }
        // The flags are set before the queue goes out, since send() picks the form of the body
        // from m_bodyMarkup.
        m_capabilitiesKnown = true;
        m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        const QList<Pending> waiting = std::exchange(m_waiting, {});
        for (const Pending& notification : waiting)
            send(notification);
    });
}

void UserNotifications::send(const Pending& notification)
{
    QDBusMessage message = call(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), m_appName.toLower()}};
    // Order and types follow the Notify signature, hence the explicit uint and int. Id 0 replaces
    // no earlier notification, and -1 leaves the timeout to the server. The action key has to
    // match the one tested in onActionInvoked().
    message << m_appName << uint(0) << QString() << notification.title
            << (m_bodyMarkup ? escapedBody(notification.text) : notification.text)
            << QStringList{QStringLiteral("default"), QString()} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    // Captured by value: for a call sent at generation 0, a removal raises the counter to 1, and
    // the answer finds the two different and closes the notification.
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, userInfo = notification.userInfo](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    TLOG_WARN(
                        QStringLiteral("Notification not shown: %1").arg(reply.error().message()));
                    return;
                }
                // Removed before the server answered: it must not stay on the screen.
                if (generation != m_generation) {
                    closeNotification(reply.value());
                    return;
                }
                m_delivered.insert(reply.value(), userInfo);
            });
}

void UserNotifications::removeAllDeliveredNotifications()
{
    // Calls still awaiting their answer have no id to close yet; the raised counter is what
    // catches them.
    ++m_generation;
    m_waiting.clear();
    const QList<uint> ids = m_delivered.keys();
    m_delivered.clear();
    for (uint id : ids)
        closeNotification(id);
}

void UserNotifications::closeNotification(uint id)
{
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id;
    m_bus.asyncCall(message);
}

// An id not in the map is ignored. Activation leaves the entry in place until the notification is
// closed or removed.
void UserNotifications::onActionInvoked(uint id, const QString& action)
{
    auto it = m_delivered.constFind(id);
    if (it == m_delivered.constEnd() || action != QLatin1String("default"))
        return;
    // Copied before the signal, because a connected slot may remove all notifications and
    // invalidate the iterator.
    const QVariant userInfo = it.value();
    Q_EMIT didActivateNotification(userInfo);
}

void UserNotifications::onNotificationClosed(uint id, uint)
{
    // An id already taken out by removeAllDeliveredNotifications() is absent here, and removing it
    // again does nothing.
    m_delivered.remove(id);
}
