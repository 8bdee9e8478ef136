#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtGui/QImage>
#include <functional>

// The desktop portal's screenshot (org.freedesktop.portal.Screenshot on the session bus), for
// desktops where the application may not read the screen itself: the portal asks the user and
// answers with a picture of the whole screen.
class ScreenshotPortal : public QObject
{
    Q_OBJECT
public:
    static constexpr char kService[] = "org.freedesktop.portal.Desktop";
    static constexpr char kPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char kInterface[] = "org.freedesktop.portal.Screenshot";

    explicit ScreenshotPortal(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                              QObject* parent = nullptr);

    // Whether a portal runs or can be started on the bus.
    bool isAvailable() const;
    // Asks for a picture of the screen; `done` gets it, or a null image when the user declined
    // or the portal failed. One request at a time: a second one while the first runs is refused
    // with a null image.
    void requestScreenshot(std::function<void(const QImage&)> done);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results);

private:
    void finish(const QImage& image);

    QDBusConnection m_bus;
    QString m_requestPath;
    std::function<void(const QImage&)> m_done;
    int m_serial = 0;
};
