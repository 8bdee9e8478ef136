/*
 * Runs a desktop program on a private display and drives it as a user would. SetUp() brings up the
 * display, then the server, then a home whose settings name that server, and last a bare desktop.
 * Tests start the program with launch(), act through press(), type() and key(), and judge the
 * outcome by the server's reports, window titles, pixels, the account's store or the logs. The
 * program works at its own pace, so results are polled for with a time limit. TearDown() ends the
 * processes that are still running.
 */
#include "support/RealAppFixture.h"

#include "support/TestSupport.h"

#include "Platform/XMLElement.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QSettings>
#include <QtGui/QColor>
#include <algorithm>
#include <iostream>
#include <sqlite3.h>

void RealAppFixture::SetUp()
{
    // Skipping returns from SetUp() here, but GoogleTest still calls TearDown(), which therefore
    // has to cope with null processes.
    if (!XvfbDisplay::isAvailable())
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    ASSERT_TRUE(m_x.start()) << m_x.lastError().toStdString();
    m_server = std::make_unique<DevServer>(QStringLiteral(TESSEL_SOURCE_DIR) +
                                           QStringLiteral("/tools/devserver/demo.json"));
    // Free ports instead of the fixed defaults; the number the server really got is known only
    // after start(), so makeHome() has to come later.
    m_server->setUdpPort(0);
    m_server->setTcpPorts({0, 0});
    ASSERT_TRUE(m_server->start()) << m_server->lastError().toStdString();
    m_home = makeHome(QStringLiteral("app"));
    ASSERT_FALSE(m_home.isEmpty());
    m_desktop = TestSupport::freshDir(QStringLiteral("desktop"));
    for (const char* folder : {"/bin", "/home", "/data", "/config", "/cache", "/dirs"})
        ASSERT_TRUE(QDir().mkpath(m_desktop + QLatin1String(folder)));
    QFile opener(m_desktop + QStringLiteral("/bin/xdg-open"));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // xdg-open's answer when no method is available for the address.
    opener.write("#!/bin/sh\nexit 3\n");
    // Closing writes the script out and ends write access, without which the system may refuse to
    // execute it.
    opener.close();
    ASSERT_TRUE(opener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ExeOwner));
    // Opening for writing is enough to create the empty file that MAILCAPS points to.
    QFile mailcap(m_desktop + QStringLiteral("/mailcap"));
    ASSERT_TRUE(mailcap.open(QIODevice::WriteOnly));
}

QProcessEnvironment RealAppFixture::desktopEnvironment(QProcessEnvironment env) const
{
    // Put in front of PATH, the folder hides only the machine's xdg-open; other commands are still
    // found behind it.
    if (!m_machineOpener)
        env.insert(QStringLiteral("PATH"),
                   m_desktop + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
    const struct
    {
        const char* name;
        const char* under;
    } folders[] = {{"HOME", "/home"},
                   {"XDG_DATA_HOME", "/data"},
                   {"XDG_CONFIG_HOME", "/config"},
                   {"XDG_CACHE_HOME", "/cache"},
                   {"XDG_DATA_DIRS", "/dirs"},
                   {"XDG_CONFIG_DIRS", "/dirs"},
                   {"MAILCAPS", "/mailcap"}};
    for (const auto& folder : folders)
        env.insert(QString::fromLatin1(folder.name), m_desktop + QLatin1String(folder.under));
    env.insert(QStringLiteral("BROWSER"), m_browser);
    // Qt's scale, font and theme variables would move or recolour what the tests find at fixed
    // window points, such as the login fields. They may be set in the shell that runs the tests,
    // so they are taken out rather than left alone.
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
          "GNOME_DESKTOP_SESSION_ID", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
          "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI", "QT_ENABLE_HIGHDPI_SCALING",
          "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_IM_MODULE", "XMODIFIERS", "GTK_IM_MODULE"})
        env.remove(QString::fromLatin1(name));
    return env;
}

