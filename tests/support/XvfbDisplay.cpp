/*
 * Runs an Xvfb server of its own for a test, and drives and inspects the programs shown on it.
 * start() picks a display number and must succeed before the methods that talk to the display;
 * environment() then points a program at it. Input and window search go through the xdotool
 * program, while pixels, key codes, properties and messages use xcb connections opened and closed
 * within each call. Only the connection behind coverWithWindow() stays open, until stop(). Window
 * ids pass between the methods as decimal strings.
 */
#include "support/XvfbDisplay.h"

#include "support/TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <algorithm>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

bool displayTaken(int number)
{
    return QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
           QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
}

// The process id that the X server's lock file of that display names, or 0.
qint64 lockHolder(int number)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
    if (!lock.open(QIODevice::ReadOnly))
        return 0;
    // The file holds the number padded with spaces and ended by a newline, hence the trim; text
    // that is no number gives 0, which matches no running server.
    return lock.readAll().trimmed().toLongLong();
}

// xcb_connect returns an object even when it fails, and that object must be released too, so a
// failure is turned into null here. The caller disconnects what it gets.
xcb_connection_t* connectTo(const QString& display)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// The top-level window (a child of the root) that holds `window`, or none.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root)
{
    // The focus may sit on a window deep inside the program. With root 10 and window 30 inside 20,
    // the first turn climbs from 30 to 20, and the second finds 10 as the parent and returns 20.
    // The root itself gives none.
    while (window != XCB_WINDOW_NONE && window != root) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == root)
            return window;
        window = parent;
    }
    return XCB_WINDOW_NONE;
}

} // namespace

XvfbDisplay::XvfbDisplay() = default;

XvfbDisplay::~XvfbDisplay()
{
    stop();
}

bool XvfbDisplay::isAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// The time limit counts for each display number tried, not for the whole call. A server program
// that cannot be started ends the search, while one that exits, stays silent or loses its number
// to another leads to the next attempt.
bool XvfbDisplay::start(int timeoutMs)
{
    if (!isAvailable()) {
        m_lastError = QStringLiteral("Xvfb or xdotool is not installed");
        return false;
    }
    const uint seed = qHash(QCoreApplication::applicationName()) ^ uint(getpid());
    for (int attempt = 0; attempt < 40; ++attempt) {
        // Numbers run from 100 to 899. 7919 leaves 719 modulo 800, which shares no factor with
        // 800, so the attempts spread out: a seed of 5 gives 105, then 100 + 724 = 824, then 743.
        const int number = 100 + int((seed + uint(attempt) * 7919u) % 800u);
        if (displayTaken(number))
            continue;
        m_display = QStringLiteral(":%1").arg(number);
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::MergedChannels);
        TestSupport::endWithTest(*m_server);
        // Without auto-repeat ("-r"): the server repeats a key whose release it reads more than
        // its repeat delay after the press, as a loaded machine may make it, and a typed text
        // then holds a character twice.
        m_server->start(QStringLiteral("Xvfb"),
                        {m_display, QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-r")});
        QDeadlineTimer deadline(timeoutMs);
        if (!m_server->waitForStarted(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            m_lastError = m_server->errorString();
            m_server.reset();
            return false;
        }
        while (!deadline.hasExpired() && m_server->state() == QProcess::Running) {
            if (xcb_connection_t* connection = connectTo(m_display)) {
                // The probe leaves at once; -noreset in the arguments keeps the server from
                // resetting when its last client goes.
                xcb_disconnect(connection);
                // Another program may have started a server on the same number a moment
                // earlier, and ours then fails: only a lock file naming our server makes the
                // display ours.
                if (lockHolder(number) == m_server->processId())
                    return true;
                break;
            }
            m_server->waitForReadyRead(50);
        }
        // Read before stop(), which destroys the process object and its output with it. The
        // channels are merged, so this holds the server's error text.
        m_lastError = QString::fromLocal8Bit(m_server->readAll());
        stop();
    }
    if (m_lastError.isEmpty())
        m_lastError = QStringLiteral("no free display number");
    return false;
}

void XvfbDisplay::stop()
{
    if (m_cover) {
        xcb_disconnect(m_cover);
        m_cover = nullptr;
    }
    if (!m_server)
        return;
    // A polite end lets the server remove its lock file and socket; left behind after a kill, they
    // would make displayTaken() pass over the number.
    m_server->terminate();
    if (!m_server->waitForFinished(3000)) {
        m_server->kill();
        m_server->waitForFinished(3000);
    }
    m_server.reset();
}

QProcessEnvironment XvfbDisplay::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_display);
    // The tests themselves may run on the offscreen platform, which the program would inherit with
    // the base environment. Without WAYLAND_DISPLAY, a toolkit that prefers Wayland does not slip
    // away to the desktop's own session.
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return base;
}

