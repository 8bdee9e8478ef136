#include "Frame/ViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppObject.h"
#include "Base/Model/AppOrganization.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/AppView.h"
#include "Base/Views/DesktopOpener.h"
#include "Contact/Group/Controller/GroupInfoViewController.h"
#include "Frame/DockTile.h"
#include "Frame/MainSideBar.h"
#include "Frame/MainSideButton.h"
#include "Frame/MainStateButton.h"
#include "Frame/MainTabViewController.h"
#include "Frame/NotificationObservers.h"
#include "Frame/UnreadBadge.h"
#include "OrgManager/Controller/OrganizationManagerWindowController.h"
#include "Platform/DispatchQueue.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/Widgets/DockBadge.h"
#include "Search/SearchBarViewController.h"
#include "Search/SearchInfoView.h"
#include "UserInfo/Controller/PersonInfoViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <utility>

namespace {

QPixmap sideBarPixmap(const QString& name)
{
    return QPixmap::fromImage(AppBundle::imageNamed(name));
}

const QColor SideBarColor(34, 40, 50);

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

void ViewController::viewDidLoad()
{
    m_mainSideBar->setBackgroundColor(SideBarColor);
    m_mainSideBar->setCanDrag(true);
    m_mainSideBar->setDelegate(this);

    m_orgManagerbtn->setObjectName(QStringLiteral("orgManagerbtn"));
    m_orgManagerbtn->setToolTip(QStringLiteral("后台管理"));
    m_orgManagerbtn->setImage(sideBarPixmap(QStringLiteral("后台（普通状态）")));
    m_orgManagerbtn->setMouseEnteredImage(sideBarPixmap(QStringLiteral("后台（鼠标移入）")));
    m_orgManagerbtn->setChangeImageOnMouse(true);
    m_addBtn->setObjectName(QStringLiteral("addBtn"));
    m_addBtn->setToolTip(QStringLiteral("添加"));
    m_addBtn->setImage(sideBarPixmap(QStringLiteral("添加（普通状态）")));
    m_addBtn->setMouseEnteredImage(sideBarPixmap(QStringLiteral("添加（鼠标移入）")));
    m_addBtn->setChangeImageOnMouse(true);
    m_orgManagerbtn->awakeFromNib();
    m_addBtn->awakeFromNib();
    connect(m_addBtn, &QAbstractButton::clicked, this, [this] { addBtnAction(); });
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
    m_observers->observe(QStringLiteral("cancelGrayView"), [this](const Notification& note) {
        cancelHUD();
        if (note.userInfo.value(QStringLiteral("guide")).toBool())
            addGuidePage();
    });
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
    m_searchBarVC = &SearchBarViewController::sharedInstance();
    m_searchBarVC->showDelegate = this;
    m_searchBarVC->setParent(this);
    m_searchBarVC->setGeometry(MainSideBar::kWidth, 0, kSearchBarWidth, kSearchBarHeight);
    m_searchBarVC->show();
    addShowView();
}

void ViewController::addShowView()
{
    m_searchShowView = new SearchView(this);
    m_searchShowView->setObjectName(QStringLiteral("searchShowView"));
    // The panel covers the conversation list, also when it shows no result.
    m_searchShowView->backgroundColor = QColor(Qt::white);
    m_searchShowView->searchClickDelegate = this;
    m_searchShowView->isShow = false;
    m_searchShowView->hide();
    m_searchBarVC->searchView = m_searchShowView;

    m_searchInfoView = new SearchInfoView(QRect(320, 0, qMax(0, width() - 315), height()), this);
    m_searchInfoView->setObjectName(QStringLiteral("searchInfoView"));
    m_searchInfoView->backgroundColor = QColor(Qt::white);
    m_searchInfoView->setCurrentIndex(0);
    m_searchInfoView->isInfoShow = false;
    m_searchInfoView->hide();
    auto* person = new PersonInfoViewController;
    m_searchInfoView->setPersonInfoPage(
        person, [card = QPointer<PersonInfoViewController>(person)](const NBUserBasePtr& record) {
            // A person or a phone-book contact; the card tells them apart.
            if (card)
                card->refreshUserInfo(record);
        });
    auto* groupPage = new GroupInfoViewController;
    m_searchInfoView->setGroupInfoPage(groupPage, [page = QPointer<GroupInfoViewController>(
                                                       groupPage)](const NBUserBasePtr& record) {
        if (const auto group = std::dynamic_pointer_cast<AppGroup>(record); group && page) {
            page->show();
            page->refresh(group);
        }
    });

    // Presses anywhere in the window decide whether the panels stay.
    qApp->installEventFilter(this);
}

void ViewController::computeNewRect()
{
    if (!m_searchBarVC || !m_searchBarVC->searchBar)
        return;
    const QRect field = m_searchBarVC->searchBar->geometry().translated(m_searchBarVC->pos());
    // Five points wider at the left, fifteen wider in all and five taller, the origin at the
    // lower left as the field's own frame has it; in full screen a little larger still.
    if (AppView::fullSign())
        m_newRect = QRect(field.x(), field.y() - 20, field.width() + 20, field.height() + 20);
    else
        m_newRect = QRect(field.x() + 5, field.y() - 10, field.width() + 15, field.height() + 5);
}

bool ViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        auto* press = static_cast<QMouseEvent*>(event);
        // Only the press's own widget reports it, not each parent it travels to.
        if (press->button() == Qt::LeftButton && widget->window() == window() &&
            (widget == this || isAncestorOf(widget)) &&
            widget->rect().contains(press->position().toPoint()))
            clickAt(mapFromGlobal(press->globalPosition().toPoint()));
    }
    return QWidget::eventFilter(watched, event);
}

