/*
 * Runs one screenshot request at a time over D-Bus and hands the picture to a callback. A request
 * subscribes to the answer's path, then sends the call; the call's reply matters only when it is
 * an error, as the picture comes later in a Response signal. Both ways end in finish(), which
 * drops the subscription and calls back once. The callback needs a running event loop, except on
 * refusal, when it is called at once.
 */
#include "Platform/Widgets/ScreenshotPortal.h"

#include "Platform/Log.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusReply>

namespace {

const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

ScreenshotPortal::ScreenshotPortal(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus)
{}

bool ScreenshotPortal::isAvailable() const
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    const QString service = QString::fromLatin1(kService);
    if (m_bus.interface()->isServiceRegistered(service))
        return true;
    // A portal that is not running still counts when the bus can start it on demand.
    const QDBusReply<QStringList> activatable =
        m_bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(service);
}

void ScreenshotPortal::requestScreenshot(std::function<void(const QImage&)> done)
{
    // A stored callback marks a running request, so `done` must not be empty.
    if (m_done || !m_bus.isConnected()) {
        done(QImage());
        return;
    }
    m_done = std::move(done);
    // The portal answers on a path made of our name and a token of ours; we listen there before
    // asking, so that no answer can come first.
    const QString token = QStringLiteral("tessel%1").arg(++m_serial);
    QString sender = m_bus.baseService();
    // The bus name ":1.42" becomes "1_42", so the first request listens on
    // /org/freedesktop/portal/desktop/request/1_42/tessel1.
    sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    m_requestPath = QString::fromLatin1(kPath) + QStringLiteral("/request/") + sender +
                    QLatin1Char('/') + token;
    m_bus.connect(QString(), m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
        QStringLiteral("Screenshot"));
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("modal"), true},
                              {QStringLiteral("interactive"), false}};
    call << QString() << options;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
                // After an error no Response is to be expected, so the request ends here; a good
                // reply leaves it open.
                if (reply.isError()) {
                    TLOG_WARN(QStringLiteral("screenshot portal: ") + reply.error().message());
                    finish(QImage());
                }
            });
}

void ScreenshotPortal::onResponse(uint response, const QVariantMap& results)
{
    QImage image;
    // Only 0 means success. Any other code, a location that is not a local file or a file that
    // cannot be read leaves the image null.
    if (response == 0) {
        const QUrl uri(results.value(QStringLiteral("uri")).toString());
        if (uri.isLocalFile())
            image = QImage(uri.toLocalFile());
    }
    finish(image);
}

void ScreenshotPortal::finish(const QImage& image)
{
    // Whichever of the error and the Response comes second finds no callback and does nothing.
    if (!m_done)
        return;
    m_bus.disconnect(QString(), m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    // The callback is taken out of the member before it runs, so it may start the next request
    // itself.
    auto done = std::move(m_done);
    m_done = nullptr;
    done(image);
}
