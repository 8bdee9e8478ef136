/*
 * Makes and shows the settings windows, each a bare frame around one pane. A request names a kind;
 * the window of that kind is fetched or built, placed, shown and brought to the front. Each window
 * sits in its own function-local static, so asking for one kind does not build the others. The
 * about window has a fixed size, the account window is resized by its pane as tabs change, and the
 * preferences window has no fixed size.
 */
#include "NBSettingWindowController.h"

#include "Base/Views/WindowPlacement.h"
#include "NBAboutViewController.h"
#include "NBCommonViewController.h"
#include "NBSetViewController.h"

#include <QtWidgets/QVBoxLayout>

#include <algorithm>

NBSettingWindowController::NBSettingWindowController(const QString& title, QWidget* pane,
                                                     QSize size)
    : QWidget(nullptr), m_pane(pane)
{
    setObjectName(QStringLiteral("NBSettingWindowController"));
    setWindowTitle(title);
    // No minimise or zoom: the close button only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window owns the pane from here on and destroys it with itself.
    pane->setParent(this);
    layout->addWidget(pane);
    resize(size);
}

NBSettingWindowController& NBSettingWindowController::windowOf(Kind kind)
{
    // Never deleted: a window that outlived the application object would crash on exit.
    switch (kind) {
    case Kind::About: {
        static NBSettingWindowController* const about = [] {
            auto* pane = new NBAboutViewController;
            auto* window =
                new NBSettingWindowController(QStringLiteral("关于Tessel"), pane, QSize(360, 220));
            window->setFixedSize(360, 220);
            pane->setWindow(window);
            return window;
        }();
        return *about;
    }
    case Kind::Account: {
        static NBSettingWindowController* const account = [] {
            auto* window = new NBSettingWindowController(QStringLiteral("账号设置"),
                                                         new NBSetViewController, QSize(420, 300));
            window->setFixedSize(420, NBSetViewController::kPasswordHeight);
            return window;
        }();
        return *account;
    }
    case Kind::Preferences:
        break;
    }
    static NBSettingWindowController* const preferences = [] {
        auto* pane = new NBCommonViewController;
        // As tall as the pane's rows need.
        const QSize size(420, std::max(340, pane->sizeHint().height()));
        // A pane asking for a height of 500 gives 420 by 500, one asking for 200 gives 420 by 340.
        return new NBSettingWindowController(QStringLiteral("偏好设置"), pane, size);
    }();
    return *preferences;
}

void NBSettingWindowController::showWindow(Kind kind)
{
    NBSettingWindowController& window = windowOf(kind);
    // Only a hidden window is centred, so one that is already open stays where the user moved it.
    if (!window.isVisible())
        WindowPlacement::centerOver(&window, WindowPlacement::ownerFor(&window));
    window.show();
    // Now with the frame the window system gave it.
    WindowPlacement::keepOnScreen(&window);
    window.raise();
    window.activateWindow();
}
