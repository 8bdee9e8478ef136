#include "Frame/MainSideBar.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppBundle.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Views/AppImageView.h"
#include "Frame/MainSideBarDelegate.h"
#include "Frame/MainSideButton.h"
#include "Frame/NotificationObservers.h"

#include <QtGui/QMouseEvent>

namespace {

QPixmap pixmapNamed(const QString& name)
{
    return QPixmap::fromImage(AppBundle::imageNamed(name));
}

} // namespace

MainSideBar::MainSideBar(QWidget* parent)
    : AppView(parent), m_headImageView(new AppImageView(this)),
      m_messageBtn(new MainSideButton(this)), m_groupBtn(new MainSideButton(this)),
      m_observers(new NotificationObservers(this))
{
    setObjectName(QStringLiteral("mainSideBar"));
    m_headImageView->setObjectName(QStringLiteral("headImageView"));
    m_headImageView->setGeometry(15, 28, 40, 40);
    m_headImageView->setCursor(Qt::PointingHandCursor);
    m_headImageView->setToolTip(QStringLiteral("我的资料"));
    m_headImageView->installEventFilter(this);
    m_messageBtn->setObjectName(QStringLiteral("messageBtn"));
    m_messageBtn->setGeometry(0, 92, kWidth, 56);
    m_messageBtn->setCheckable(true);
    m_messageBtn->setTag(0);
    m_messageBtn->setToolTip(QStringLiteral("消息"));
    m_messageBtn->setImage(pixmapNamed(QStringLiteral("消息（普通状态）")));
    m_messageBtn->setAlternateImage(pixmapNamed(QStringLiteral("消息（选中）")));
    m_groupBtn->setObjectName(QStringLiteral("groupBtn"));
    m_groupBtn->setGeometry(0, 150, kWidth, 56);
    m_groupBtn->setCheckable(true);
    m_groupBtn->setTag(1);
    m_groupBtn->setToolTip(QStringLiteral("联系人"));
    m_groupBtn->setImage(pixmapNamed(QStringLiteral("联系人（普通状态）")));
    m_groupBtn->setAlternateImage(pixmapNamed(QStringLiteral("联系人（选中）")));
    for (MainSideButton* button : {m_messageBtn, m_groupBtn}) {
        connect(button, &QAbstractButton::clicked, this, [this, button] { btnClick(button); });
    }
    awakeFromNib();
}

MainSideBar::~MainSideBar()
{
    delete m_observers;
}

QString MainSideBar::placeholderFor(const QString& portrait, int sex)
{
    if (!portrait.isEmpty())
        return QStringLiteral("默认");
    if (sex == 0 || sex == -1)
        return QStringLiteral("女");
    if (sex == 1)
        return QStringLiteral("男");
    return QString();
}

void MainSideBar::awakeFromNib()
{
    AppView::awakeFromNib();
    loadUserHead();
    m_observers->observe(QStringLiteral("Notification_ChangeUserHeadPhoto"),
                         [this](const Notification&) { changeHeadImg(); });
    m_headImageView->setCornerRadius(5, 0);
    m_messageBtn->awakeFromNib();
    m_groupBtn->awakeFromNib();
    m_messageBtn->setChecked(true);
    m_messageBtn->setEnabled(false);
    m_messageBtn->setChangeImageOnMouse(true);
    m_messageBtn->setMouseEnteredImage(pixmapNamed(QStringLiteral("消息（鼠标移入）")));
    m_groupBtn->setChangeImageOnMouse(true);
    m_groupBtn->setMouseEnteredImage(pixmapNamed(QStringLiteral("联系人（鼠标移入）")));
    m_previousBtn = m_messageBtn;
}

void MainSideBar::loadUserHead()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    const QString portrait = user ? user->portrait : QString();
    const QString placeholder = placeholderFor(portrait, user ? user->sex : 0);
    if (!placeholder.isEmpty()) {
        m_headImageView->loadImage(portrait, AppBundle::imageNamed(placeholder), 1);
        return;
    }
    // No picture, as on a side bar made for this user; a download asked for another is dropped.
    m_headImageView->setImageUrl(QString());
    m_headImageView->setImage(QImage());
}

void MainSideBar::changeHeadImg()
{
    const AppUserPtr user = AppCenter::sharedInstance().appUser();
    m_headImageView->loadImage(user ? user->portrait : QString(),
                               AppBundle::imageNamed(QStringLiteral("默认")), 1);
}

void MainSideBar::setMineInfoBtnDown()
{
    const AppUserPtr me = AppCenter::sharedInstance().appUser();
    if (me && ProfileWindows::shared())
        ProfileWindows::shared()->loadMineInfoUser(me->account);
}

bool MainSideBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_headImageView && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        setMineInfoBtnDown();
        return true;
    }
    return AppView::eventFilter(watched, event);
}

void MainSideBar::btnClick(MainSideButton* button)
{
    button->setEnabled(false);
    button->setChecked(true);
    if (button != m_previousBtn) {
        if (m_previousBtn) {
            m_previousBtn->setChecked(false);
            m_previousBtn->setEnabled(true);
        }
        m_previousBtn = button;
    }
    if (m_delegate)
        m_delegate->loadViewController(button);
}
