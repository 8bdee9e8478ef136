// ctest-label: ui
#include "PrivateBus.h"
#include "support/TestSupport.h"

#include "Platform/Widgets/DockBadge.h"
#include "Platform/Widgets/IdleTime.h"
#include "Platform/Widgets/UserNotifications.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusMessage>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

namespace {

// Stands for the desktop's notification server.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One record per Notify call. The replaced id, icon, hints and timeout arguments are dropped
    // because the tests compare only these four.
    struct Shown
    {
        QString app;
        QString summary;
        QString body;
        QStringList actions;
    };

    // Read anew on each GetCapabilities call, so a test can drop "body-markup" halfway through and
    // then create a client that sees the shorter list.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"),
                             QStringLiteral("actions")};
    QList<Shown> shown;
    // Ids in the order the close requests came in. The list keeps growing within a test, so later
    // checks count from the earlier total.
    QList<uint> closed;
    // The id handed out last. Notify increments before returning, so the first notification gets
    // 41, and afterwards nextId equals the id of the newest one, which the tests use as the target
    // for clicks.
    uint nextId = 40;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    // QtDBus picks the slot by its argument types, so the unused parameters have to stay in place
    // and in this order. The replaced id is ignored, so each call counts as a new notification.
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap&, int)
    {
        shown.append({app, summary, body, actions});
        return ++nextId;
    }
    // Only records the id. NotificationClosed is not emitted here, so a client's count that falls
    // to zero does so without hearing from the server.
    void CloseNotification(uint id) { closed.append(id); }

Q_SIGNALS:
    // Exported with the object, yet click() builds this signal by hand instead of emitting it,
    // which lets it send arbitrary ids and actions.
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);
};

// Stands for GNOME's idle monitor.
class FakeIdleMonitor : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")
public:
    quint64 idle = 0;
public Q_SLOTS:
    quint64 GetIdletime() { return idle; }
};

// Receives a bus signal through the string-based SLOT form of QDBusConnection::connect, which is
// why it has to be a QObject with a real slot whose parameters match the signal's string and map.
class LauncherEntryRecorder : public QObject
{
    Q_OBJECT
public:
    // One entry per signal, each a pair: index 0 is the URI, index 1 the property map.
    QList<QVariantList> updates;
public Q_SLOTS:
    void update(const QString& uri, const QVariantMap& properties)
    {
        updates.append({uri, properties});
    }
};

// Joins two connections to one private bus. The code under test gets client and the fakes answer
// on service, so calls and signals really cross the bus instead of staying within one connection.
class DesktopServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can
        // rely on both connections being open.
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not installed";
        client = bus.connect(QStringLiteral("client"));
        service = bus.connect(QStringLiteral("service"));
        ASSERT_TRUE(client.isConnected());
        ASSERT_TRUE(service.isConnected());
    }

    // Called by the tests rather than by SetUp, so that one of them can begin with no server on
    // the bus. The object is registered before the name, so whoever sees the name appear finds the
    // object already there.
    void serveNotifications()
    {
        ASSERT_TRUE(service.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &server,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    // Sends ActionInvoked from the service connection, as the notification server would when the
    // user clicks. The id must stay a uint to give the signal the argument type declared above.
    void click(uint id, const QString& action = QStringLiteral("default"))
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << action;
        service.send(signal);
    }

    // Declared before the connections and the fake server, so it is destroyed after them.
    // QDBusConnection has no default constructor, so both connections are built from a name here
    // and replaced in SetUp.
    PrivateBus bus;
    QDBusConnection client{QString()};
    QDBusConnection service{QString()};
    FakeNotifications server;
};

