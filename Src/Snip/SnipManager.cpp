/*
 * Drives a screenshot from request to result. startCapture takes pictures from the screen capture,
 * or asks the portal when that is unavailable, and begin gives each picture its own controller.
 * Pointer events then pass through here to the controllers, with the pressed one remembered until
 * release. endCapture removes the controllers and posts the result. m_isWorking is true between
 * start and end, and makes a second start or end do nothing.
 */
#include "Snip/SnipManager.h"

#include "Message/chat/ChatBaseInputViewContrller.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Widgets/AlertSheet.h"
#include "Platform/Widgets/ScreenCapture.h"
#include "Platform/Widgets/ScreenshotPortal.h"
#include "Snip/SnipWindow.h"
#include "Snip/SnipWindowController.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QMessageBox>
#include <algorithm>

SnipManager::SnipManager(QObject* parent) : QObject(parent)
{
    watchScreens();
}

SnipManager::~SnipManager()
{
    // The controllers hold a reference to this manager, so they go while its members are still
    // alive. No notification is posted from here.
    clearController();
}

SnipManager& SnipManager::sharedInstance()
{
    // Owned by qApp and deleted with it, so the first call needs an existing application object.
    static SnipManager* instance = new SnipManager(qApp);
    return *instance;
}

void SnipManager::watchScreens()
{
    auto changed = [this] { screenChanged(); };
    connect(qApp, &QGuiApplication::screenAdded, this, changed);
    connect(qApp, &QGuiApplication::screenRemoved, this, changed);
    auto watch = [this, changed](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, changed);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // Screens plugged in later need the geometry watch too; the loop above covers only those
    // present now.
    connect(qApp, &QGuiApplication::screenAdded, this, watch);
}

void SnipManager::setScreenCapture(ScreenCapture* capture)
{
    // Without this a replaced source could still end captures. The pointer is borrowed: its owner
    // keeps it alive while it is set.
    if (m_screenCapture)
        disconnect(m_screenCapture, nullptr, this, nullptr);
    m_screenCapture = capture;
    if (capture)
        connect(capture, &ScreenCapture::desktopChanged, this, [this] { screenChanged(); });
}

ScreenCapture* SnipManager::screenCapture() const
{
    return m_screenCapture;
}

void SnipManager::setUnavailableReporter(std::function<void(const QString&)> reporter)
{
    m_unavailableReporter = std::move(reporter);
}

void SnipManager::reportUnavailable()
{
    const QString text = QString::fromUtf8(kUnavailableText);
    TLOG_WARN(QStringLiteral("screen capture unavailable: no X11 display and no portal"));
    if (m_toldUnavailable)
        return;
    m_toldUnavailable = true;
    if (m_unavailableReporter) {
        m_unavailableReporter(text);
        return;
    }
    // open() returns at once, so the box lives on the heap and frees itself when closed.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("截图"), text,
                                QMessageBox::NoButton);
    box->setDefaultButton(box->addButton(AlertSheet::okButtonTitle(), QMessageBox::AcceptRole));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void SnipManager::install()
{
    // The requester is looked up at each start, not once at installation.
    ChatBaseInputViewContrller::setCaptureStarter([] {
        SnipManager::sharedInstance().startCapture(ChatBaseInputViewContrller::captureRequester());
    });
}

bool SnipManager::startCapture(QObject* requester)
{
    // The running capture keeps its own requester; the new one is dropped.
    if (m_isWorking)
        return true;
    if (!m_screenCapture) {
        m_ownCapture = std::make_unique<ScreenCapture>();
        setScreenCapture(m_ownCapture.get());
    }
    if (m_screenCapture->isAvailable()) {
        const QList<ScreenCapture::Shot> shots = m_screenCapture->grabScreens();
        // begin takes the front controller when the pointer is on no screen, so it must get at
        // least one shot.
        if (shots.isEmpty()) {
            reportUnavailable();
            return false;
        }
        begin(requester, shots, m_screenCapture->windowList());
        return true;
    }
    if (!m_portal)
        m_portal = std::make_unique<ScreenshotPortal>();
    if (!m_portal->isAvailable()) {
        reportUnavailable();
        return false;
    }
    // The portal may ask the user first; until it answers a second start is ignored.
    m_isWorking = true;
    m_requested = requester != nullptr;
    m_requester = requester;
    QPointer<SnipManager> self(this);
    m_portal->requestScreenshot([self](const QImage& image) {
        if (!self)
            return;
        QScreen* screen = QGuiApplication::primaryScreen();
        // A failed request still ends with a notification, only without a picture.
        if (image.isNull() || !screen) {
            self->endCapture(QImage());
            return;
        }
        // One picture of the whole screen and no window list: hovering outlines the screen.
        ScreenCapture::Shot shot;
        shot.geometry = screen->geometry();
        // A picture 3840 wide on a screen 1920 wide gives 2; the lower bound of 1 avoids dividing
        // by zero.
        shot.devicePixelRatio = qreal(image.width()) / std::max(1, shot.geometry.width());
        shot.image = image.convertToFormat(QImage::Format_RGB32);
        // SnipView multiplies its logical rectangles by the image's own ratio to find the source
        // pixels, so the image must carry it.
        shot.image.setDevicePixelRatio(shot.devicePixelRatio);
        QObject* requester = self->m_requester;
        const bool requested = self->m_requested;
        self->m_isWorking = false;
        self->begin(requester, {shot}, {});
        // begin derives the flag from the pointer, which is null if the requester was destroyed
        // during the wait. The saved flag makes endCapture still post a null QObject instead of an
        // empty variant.
        self->m_requested = requested;
    });
    return true;
}

