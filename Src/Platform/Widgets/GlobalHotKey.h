#pragma once

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtGui/QKeySequence>
#include <functional>
#include <optional>

class QSocketNotifier;
struct xcb_connection_t;

// Key combinations that reach the program whichever window has the focus: passive grabs of the
// keys on the X11 root window, on a connection of its own. Without X11 every registration says
// so, and nothing is grabbed.
class GlobalHotKey : public QObject
{
    Q_OBJECT
public:
    enum class Result { Registered, Unavailable, Taken, Invalid };

    // On the application's display when the program runs on X11; otherwise unavailable.
    static GlobalHotKey& sharedInstance();

    // `x11Display` empty: the display of $DISPLAY.
    explicit GlobalHotKey(const QString& x11Display, QObject* parent = nullptr);
    ~GlobalHotKey() override;

    bool isAvailable() const { return m_xcb != nullptr; }

    // Binds the first key combination of the sequence under the name, replacing what the name
    // held. Taken: another program holds the combination, which stays unbound here. The action runs
    // later on this object's thread, never inside an X11 read.
    Result registerHotKey(const QString& name, const QKeySequence& sequence,
                          std::function<void()> action);
    void unregisterHotKey(const QString& name);
    bool isRegistered(const QString& name) const { return m_bindings.contains(name); }

    // The X11 key symbol of a Qt key, when it has one.
    static std::optional<quint32> keysymFor(int qtKey);

private:
    struct Binding
    {
        quint8 keycode = 0;
        quint16 modifiers = 0;
        std::function<void()> action;
    };
    void open(const QString& display);
    std::optional<quint8> keycodeFor(quint32 keysym) const;
    bool grab(quint8 keycode, quint16 modifiers);
    void ungrab(quint8 keycode, quint16 modifiers);
    void readEvents();

    xcb_connection_t* m_xcb = nullptr;
    quint32 m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
    QHash<QString, Binding> m_bindings;
};
