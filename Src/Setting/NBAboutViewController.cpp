/*
 * Lays out a small pane at fixed positions and answers its three buttons. The update check is the
 * only part that runs in steps: a request goes out through XMPPManager, its callback turns the
 * reply into a plain map, and a block on the main queue then shows a failure notice, a "no
 * upgrade" notice or the offer. The pane may be gone before the reply arrives, so both later steps
 * hold it through a QPointer.
 */
#include "Setting/NBAboutViewController.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Views/DesktopOpener.h"
#include "Base/Views/NSButton+Extension.h"
#include "Base/Views/WindowHelpers.h"
#include "Platform/DispatchQueue.h"
#include "Setting/NBFeedBackController.h"
#include "Setting/NBNoUpgradeWindowController.h"
#include "Setting/UpdateWindowController.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {

QPushButton* aboutButton(const QString& name, const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(32, 116, 213); border: none; border-radius: 3px; }"));
    NSButtonExtension::setButtonTitleColor(button, Qt::white);
    return button;
}

} // namespace

NBAboutViewController::NBAboutViewController(QWidget* parent) : AppViewController(parent)
{
    setObjectName(QStringLiteral("SettingAboutVCID"));
    auto* name = new QLabel(QStringLiteral("Tessel"), this);
    QFont font = name->font();
    font.setPointSize(font.pointSize() + 8);
    font.setBold(true);
    name->setFont(font);
    name->setAlignment(Qt::AlignCenter);
    name->setGeometry(0, 30, 360, 40);
    m_versionTextField = new QLabel(this);
    m_versionTextField->setObjectName(QStringLiteral("versionTextField"));
    m_versionTextField->setAlignment(Qt::AlignCenter);
    m_versionTextField->setGeometry(0, 78, 360, 24);
    m_updateAppButton =
        aboutButton(QStringLiteral("updateAppButton"), QStringLiteral("检查更新"), this);
    // The two buttons sit evenly in the 360 wide pane: 40 + 130 ends at 170, a gap of 20 leads to
    // 190, and 190 + 130 ends at 320, which leaves 40 on the right.
    m_updateAppButton->setGeometry(40, 122, 130, 32);
    m_feedbackButton =
        aboutButton(QStringLiteral("feedbackButton"), QStringLiteral("意见反馈"), this);
    m_feedbackButton->setGeometry(190, 122, 130, 32);
    m_agreementButton = new QPushButton(QStringLiteral("Tessel服务条款"), this);
    m_agreementButton->setObjectName(QStringLiteral("agreementButton"));
    m_agreementButton->setFlat(true);
    m_agreementButton->setCursor(Qt::PointingHandCursor);
    m_agreementButton->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    NSButtonExtension::setButtonTitleColor(m_agreementButton, QColor(32, 116, 213));
    m_agreementButton->setGeometry(80, 172, 200, 24);
    resize(360, 220);
    connect(m_updateAppButton, &QPushButton::clicked, this, [this] { updateAppAction(); });
    connect(m_feedbackButton, &QPushButton::clicked, this, [this] { feedbackAction(); });
    connect(m_agreementButton, &QPushButton::clicked, this, [this] { agreementAction(); });
    // Has to run before the label is filled, because the text is built from m_currentViersion.
    getCurrVersion();
    m_versionTextField->setText(QStringLiteral("Tessel for Linux V%1").arg(m_currentViersion));
}

// Refreshes the stored version only. The label is written once, in the constructor, so the
// application's version must be set before the pane is created.
void NBAboutViewController::getCurrVersion()
{
    m_currentViersion = QCoreApplication::applicationVersion();
}

void NBAboutViewController::updateAppAction()
{
    const QString requestId = AppCenter::sharedInstance().getRequestID();
    QPointer<NBAboutViewController> self(this);
    XMPPManager::sharedInstance().sendIQRequestWithData(
        URLCenter::sharedInstance().checkUpdateInfo(requestId), std::any(),
        [self](const XmppRequestPtr& request, bool ok) {
            // Parsed here so that only a copied map travels to the main queue, not the request. A
            // failed or null request gives an empty map.
            const QVariantMap offer =
                ok && request ? AppCenter::parseUpgradeInfo(request->myIQ) : QVariantMap();
            // Widgets may be touched only on the main thread, so the pane is checked and used
            // inside this block.
            DispatchQueue::main().async([self, ok, offer] {
                if (!self)
                    return;
                // A failed request also has an empty offer, so it must be caught first, or it
                // would be shown as "no upgrade".
                if (!ok) {
                    WindowHelpers::showAlertViewAndMessageText(QString::fromUtf8(kCheckFailed),
                                                               self->m_window);
                    return;
                }
                const QString url = offer.value(QStringLiteral("url")).toString();
                // An address that is not a web address is no offer.
                if (offer.isEmpty() || !UpdateWindowController::isOpenableAddress(url)) {
                    NBNoUpgradeWindowController::noUpgradeWithWindow(self->m_window);
                    return;
                }
                // A missing "desc" or "upgrade-mode" arrives as an empty text or 0. The window is
                // kept in a QPointer, which turns null when the window is destroyed.
                self->m_updateCtr = UpdateWindowController::openOffer(
                    url, offer.value(QStringLiteral("desc")).toString(),
                    offer.value(QStringLiteral("upgrade-mode")).toInt(), false);
            });
        });
}

void NBAboutViewController::feedbackAction()
{
    // The feedback window is one shared object. If it is already open behind other windows, show()
    // alone would not bring it forward, hence raise() and activateWindow().
    NBFeedBackController& window = NBFeedBackController::shareInsdtance();
    window.show();
    window.raise();
    window.activateWindow();
}

void NBAboutViewController::agreementAction()
{
    DesktopOpener::open(QUrl(AppCenter::getHtmlHttp() + QStringLiteral("/serviceUseItem.jsp")),
                        this);
}
