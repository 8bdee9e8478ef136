#include "NBSettingWindowController.h"

#include "NBCommonViewController.h"

#include <QtWidgets/QVBoxLayout>

NBSettingWindowController::NBSettingWindowController(const QString& title, QWidget* pane)
    : QWidget(nullptr), m_pane(pane)
{
    setObjectName(QStringLiteral("NBSettingWindowController"));
    setWindowTitle(title);
    // No minimise or zoom: the close button only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pane->setParent(this);
    layout->addWidget(pane);
    resize(420, 340);
}

NBSettingWindowController& NBSettingWindowController::windowOf(Kind kind)
{
    // Never deleted: a window that outlived the application object would crash on exit.
    switch (kind) {
    case Kind::Preferences:
        break;
    }
    static NBSettingWindowController* const preferences =
        new NBSettingWindowController(QStringLiteral("偏好设置"), new NBCommonViewController);
    return *preferences;
}

void NBSettingWindowController::showWindow(Kind kind)
{
    NBSettingWindowController& window = windowOf(kind);
    window.show();
    window.raise();
    window.activateWindow();
}
