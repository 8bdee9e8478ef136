// ctest-label: e2e
// ctest-timeout: 180
#include "support/DevServer.h"
#include "support/RealAppFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtGui/QImage>
#include <QtNetwork/QHttpMultiPart>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// Checks what a signed-in user meets outside the conversation itself: desktop notifications, the
// unread total in the window title and launcher entry, and quitting from the menu. The test
// process plays the surroundings, answering as the notification service and listening for launcher
// updates on the session bus, while the dev server injects stanzas as if the other account had
// sent them. Both tests go through signIn() first and then deliverFromB(), whose sequence numbers
// must count up from 1 in a conversation that starts here, because they double as its unread
// count.
const QString PhoneA = QStringLiteral("13900000001");
const QString JidA = QStringLiteral("100001@q");
const QString JidB = QStringLiteral("100002@q");
const QString Password = QStringLiteral("demo1234");

// The desktop's notification service, on the test's private session bus, which the program
// shares.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One received notification, cut down to the two texts the tests compare.
    struct Shown
    {
        QString summary;
        QString body;
    };
    // Kept in order of arrival and never trimmed, so last() is the newest notification; it must
    // not be called while the list is empty.
    QList<Shown> shown;

public Q_SLOTS:
    // The slots are exported to D-Bus under their C++ names, so renaming one, or changing its
    // parameter types, changes the interface the program calls.
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        shown.append({summary, body});
        // The size after appending serves as the notification id: the first call returns 1, the
        // second 2. Zero is never handed out, as the notification specification requires.
        return uint(shown.size());
    }
    void CloseNotification(uint) {}
    QStringList GetServerInformation() { return {}; }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);
};

// What the program tells task bars and docks: the launcher entry's count.
class LauncherEntryListener : public QObject
{
    Q_OBJECT
public:
    QList<qint64> counts;
public Q_SLOTS:
    // An entry whose count is hidden is recorded as 0 whatever number comes with it: count 3 with
    // count-visible false appends 0, with true it appends 3. A missing count-visible also reads as
    // false.
    void update(const QString&, const QVariantMap& properties)
    {
        counts.append(properties.value(QStringLiteral("count-visible")).toBool()
                          ? properties.value(QStringLiteral("count")).toLongLong()
                          : 0);
    }
};

// The shell as a signed-in user meets it: notifications and the unread total for messages of
// conversations he has not open, and quitting from the menu.
class ShellLifecycleE2ETest : public RealAppFixture
{
protected:
    // Waiting for the clock request means the main window's opening has got that far before a test
    // delivers anything. A miss is recorded but doesn't stop the test, so callers still check the
    // returned window id themselves.
    QString signIn()
    {
        const QString main = launchAndSignIn(PhoneA, Password, QStringLiteral("张伟"));
        // The main window's opening asks the server's clock.
        EXPECT_FALSE(m_server->waitForReport(QStringLiteral("$time"), 5000).isEmpty())
            << "the server's time was never asked";
        return main;
    }

    // Stores a file on the local file server as B would; its download address.
    QString upload(const QString& name, const QByteArray& data)
    {
        // The request runs asynchronously on this local manager, so the method has to stay until
        // the reply has finished. Any failure, be it a timeout, a refused connection or an answer
        // that isn't JSON, ends in an empty address, which the caller must check.
        QNetworkAccessManager network;
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
        part.setBody(data);
        multipart->append(part);
        QNetworkRequest request(QUrl(QStringLiteral("http://%1:%2/upload?fileName=%3")
                                         .arg(m_server->address())
                                         .arg(m_server->filePort())
                                         .arg(name)));
        QNetworkReply* reply = network.post(request, multipart);
        // The multipart has to outlive the sending of its data; as a child of the reply it is
        // deleted together with it.
        multipart->setParent(reply);
        waitUntil([&] { return reply->isFinished(); }, 10000);
        const QString url = QJsonDocument::fromJson(reply->readAll())
                                .object()
                                .value(QStringLiteral("url"))
                                .toString();
        reply->deleteLater();
        return url;
    }

