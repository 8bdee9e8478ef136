/*
 * Tells the user that the program is up to date, in a small fixed-size dialog with a text and one
 * button. A request goes through a static entry that makes the single instance a child of the
 * asking window when that window has changed, remembers the window and shows the dialog. Showing
 * relies on the remembered window, since the position is worked out from its frame. The button
 * closes the dialog, which hides it without deleting it.
 */
#include "Setting/NBNoUpgradeWindowController.h"

#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

NBNoUpgradeWindowController& NBNoUpgradeWindowController::shared()
{
    // Never deleted: a window that outlived the application object would crash on exit.
    static NBNoUpgradeWindowController* const notice = new NBNoUpgradeWindowController;
    return *notice;
}

NBNoUpgradeWindowController::NBNoUpgradeWindowController()
    : QWidget(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("NBNoUpgradeWindowController"));
    setWindowTitle(QStringLiteral("检查更新"));
    setFixedSize(260, 120);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    m_upgradeInfoTextView = new QLabel(QStringLiteral("当前已是最新版本"), this);
    m_upgradeInfoTextView->setObjectName(QStringLiteral("upgradeInfoTextView"));
    m_upgradeInfoTextView->setAlignment(Qt::AlignCenter);
    m_upgradeInfoTextView->setGeometry(10, 20, 240, 30);
    auto* button = new QPushButton(QStringLiteral("确定"), this);
    button->setObjectName(QStringLiteral("cancelButton"));
    button->setGeometry(80, 70, 100, 30);
    connect(button, &QPushButton::clicked, this, [this] { cancelButtonDown(); });
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(250);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
}

void NBNoUpgradeWindowController::noUpgradeWithWindow(QWidget* window)
{
    NBNoUpgradeWindowController& notice = shared();
    // A child of the asking window: it stays above it and goes when it goes out of sight.
    if (notice.m_parentWindow != window) {
        const bool visible = notice.isVisible();
        // The flags are passed again because setParent without them would turn the dialog into an
        // embedded child widget.
        notice.setParent(window, notice.windowFlags());
        if (visible)
            notice.hide();
    }
    notice.m_parentWindow = window;
    notice.showWindow();
}

void NBNoUpgradeWindowController::showWindow()
{
    m_fade->stop();
    // Transparent before show(), so the window does not flash at full opacity before the fade
    // begins.
    setWindowOpacity(0.0);
    show();
    if (m_parentWindow) {
        const QRect parent = m_parentWindow->frameGeometry();
        // A parent at x 100 and 500 wide puts this 260 wide window at 100 + 250 - 130 = 220.
        move(parent.x() + parent.width() / 2 - width() / 2,
             parent.y() + parent.height() / 2 - height() / 2);
    }
    raise();
    m_fade->start();
}

void NBNoUpgradeWindowController::cancelButtonDown()
{
    close();
}