void SnipManager::begin(QObject* requester, const QList<ScreenCapture::Shot>& shots,
                        const QList<ScreenCapture::Window>& windows)
{
    m_isWorking = true;
    m_captureState = Hovering;
    m_requested = requester != nullptr;
    m_requester = requester;
    QList<SnipScreenInfo> screens;
    for (const ScreenCapture::Shot& shot : shots)
        screens.append({shot.geometry, shot.devicePixelRatio});
    m_arrayRect.clear();
    // Mapping needs the complete screen list built above. The order is kept because
    // windowUnderPoint takes the first match.
    for (const ScreenCapture::Window& window : windows)
        m_arrayRect.append({SnipUtil::nativeToLogical(window.rect, screens), window.layer});
    // Read once, so that all screens start from the same position.
    const QPointF pointer = QCursor::pos();
    for (const ScreenCapture::Shot& shot : shots) {
        m_windowControllerArray.push_back(
            std::make_unique<SnipWindowController>(*this, QRectF(shot.geometry), shot.image));
        m_windowControllerArray.back()->startCaptureWithScreen(pointer);
    }
    // Escape must reach the capture whatever window had the focus before.
    if (SnipWindowController* first = controllerAt(pointer)) {
        if (SnipWindow* window = first->window())
            window->grabInput();
    } else if (SnipWindow* window = m_windowControllerArray.front()->window()) {
        window->grabInput();
    }
}

void SnipManager::startCaptureWithoutWindows(const QList<std::pair<QRectF, QImage>>& screens,
                                             const QList<SnipWindowInfo>& windows,
                                             const QPointF& pointer)
{
    if (m_isWorking)
        return;
    m_isWorking = true;
    m_captureState = Hovering;
    m_requested = false;
    // These rectangles are taken as logical already, so nothing is mapped.
    m_arrayRect = windows;
    for (const auto& [frame, image] : screens) {
        m_windowControllerArray.push_back(
            std::make_unique<SnipWindowController>(*this, frame, image));
        m_windowControllerArray.back()->startCaptureWithScreen(pointer, false);
    }
}

void SnipManager::endCapture(const QImage& image)
{
    if (!m_isWorking)
        return;
    // Cleared first, so that a nested call during the teardown returns at once.
    m_isWorking = false;
    for (const auto& controller : m_windowControllerArray) {
        if (SnipWindow* window = controller->window()) {
            window->releaseInput();
            window->hide();
        }
    }
    // This destroys the controllers: one whose own method led here must not touch its members
    // afterwards.
    clearController();
    QVariantMap userInfo;
    if (!image.isNull())
        userInfo.insert(QStringLiteral("image"), image);
    // A pane that asked and has gone since still names nobody else.
    const QVariant object =
        m_requested ? QVariant::fromValue<QObject*>(m_requester.data()) : QVariant();
    // Reset before posting, since an observer may start the next capture from the notification and
    // set these anew.
    m_requested = false;
    m_requester.clear();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kCaptureEndNotification), object,
                                             userInfo);
}

void SnipManager::screenChanged()
{
    // The frozen pictures and window rectangles belong to the old layout. Several signals for one
    // change end the capture only once.
    if (m_isWorking)
        endCapture(QImage());
}

void SnipManager::clearController()
{
    // m_pressed points into the array and would dangle after the clear.
    m_pressed = nullptr;
    m_windowControllerArray.clear();
}

SnipWindowController* SnipManager::controllerAt(const QPointF& point) const
{
    for (const auto& controller : m_windowControllerArray) {
        // Frames are half-open, so with screens at 0 to 1920 and 1920 to 3840 the point x = 1920
        // belongs to the second only.
        if (SnipUtil::isPointInRect(point, controller->frame()))
            return controller.get();
    }
    return nullptr;
}

void SnipManager::mousePressed(const QPointF& pointer, int clickCount)
{
    // A press outside every screen leaves null, and its drag and release are then ignored.
    m_pressed = controllerAt(pointer);
    if (m_pressed)
        m_pressed->mouseDown(pointer, clickCount);
}

void SnipManager::mouseDragged(const QPointF& pointer)
{
    if (m_pressed)
        m_pressed->mouseDragged(pointer);
}

void SnipManager::mouseReleased(const QPointF& pointer)
{
    SnipWindowController* pressed = m_pressed;
    // Cleared before the call, so whatever mouseUp leads to finds no press in progress.
    m_pressed = nullptr;
    if (pressed)
        pressed->mouseUp(pointer);
}

void SnipManager::mouseMoved(const QPointF& pointer)
{
    // A controller must not end the capture from here, as that would empty the array during the
    // loop.
    for (const auto& controller : m_windowControllerArray)
        controller->mouseMoved(pointer);
}
