#include "Frame/MainStateButton.h"

#include "Base/Tools/AppBundle.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Frame/NotificationObservers.h"
#include "Frame/PresenceMenu.h"
#include "Frame/PresenceSender.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>

MainStateButton::MainStateButton(QWidget* parent)
    : QPushButton(parent), m_stateMenu(PresenceMenu::make(QStringLiteral("状态"), this)),
      m_observers(new NotificationObservers(this))
{
    setObjectName(QStringLiteral("MainStateButton"));
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(16, 16));
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    awakeFromNib();
}

MainStateButton::~MainStateButton()
{
    delete m_observers;
}

QAction* MainStateButton::itemWithTag(int tag) const
{
    return PresenceMenu::itemWithTag(m_stateMenu, tag);
}

void MainStateButton::awakeFromNib()
{
    const QList<QAction*> items = m_stateMenu->actions();
    for (int i = 0; i < items.size(); ++i) {
        items[i]->setData(i);
        connect(items[i], &QAction::triggered, this,
                [this, item = items[i]] { selectedAction(item); });
    }
    // Made while the session may not be signed in (yet, or any more): the stream tells.
    const XMPPStream* stream = XMPPManager::sharedInstance().XmppStream();
    m_connected = stream && stream->isAuthenticated();
    changeItemState(itemWithTag(PresenceSender::Online));
    m_observers->observe(QStringLiteral("dockStateChange"), [this](const Notification& note) {
        changeNoti(note.userInfo.value(QStringLiteral("state")).toInt());
    });
    for (const char* name : {"lostConnectServer", "failConnectServer", "logOutMessage"})
        m_observers->observe(QString::fromLatin1(name),
                             [this](const Notification&) { setConnected(false); });
    m_observers->observe(QStringLiteral("didConnectServer"),
                         [this](const Notification&) { setConnected(true); });
}

void MainStateButton::setConnected(bool connected)
{
    m_connected = connected;
    showState();
}

void MainStateButton::showState()
{
    if (!m_connected) {
        setIcon(QIcon(QPixmap::fromImage(AppBundle::imageNamed(QStringLiteral("离线")))));
        setToolTip(QStringLiteral("离线"));
    } else if (m_preItem) {
        setIcon(m_preItem->icon());
        setToolTip(m_preItem->text());
    }
}

void MainStateButton::mousePressEvent(QMouseEvent* event)
{
    QPushButton::mousePressEvent(event);
    setDown(false);
    m_stateMenu->popup(mapToGlobal(QPoint(0, height())));
}

void MainStateButton::selectedAction(QAction* item)
{
    if (!item)
        return;
    const int tag = item->data().toInt();
    if (item != m_preItem) {
        if (m_preItem)
            m_preItem->setChecked(false);
        NotificationCenter::defaultCenter().post(QStringLiteral("MenuStateChange"),
                                                 QVariant::fromValue<QObject*>(this),
                                                 {{QStringLiteral("state"), tag}});
    }
    changeItemState(item);
    PresenceSender::send(tag == PresenceSender::Busy     ? PresenceSender::Busy
                         : tag == PresenceSender::Online ? PresenceSender::Online
                                                         : PresenceSender::Away);
}

void MainStateButton::changeItemState(QAction* item)
{
    if (!item)
        return;
    if (m_preItem && m_preItem != item)
        m_preItem->setChecked(false);
    m_preItem = item;
    item->setChecked(true);
    showState();
}

void MainStateButton::changeNoti(int state)
{
    changeItemState(itemWithTag(state));
}