TEST_F(DesktopServicesTest, NotificationTextIsNeverReadAsMarkup)
{
    serveNotifications();
    UserNotifications notifications(client);
    notifications.deliverNotification(
        QStringLiteral("张三 <b>"), QStringLiteral("<a href=\"http://x\">点我</a> & <img src=x>"));
    // Delivery is answered over the bus, so the count rises only once the event loop has run.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notifications.deliveredCount() == 1; }));
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown[0].app, QStringLiteral("Tessel"));
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("张三 <b>"));
    // Only &, < and > are escaped; the double quotes stay as they are. The summary above is passed
    // on unescaped even though it contains <b>.
    EXPECT_EQ(server.shown[0].body, QStringLiteral("&lt;a href=\"http://x\"&gt;点我&lt;/a&gt; "
                                                   "&amp; &lt;img src=x&gt;"));
    EXPECT_TRUE(server.shown[0].actions.contains(QStringLiteral("default")));

    // A server without markup shows the text as it is.
    server.capabilities = {QStringLiteral("body")};
    // A second object is created after the capabilities change, so the plain-text path is tested
    // from a fresh start.
    UserNotifications plain(client);
    plain.deliverNotification(QStringLiteral("李四"), QStringLiteral("a < b & c"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return plain.deliveredCount() == 1; }));
    // The list still holds the first notification, hence last().
    EXPECT_EQ(server.shown.last().body, QStringLiteral("a < b & c"));
}

TEST_F(DesktopServicesTest, ClickReportsOnlyOwnNotificationsAndRemoveClosesAll)
{
    serveNotifications();
    UserNotifications notifications(client);
    QVariantList activated;
    QObject::connect(&notifications, &UserNotifications::didActivateNotification,
                     [&](const QVariant& info) { activated.append(info); });
    notifications.deliverNotification(QStringLiteral("A"), QStringLiteral("1"),
                                      QStringLiteral("item-a"));
    notifications.deliverNotification(QStringLiteral("B"), QStringLiteral("2"),
                                      QStringLiteral("item-b"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notifications.deliveredCount() == 2; }));

    // The two deliveries got ids 41 and 42, so nextId is 42 here. The three signals leave on one
    // connection and arrive in order: the two that must be ignored come before the one that
    // counts.
    click(999);                                    // not ours
    click(server.nextId, QStringLiteral("other")); // not the default action
    click(server.nextId);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !activated.isEmpty(); }));
    // Leaves time for a stray extra activation to show up before the whole list is compared.
    TestSupport::pumpFor(50);
    EXPECT_EQ(activated, QVariantList{QStringLiteral("item-b")});

    notifications.removeAllDeliveredNotifications();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.closed.size() == 2; }));
    EXPECT_EQ(notifications.deliveredCount(), 0);

    // Removed while the server had not answered yet: closed as soon as its id is known.
    notifications.deliverNotification(QStringLiteral("C"), QStringLiteral("3"));
    notifications.removeAllDeliveredNotifications();
    // Two closes were recorded above, so the third belongs to "C". No event loop ran between its
    // delivery and its removal, so the client could not have seen the id yet.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.closed.size() == 3; }));
    EXPECT_EQ(server.closed.last(), server.nextId);
    EXPECT_EQ(notifications.deliveredCount(), 0);
}

TEST_F(DesktopServicesTest, NoNotificationServerLosesNothingButTheNotification)
{
    UserNotifications notifications(client);
    notifications.deliverNotification(QStringLiteral("A"), QStringLiteral("1"));
    // There is no event to wait for when nothing answers, so the test gives the failed call a
    // fixed time to come back.
    TestSupport::pumpFor(100);
    EXPECT_EQ(notifications.deliveredCount(), 0);
    // A server that starts later gets the next one.
    serveNotifications();
    notifications.deliverNotification(QStringLiteral("B"), QStringLiteral("2"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notifications.deliveredCount() == 1; }));
    // Just one entry shows that "A" was not kept and sent again once the server appeared.
    EXPECT_EQ(server.shown.size(), 1);
}