    // A message of B's as the server routes it to A's stream; "status" is A's unread count of
    // the conversation after it, which in a conversation that starts here is the sequence.
    void deliverFromB(int sequence, const QString& section)
    {
        // Each message is dated as many seconds ahead as its sequence, so message 2 is later than
        // message 1 even when both are delivered within the same moment.
        const QString date = QDateTime::currentDateTime().addSecs(sequence).toString(
            QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        // The sections travel as text inside the body, not as child elements, so they are escaped
        // once more below: <s type="0"> goes out as &lt;s type=&quot;0&quot;&gt;. Text within a
        // section must already be escaped by the caller; an ampersand in a picture's address
        // therefore ends up escaped twice, and is unescaped once per parse.
        const QString children =
            QStringLiteral("<sections>") + section + QStringLiteral("</sections>");
        const QString stanza =
            QStringLiteral("<message type=\"chat\" id=\"life-b-") + QString::number(sequence) +
            QStringLiteral("\" from=\"") + JidB + QStringLiteral("/mac\" to=\"") + JidA +
            QStringLiteral("\"><body type=\"1\" hasAt=\"false\">") + children.toHtmlEscaped() +
            QStringLiteral("</body><x xmlns=\"jabber:x:data\" type=\"result\">"
                           "<field var=\"sequence\"><value>") +
            QString::number(sequence) +
            QStringLiteral("</value></field><field var=\"date\"><value>") + date +
            QStringLiteral("</value></field><field var=\"status\"><value>") +
            QString::number(sequence) + QStringLiteral("</value></field></x></message>");
        // Only shows that the server accepted the command; whether the program has handled the
        // message is for the caller to wait for.
        EXPECT_TRUE(m_server->command(QStringLiteral("send ") + PhoneA + QLatin1Char(' ') + stanza)
                        .startsWith(QStringLiteral("OK")));
    }
};

TEST_F(ShellLifecycleE2ETest, MessageToAClosedConversationNotifiesWithItsTextAndRaisesTheTotal)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "the test runs inside its private session bus";
    NotificationService notifications;
    // The object is registered before the service name is claimed, so whoever sees the name finds
    // the object behind it. Both come before the sign-in, so that the program finds a notification
    // service from its start.
    ASSERT_TRUE(
        bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    LauncherEntryListener launcher;
    // The empty service name accepts the signal from any sender, as the program's bus name isn't
    // known here; path, interface and signal name do the filtering. The slot's parameter types
    // must match the signal's arguments, or nothing is delivered.
    ASSERT_TRUE(bus.connect(QString(), QStringLiteral("/com/canonical/unity/launcherentry/tessel"),
                            QStringLiteral("com.canonical.Unity.LauncherEntry"),
                            QStringLiteral("Update"), &launcher,
                            SLOT(update(QString, QVariantMap))));

    const QString main = signIn();
    ASSERT_FALSE(main.isEmpty());
    // The baseline: with nothing unread the title carries no count, so the "(1) " further down can
    // only come from the delivered message.
    EXPECT_FALSE(m_x.windowName(main).startsWith(QLatin1Char('(')));

    deliverFromB(1, QStringLiteral("<s type=\"0\">下午三点开会</s>"));
    ASSERT_TRUE(waitUntil([&] { return !notifications.shown.isEmpty(); }, 15000))
        << "no notification reached the desktop's service";
    EXPECT_EQ(notifications.shown.last().body, QStringLiteral("下午三点开会"));
    EXPECT_EQ(notifications.shown.last().summary, QStringLiteral("李娜")) << "titled by the sender";
    EXPECT_TRUE(
        waitUntil([&] { return m_x.windowName(main).startsWith(QStringLiteral("(1) ")); }, 10000))
        << m_x.windowName(main).toStdString();
    // The list is tested for emptiness first because last() on an empty list is invalid, and no
    // update may have arrived yet.
    EXPECT_TRUE(
        waitUntil([&] { return !launcher.counts.isEmpty() && launcher.counts.last() == 1; }, 5000));

    // A second message to the same closed conversation has to raise the total to 2, which a mere
    // unread marker stuck at 1 would fail.
    deliverFromB(2, QStringLiteral("<s type=\"0\">记得带上报表</s>"));
    EXPECT_TRUE(
        waitUntil([&] { return m_x.windowName(main).startsWith(QStringLiteral("(2) ")); }, 10000))
        << m_x.windowName(main).toStdString();
    EXPECT_TRUE(waitUntil(
        [&] { return notifications.shown.last().body == QStringLiteral("记得带上报表"); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return launcher.counts.last() == 2; }, 5000));
    TestSupport::pumpFor(800);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("shell-1-unread-badge.png")));
}

TEST_F(ShellLifecycleE2ETest, QuitFromTheMenuAfterAPictureEndsAtOnceAndSaysUnavailable)
{
    const QString main = signIn();
    ASSERT_FALSE(main.isEmpty());

    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(200, 90, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString pictureUrl = upload(QStringLiteral("orange.png"), png);
    ASSERT_FALSE(pictureUrl.isEmpty());
    deliverFromB(1, QStringLiteral("<s type=\"1\">") + pictureUrl.toHtmlEscaped() +
                        QStringLiteral("</s>"));
    // Reads the program's own database: an unread count of 1 shows that the message was stored
    // before the conversation is opened.
    ASSERT_TRUE(waitUntil(
        [&] {
            return readStore(QStringLiteral("SELECT _unReadNum FROM chat_conversation "
                                            "WHERE _userJID = '100002@q'")) == QLatin1String("1");
        },
        15000));

    // Opening the conversation shows the picture, fetched from the file server. On a loaded
    // machine the row can be drawn only after the message is stored: click it again then.
    ASSERT_TRUE(clickUntilReported(main, 125, 100, QStringLiteral("http-download")))
        << "the picture was never fetched";
    TestSupport::pumpFor(1000);
    m_x.saveScreenshot(screenshotPath(QStringLiteral("shell-2-picture.png")));

    // The account menu: Up from the top reaches its last item, quit.
    openAccountMenu(main);
    key(QStringLiteral("Up"));
    // The clock starts before the key press, so the time it takes to send the key counts towards
    // the three seconds as well.
    QElapsedTimer clock;
    clock.start();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(m_app->waitForFinished(3000)) << "still running after 3 s";
    EXPECT_LT(clock.elapsed(), 3000);
    // Puts the measured time into the test's result report, where a slowdown shows before it
    // reaches the limit.
    RecordProperty("quitMs", int(clock.elapsed()));
    // The exit status tells a crash from an orderly end; the exit code alone would not.
    EXPECT_EQ(m_app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app->exitCode(), 0);

    // The server heard the sign-out presence before the connection closed.
    const QString stream =
        m_server->waitForReport(QStringLiteral("<presence type=\"unavailable\""), 2000);
    ASSERT_TRUE(stream.startsWith(QStringLiteral("tcp ")))
        << "no unavailable presence reached the server";
    // The second word of the report line names the connection: from "tcp 7 <presence ..." it takes
    // "7", and the next check then waits for "closed 7". This ties the closing to the very stream
    // that carried the sign-out.
    const QString id = stream.section(QLatin1Char(' '), 1, 1);
    EXPECT_FALSE(m_server->waitForReport(QStringLiteral("closed ") + id, 2000).isEmpty());
}

} // namespace

#include "ShellLifecycleE2ETest.moc"
