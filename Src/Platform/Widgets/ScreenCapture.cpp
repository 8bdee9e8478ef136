/*
 * Takes pictures of the screens through Qt and reads the window stack over a separate X11
 * connection. The constructor opens that connection only on the xcb platform; without it the
 * window list is empty and no desktop change is reported, but screens can still be grabbed. A
 * socket notifier wakes the event reader, which turns changes of one root window property into a
 * signal. Listing windows waits for the server's replies, several for each window.
 */
#include "Platform/Widgets/ScreenCapture.h"

#include <QtCore/QByteArray>
#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

// Replies from xcb are allocated with malloc, so they must go back through free and not delete.
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Waits for the server's answer. The 0 lets the server create an unknown name, so a valid atom
// comes back even when no one has used it yet; a failed request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads a property of 32-bit values, at most 4096 of them since the length is counted in 4-byte
// units. A missing property, another type or a window already gone gives an empty list, so callers
// need no error path.
QList<quint32> cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                         xcb_atom_t type)
{
    QList<quint32> values;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
    if (!reply || reply->format != 32)
        return values;
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        values.append(data[i]);
    return values;
}

} // namespace

// The connection is kept in m_xcb only once it works and has a screen; on every earlier return the
// member stays null, which the other methods take as "no X11".
ScreenCapture::ScreenCapture(QObject* parent) : QObject(parent)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that too has to be released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (screens.rem == 0) {
        xcb_disconnect(c);
        return;
    }
    m_xcb = c;
    m_root = screens.data->root;
    m_currentDesktopAtom = atom(c, "_NET_CURRENT_DESKTOP");
    // Our own connection: its event mask on the root leaves the toolkit's untouched.
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    // Requests wait in a buffer; without the flush the server might not learn of the event mask
    // until some later request.
    xcb_flush(c);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

ScreenCapture::~ScreenCapture()
{
    // The notifier watches the connection's descriptor, so it goes before the disconnect closes
    // it.
    delete m_notifier;
    if (m_xcb)
        xcb_disconnect(m_xcb);
}

bool ScreenCapture::isAvailable() const
{
    return m_xcb != nullptr;
}

void ScreenCapture::readEvents()
{
    // One wake-up can stand for several events, so the queue is read until it is empty.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_xcb)) {
        // The top bit only marks events sent by another client; it is masked off to compare the
        // type.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (property->window == m_root && property->atom == m_currentDesktopAtom)
                Q_EMIT desktopChanged();
        }
        std::free(event);
    }
}

// The geometry is in Qt's logical units and the image in device pixels: at ratio 2, a screen 1920
// units wide gives an image 3840 pixels wide. The ratio set on the image ties the two together.
QList<ScreenCapture::Shot> ScreenCapture::grabScreens()
{
    QList<Shot> shots;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QPixmap pixmap = screen->grabWindow(0);
        Shot shot;
        shot.geometry = screen->geometry();
        shot.devicePixelRatio = screen->devicePixelRatio();
        shot.image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
        shot.image.setDevicePixelRatio(shot.devicePixelRatio);
        shots.append(shot);
    }
    return shots;
}

QList<ScreenCapture::Window> ScreenCapture::windowList()
{
    QList<Window> windows;
    if (!m_xcb)
        return windows;
    xcb_connection_t* c = m_xcb;
    const xcb_atom_t cardinal = XCB_ATOM_CARDINAL;
    const xcb_atom_t windowType = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t typeDesktop = atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_atom_t typeDock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t stateHidden = atom(c, "_NET_WM_STATE_HIDDEN");
    const xcb_atom_t stateAbove = atom(c, "_NET_WM_STATE_ABOVE");
    const xcb_atom_t frameExtents = atom(c, "_NET_FRAME_EXTENTS");

    // Bottom to top, from the window manager; the root's own children where none runs.
    QList<quint32> stack =
        cardinals(c, m_root, atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    // An empty list counts as no window manager, so a manager that lists no windows also leads to
    // the root's children.
    const bool managed = !stack.isEmpty();
    if (!managed) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, m_root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                stack.append(children[i]);
        }
    }
    // Both sources run bottom to top, so reading them backwards gives front to back.
    for (auto it = stack.crbegin(); it != stack.crend(); ++it) {
        const xcb_window_t window = *it;
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        // A window may vanish between the listing and this query, which leaves no reply.
        // Input-only windows draw nothing, and one that is not viewable is not on the screen.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        if (!geometry)
            continue;
        // The geometry's own position is relative to the parent, often the manager's frame, so the
        // window's origin is translated to the root.
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, m_root, 0, 0), nullptr));
        if (!origin)
            continue;
        QRect rect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        const QList<quint32> extents = cardinals(c, window, frameExtents, cardinal);
        // The extents come as left, right, top, bottom. A window of 800 by 600 at 100, 100 with
        // extents 1, 1, 30, 1 becomes 802 by 631 at 99, 70.
        if (extents.size() == 4)
            rect.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        const QList<quint32> types = cardinals(c, window, windowType, XCB_ATOM_ATOM);
        const QList<quint32> states = cardinals(c, window, state, XCB_ATOM_ATOM);
        // A minimized window can stay mapped, so the map state alone does not rule it out.
        if (states.contains(stateHidden))
            continue;
        int layer = 0;
        // The desktop type is tested first, so it wins over a state of being kept above.
        if (types.contains(typeDesktop))
            layer = -1;
        else if (types.contains(typeDock) || states.contains(stateAbove))
            layer = 1;
        windows.append({rect, layer});
    }
    return windows;
}