TEST_F(DesktopServicesTest, BadgeSignalsLaunchersAndPrefixesTheWindowTitle)
{
    LauncherEntryRecorder recorder;
    // The empty service and path match a signal from whichever sender and object, so only the
    // interface and the signal name select it.
    ASSERT_TRUE(
        service.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                        QStringLiteral("Update"), &recorder, SLOT(update(QString, QVariantMap))));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tessel"));
    DockBadge badge(client);
    badge.setWindow(&window);

    struct Case
    {
        QString label;
        qint64 count;
        bool visible;
        QString title;
    };
    // The count is the number in the label, so "99+" gives 99. The empty label comes last on
    // purpose: it must hide the count and take away the prefix that the earlier cases left.
    const QList<Case> cases{{QStringLiteral("9"), 9, true, QStringLiteral("(9) Tessel")},
                            {QStringLiteral("99+"), 99, true, QStringLiteral("(99+) Tessel")},
                            {QString(), 0, false, QStringLiteral("Tessel")}};
    for (const Case& c : cases) {
        // Waiting for growth from this size works however many signals came before, and last()
        // then reads the newest.
        const qsizetype before = recorder.updates.size();
        badge.setBadgeLabel(c.label);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.updates.size() > before; }))
            << c.label.toStdString();
        const QVariantList update = recorder.updates.last();
        EXPECT_EQ(update[0].toString(), QStringLiteral("application://tessel.desktop"));
        const QVariantMap properties = update[1].toMap();
        EXPECT_EQ(properties.value(QStringLiteral("count")).toLongLong(), c.count);
        EXPECT_EQ(properties.value(QStringLiteral("count-visible")).toBool(), c.visible);
        EXPECT_EQ(window.windowTitle(), c.title);
    }

    // A title set while a badge is showing gets the prefix too, and the old title leaves nothing
    // behind.
    badge.setBadgeLabel(QStringLiteral("3"));
    window.setWindowTitle(QStringLiteral("Main"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("(3) Main"));
}

TEST_F(DesktopServicesTest, IdleTimeFromTheBusMonitorOrUnavailable)
{
    IdleTime none(client);
    // The outer optional tells whether the callback ran, the inner one whether it brought a time.
    // An empty inner value still fills the outer one, so "unavailable" differs from "not answered
    // yet".
    std::optional<std::optional<qint64>> answer;
    none.query([&](std::optional<qint64> idle) { answer = idle; });
    EXPECT_FALSE(answer.has_value()) << "answered inside the call";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->has_value());
    EXPECT_EQ(none.source(), IdleTime::Source::None);

    FakeIdleMonitor monitor;
    monitor.idle = 4321;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                       &monitor, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));
    IdleTime gnome(client);
    // Without the reset, the wait below would end at once on the earlier answer.
    answer.reset();
    gnome.query([&](std::optional<qint64> idle) { answer = idle; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->value_or(-1), 4321);
    EXPECT_EQ(gnome.source(), IdleTime::Source::MutterIdleMonitor);
}

TEST_F(DesktopServicesTest, IdleTimeFromAnX11Server)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    QProcess server;
    // With -displayfd 1 the server chooses a free display itself and writes its number and a
    // newline to standard output, so parallel runs do not collide.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QString display;
    // Output may arrive in pieces, so it is collected until the newline. The check for a stopped
    // process ends the wait early if Xvfb could not start.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            display += QString::fromUtf8(server.readAllStandardOutput());
            return display.contains(QLatin1Char('\n')) || server.state() == QProcess::NotRunning;
        },
        10000));
    // Output "7\n" becomes ":7". If the server ended without printing a number, only the colon is
    // left and the size check fails.
    display = QLatin1Char(':') + display.trimmed();
    ASSERT_GT(display.size(), 1);

    IdleTime idle(client, display);
    EXPECT_EQ(idle.source(), IdleTime::Source::XScreenSaver);
    std::optional<std::optional<qint64>> answer;
    idle.query([&](std::optional<qint64> ms) { answer = ms; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->has_value());
    // The real idle time is not known, so only its sign is checked; -1 stands for a missing value.
    EXPECT_GE(answer->value_or(-1), 0);
    server.kill();
    server.waitForFinished(2000);
}

} // namespace

#include "DesktopServicesTest.moc"
