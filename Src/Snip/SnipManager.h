#pragma once

#include "Platform/Widgets/ScreenCapture.h"
#include "Snip/SnipUtil.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <functional>
#include <memory>
#include <vector>

class ScreenshotPortal;
class SnipWindowController;

// The screenshot tool: freezes every screen under a dimmed window of its own, lets the user pick
// and annotate a region, and ends every capture with "kNotifyCaptureEnd" ({"image"} when it
// gives a picture, nothing otherwise). Main thread only.
class SnipManager : public QObject
{
    Q_OBJECT
public:
    enum State : qint64 { Hovering = 1, Pressed = 2, Dragging = 3, Selected = 4, Annotating = 5 };
    static constexpr char kCaptureEndNotification[] = "kNotifyCaptureEnd";
    static constexpr char kUnavailableText[] =
        "截图不可用：这个桌面既没有X11，也没有截图门户服务。";

    // Tests and benchmarks make their own; the program uses the shared one.
    explicit SnipManager(QObject* parent = nullptr);
    ~SnipManager() override;
    static SnipManager& sharedInstance();

    // Where the screens and the window list come from; the X11 desktop unless set.
    void setScreenCapture(ScreenCapture* capture);
    ScreenCapture* screenCapture() const;

    // Starts a capture on every screen; nothing while one runs. Where nothing can capture, one
    // sentence says so, the first time only, and false is returned. A capture asked for by an
    // object (the input pane of a conversation) ends with that object as the notification's
    // object, so that only it takes the picture.
    bool startCapture(QObject* requester = nullptr);
    // The shell's start-up: the input panes' screenshot button starts a capture here.
    static void install();
    // Ends the running capture with `image` (null: none) and posts "kNotifyCaptureEnd".
    void endCapture(const QImage& image);
    // The desktop or the screens changed: the running capture ends without a picture.
    void screenChanged();
    void clearController();

    bool isWorking() const { return m_isWorking; }
    qint64 captureState() const { return m_captureState; }
    void setCaptureState(qint64 state) { m_captureState = state; }
    int drawType() const { return m_drawType; }
    void setDrawType(int type) { m_drawType = type; }
    const QList<SnipWindowInfo>& arrayRect() const { return m_arrayRect; }
    const std::vector<std::unique_ptr<SnipWindowController>>& windowControllerArray() const
    {
        return m_windowControllerArray;
    }
    // The controller whose screen holds the point; null when none does.
    SnipWindowController* controllerAt(const QPointF& point) const;

    // The pointer as the screens' windows report it, in logical screen coordinates: a press goes
    // to the screen under it and its drag and release follow it there; a move while no button is
    // down reaches every screen, so a highlight left behind on another screen goes away.
    void mousePressed(const QPointF& pointer, int clickCount);
    void mouseDragged(const QPointF& pointer);
    void mouseReleased(const QPointF& pointer);
    void mouseMoved(const QPointF& pointer);

    // Capture without windows (tests of the state machine): screens and windows as given.
    void startCaptureWithoutWindows(const QList<std::pair<QRectF, QImage>>& screens,
                                    const QList<SnipWindowInfo>& windows, const QPointF& pointer);

    // What the shell shows when nothing can capture; replaced by tests.
    void setUnavailableReporter(std::function<void(const QString&)> reporter);

private:
    void begin(QObject* requester, const QList<ScreenCapture::Shot>& shots,
               const QList<ScreenCapture::Window>& windows);
    void watchScreens();
    void reportUnavailable();

    bool m_isWorking = false;
    qint64 m_captureState = Hovering;
    int m_drawType = 0;
    std::vector<std::unique_ptr<SnipWindowController>> m_windowControllerArray;
    QList<SnipWindowInfo> m_arrayRect;
    SnipWindowController* m_pressed = nullptr;
    ScreenCapture* m_screenCapture = nullptr;
    std::unique_ptr<ScreenCapture> m_ownCapture;
    std::unique_ptr<ScreenshotPortal> m_portal;
    bool m_toldUnavailable = false;
    bool m_requested = false;
    QPointer<QObject> m_requester;
    std::function<void(const QString&)> m_unavailableReporter;
};