QString RealAppFixture::makeHome(const QString& name) const
{
    const QString home = TestSupport::freshDir(name);
    QDir().mkpath(home + QStringLiteral("/config/Tessel"));
    QFile conf(home + QStringLiteral("/config/Tessel/Tessel.conf"));
    // An empty path is the only sign of failure, so callers have to check it before they start a
    // program there.
    if (!conf.open(QIODevice::WriteOnly))
        return {};
    conf.write(QStringLiteral("[General]\nDiscoveryServers=%1\nDiscoveryPorts=%2\n")
                   .arg(m_server->address())
                   .arg(m_server->udpPort())
                   .toUtf8());
    return home;
}

void RealAppFixture::TearDown()
{
    // Each process gets 3 s to end by itself, then is killed and given up to 3 s more. The last
    // wait returns at once when the process has already ended.
    for (QProcess* process : {m_app.get(), m_second.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(3000);
        }
    }
    if (HasFailure() && m_app)
        std::cerr << m_app->readAll().toStdString();
}

std::unique_ptr<QProcess> RealAppFixture::startProgram() const
{
    return startProgram(m_home);
}

std::unique_ptr<QProcess> RealAppFixture::startProgram(const QString& home) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env =
        desktopEnvironment(m_x.environment(QProcessEnvironment::systemEnvironment()));
    // Set after the desktop's variables, so the home given here wins over a TESSEL_HOME inherited
    // from the shell.
    env.insert(QStringLiteral("TESSEL_HOME"), home);
    // The variable is removed, not just left unset, because the test's own environment may carry
    // it.
    if (m_everyLogLineOnStderr)
        env.insert(QStringLiteral("TESSEL_LOG_STDERR"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("TESSEL_LOG_STDERR"));
    process->setProcessEnvironment(env);
    // With both channels merged, the one readAll() in TearDown() prints standard error too, in the
    // order it was written.
    process->setProcessChannelMode(QProcess::MergedChannels);
    TestSupport::endWithTest(*process);
    const QString program = QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/Tessel");
    // With {"nice", "-n", "5"} this runs nice with the arguments -n, 5 and the program's path.
    // Neither branch waits for the process to be running; launchAndSignIn() does that itself.
    if (m_launchThrough.isEmpty())
        process->start(program, {});
    else
        process->start(m_launchThrough.first(), m_launchThrough.mid(1) << program);
    return process;
}

QString RealAppFixture::windowNamedExactly(const QString& name) const
{
    // The search also brings up titles that merely contain the name: one ending in " - Tessel"
    // matches "Tessel" too. Hence the second, exact comparison.
    for (const QString& id : m_x.windowsNamed(name)) {
        if (m_x.windowName(id) == name)
            return id;
    }
    return QString();
}

QString RealAppFixture::waitForWindow(const QString& name, int timeoutMs) const
{
    QString id;
    // Each poll overwrites `id`, so after a time-out it holds the last, empty result.
    TestSupport::waitUntil([&] { return !(id = windowNamedExactly(name)).isEmpty(); }, timeoutMs);
    return id;
}

void RealAppFixture::press(const QString& window, int x, int y, const QStringList& clickArguments)
{
    // The window's origin is read anew for each click, as xdotool takes screen coordinates: point
    // (24, 12) of a window at (100, 50) is (124, 62). A failed assertion leaves only this method;
    // the caller goes on.
    int wx = 0, wy = 0, w = 0, h = 0;
    ASSERT_TRUE(m_x.windowGeometry(window, &wx, &wy, &w, &h));
    // With --sync xdotool returns once the pointer has moved, so the click that follows lands on
    // the new point.
    m_x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(wx + x),
                 QString::number(wy + y)});
    m_x.xdotool(QStringList{QStringLiteral("click")} + clickArguments);
}

bool RealAppFixture::clickUntilReported(const QString& window, int x, int y, const QString& report,
                                        int eachTimeoutMs)
{
    // A matching line from before the click satisfies the wait too, so `report` must be something
    // the server has not reported yet. At the default time-out, three fruitless clicks take about
    // 30 s.
    return clickUntil(window, x, y,
                      [&] { return !m_server->waitForReport(report, eachTimeoutMs).isEmpty(); });
}