QString XvfbDisplay::xdotool(const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("xdotool"), arguments);
    // Blocks without running the test's event loop, so a command must not wait on something the
    // test itself has to serve. False also covers a program that did not start. The exit code is
    // not looked at: a failed command shows only in its output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList XvfbDisplay::windowsNamed(const QString& name) const
{
    // xdotool reads the name as a regular expression and finds it anywhere in a title. Escaped,
    // a.b no longer matches axb, but it still matches a longer title that contains it.
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), QRegularExpression::escape(name)})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString XvfbDisplay::windowName(const QString& windowId) const
{
    return xdotool({QStringLiteral("getwindowname"), windowId});
}

bool XvfbDisplay::windowGeometry(const QString& windowId, int* x, int* y, int* width,
                                 int* height) const
{
    const QString out =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), windowId});
    QHash<QString, int> values;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    // No WIDTH means that no usable answer came, and the caller's four values stay untouched.
    if (!values.contains(QStringLiteral("WIDTH")))
        return false;
    *x = values.value(QStringLiteral("X"));
    *y = values.value(QStringLiteral("Y"));
    *width = values.value(QStringLiteral("WIDTH"));
    *height = values.value(QStringLiteral("HEIGHT"));
    return true;
}

QImage XvfbDisplay::screenImage() const
{
    xcb_connection_t* connection = connectTo(m_display);
    if (!connection)
        return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                      screen->width_in_pixels, screen->height_in_pixels, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection, cookie, nullptr);
    QImage image;
    // At depth 24 a pixel is padded to 4 bytes, so a row of the 1280 pixel screen takes 5120 bytes
    // and fits Format_RGB32. Another depth gives a null image.
    if (reply && reply->depth == 24) {
        const int width = screen->width_in_pixels;
        const int height = screen->height_in_pixels;
        // This QImage only borrows the reply's bytes; the copy owns its own, so it outlives the
        // free below.
        image = QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32)
                    .copy();
    }
    free(reply);
    xcb_disconnect(connection);
    return image;
}

bool XvfbDisplay::saveScreenshot(const QString& path) const
{
    const QImage image = screenImage();
    if (image.isNull())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "PNG");
}

bool XvfbDisplay::showsPixelAt(int x, int y) const
{
    const QImage image = screenImage();
    // valid() is false for a null image too, so pixel() is asked only inside a real one. The mask
    // drops the alpha byte, and black counts as nothing shown.
    return image.valid(x, y) && (image.pixel(x, y) & 0xffffff) != 0;
}

// Puts characters outside ASCII on unused key codes, so that they can be typed. The new mapping
// belongs to the server and stays after this connection closes; on failure, characters mapped
// before the failing one stay mapped.
bool XvfbDisplay::mapCharacters(const QString& text)
{
    QList<xcb_keysym_t> wanted;
    for (const uint ucs : text.toUcs4()) {
        // X key symbols equal the code point up to ff and carry a 01000000 flag above it: U+00E9
        // becomes 0xe9, U+044F becomes 0x0100044f. toUcs4 has joined surrogate pairs already.
        const xcb_keysym_t sym = ucs < 0x100 ? ucs : 0x01000000u | ucs;
        if (ucs >= 0x80 && !wanted.contains(sym))
            wanted.append(sym);
    }
    if (wanted.isEmpty())
        return true;
    xcb_connection_t* connection = connectTo(m_display);
    if (!connection)
        return false;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)),
        nullptr);
    bool ok = map != nullptr;
    if (ok) {
        const int width = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        auto codeFree = [&](int i) {
            return std::all_of(syms + i * width, syms + (i + 1) * width,
                               [](xcb_keysym_t s) { return s == 0; });
        };
        int spare = count - 1;
        for (const xcb_keysym_t sym : wanted) {
            if (std::find(syms, syms + count * width, sym) != syms + count * width)
                continue;
            while (spare >= 0 && !codeFree(spare))
                --spare;
            if (spare < 0) {
                ok = false;
                break;
            }
            // The symbol fills each column of the key, so it comes out whatever shift level is
            // active.
            const QList<xcb_keysym_t> row(width, sym);
            xcb_generic_error_t* error = xcb_request_check(
                connection,
                xcb_change_keyboard_mapping_checked(connection, 1, xcb_keycode_t(first + spare),
                                                    uint8_t(width), row.constData()));
            const bool refused = error != nullptr;
            free(error);
            if (refused) {
                ok = false;
                break;
            }
            // syms was read before the change and still shows this code as free, so the next
            // search must start below it.
            --spare;
        }
    }
    free(map);
    xcb_disconnect(connection);
    if (!ok)
        m_lastError = QStringLiteral("no spare key code for ") + text;
    return ok;
}

QString XvfbDisplay::coverWithWindow(int x, int y, int width, int height)
{
    // The windows live as long as the connection that made them, so it is kept in m_cover and
    // shared by later covers.
    if (!m_cover)
        m_cover = connectTo(m_display);
    if (!m_cover)
        return QString();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_cover)).data;
    const xcb_window_t window = xcb_generate_id(m_cover);
    const uint32_t values[] = {screen->black_pixel};
    xcb_create_window(m_cover, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y),
                      uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(m_cover, window);
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_cover, window, XCB_CONFIG_WINDOW_STACK_MODE, above);
    // The reply comes only after the server has handled the requests above, which may have waited
    // in the buffer until now, so the window is mapped and raised on return.
    free(xcb_get_input_focus_reply(m_cover, xcb_get_input_focus(m_cover), nullptr));
    return QString::number(window);
}

