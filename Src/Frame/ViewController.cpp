#include "Frame/ViewController.h"

#include "Base/Model/AppObject.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppView.h"
#include "Frame/DockTile.h"
#include "Frame/MainSideBar.h"
#include "Frame/MainSideButton.h"
#include "Frame/MainStateButton.h"
#include "Frame/MainTabViewController.h"
#include "Frame/NotificationObservers.h"
#include "Frame/UnreadBadge.h"
#include "Platform/UserDefaults.h"
#include "Platform/Widgets/DockBadge.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace {

QPixmap pixmapNamed(const QString& name)
{
    return QPixmap::fromImage(AppBundle::imageNamed(name));
}

const QColor SideBarColor(34, 40, 50);
const QColor SearchBarColor(0, 212, 179);

} // namespace

ViewController::ViewController(QWidget* parent)
    : QWidget(parent), m_mainSideBar(new MainSideBar(this)),
      m_mainTabVC(new MainTabViewController(this)), m_stateButton(new MainStateButton(this)),
      m_badgeImageView(new QLabel(this)), m_badgeTextField(new QLabel(this)),
      m_orgManagerbtn(new MainSideButton(this)), m_addBtn(new MainSideButton(this)),
      m_observers(new NotificationObservers(this))
{
    setObjectName(QStringLiteral("ViewController"));
    viewDidLoad();
}

ViewController::~ViewController()
{
    delete m_observers;
}

void ViewController::setUnreadCountSource(std::function<qint64()> source)
{
    m_unreadCountSource = std::move(source);
}

void ViewController::viewDidLoad()
{
    m_mainSideBar->setBackgroundColor(SideBarColor);
    m_mainSideBar->setCanDrag(true);
    m_mainSideBar->setDelegate(this);

    m_orgManagerbtn->setObjectName(QStringLiteral("orgManagerbtn"));
    m_orgManagerbtn->setToolTip(QStringLiteral("后台管理"));
    m_orgManagerbtn->setImage(pixmapNamed(QStringLiteral("后台（普通状态）")));
    m_orgManagerbtn->setMouseEnteredImage(pixmapNamed(QStringLiteral("后台（鼠标移入）")));
    m_orgManagerbtn->setChangeImageOnMouse(true);
    m_addBtn->setObjectName(QStringLiteral("addBtn"));
    m_addBtn->setToolTip(QStringLiteral("添加"));
    m_addBtn->setImage(pixmapNamed(QStringLiteral("添加（普通状态）")));
    m_addBtn->setMouseEnteredImage(pixmapNamed(QStringLiteral("添加（鼠标移入）")));
    m_addBtn->setChangeImageOnMouse(true);
    m_orgManagerbtn->awakeFromNib();
    m_addBtn->awakeFromNib();
    connect(m_orgManagerbtn, &QAbstractButton::clicked, this, [this] { toOrgManagerWeb(); });

    m_stateButton->setParent(m_mainSideBar);
    m_stateButton->setGeometry(46, 56, 18, 18);
    for (QWidget* child :
         {static_cast<QWidget*>(m_orgManagerbtn), static_cast<QWidget*>(m_addBtn),
          static_cast<QWidget*>(m_badgeImageView), static_cast<QWidget*>(m_badgeTextField)})
        child->setParent(m_mainSideBar);

    m_badgeImageView->setObjectName(QStringLiteral("badgeImageView"));
    m_badgeTextField->setObjectName(QStringLiteral("badgeTextField"));
    m_badgeTextField->setAlignment(Qt::AlignCenter);
    m_badgeTextField->setTextFormat(Qt::PlainText);
    m_badgeTextField->setStyleSheet(QStringLiteral(
        "color: white; font-size: 11px; font-weight: bold; background: transparent;"));
    m_badgeImageView->hide();
    m_badgeTextField->hide();

    m_observers->observe(QStringLiteral("addGrayView"), [this](const Notification&) { addHUD(); });
    m_observers->observe(QStringLiteral("cancelGrayView"),
                         [this](const Notification&) { cancelHUD(); });
    m_observers->observe(QStringLiteral("DidMessageSend"),
                         [this](const Notification&) { choiceMessage(); });
    m_observers->observe(QStringLiteral("refreshBadge"),
                         [this](const Notification&) { showMsgBadge(); });
    m_observers->observe(QStringLiteral("Notification_addBuildGroupGroupGrayView"),
                         [this](const Notification& note) { addGroupGrayView(note.userInfo); });
    m_observers->observe(QStringLiteral("Notification_cancleBuildGroupGroupGrayView"),
                         [this](const Notification&) { cancelGroupGrapView(); });
    m_observers->observe(QStringLiteral("logOutMessage"),
                         [this](const Notification&) { discontinue(); });
    m_observers->observe(QStringLiteral(" Notification_CreateOrgSuccess"),
                         [this](const Notification&) { showOrgManagerbtn(); });

    addSearchView();
    orgManagerbtnIsShow();
    layoutViews();
}

void ViewController::addSearchView()
{
    // The global search bar takes this place; until it does, the bar's ground shows alone.
    m_searchBar = new QWidget(this);
    m_searchBar->setObjectName(QStringLiteral("SearchBarViewController"));
    m_searchBar->setAutoFillBackground(true);
    QPalette palette = m_searchBar->palette();
    palette.setColor(QPalette::Window, SearchBarColor);
    m_searchBar->setPalette(palette);
    auto* field = new QLabel(m_searchBar);
    field->setObjectName(QStringLiteral("searchFieldPlaceholder"));
    field->setPixmap(pixmapNamed(QStringLiteral("搜索框（普通状态）")));
    field->setGeometry(10, 22, 230, 28);
}