bool RealAppFixture::openConversationAt(const QString& window, int x, int y, const QString& jid)
{
    // Counts the report lines whose third word, cut at the first slash, is `jid` and which end in
    // " 1". For a@b the line "publish x a@b/r 1" counts; the same line ending in " 0" does not.
    const auto opened = [&] {
        const QStringList lines = m_server->reportLines(QStringLiteral("publish "));
        return std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.section(u' ', 2, 2).section(u'/', 0, 0) == jid &&
                   line.endsWith(QStringLiteral(" 1"));
        });
    };
    // Earlier openings stay in the report, so only a rise above this count shows that the click
    // worked.
    const auto before = opened();
    return clickUntil(window, x, y, [&] {
        return TestSupport::waitUntil([&] { return opened() > before; }, 10000);
    });
}

bool RealAppFixture::clickUntil(const QString& window, int x, int y,
                                const std::function<bool()>& happened)
{
    // A click that worked but was noticed too late is repeated, so the action must bear being done
    // up to three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        click(window, x, y);
        if (happened())
            return true;
    }
    return false;
}

void RealAppFixture::type(const QString& text)
{
    // The characters have to be mapped to keys before xdotool can type them; if that fails,
    // nothing is typed.
    ASSERT_TRUE(m_x.mapCharacters(text)) << m_x.lastError().toStdString();
    m_x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    // A busy program reads its keys late: what the test looks at next is what they did.
    m_x.waitUntilInputHandled();
}

void RealAppFixture::key(const QString& name)
{
    m_x.xdotool({QStringLiteral("key"), name});
    m_x.waitUntilInputHandled();
}

void RealAppFixture::openAccountMenu(const QString& main)
{
    // The menu is a window of its own; keys sent before it shows go to whatever window has the
    // focus then. A search by name does not find it: it is the window that was not there before.
    const QStringList before = m_x.windowsNamed(QString());
    click(main, 24, 12);
    // Any window missing from the earlier list counts as the menu, so nothing else should be
    // opening at this moment.
    const bool shown = TestSupport::waitUntil(
        [&] {
            const QStringList now = m_x.windowsNamed(QString());
            return std::any_of(now.begin(), now.end(),
                               [&](const QString& id) { return !before.contains(id); });
        },
        kMenuTimeoutMs);
    if (!shown)
        ADD_FAILURE() << "the account menu did not open";
}

QString RealAppFixture::chooseMenuItem(int item, const QString& opens, int timeoutMs)
{
    // The menu opens with no entry selected, so the first Down reaches entry 1 and entry 3 takes
    // three.
    for (int i = 0; i < item; ++i)
        key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    return waitForWindow(opens, timeoutMs);
}

QString RealAppFixture::loginWindow() const
{
    const QString login = waitForWindow(QStringLiteral("Tessel"), 30000);
    if (login.isEmpty())
        return {};
    // The login button's colour.
    waitForPaint(login, 150, 372, 20000);
    // The result of the wait is not looked at: a window that shows nothing at that point is still
    // returned after 20 s.
    return login;
}

