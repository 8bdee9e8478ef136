// Cold start of the real program under a private X server against a local devserver with the
// demo accounts: from the process start to the login window on the screen, and from pressing
// Return in the filled-in form to the main window on the screen. The second figure holds the
// login window's own one-second pause between the press and the connection.
#include "BenchHome.h"
#include "support/DevServer.h"
#include "support/TestSupport.h"
#include "support/XvfbDisplay.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>
#include <memory>
#include <xcb/xcb.h>

namespace {

// The sign-in run types these into the login form, so demo.json has to hold an account that
// matches them.
const QString Phone = QStringLiteral("13900000001");
const QString Password = QStringLiteral("demo1234");

// Watches the display for top-level windows being mapped, so the moment a window appears is
// seen without polling.
class MapWatcher
{
public:
    explicit MapWatcher(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        // On the root window this mask reports the mapping of its direct children, the top-level
        // windows.
        const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, mask);
        xcb_flush(m_connection);
        // 12 is the length of the name. The 0 before it asks for the atom to be created if it does
        // not exist, so the watcher can start before any client has used it.
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(m_connection, 0, 12, "_NET_WM_NAME");
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        m_nameAtom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_WM_NAME);
        free(reply);
    }
    ~MapWatcher() { xcb_disconnect(m_connection); }

    // Waits until a window whose name satisfies `accept` is mapped; false on time-out.
    bool waitForWindow(const std::function<bool(const QString&)>& accept, int timeoutMs)
    {
        // Events wait in the connection between calls, so a window mapped after the previous wait
        // ended is still found here.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                // The short sleep keeps this loop from taking processor time from the program
                // being measured, at the price of about half a millisecond of precision.
                QThread::usleep(500);
                continue;
            }
            bool found = false;
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // The name is read once, when the window is mapped; a title set later is not
                // noticed.
                found = accept(nameOf(map->window));
            }
            free(event);
            if (found)
                return true;
        }
        return false;
    }

private:
    QString nameOf(xcb_window_t window)
    {
        // The length is counted in units of four bytes, so up to 1024 bytes of the name are read.
        // A window that has already gone gives no reply and thus an empty name.
        const xcb_get_property_cookie_t cookie = xcb_get_property(
            m_connection, 0, window, m_nameAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        QString name;
        if (reply) {
            name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                     xcb_get_property_value_length(reply));
            free(reply);
        }
        return name;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_nameAtom = XCB_ATOM_WM_NAME;
};

// Starts the display, then the devserver, and stops at the first failure with `ready` false and
// the reason in `error`. The server is declared after the display, so it is destroyed before it.
struct Setup
{
    XvfbDisplay x;
    std::unique_ptr<DevServer> server;
    bool ready = false;
    QString error;

    Setup()
    {
        if (!x.start()) {
            error = x.lastError();
            return;
        }
        server = std::make_unique<DevServer>(QStringLiteral(TESSEL_SOURCE_DIR) +
                                             QStringLiteral("/tools/devserver/demo.json"));
        // Port 0 lets the system choose a free port; freshHome reads the chosen one back after the
        // start.
        server->setUdpPort(0);
        server->setTcpPorts({0, 0});
        if (!server->start()) {
            error = server->lastError();
            return;
        }
        ready = true;
    }
};

// Makes a home whose configuration points the program at the devserver. It needs a started server,
// whose UDP port is not known earlier. The run number keeps the homes of one benchmark apart.
QString freshHome(const Setup& setup, int run)
{
    const QString home = TestSupport::freshDir(QStringLiteral("cold-%1").arg(run));
    QDir().mkpath(home + QStringLiteral("/config/Tessel"));
    QFile conf(home + QStringLiteral("/config/Tessel/Tessel.conf"));
    if (conf.open(QIODevice::WriteOnly)) {
        conf.write(QStringLiteral("[General]\nDiscoveryServers=%1\nDiscoveryPorts=%2\n")
                       .arg(setup.server->address())
                       .arg(setup.server->udpPort())
                       .toUtf8());
    }
    return home;
}

// Asks the process to quit and kills it after three seconds. The last wait lets it end before its
// QProcess is destroyed.
void stopProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(3000);
}

// Argument 0 times the start up to the login window, argument 1 the Return key up to the main
// window. The other steps of an iteration run with the timer paused.
void BM_ColdStart(benchmark::State& state)
{
    // Made on the first call and kept for both arguments, so the display and the server start
    // once, outside the timed loop.
    static Setup setup;
    if (!setup.ready) {
        state.SkipWithError(setup.error.toStdString().c_str());
        return;
    }
    const bool signIn = state.range(0) == 1;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString home = freshHome(setup, run++);
        // Has to exist before the program starts, or the mapping of the login window could be
        // missed.
        MapWatcher watcher(setup.x.display());
        QProcess app;
        QProcessEnvironment env = setup.x.environment(QProcessEnvironment::systemEnvironment());
        env.insert(QStringLiteral("TESSEL_HOME"), home);
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.setStandardOutputFile(QProcess::nullDevice());
        const auto isLogin = [](const QString& name) { return name == QStringLiteral("Tessel"); };
        if (!signIn)
            state.ResumeTiming();
        app.start(QStringLiteral(TESSEL_BINARY_DIR) + QStringLiteral("/Tessel"), {});
        const bool shown = watcher.waitForWindow(isLogin, 15000);
        if (!signIn)
            state.PauseTiming();
        if (!shown) {
            state.SkipWithError("the login window did not appear");
            stopProcess(app);
            break;
        }
        if (signIn) {
            QString window;
            // Only a window whose whole name is Tessel will do, since the main window's title ends
            // in the same word; if several match, the last one is used.
            for (const QString& id : setup.x.windowsNamed(QStringLiteral("Tessel"))) {
                if (setup.x.windowName(id) == QStringLiteral("Tessel"))
                    window = id;
            }
            // The window takes input once it has been drawn.
            QThread::msleep(300);
            // The click at (150, 238) from the window's corner has to land in the phone field,
            // because typing begins there and Tab then leads to the password. A change to the
            // form's layout has to be followed here.
            int wx = 0, wy = 0, w = 0, h = 0;
            setup.x.windowGeometry(window, &wx, &wy, &w, &h);
            setup.x.xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                             QString::number(wx + 150), QString::number(wy + 238)});
            setup.x.xdotool({QStringLiteral("click"), QStringLiteral("1")});
            setup.x.xdotool(
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), Phone});
            setup.x.xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
            setup.x.xdotool(
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), Password});
            // Resumed before the key is sent, so the cost of sending it is part of the figure.
            state.ResumeTiming();
            setup.x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            const bool main = watcher.waitForWindow(
                [](const QString& name) { return name.endsWith(QStringLiteral(" - Tessel")); },
                15000);
            state.PauseTiming();
            if (!main) {
                state.SkipWithError("the main window did not appear");
                stopProcess(app);
                break;
            }
        }
        stopProcess(app);
        // An iteration has to end with the timer running, because the next one begins by pausing
        // it.
        state.ResumeTiming();
    }
}
// The work happens in another process, so real time is reported; this process's own processor time
// would say little. The iteration count is fixed because each one starts the whole program.
BENCHMARK(BM_ColdStart)
    ->ArgName("signIn")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE") ? 1 : 5)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    // Set before QApplication is made, which picks its platform plugin in its constructor; the
    // benchmark itself then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
