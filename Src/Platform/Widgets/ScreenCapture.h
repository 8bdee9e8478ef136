#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtGui/QImage>

class QSocketNotifier;
struct xcb_connection_t;

// The desktop as the screenshot tool needs it: a picture of every screen and the windows on
// them. On X11 the screens come from the root window and the windows from the window manager's
// stacking list (or, with no window manager, the root's children), with their frames.
class ScreenCapture : public QObject
{
    Q_OBJECT
public:
    // A window in the window system's pixels; layer as the tool reads it: negative for the
    // desktop, 0 for an ordinary window, positive for docks and windows kept above.
    struct Window
    {
        QRect rect;
        int layer = 0;
    };
    struct Shot
    {
        QRect geometry;
        qreal devicePixelRatio = 1.0;
        QImage image;
    };

    explicit ScreenCapture(QObject* parent = nullptr);
    ~ScreenCapture() override;

    virtual bool isAvailable() const;
    // Every screen, in the order of the application's screen list; each picture carries the
    // screen's device pixel ratio.
    virtual QList<Shot> grabScreens();
    // The shown windows, front to back.
    virtual QList<Window> windowList();

Q_SIGNALS:
    // The current virtual desktop changed.
    void desktopChanged();

private:
    void readEvents();

    xcb_connection_t* m_xcb = nullptr;
    quint32 m_root = 0;
    quint32 m_currentDesktopAtom = 0;
    QSocketNotifier* m_notifier = nullptr;
};
