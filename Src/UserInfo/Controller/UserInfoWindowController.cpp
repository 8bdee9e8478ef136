/*
 * Runs one reusable frameless window around the person card and makes it reachable through the
 * profile opener. After install() has registered the adapter, a request for a profile arrives at
 * loadPersonInfoUser, which turns an account or JID into a user record, from the store or made up
 * on the spot, and hands it to the embedded card. The window is built on the first request, and
 * its mouse handlers replace the dragging a title bar would give.
 */
#include "UserInfo/Controller/UserInfoWindowController.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/LittleHelperAddress.h"
#include "Base/Tools/ProfileWindows.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowPlacement.h"
#include "Frame/Controller/SelectMinePhotoWindowController.h"
#include "UserInfo/Controller/MineInfoEditViewControllor.h"
#include "UserInfo/Controller/PersonInfoViewController.h"
#include "UserInfo/Model/CityTable.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

namespace {

// Becomes null by itself when the window is destroyed, so the test in shareInsdtance never meets a
// dangling pointer.
QPointer<UserInfoWindowController> shared;

// The profile windows the core opens: one's own profile, and everybody else's card.
class PersonCardWindows : public ProfileWindows
{
public:
    void loadMineInfoUser(const QString& account) override
    {
        MineInfoEditViewControllor::shareInsdtance().loadMineInfoUser(account);
    }
    void loadPersonInfoUser(const QString& accountOrJid) override
    {
        UserInfoWindowController::shareInsdtance().loadPersonInfoUser(accountOrJid);
    }
};

} // namespace

UserInfoWindowController& UserInfoWindowController::shareInsdtance()
{
    if (!shared) {
        shared = new UserInfoWindowController;
        // The window has no parent that would delete it, so its end is tied to the application's.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared.data(),
                         &QObject::deleteLater);
    }
    return *shared;
}

void UserInfoWindowController::install()
{
    // Static because setShared is given only the address, which has to stay valid after install()
    // returns.
    static PersonCardWindows windows;
    CityTable::registerResources();
    ProfileWindows::setShared(&windows);
    SelectMinePhotoWindowController::install();
}

UserInfoWindowController::UserInfoWindowController() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("UserInfoWindow"));
    setWindowTitle(QStringLiteral("个人资料"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(PersonInfoViewController::kWidth, PersonInfoViewController::kHeight);
    m_personInfo = new PersonInfoViewController(this);
    m_personInfo->setGeometry(rect());
    m_closeButton = new QPushButton(QStringLiteral("×"), this);
    m_closeButton->setObjectName(QStringLiteral("closeInfoWindow"));
    m_closeButton->setToolTip(QStringLiteral("关闭"));
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    // Needs the fixed size set above: 436 - 30 puts the left edge at 406, and 24 pixels of width
    // leave a margin of 6. Being created after the card, the button also stacks above it.
    m_closeButton->setGeometry(width() - 30, 6, 24, 24);
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; font-size: 18px; color: rgb(110, 110, 110); }"
                       "QPushButton:hover { color: rgb(34, 118, 220); }"));
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void UserInfoWindowController::loadPersonInfoUser(const QString& accountOrJid)
{
    QString account = accountOrJid;
    // Cuts a JID down to its account: "u12@host/x" gives "u12", while "@host" gives an empty
    // account and is dropped below.
    if (const qsizetype at = account.indexOf(QLatin1Char('@')); at >= 0)
        account = account.left(at);
    // The little helper's id is the one name with a dot that has a card.
    const QString helper = LittleHelperAddress::jid();
    // Compares the whole argument, not the cut account, so "a.b@host" is ignored unless it is
    // exactly the helper's JID.
    const bool isHelper = accountOrJid == helper;
    if (account.isEmpty() || (account.contains(QLatin1Char('.')) && !isHelper))
        return;
    AppUserPtr user = DBserver::sharedInstance().loadUserInfo(account);
    if (!user && isHelper) {
        user = std::make_shared<AppUser>();
        user->profileId = helper;
        user->Jid = helper;
        user->infoType = AppUser::InfoLittleHelper;
    } else if (!user) {
        // Not stored yet: the card shows an empty header at once and fills in from the server.
        user = std::make_shared<AppUser>();
        user->profileId = account;
        user->account = account;
        user->Jid = AppCenter::sharedInstance().userJID(account, false);
    }
    // Filled before show(), so the window never opens on the previous person. It is centred only
    // when hidden; an open window stays where the user dragged it.
    m_personInfo->refreshUserInfo(user);
    if (!isVisible())
        WindowPlacement::centerOn(this);
    show();
    raise();
    activateWindow();
}

void UserInfoWindowController::mousePressEvent(QMouseEvent* event)
{
    m_initialLocation = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void UserInfoWindowController::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Keeps the grabbed point under the cursor: a press at (100, 20) and a cursor at (500, 300)
    // put the window at (400, 280).
    QPoint origin = event->globalPosition().toPoint() - m_initialLocation;
    if (QScreen* screen = this->screen())
        origin.setY(qMax(origin.y(), screen->availableGeometry().top()));
    move(origin);
}

void UserInfoWindowController::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
