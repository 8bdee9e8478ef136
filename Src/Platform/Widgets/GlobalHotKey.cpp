/*
 * Registers system-wide key combinations by grabbing them on the X11 root window and runs an
 * action when one is pressed. Registration turns a Qt key into a key symbol, then into a keycode
 * of the current keyboard map, checks it against m_bindings and asks the server for the grabs.
 * Presses arrive on a private xcb connection; a socket notifier wakes readEvents(), which matches
 * keycode and modifiers against the same table. Every entry in m_bindings stands for a full set of
 * grabs, so table and server must change together.
 */
#include "Platform/Widgets/GlobalHotKey.h"

#include "Platform/Log.h"

#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// The lock keys must not decide whether a combination matches: each grab is made with every
// combination of Caps Lock and Num Lock (Mod2 on every usual keyboard map).
constexpr quint16 kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                  XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Cleared from the state of each key press before it is compared, since bindings are stored
// without the lock bits.
constexpr quint16 kIgnoredMasks = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;

// Ctrl+Alt becomes 0x04 | 0x08 = 0x0c. Qt modifiers not listed here, such as the keypad flag, are
// dropped.
quint16 x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

} // namespace

GlobalHotKey& GlobalHotKey::sharedInstance()
{
    // Never deleted: its connection is closed by the process's end.
    static GlobalHotKey* const shared = [] {
        // The platform name is known only once the QGuiApplication exists, and the outcome is kept
        // for the whole run, so the first call must come after it. "-" is the constructor's mark
        // for opening no display.
        const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
        auto* keys = new GlobalHotKey(onX11 ? QString() : QStringLiteral("-"));
        return keys;
    }();
    return *shared;
}

GlobalHotKey::GlobalHotKey(const QString& x11Display, QObject* parent) : QObject(parent)
{
    if (x11Display != QLatin1String("-"))
        open(x11Display);
    if (!m_xcb)
        TLOG_INFO(QStringLiteral("global hot keys unavailable: no X11 display"));
}

GlobalHotKey::~GlobalHotKey()
{
    if (!m_xcb)
        return;
    // The server drops a closed connection's grabs only when it comes to read its end, which may
    // be after another connection asked for the same keys: they are given back first, and a
    // round trip makes sure the server has done so.
    for (const Binding& binding : std::as_const(m_bindings))
        ungrab(binding.keycode, binding.modifiers);
    std::free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    xcb_disconnect(m_xcb);
}

void GlobalHotKey::open(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    // A null name makes xcb fall back to $DISPLAY, so with neither given there is nothing to
    // connect to.
    if (display.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    xcb_connection_t* connection =
        xcb_connect(display.isEmpty() ? nullptr : name.constData(), nullptr);
    // xcb_connect() returns an object even when it fails, and that object still has to be released
    // with xcb_disconnect().
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return;
    }
    m_xcb = connection;
    // Grabs are made on the first screen's root only.
    m_root = screens.data->root;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_xcb), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

std::optional<quint32> GlobalHotKey::keysymFor(int qtKey)
{
    // Function key symbols are consecutive: F5 gives 0xffbe + 4 = 0xffc2.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return quint32(0xffbe + (qtKey - Qt::Key_F1));
    // Qt::Key_A is 0x41, the upper-case code; X11 gives the unshifted letter its lower-case code,
    // so the result is 0x61.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return quint32('a' + (qtKey - Qt::Key_A));
    switch (qtKey) {
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Enter:
        return 0xff8d;
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Delete:
        return 0xffff;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    case Qt::Key_Print:
        return 0xff61;
    default:
        break;
    }
    // Printable ASCII keys share their code with the key symbol.
    if (qtKey >= 0x20 && qtKey <= 0x7e)
        return quint32(qtKey);
    return std::nullopt;
}

std::optional<quint8> GlobalHotKey::keycodeFor(quint32 keysym) const
{
    const xcb_setup_t* setup = xcb_get_setup(m_xcb);
    const quint8 first = setup->min_keycode;
    // X11 keycodes run from 8 to 255 at most, so the count is no more than 248 and fits a quint8.
    const quint8 count = quint8(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        m_xcb, xcb_get_keyboard_mapping(m_xcb, first, count), nullptr);
    if (!reply)
        return std::nullopt;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply);
    std::optional<quint8> found;
    // The reply is a flat table with perCode symbols for each keycode. With first = 8 and perCode
    // = 7, index 100 belongs to keycode 8 + 100 / 7 = 22. The lowest matching keycode wins, and
    // the perCode test keeps the division from zero.
    for (int i = 0; i < total && perCode > 0; ++i) {
        if (symbols[i] == keysym) {
            found = quint8(first + i / perCode);
            break;
        }
    }
    std::free(reply);
    return found;
}

