#pragma once
#include "support/DevServer.h"
#include "support/XvfbDisplay.h"
#include <functional>

#include <QtCore/QProcess>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The real program under a private X server against a local platform server seeded with the
// demo accounts, driven by real key and mouse events: what the end-to-end tests share.
class RealAppFixture : public ::testing::Test
{
protected:
    // Skips without Xvfb and xdotool; starts the display, the server and a fresh home whose
    // settings point the program at that server.
    void SetUp() override;
    // Stops the programs still running; on a failure prints the first one's output.
    void TearDown() override;

    // The environment `env` with the desktop below in place of the machine's.
    QProcessEnvironment desktopEnvironment(QProcessEnvironment env) const;
    // A new instance of the program on the fixture's home and display.
    std::unique_ptr<QProcess> startProgram() const;
    // The same on another home (made with makeHome), for a second user's program beside it.
    std::unique_ptr<QProcess> startProgram(const QString& home) const;
    // A fresh home under the test's TESSEL_HOME whose settings point a program at the server.
    QString makeHome(const QString& name) const;
    void launch() { m_app = startProgram(); }
    // How long a start may take to be reported: on a loaded machine the new process can take
    // several seconds to be running; a start that fails is reported at once.
    static constexpr int kStartTimeoutMs = 30000;

    // The one window whose name is exactly `name`; empty when none.
    QString windowNamedExactly(const QString& name) const;
    // The window named exactly `name` once it shows; empty when none came within the time.
    QString waitForWindow(const QString& name, int timeoutMs = 10000) const;
    void click(const QString& window, int x, int y) { press(window, x, y, {QStringLiteral("1")}); }
    // Moves the pointer to that point of the window and runs xdotool's click with these
    // arguments ({"3"} for the right button, {"--repeat", "2", "1"} for a double click).
    void press(const QString& window, int x, int y, const QStringList& clickArguments);
    // Clicks until the server reports `report`, up to three times: on a loaded machine a row can
    // be drawn a while after what it shows was stored. False when the report never came.
    bool clickUntilReported(const QString& window, int x, int y, const QString& report,
                            int eachTimeoutMs = 10000);
    // The same with the test's own wait after each click: `happened` waits for what the click
    // does and says whether it came.
    bool clickUntil(const QString& window, int x, int y, const std::function<bool()>& happened);
    // Clicks the conversation row at that point until the program tells the server that the
    // conversation with `jid` is open once more than before.
    bool openConversationAt(const QString& window, int x, int y, const QString& jid);
    void type(const QString& text);
    void key(const QString& name);
    // Opens the account menu, the first of the main window's menu bar, and waits until it shows;
    // the test fails when it does not.
    void openAccountMenu(const QString& main);
    static constexpr int kMenuTimeoutMs = 10000;
    // Picks the `item`th entry (from 1) of the menu on screen with the arrow keys; the window
    // named exactly `opens` that it brings up, or empty when none came within the time.
    QString chooseMenuItem(int item, const QString& opens, int timeoutMs = 10000);

    // The login window once it is painted (the login button's colour shows); empty when it did
    // not map. The waits are long: a machine busy with parallel builds starts the program slowly.
    QString loginWindow() const;
    // The main window whose title holds `nameInTitle` (any main window for an empty name); empty
    // when none came within the time.
    QString mainWindowTitled(const QString& nameInTitle, int timeoutMs = 30000) const;
    // Replaces the phone and password in that login window with real keys and presses Return.
    void enterCredentials(const QString& login, const QString& phone, const QString& password);
    // enterCredentials(), then the main window found by the user's name in its title, or empty.
    QString signInAt(const QString& login, const QString& phone, const QString& password,
                     const QString& nameInTitle);
    // loginWindow(), then signInAt() there.
    QString signInThroughLoginWindow(const QString& phone, const QString& password,
                                     const QString& nameInTitle);

    // launch(), then signInThroughLoginWindow(), then the sign-in's presence reaching the server
    // (up to 5 s). The main window, or empty when the program did not start or sign in.
    QString launchAndSignIn(const QString& phone, const QString& password,
                            const QString& nameInTitle);

    static QString screenshotPath(const QString& name);
    // What the screen shows of `area` (in window coordinates) of a window; null when the window
    // or the screenshot cannot be had.
    QImage region(const QString& window, const QRect& area) const;
    // Waits until the window shows something at that point (in window coordinates): mapped is
    // not yet painted. False when nothing showed within the time.
    bool waitForPaint(const QString& window, int x, int y, int timeoutMs) const;
    // Waits until that part of the window looks different from `before`.
    bool waitForChange(const QString& window, const QRect& area, const QImage& before,
                       int timeoutMs = 20000) const;
    // That part of the window once it stopped changing (animations, late avatars), or as it is
    // after 10 s.
    QImage settled(const QString& window, const QRect& area) const;
    // Pixels darker than a white panel: what is drawn there.
    static int inkIn(const QImage& image);
    // A plain text message stanza as a raw terminal sends it.
    static QString chatText(const QString& to, const QString& id, const QString& text,
                            const QString& type = QStringLiteral("chat"));
    // The signed-in account's own store file under the fixture's home (never the placeholder's);
    // empty when there is none.
    QString accountStorePath() const;
    // One value of the first row of a query on that file, read-only; empty when none. A missing
    // file or a query that cannot run fails the test.
    QString readStore(const QString& query) const;
    // Every log file the program wrote under the fixture's home, one after another.
    QString readLog() const;
    static QString readLog(const QString& home);

    // The program's output copies every log line (TESSEL_LOG_STDERR=1), so that a failure shows
    // them; false for its own default of warnings and errors only.
    bool m_everyLogLineOnStderr = true;
    // A command the program is started through (its name and arguments; the program's path
    // follows them); empty to start the program itself.
    QStringList m_launchThrough;
    // The desktop every program is started on, the same whatever this machine has installed:
    // XDG folders, a home and a mail-cap of its own with nothing in them, no desktop session,
    // theme or input method, and first on PATH a desktop opener (xdg-open) that fails as one
    // that finds nothing to open the address with. True to put the machine's own opener there
    // instead, on that same bare desktop, where it falls back to m_browser.
    bool m_machineOpener = false;
    QString m_browser = QStringLiteral("false");
    XvfbDisplay m_x;
    std::unique_ptr<DevServer> m_server;
    QString m_home;
    // The folder of that desktop.
    QString m_desktop;
    std::unique_ptr<QProcess> m_app;
    std::unique_ptr<QProcess> m_second;
};