QSize XvfbDisplay::minimumSize(const QString& windowId) const
{
    bool isNumber = false;
    const xcb_window_t window = windowId.toUInt(&isNumber);
    xcb_connection_t* connection = isNumber ? connectTo(m_display) : nullptr;
    if (!connection)
        return {};
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS,
                                                XCB_ATOM_WM_SIZE_HINTS, 0, 18),
                               nullptr);
    QSize size;
    // flags, x, y, width, height, min width, min height, …; flag 16 marks the minimum.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 7 * 4) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        // For 16, 0, 0, 0, 0, 400, 300 this gives 400 x 300. Without the flag the size stays
        // invalid, as it does for an id that is no number.
        if (values[0] & 16)
            size = QSize(int(values[5]), int(values[6]));
    }
    free(reply);
    xcb_disconnect(connection);
    return size;
}

// Asks as a window manager does when its close button is pressed. True means that the message was
// sent, not that the window closed: the program may still refuse or ask the user.
bool XvfbDisplay::requestClose(const QString& windowId) const
{
    bool isNumber = false;
    const xcb_window_t window = windowId.toUInt(&isNumber);
    xcb_connection_t* connection = isNumber ? connectTo(m_display) : nullptr;
    if (!connection)
        return false;
    const auto atom = [connection](const char* name) { return atomNamed(connection, name); };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const bool sent = event.type != XCB_ATOM_NONE && event.data.data32[0] != XCB_ATOM_NONE;
    if (sent) {
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        // A round trip: the server has sent it on before this connection goes.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
    return sent;
}

// Finds the top-level window that has the keyboard focus and pings it up to three times in turn,
// all within one time limit. False when no such window is found, a ping stays unanswered or the
// connection breaks.
bool XvfbDisplay::waitUntilInputHandled(int timeoutMs) const
{
    xcb_connection_t* connection = connectTo(m_display);
    if (!connection)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // The answers to a ping come to the root window as structure events.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t window =
        focus ? topLevelOf(connection, focus->focus, root) : xcb_window_t(XCB_WINDOW_NONE);
    free(focus);
    const xcb_atom_t protocols = atomNamed(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atomNamed(connection, "_NET_WM_PING");
    bool answered =
        window != XCB_WINDOW_NONE && protocols != XCB_ATOM_NONE && ping != XCB_ATOM_NONE;
    // A program that ends on a key answers no ping: its window going is the answer.
    if (answered)
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    bool gone = false;
    QDeadlineTimer deadline(timeoutMs);
    // The client answers a ping as it reads it, which may be before it has handled the input
    // events read in the same turn of its event loop; the next ping's answer comes after them.
    constexpr int kPings = 3;
    for (int n = 0; answered && !gone && n < kPings; ++n) {
        // Each ping has its own token, 7e550000 to 7e550002, so that the answer to another one is
        // not taken for it.
        const uint32_t token = 0x7e550000u + uint32_t(n);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = token;
        event.data.data32[2] = window;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        // Polling below only reads, so without this the ping could stay in the buffer and the wait
        // would run out.
        xcb_flush(connection);
        answered = false;
        // The test's own event loop runs meanwhile: the program may be waiting on a service of
        // the test (a notification server, say) before it comes to the ping.
        TestSupport::waitUntil(
            [&] {
                while (!answered && !gone) {
                    xcb_generic_event_t* next = xcb_poll_for_event(connection);
                    if (!next)
                        break;
                    // The top bit marks events made by a client's send request, as the answers
                    // are: 161 & 0x7f is 33, the client message type.
                    const uint8_t type = next->response_type & 0x7f;
                    // An error: the window was gone before it was asked.
                    gone = type == 0 ||
                           (type == XCB_DESTROY_NOTIFY &&
                            reinterpret_cast<const xcb_destroy_notify_event_t*>(next)->window ==
                                window);
                    if (type == XCB_CLIENT_MESSAGE) {
                        const auto* reply =
                            reinterpret_cast<const xcb_client_message_event_t*>(next);
                        answered = reply->type == protocols && reply->data.data32[0] == ping &&
                                   reply->data.data32[1] == token;
                    }
                    free(next);
                }
                return answered || gone || xcb_connection_has_error(connection);
            },
            int(qMax<qint64>(deadline.remainingTime(), 0)));
    }
    xcb_disconnect(connection);
    return answered || gone;
}

bool XvfbDisplay::isStackedAbove(const QString& upper, const QString& lower) const
{
    xcb_connection_t* connection = connectTo(m_display);
    if (!connection)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    int upperIndex = -1;
    int lowerIndex = -1;
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        // Bottom to top.
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (QString::number(children[i]) == upper)
                upperIndex = i;
            if (QString::number(children[i]) == lower)
                lowerIndex = i;
        }
    }
    free(tree);
    xcb_disconnect(connection);
    // An index of -1 means that the id is no direct child of the root, so only top-level windows
    // compare. With children 5, 9, 12, upper 12 and lower 5 give 2 > 0, true; the same id twice
    // gives false.
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}