QString RealAppFixture::mainWindowTitled(const QString& nameInTitle, int timeoutMs) const
{
    QString main;
    TestSupport::waitUntil(
        [&] {
            for (const QString& id : m_x.windowsNamed(QStringLiteral(" - Tessel"))) {
                if (m_x.windowName(id).contains(nameInTitle)) {
                    main = id;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return main;
}

void RealAppFixture::enterCredentials(const QString& login, const QString& phone,
                                      const QString& password)
{
    // A login window brought back after a sign-out may still hold the last account's texts.
    click(login, 150, 238);
    // Selecting all first makes the typed text replace what the field holds; Tab then moves from
    // the phone to the password.
    key(QStringLiteral("ctrl+a"));
    type(phone);
    key(QStringLiteral("Tab"));
    key(QStringLiteral("ctrl+a"));
    type(password);
    key(QStringLiteral("Return"));
}

QString RealAppFixture::signInAt(const QString& login, const QString& phone,
                                 const QString& password, const QString& nameInTitle)
{
    enterCredentials(login, phone, password);
    return mainWindowTitled(nameInTitle);
}

QString RealAppFixture::signInThroughLoginWindow(const QString& phone, const QString& password,
                                                 const QString& nameInTitle)
{
    const QString login = loginWindow();
    return login.isEmpty() ? QString() : signInAt(login, phone, password, nameInTitle);
}

QString RealAppFixture::launchAndSignIn(const QString& phone, const QString& password,
                                        const QString& nameInTitle)
{
    launch();
    // start() returns before the process runs, and without this check a failed start would cost
    // the full 30 s wait for a login window.
    if (!m_app->waitForStarted(kStartTimeoutMs))
        return {};
    const QString main = signInThroughLoginWindow(phone, password, nameInTitle);
    // The main window can appear before the server has seen the presence. A time-out here is not a
    // failure; the window is returned either way.
    if (!main.isEmpty())
        m_server->waitForReport(QStringLiteral("presence"), 5000);
    return main;
}

QImage RealAppFixture::region(const QString& window, const QRect& area) const
{
    int wx = 0, wy = 0, w = 0, h = 0;
    if (!m_x.windowGeometry(window, &wx, &wy, &w, &h))
        return {};
    // Each call overwrites the same file with the whole screen, so whatever lies over the window
    // is in the picture as well.
    const QString path = m_home + QStringLiteral("/screen.png");
    if (!m_x.saveScreenshot(path))
        return {};
    return QImage(path).copy(area.translated(wx, wy));
}

bool RealAppFixture::waitForPaint(const QString& window, int x, int y, int timeoutMs) const
{
    return TestSupport::waitUntil(
        [&] {
            // The position is looked up on each poll, since the window may not be mapped yet or
            // may still be moved.
            int wx = 0, wy = 0, width = 0, height = 0;
            return m_x.windowGeometry(window, &wx, &wy, &width, &height) &&
                   m_x.showsPixelAt(wx + x, wy + y);
        },
        timeoutMs);
}

bool RealAppFixture::waitForChange(const QString& window, const QRect& area, const QImage& before,
                                   int timeoutMs) const
{
    // `before` should come from region() or settled() with the same area, because images of
    // different size never compare equal.
    return TestSupport::waitUntil([&] { return region(window, area) != before; }, timeoutMs);
}

QImage RealAppFixture::settled(const QString& window, const QRect& area) const
{
    QImage last = region(window, area);
    // Two successive equal pictures count as settled, so a change that starts after a longer pause
    // is not waited for.
    TestSupport::waitUntil(
        [&] {
            const QImage now = region(window, area);
            const bool same = now == last;
            last = now;
            return same;
        },
        10000);
    return last;
}

int RealAppFixture::inkIn(const QImage& image)
{
    int ink = 0;
    // Lightness runs from 0 to 255: a grey of 180 counts as ink, one of 230 does not. A null image
    // has no rows and gives 0.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += QColor(image.pixel(x, y)).lightness() < 200;
    return ink;
}

QString RealAppFixture::screenshotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(TESSEL_BINARY_DIR "/screenshots"));
    return QStringLiteral(TESSEL_BINARY_DIR "/screenshots/") + name;
}

QString RealAppFixture::accountStorePath() const
{
    // Each account's own file lies in its own folder and bears its name:
    // data/Tessel/<account>/Tessel_DB/<account>.sqlite. The placeholder's lies beside it.
    QStringList own;
    QDirIterator files(m_home, {QStringLiteral("*.sqlite")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        const QDir folder = file.dir();
        // For data/Tessel/42/Tessel_DB/42.sqlite the folder above Tessel_DB is 42, the same as the
        // file's base name, so it is kept. completeBaseName() drops only the last suffix, so an
        // account name with dots stays whole.
        if (folder.dirName() == QLatin1String("Tessel_DB") &&
            QFileInfo(folder.absolutePath()).dir().dirName() == file.completeBaseName())
            own << file.absoluteFilePath();
    }
    if (own.size() == 1)
        return own.first();
    // Several accounts signed in on this home: the one that signed in last.
    const QString account =
        QSettings(m_home + QStringLiteral("/config/Tessel/Tessel.conf"), QSettings::IniFormat)
            .value(QStringLiteral("lastAccounts"))
            .toString();
    // Without a recorded account, or when no file bears its name, the result is empty rather than
    // a guess among several stores.
    for (const QString& path : std::as_const(own)) {
        if (!account.isEmpty() && QFileInfo(path).completeBaseName() == account)
            return path;
    }
    return {};
}

namespace {

// A file just made has no tables until the program has made them.
bool hasTables(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    // Starts as true so that a count that cannot be read is not taken for an empty file;
    // readStore() then still reports the query's error.
    bool any = true;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        any = sqlite3_column_int(statement, 0) > 0;
    sqlite3_finalize(statement);
    return any;
}

} // namespace

QString RealAppFixture::readStore(const QString& query) const
{
    const QString path = accountStorePath();
    if (path.isEmpty()) {
        ADD_FAILURE() << "no store of the signed-in account: no "
                      << QString(m_home + QStringLiteral("/data/Tessel/<account>/Tessel_DB/"
                                                         "<account>.sqlite"))
                             .toStdString();
        return {};
    }
    sqlite3* db = nullptr;
    // Read-only mode neither creates a file nor changes the one the program is using. SQLite
    // usually hands out a handle even when opening fails, so the message is read from it first and
    // it is closed after that.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return {};
    }
    // The program may be writing at the same time; SQLite retries for up to 2 s before it reports
    // the file as busy.
    sqlite3_busy_timeout(db, 2000);
    QString value;
    sqlite3_stmt* statement = nullptr;
    // The low byte of an extended result code is its primary code: 517 & 0xff is 5, SQLITE_BUSY. A
    // busy or locked file, or one without tables yet, gives an empty value and no test failure, so
    // a caller can poll until the store is ready.
    const int prepared =
        sqlite3_prepare_v2(db, query.toUtf8().constData(), -1, &statement, nullptr);
    if (prepared == SQLITE_OK) {
        // Only the first column of the first row is read. No row and an SQL NULL both come out as
        // an empty string, so a query has to tell them apart itself if that matters.
        if (sqlite3_step(statement) == SQLITE_ROW)
            value =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    } else if ((prepared & 0xff) != SQLITE_BUSY && (prepared & 0xff) != SQLITE_LOCKED &&
               hasTables(db)) {
        // A query that cannot run answers nothing, and nothing would look like an answer.
        ADD_FAILURE() << "cannot run " << query.toStdString() << " on " << path.toStdString()
                      << ": " << sqlite3_errmsg(db);
    }
    // The statement goes first, because sqlite3_close() refuses to close a connection that still
    // has one. Finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

QString RealAppFixture::readLog() const
{
    return readLog(m_home);
}

QString RealAppFixture::readLog(const QString& home)
{
    QString all;
    // The iterator promises no order, so text from different files may not follow the order of
    // time; search the result for lines rather than compare positions across files.
    QDirIterator files(home, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!path.contains(QStringLiteral("/Log/")))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(file.readAll());
    }
    return all;
}

QString RealAppFixture::chatText(const QString& to, const QString& id, const QString& text,
                                 const QString& type)
{
    auto sections = std::make_shared<XMLElement>(QStringLiteral("sections"));
    auto s = std::make_shared<XMLElement>(QStringLiteral("s"));
    s->setAttribute(QStringLiteral("type"), QStringLiteral("0"));
    s->setStringValue(text);
    sections->addChild(s);
    auto message = std::make_shared<XMLElement>(QStringLiteral("message"));
    message->setAttribute(QStringLiteral("type"), type);
    message->setAttribute(QStringLiteral("to"), to);
    message->setAttribute(QStringLiteral("id"), id);
    auto body = std::make_shared<XMLElement>(QStringLiteral("body"));
    body->setAttribute(QStringLiteral("type"), QStringLiteral("1"));
    // The sections element goes in as the body's text, not as a child element, so it has to be
    // complete before it is serialized here.
    body->setStringValue(sections->compactXMLString());
    message->addChild(body);
    return message->compactXMLString();
}