// All or nothing: the combination counts as grabbed only when every lock variant is. Each checked
// request waits for the server's verdict, which is an error when another client already holds that
// variant.
bool GlobalHotKey::grab(quint8 keycode, quint16 modifiers)
{
    bool ok = true;
    QList<quint16> done;
    for (const quint16 lock : kLockMasks) {
        xcb_generic_error_t* error = xcb_request_check(
            m_xcb, xcb_grab_key_checked(m_xcb, 1, m_root, modifiers | lock, keycode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            std::free(error);
            ok = false;
            break;
        }
        done.append(lock);
    }
    if (!ok) {
        // Gives back just the variants obtained before the failure, so that a refused combination
        // does not stay half grabbed.
        for (const quint16 lock : std::as_const(done))
            xcb_ungrab_key(m_xcb, keycode, m_root, modifiers | lock);
        xcb_flush(m_xcb);
    }
    // Replies may have brought events along: they wait in the connection's queue.
    QTimer::singleShot(0, this, [this] { readEvents(); });
    return ok;
}

void GlobalHotKey::ungrab(quint8 keycode, quint16 modifiers)
{
    for (const quint16 lock : kLockMasks)
        xcb_ungrab_key(m_xcb, keycode, m_root, modifiers | lock);
    // Ungrab requests are only buffered by xcb; the flush sends them now.
    xcb_flush(m_xcb);
}

GlobalHotKey::Result GlobalHotKey::registerHotKey(const QString& name, const QKeySequence& sequence,
                                                  std::function<void()> action)
{
    // The old binding goes first, so a name can be registered again with the same keys without
    // meeting itself as Taken. It also means that after any failed call the name is bound to
    // nothing.
    unregisterHotKey(name);
    if (!m_xcb)
        return Result::Unavailable;
    if (sequence.isEmpty())
        return Result::Invalid;
    const QKeyCombination combination = sequence[0];
    const std::optional<quint32> keysym = keysymFor(int(combination.key()));
    const std::optional<quint8> keycode = keysym ? keycodeFor(*keysym) : std::nullopt;
    if (!keycode)
        return Result::Invalid;
    const quint16 modifiers = x11Modifiers(combination.keyboardModifiers());
    // The server does not refuse a second grab by the same client, so a clash between two names of
    // this program has to be found here. Otherwise releasing one name would also end the other's
    // grabs.
    for (const Binding& other : std::as_const(m_bindings)) {
        if (other.keycode == *keycode && other.modifiers == modifiers)
            return Result::Taken;
    }
    if (!grab(*keycode, modifiers)) {
        TLOG_WARN(QStringLiteral("hot key %1 held by another program")
                      .arg(sequence.toString(QKeySequence::PortableText)));
        return Result::Taken;
    }
    m_bindings.insert(name, Binding{*keycode, modifiers, std::move(action)});
    return Result::Registered;
}

void GlobalHotKey::unregisterHotKey(const QString& name)
{
    const auto binding = m_bindings.constFind(name);
    if (binding == m_bindings.constEnd())
        return;
    if (m_xcb)
        ungrab(binding->keycode, binding->modifiers);
    m_bindings.erase(binding);
}

void GlobalHotKey::readEvents()
{
    if (!m_xcb)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_xcb)) {
        // The top bit of the type only marks events sent by another client, so it is masked off
        // before comparing.
        if ((event->response_type & ~0x80) == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // The low byte holds the modifiers and the bits above it the pointer buttons. Ctrl
            // with Num Lock on arrives as 0x14 and is compared as 0x04.
            const quint16 state = press->state & ~kIgnoredMasks & 0xff;
            for (const Binding& binding : std::as_const(m_bindings)) {
                if (binding.keycode == press->detail && binding.modifiers == state &&
                    binding.action) {
                    // The timer gets its own copy of the action, which may therefore register or
                    // unregister keys without disturbing this loop or destroying itself while it
                    // runs.
                    QTimer::singleShot(0, this, binding.action);
                    break;
                }
            }
        }
        std::free(event);
    }
}
