// ctest-label: ui
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/ScreenshotPortal.h"
#include "Snip/SnipManager.h"
#include "Snip/SnipWindowController.h"
#include "support/TestSupport.h"

#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtDBus/QDBusAbstractAdaptor>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// A small desktop portal on the test's own session bus, on a connection of its own: it answers
// every screenshot request with a picture it wrote, or with the user's refusal.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    // A named connection is separate from the default session connection, so requests travel over
    // the bus as they would to another program. The object is exported before the service name is
    // taken, so whoever finds the name finds the object too. A name already in use leaves
    // registered false, which SetUp asserts against.
    FakePortal()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("fake-portal")))
    {
        m_bus.registerObject(QString::fromLatin1(ScreenshotPortal::kPath), this,
                             QDBusConnection::ExportAllSlots);
        registered = m_bus.registerService(QString::fromLatin1(ScreenshotPortal::kService));
    }
    // The name goes first, so no new caller finds a portal half gone. The connection is closed as
    // well, because the next test opens one under the same name.
    ~FakePortal() override
    {
        m_bus.unregisterService(QString::fromLatin1(ScreenshotPortal::kService));
        m_bus.unregisterObject(QString::fromLatin1(ScreenshotPortal::kPath));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

    bool registered = false;
    // The code sent with the answer: 0 hands over the picture, 1 stands for the user's refusal. It
    // is read when the answer is sent, so a test can set it at any time before.
    uint response = 0;
    QString file;
    int requests = 0;
    QVariantMap lastOptions;

public Q_SLOTS:
    // Answers in two steps: the call returns the path of a request object at once, and the result
    // follows as a Response signal on that path.
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options)
    {
        ++requests;
        lastOptions = options;
        QString sender = message().service();
        // Turns the caller's unique bus name into a path element: ":1.42" loses its colon and
        // becomes "1_42". With its own token the caller can work out the same path in advance.
        sender.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QString::fromLatin1(ScreenshotPortal::kPath) +
                             QStringLiteral("/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        // Sent from a later turn of the event loop, so the reply with the path leaves before the
        // signal. The path is captured by value because the local is gone by then.
        QTimer::singleShot(0, this, [this, path] {
            QDBusMessage signal = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response
                   << QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}};
            m_bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

class SnipPortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        observer = NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(SnipManager::kCaptureEndNotification),
            [this](const Notification& note) { ends.push_back(note.userInfo); });
        manager.setUnavailableReporter([this](const QString& text) { told.append(text); });
        // The picture has the screen's logical size, so one unit of a selection equals one pixel
        // of the result.
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        portal.file = TestSupport::freshDir(QStringLiteral("portal")) + QStringLiteral("/s.png");
        ASSERT_TRUE(picture.save(portal.file));
        ASSERT_TRUE(portal.registered);
    }
    // Ends a capture that a failed check may have left running, while the observer is still in
    // place. The observer goes afterwards because it holds this.
    void TearDown() override
    {
        manager.endCapture(QImage());
        NotificationCenter::defaultCenter().removeObserver(observer);
    }
    // Null until the portal has answered and the windows exist, which lets a wait poll it.
    SnipWindowController* screen() const
    {
        return manager.windowControllerArray().empty()
                   ? nullptr
                   : manager.windowControllerArray().front().get();
    }

    // Declared before the manager, so the portal exists first and is destroyed last.
    FakePortal portal;
    SnipManager manager;
    quint64 observer = 0;
    std::vector<QVariantMap> ends;
    QStringList told;
};

TEST_F(SnipPortalTest, WithoutX11ThePortalsPictureIsCapturedAsTheWholeScreen)
{
    ASSERT_TRUE(manager.startCapture());
    EXPECT_TRUE(manager.isWorking());
    manager.startCapture();
    ASSERT_TRUE(waitUntil([this] { return screen() != nullptr; }));
    EXPECT_EQ(portal.requests, 1) << "a second start while the portal asks is ignored";
    EXPECT_EQ(portal.lastOptions.value(QStringLiteral("interactive")).toBool(), false);
    const QRectF whole(QGuiApplication::primaryScreen()->geometry());
    EXPECT_EQ(screen()->captureWindowRect(), whole) << "no window list: the screen is outlined";
    EXPECT_TRUE(manager.arrayRect().isEmpty());

    manager.mousePressed({10, 10}, 1);
    // Both end points belong to the selection: 109 - 10 + 1 = 100 wide and 59 - 10 + 1 = 50 high.
    manager.mouseDragged({109, 59});
    manager.mouseReleased({109, 59});
    screen()->toolClick(1);
    ASSERT_EQ(ends.size(), 1u);
    const QImage image = ends[0].value(QStringLiteral("image")).value<QImage>();
    EXPECT_EQ(image.size(), QSize(100, 50));
    EXPECT_GT(image.pixelColor(50, 25).red(), 180);
    EXPECT_TRUE(told.isEmpty());
}

// The start still reports true, since the refusal arrives only later. The capture then ends with
// one notification that carries no image.
TEST_F(SnipPortalTest, ARefusedPortalEndsWithNothing)
{
    portal.response = 1;
    ASSERT_TRUE(manager.startCapture());
    ASSERT_TRUE(waitUntil([this] { return !manager.isWorking(); }));
    EXPECT_EQ(screen(), nullptr);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].isEmpty());
}

// Uses no fixture, so no fake portal is on the bus. Both starts fail at once, but the reporter is
// called only for the first.
TEST(SnipNoPortalTest, WithNeitherX11NorAPortalOneSentenceSaysSo)
{
    SnipManager manager;
    QStringList told;
    manager.setUnavailableReporter([&](const QString& text) { told.append(text); });
    EXPECT_FALSE(manager.startCapture());
    EXPECT_FALSE(manager.startCapture());
    EXPECT_FALSE(manager.isWorking());
    EXPECT_EQ(told, QStringList{QString::fromUtf8(SnipManager::kUnavailableText)});
}

} // namespace

#include "SnipPortalTest.moc"