void ViewController::layoutViews()
{
    const int w = width();
    const int h = height();
    m_mainSideBar->setGeometry(0, 0, MainSideBar::kWidth, h);
    m_mainTabVC->setGeometry(MainSideBar::kWidth, 0, qMax(0, w - MainSideBar::kWidth), h);
    if (m_searchBar) {
        m_searchBar->setGeometry(MainSideBar::kWidth, 0, kSearchBarWidth, kSearchBarHeight);
        m_searchBar->raise();
    }
    m_orgManagerbtn->setGeometry(0, h - 100, MainSideBar::kWidth, 44);
    m_addBtn->setGeometry(0, h - 54, MainSideBar::kWidth, 44);
    for (AppView* overlay : {m_HUD.data(), m_groupGrayView.data()}) {
        if (overlay) {
            overlay->setGeometry(rect());
            overlay->raise();
        }
    }
}

void ViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void ViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    AppCenter& center = AppCenter::sharedInstance();
    if (center.isBeKicked()) {
        setChoiceFirstItemAndBtn();
        center.setIsBeKicked(false);
    }
}

void ViewController::loadViewController(MainSideButton* button)
{
    m_mainTabVC->setSelectedTabViewItemIndex(button->tag());
}

void ViewController::setChoiceFirstItemAndBtn()
{
    m_mainSideBar->messageBtn()->setChecked(true);
    m_mainSideBar->messageBtn()->setEnabled(false);
    m_mainSideBar->groupBtn()->setChecked(false);
    m_mainSideBar->groupBtn()->setEnabled(true);
    m_mainSideBar->setPreviousBtn(m_mainSideBar->messageBtn());
    m_mainTabVC->setSelectedTabViewItemIndex(0);
}

void ViewController::choiceMessage()
{
    setChoiceFirstItemAndBtn();
}

void ViewController::showMsgBadge()
{
    const qint64 count = m_unreadCountSource ? m_unreadCountSource() : 0;
    const UnreadBadge badge =
        UnreadBadge::forCount(count, AppCenter::sharedInstance().isBeKicked());
    DockTile::badge().setBadgeLabel(badge.dockLabel);
    if (!badge.shown) {
        m_badgeImageName.clear();
        m_badgeImageView->hide();
        m_badgeTextField->hide();
        return;
    }
    m_badgeImageName = badge.imageName;
    const QPixmap picture = pixmapNamed(badge.imageName);
    m_badgeImageView->setPixmap(picture);
    const QSize size(picture.width(), picture.height() + 2);
    // Right-aligned beside the message button, growing to the left.
    const QRect frame(MainSideBar::kWidth - 8 - size.width(), 92, size.width(), size.height());
    m_badgeImageView->setGeometry(frame);
    m_badgeTextField->setGeometry(frame);
    m_badgeTextField->setText(badge.text);
    m_badgeImageView->show();
    m_badgeTextField->show();
    m_badgeImageView->raise();
    m_badgeTextField->raise();
}

void ViewController::orgManagerbtnIsShow()
{
    const AppObjectPtr object = AppCenter::sharedInstance().appObj();
    const QStringList adminIds =
        object ? object->AdminOrgID.split(QLatin1Char(';'), Qt::SkipEmptyParts) : QStringList();
    bool show = false;
    if (!adminIds.isEmpty()) {
        for (const AppOrganizationPtr& org : DBserver::sharedInstance().loadMYOrgBySort()) {
            if (org && adminIds.contains(org->orgId)) {
                show = true;
                break;
            }
        }
    }
    m_orgManagerbtn->setVisible(show);
}

void ViewController::showOrgManagerbtn()
{
    m_orgManagerbtn->show();
}

QString ViewController::orgManagerAddress()
{
    QString host = UserDefaults::standard().stringForKey(QStringLiteral("OrgManagerHttp"));
    if (host.isEmpty())
        host = QStringLiteral("http://org.q");
    return host + QStringLiteral("/forwardLogin.do");
}

void ViewController::toOrgManagerWeb()
{
    QDesktopServices::openUrl(QUrl(orgManagerAddress()));
}

AppView* ViewController::makeOverlay()
{
    auto* overlay = new AppView(this);
    overlay->setBackgroundColor(QColor(128, 128, 128, 128));
    overlay->setGeometry(rect());
    overlay->show();
    overlay->raise();
    return overlay;
}

void ViewController::addHUD()
{
    if (!m_HUD) {
        m_HUD = makeOverlay();
        m_HUD->setObjectName(QStringLiteral("HUD"));
    }
    m_HUD->show();
    m_HUD->raise();
}

void ViewController::cancelHUD()
{
    if (m_HUD)
        m_HUD->deleteLater();
    m_HUD = nullptr;
}

void ViewController::addGroupGrayView(const QVariantMap& userInfo)
{
    if (!m_groupGrayView) {
        m_groupGrayView = makeOverlay();
        m_groupGrayView->setObjectName(QStringLiteral("groupGrayView"));
    }
    const bool update =
        userInfo.contains(QStringLiteral("update")) ||
        userInfo.value(QStringLiteral("updateInfo")).toString() == QStringLiteral("update");
    m_groupGrayView->setCanDrag(!update);
    m_groupGrayView->show();
    m_groupGrayView->raise();
}

void ViewController::cancelGroupGrapView()
{
    if (m_groupGrayView)
        m_groupGrayView->deleteLater();
    m_groupGrayView = nullptr;
}

void ViewController::discontinue()
{
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
    cancelGroupGrapView();
    if (auto* field = m_searchBar->findChild<QLineEdit*>())
        field->clear();
}
