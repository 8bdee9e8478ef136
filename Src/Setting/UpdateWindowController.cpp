/*
 * Offers the user a newer version and acts on the answer. The automatic check calls the opener
 * registered by install, which retires the offer still open, builds and fills a new one and stores
 * it in AppCenter. The mode given to updateUrl decides what closing means: for mode 0 a close
 * request or the cancel button ends the program, for other modes it just closes the window. A
 * modal offer also holds the main window's grey cover, which closeEvent lifts by posting a
 * notification. The windows delete themselves on close, so a fresh one is made for each offer.
 */
#include "Setting/UpdateWindowController.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Views/DesktopOpener.h"
#include "Base/Views/NSButton+Extension.h"
#include "Base/Views/WindowPlacement.h"
#include "Frame/MainWindiwController.h"
#include "Frame/MainWindow.h"
#include "Platform/HttpClient.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

namespace {

std::function<void()>& upgradeTerminator()
{
    static std::function<void()> terminate;
    return terminate;
}

} // namespace

void UpdateWindowController::setTerminator(std::function<void()> terminate)
{
    upgradeTerminator() = std::move(terminate);
}

UpdateWindowController::UpdateWindowController(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("UpdateWindowController"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("发现新版本"));
    setFixedSize(400, 280);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto* title = new QLabel(QStringLiteral("发现新版本"), this);
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 3);
    font.setBold(true);
    title->setFont(font);
    title->setGeometry(30, 16, 340, 28);
    m_textView = new QTextEdit(this);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setReadOnly(true);
    m_textView->setAcceptRichText(false);
    m_textView->setGeometry(30, 52, 340, 160);
    m_updateBtn = new QPushButton(QStringLiteral("立即更新"), this);
    m_updateBtn->setObjectName(QStringLiteral("updateBtn"));
    m_updateBtn->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(32, 116, 213); border: none; border-radius: 3px; }"
        "QPushButton:disabled { background: rgb(160, 190, 230); }"));
    NSButtonExtension::setButtonTitleColor(m_updateBtn, Qt::white);
    m_updateBtn->setGeometry(210, 228, 160, 34);
    m_cancelBtn = new QPushButton(QStringLiteral("以后再说"), this);
    m_cancelBtn->setObjectName(QStringLiteral("cancelBtn"));
    m_cancelBtn->setGeometry(30, 228, 160, 34);
    connect(m_updateBtn, &QPushButton::clicked, this, [this] { update(); });
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] { cancelUpdate(); });
}

bool UpdateWindowController::isOpenableAddress(const QString& url)
{
    // Strict parsing turns a malformed address into an invalid QUrl instead of repairing it.
    return HttpClient::isFetchable(QUrl(url, QUrl::StrictMode));
}

void UpdateWindowController::updateUrl(const QString& url, const QString& desc, qint64 upgradeMode)
{
    m_updateUrl = url;
    m_modeType = upgradeMode;
    if (!desc.isEmpty())
        m_textView->setPlainText(desc);
    // A compulsory upgrade offers no way on with this version: its cancel ends the program.
    m_cancelBtn->setText(upgradeMode == 0 ? QStringLiteral("退出Tessel")
                                          : QStringLiteral("以后再说"));
    // An address that cannot be opened leaves this button greyed out, while the cancel button
    // still works.
    m_updateBtn->setEnabled(isOpenableAddress(url));
}

void UpdateWindowController::terminate()
{
    // A replacement runs instead of quitting and leaves m_ending as it was.
    if (upgradeTerminator()) {
        upgradeTerminator()();
        return;
    }
    // Quitting closes every window: this one then closes without asking again.
    m_ending = true;
    QCoreApplication::quit();
}

void UpdateWindowController::update()
{
    // Checked again because update() is public and can run without the button, whose enabled state
    // is the other guard.
    if (isOpenableAddress(m_updateUrl))
        DesktopOpener::open(QUrl(m_updateUrl, QUrl::StrictMode), this);
    else
        TLOG_WARN(QStringLiteral("upgrade address not opened: not an http or https address"));
    // An optional offer closes first, which lifts its cover if it has one; the program ends in
    // both modes.
    if (m_modeType != 0)
        close();
    terminate();
}

void UpdateWindowController::cancelUpdate()
{
    if (m_modeType != 0)
        close();
    else
        terminate();
}

void UpdateWindowController::closeEvent(QCloseEvent* event)
{
    // The window manager's close of a compulsory offer is its cancel: the program ends.
    if (m_modeType == 0 && !m_ending) {
        // The window stays open until quit() closes it; terminate has set m_ending by then, so
        // that second close gets past this test.
        event->ignore();
        terminate();
        return;
    }
    // Cleared before posting, so the cover is lifted once even if a close is requested again.
    if (m_coversMainWindow) {
        m_coversMainWindow = false;
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Notification_cancleBuildGroupGroupGrayView"));
    }
    QWidget::closeEvent(event);
}

UpdateWindowController* UpdateWindowController::openOffer(const QString& url, const QString& desc,
                                                          int mode, bool modal)
{
    // Only a modal offer belongs to the main window; any other has no parent and is placed without
    // its geometry.
    QWidget* main = modal ? MainWindiwController::shareInsdtance().window() : nullptr;
    auto* window = new UpdateWindowController(main);
    window->updateUrl(url, desc, mode);
    if (modal) {
        // Above the main window's grey cover, and the only window that takes input meanwhile.
        window->m_coversMainWindow = true;
        window->setWindowModality(Qt::ApplicationModal);
    }
    WindowPlacement::centerOn(window, main ? main->geometry() : QRect());
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

UpdateWindowController*
UpdateWindowController::replaceOffer(const QString& url, const QString& desc, int mode, bool modal)
{
    AppCenter& center = AppCenter::sharedInstance();
    // The old offer goes before the new one opens. If the new one is modal, the old one leaves the
    // cover for it to lift later; otherwise the old one lifts its own cover now.
    if (auto* previous = qobject_cast<UpdateWindowController*>(center.updateCtr()))
        previous->retire(modal);
    UpdateWindowController* window = openOffer(url, desc, mode, modal);
    center.setUpdateCtr(window);
    // Deletion after close is deferred, so the old window may be destroyed when a newer one is
    // already stored; the comparison keeps that newer entry.
    connect(window, &QObject::destroyed, [window] {
        AppCenter& center = AppCenter::sharedInstance();
        if (center.updateCtr() == window)
            center.setUpdateCtr(nullptr);
    });
    return window;
}

void UpdateWindowController::retire(bool keepCover)
{
    AppCenter& center = AppCenter::sharedInstance();
    if (center.updateCtr() == this)
        center.setUpdateCtr(nullptr);
    // Must be set before close(), or retiring a compulsory offer would end the program.
    m_ending = true;
    if (keepCover)
        m_coversMainWindow = false;
    close();
}

void UpdateWindowController::install()
{
    AppCenter::sharedInstance().setUpgradeWindowOpener(
        [](const QString& url, const QString& desc, int mode, bool modal) {
            replaceOffer(url, desc, mode, modal);
        });
}