void ViewController::clickAt(const QPoint& point)
{
    computeNewRect();
    if (m_newRect.contains(point)) {
        if (!m_searchBarVC->searchBar->text().isEmpty() && !m_searchShowView->isShow) {
            m_searchShowView->isShow = true;
            m_searchShowView->show();
            m_searchShowView->raise();
            m_searchInfoView->isInfoShow = true;
            m_searchInfoView->show();
            m_searchInfoView->raise();
            m_searchBarVC->isShowSearchView = true;
        }
        return;
    }
    if (m_searchShowView->geometry().contains(point) ||
        m_searchInfoView->geometry().contains(point))
        return;
    if (m_searchShowView->isShow) {
        hideSearchPanels();
    }
}

void ViewController::hideSearchPanels()
{
    m_searchShowView->isShow = false;
    m_searchShowView->isDoubleClik = false;
    m_searchShowView->hide();
    m_searchBarVC->isShowSearchView = false;
    m_searchInfoView->isInfoShow = false;
    m_searchInfoView->hide();
}

void ViewController::showSearchViewToShow(bool show)
{
    m_searchShowView->isShow = show;
    if (show) {
        m_searchShowView->show();
        m_searchShowView->raise();
        m_searchBarVC->isShowSearchView = true;
    }
}

void ViewController::showSearchViewToRemove(bool show)
{
    m_searchShowView->isShow = show;
    if (!show) {
        m_searchShowView->hide();
        m_searchBarVC->isShowSearchView = false;
        m_searchInfoView->isInfoShow = false;
        m_searchInfoView->hide();
    }
}

void ViewController::didClickSearchCell(const std::shared_ptr<NBUserBase>& item)
{
    if (!m_searchInfoView->isInfoShow) {
        m_searchInfoView->isInfoShow = true;
        m_searchInfoView->show();
        m_searchInfoView->raise();
    }
    m_searchInfoView->baseUser = item;
    m_searchInfoView->selectTabViewItemAtIndex(std::dynamic_pointer_cast<AppGroup>(item) ? 1 : 0);
}

void ViewController::layoutViews()
{
    const int w = width();
    const int h = height();
    m_mainSideBar->setGeometry(0, 0, MainSideBar::kWidth, h);
    m_mainTabVC->setGeometry(MainSideBar::kWidth, 0, qMax(0, w - MainSideBar::kWidth), h);
    if (m_searchBarVC) {
        m_searchBarVC->setGeometry(MainSideBar::kWidth, 0, kSearchBarWidth, kSearchBarHeight);
        m_searchBarVC->raise();
        m_searchShowView->setGeometry(MainSideBar::kWidth, kSearchBarHeight, kSearchBarWidth,
                                      qMax(0, h - kSearchBarHeight));
        m_searchInfoView->setGeometry(320, 0, qMax(0, w - 320), h);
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

QSize ViewController::minimumSizeHint() const
{
    const QSize tabs = m_mainTabVC ? m_mainTabVC->minimumSizeHint() : QSize(0, 0);
    return {MainSideBar::kWidth + std::max(0, tabs.width()), std::max(0, tabs.height())};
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
        // A sign-in since the last appearance, perhaps of another account: the side bar is
        // made once, so what it shows of the account is read again.
        m_mainSideBar->loadUserHead();
        orgManagerbtnIsShow();
        showMsgBadge();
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
    if (m_searchShowView->isShow || m_searchShowView->isDoubleClik)
        hideSearchPanels();
}

void ViewController::showMsgBadge()
{
    // One count at a time; notifications that come meanwhile count once more after it.
    if (m_countingBadge) {
        m_badgeCountAgain = true;
        return;
    }
    m_countingBadge = true;
    const quint64 ticket = DBserver::sharedInstance().currentDBTicket();
    QPointer<ViewController> self(this);
    // Off the main thread: the totals read every conversation's row.
    DispatchQueue::global().async([self, ticket] {
        DBserver& store = DBserver::sharedInstance();
        const qint64 count = qint64(store.loadMsgUnReadNumAll()) + store.loadFileMsgUnReadNumAll();
        DispatchQueue::main().async([self, ticket, count] {
            if (self)
                self->badgeCounted(ticket, count);
        });
    });
}

void ViewController::badgeCounted(quint64 ticket, qint64 count)
{
    m_countingBadge = false;
    // A newer notification, or a count of a store that is no longer the current one (a sign-out
    // or sign-in came between): count again.
    if (std::exchange(m_badgeCountAgain, false) ||
        ticket != DBserver::sharedInstance().currentDBTicket()) {
        showMsgBadge();
        return;
    }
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
    const QPixmap picture = sideBarPixmap(badge.imageName);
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

void ViewController::addBtnAction()
{
    m_organizationManagerWindowController = std::make_unique<OrganizationManagerWindowController>();
    m_organizationManagerWindowController->showWindow();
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
    DesktopOpener::open(QUrl(orgManagerAddress()), this);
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

void ViewController::addGuidePage()
{
    if (!m_guidePage)
        m_guidePage = new GuidePageView(this);
    m_guidePage->setGeometry(rect());
    m_guidePage->show();
    m_guidePage->raise();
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
    m_searchBarVC->searchBar->clear();
    cancelGroupGrapView();
    // The profile form goes with the session: its cover (and the title buttons it disabled) and
    // the new user's guide do not wait over the window for the next account.
    if (m_HUD)
        NotificationCenter::defaultCenter().post(QStringLiteral("cancelGrayView"));
    if (m_guidePage)
        m_guidePage->remove();
    m_searchBarVC->searchBar->clearFocus();
    if (m_searchShowView->isShow)
        hideSearchPanels();
}
