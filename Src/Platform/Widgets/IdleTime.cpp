/*
 * Answers how many milliseconds have passed since the last user input, from the X11 screen saver
 * extension or from an idle monitor on D-Bus. The constructor settles on X11 when it can;
 * otherwise the first query tries Mutter's monitor, then the freedesktop screen saver, and
 * m_source remembers the one that answered. Callers pass a handler to query() and get either a
 * value or an empty optional, always later through the event loop.
 */
#include "Platform/Widgets/IdleTime.h"

#include "Platform/Log.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtGui/QGuiApplication>
#include <cstdlib>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

IdleTime::IdleTime(const QDBusConnection& bus, const QString& x11Display, QObject* parent)
    : QObject(parent), m_bus(bus)
{
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    // An explicit display is tried on any platform; with an empty one X11 is used only when the
    // program itself runs on it.
    if ((!x11Display.isEmpty() || onX11) && openX11(x11Display))
        m_source = Source::XScreenSaver;
}

IdleTime::~IdleTime()
{
    if (m_xcb)
        xcb_disconnect(m_xcb);
}

bool IdleTime::openX11(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* connection =
        xcb_connect(display.isEmpty() ? nullptr : name.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    // This waits for the server's answer on first use. The reply belongs to the connection's cache
    // and must not be freed, unlike the one in queryX11().
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_screensaver_id);
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!extension || !extension->present || screens.rem == 0) {
        xcb_disconnect(connection);
        return false;
    }
    m_xcb = connection;
    m_root = screens.data->root;
    return true;
}

// Blocks for one round trip to the server. An empty result means that the request failed.
std::optional<qint64> IdleTime::queryX11()
{
    xcb_screensaver_query_info_cookie_t cookie = xcb_screensaver_query_info(m_xcb, m_root);
    xcb_screensaver_query_info_reply_t* reply =
        xcb_screensaver_query_info_reply(m_xcb, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    const qint64 idle = reply->ms_since_user_input;
    std::free(reply);
    return idle;
}

void IdleTime::query(std::function<void(std::optional<qint64>)> handler)
{
    switch (m_source) {
    case Source::XScreenSaver: {
        const std::optional<qint64> idle = queryX11();
        // The value is already known, but the handler is still called from the event loop, so
        // callers see the same order as with D-Bus. If this object is destroyed first, the handler
        // is not called.
        QTimer::singleShot(0, this, [handler, idle] { handler(idle); });
        return;
    }
    case Source::None:
        QTimer::singleShot(0, this, [handler] { handler(std::nullopt); });
        return;
    case Source::Unknown:
        // Nothing has answered yet, so the probe starts with Mutter; queryBus() moves on to the
        // screen saver by itself.
        queryBus(Source::MutterIdleMonitor, std::move(handler));
        return;
    case Source::MutterIdleMonitor:
    case Source::ScreenSaver:
        queryBus(m_source, std::move(handler));
        return;
    }
}

void IdleTime::queryBus(Source source, std::function<void(std::optional<qint64>)> handler)
{
    const bool mutter = source == Source::MutterIdleMonitor;
    QDBusMessage message =
        mutter
            ? QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                             QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                             QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                             QStringLiteral("GetIdletime"))
            : QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                             QStringLiteral("/org/freedesktop/ScreenSaver"),
                                             QStringLiteral("org.freedesktop.ScreenSaver"),
                                             QStringLiteral("GetSessionIdleTime"));
    // Each call gives up after 2000 ms, so a probe in which neither service replies can take about
    // four seconds. The watcher is a child of this object and goes with it.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, source, mutter, handler = std::move(handler)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                // Both monitors answer in milliseconds (the screen saver's as KDE implements it).
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    bool ok = false;
                    const qint64 value = reply.arguments().first().toLongLong(&ok);
                    if (ok) {
                        // Settles the source on the first usable number, so later queries skip the
                        // probe.
                        m_source = source;
                        handler(value);
                        return;
                    }
                }
                if (m_source != Source::Unknown) {
                    // A source that answered before and fails now: no answer this time.
                    handler(std::nullopt);
                    return;
                }
                if (mutter) {
                    // m_source is still Unknown here, which lets the second reply be handled as
                    // part of the probe. The handler is passed along and answers once, at the end
                    // of the chain.
                    queryBus(Source::ScreenSaver, handler);
                    return;
                }
                // Both monitors failed: from now on query() answers empty without using the bus,
                // so the warning is not repeated by later queries.
                m_source = Source::None;
                TLOG_WARN(QStringLiteral("Idle time is unavailable: no X11 screen saver extension "
                                         "and no idle monitor on the session bus"));
                handler(std::nullopt);
            });
}
