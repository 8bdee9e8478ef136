#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <functional>
#include <optional>

struct xcb_connection_t;

// How long the user has left mouse and keyboard alone. On X11 the screen-saver extension answers;
// elsewhere a D-Bus idle monitor (GNOME's, then the freedesktop screen saver's); with none of them
// every answer is "unavailable", said once in the log.
class IdleTime : public QObject
{
    Q_OBJECT
public:
    enum class Source { Unknown, XScreenSaver, MutterIdleMonitor, ScreenSaver, None };

    // `x11Display` empty: the application's display when it runs on X11, else none.
    explicit IdleTime(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                      const QString& x11Display = QString(), QObject* parent = nullptr);
    ~IdleTime() override;

    // Milliseconds since the last input, or none when no source answers. The handler runs later
    // on this object's thread, never inside the call.
    void query(std::function<void(std::optional<qint64> idleMs)> handler);
    Source source() const { return m_source; }

private:
    bool openX11(const QString& display);
    std::optional<qint64> queryX11();
    void queryBus(Source source, std::function<void(std::optional<qint64>)> handler);

    QDBusConnection m_bus;
    xcb_connection_t* m_xcb = nullptr;
    quint32 m_root = 0;
    Source m_source = Source::Unknown;
};
