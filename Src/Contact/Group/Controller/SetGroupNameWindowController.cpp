/*
 * Renames a custom or discussion group from a small fixed-size window. The page inside checks the
 * typed name, closes the window, checks the user's role and sends the request; the stored records
 * and caches change only once the server has agreed. The reply handler captures plain values and
 * calls a static method, so it needs neither the page nor the window to be alive. The window
 * itself adds placement, modality and the Escape key, and can be shown again and again.
 */
#include "Contact/Group/Controller/SetGroupNameWindowController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/VerifyUtitle.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowHelpers.h"
#include "Base/Views/WindowPlacement.h"
#include "Contact/Group/Controller/SetViewBase.h"
#include "Frame/MainWindiwController.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Signal.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr int kRenameWidth = 360;
constexpr int kRenameHeight = 180;

struct RenameTexts
{
    QString formatError;
    QString failure;
};

// Types other than custom and discussion get empty texts: showRenameFailure then opens no alert,
// and a format error leaves the red line blank.
RenameTexts renameTextsFor(int type)
{
    if (type == AppGroup::Custom)
        return {QStringLiteral("群名称格式错误，请重新输入群名称"),
                QStringLiteral("修改群组名称失败")};
    if (type == AppGroup::Discussion)
        return {QStringLiteral("讨论组名称格式错误，请重新输入群名称"),
                QStringLiteral("修改讨论组失败")};
    return {};
}

// The alert belongs to the main window because the rename window is already closed whenever this
// runs.
void showRenameFailure(const QString& text)
{
    if (text.isEmpty())
        return;
    WindowHelpers::showAlertViewAndMessageText(text,
                                               MainWindiwController::shareInsdtance().window());
}

} // namespace

SetGroupNameViewController::SetGroupNameViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SetGroupNameViewController"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 24, 30, 20);
    layout->setSpacing(8);
    m_nameTextField = new QLineEdit(this);
    m_nameTextField->setObjectName(QStringLiteral("nameTextField"));
    m_nameTextField->setPlaceholderText(QStringLiteral("请输入新的名称"));
    m_nameTextField->setFixedHeight(30);
    m_tipsLab = new QLabel(this);
    m_tipsLab->setObjectName(QStringLiteral("tipsLab"));
    m_tipsLab->setStyleSheet(QStringLiteral("color: rgb(255, 59, 48);"));
    m_tipsLab->setWordWrap(true);
    m_confirmButton = new QPushButton(QStringLiteral("确定"), this);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    m_confirmButton->setFixedSize(120, 32);
    m_confirmButton->setDefault(true);
    m_confirmButton->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: rgb(34, 118, 220); border: none; "
                       "border-radius: 4px; font-size: 14px; }"
                       "QPushButton:pressed { background: rgb(24, 96, 186); }"));
    layout->addWidget(m_nameTextField);
    layout->addWidget(m_tipsLab);
    layout->addStretch(1);
    layout->addWidget(m_confirmButton, 0, Qt::AlignHCenter);

    // textEdited fires for the user's typing only, not for setText. Filling the field in
    // setGroupName or cutting it in controlTextDidChange therefore does not call the handler
    // again.
    connect(m_nameTextField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    connect(m_nameTextField, &QLineEdit::returnPressed, this, [this] { didChangeGroupName(); });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { didChangeGroupName(); });
}

SetGroupNameViewController::~SetGroupNameViewController() = default;

void SetGroupNameViewController::setMyGroup(const AppGroupPtr& group)
{
    // A null group is stored too, and didChangeGroupName then does nothing. The window title
    // changes only for the two types below and otherwise keeps its last text.
    m_myGroup = group;
    m_tipsLab->clear();
    if (!group)
        return;
    if (group->type == AppGroup::Custom)
        window()->setWindowTitle(QStringLiteral("修改群组名称"));
    else if (group->type == AppGroup::Discussion)
        window()->setWindowTitle(QStringLiteral("修改讨论组名称"));
}

void SetGroupNameViewController::setGroupName(const QString& name)
{
    m_groupName = name;
    m_nameTextField->setText(name);
}

void SetGroupNameViewController::controlTextDidChange()
{
    m_tipsLab->clear();
    const QString text = m_nameTextField->text();
    // With the limit of 20, a paste that makes 23 characters leaves the first 20. size() counts
    // UTF-16 units, so an emoji outside the basic plane counts as two. The cut also puts the
    // cursor at the end, which is why setText is called only when the text is too long.
    if (text.size() > kMaxLength)
        m_nameTextField->setText(text.left(kMaxLength));
}

void SetGroupNameViewController::didChangeGroupName()
{
    if (!m_myGroup)
        return;
    const RenameTexts texts = renameTextsFor(m_myGroup->type);
    const QString name = m_nameTextField->text();
    // This check has to come before the close, since its error is shown in the window's own label
    // and the user can correct the name there.
    if (!VerifyUtitle::validateCustomGroupFullname(name)) {
        m_tipsLab->setText(texts.formatError);
        return;
    }
    // A reference of its own keeps the group record alive for the steps after the close, whatever
    // happens to the page's member.
    const AppGroupPtr group = m_myGroup;
    // The window closes at once; the answer comes later.
    window()->close();
    // An empty name that passes the validation just closes the window: no request and no alert.
    if (name.isEmpty())
        return;
    // Asked again at the press: only the owner or an admin renames, by the members the server
    // last listed.
    const SetViewBase::Role role = SetViewBase::roleIn(group->Jid);
    if (role != SetViewBase::Role::Owner && role != SetViewBase::Role::Admin) {
        showRenameFailure(texts.failure);
        return;
    }
    // One id is both written into the request and handed to sendIQRequest, because an XMPP reply
    // is recognised by the id it repeats.
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().changeGroupName(name, group, id);
    const QString groupJid = group->Jid;
    const QString failure = texts.failure;
    XMPPManager::sharedInstance().sendIQRequest(
        iq, id, [groupJid, name, failure](const XmppRequestPtr&, bool ok) {
            // A time-out completes on the pool's timer thread; the window may be gone, the
            // store and the caches still follow the server.
            DispatchQueue::main().async([groupJid, name, failure, ok] {
                if (!ok) {
                    TLOG_INFO(QStringLiteral("[SetGroupName] rename of %1 failed").arg(groupJid));
                    showRenameFailure(failure);
                    return;
                }
                applyNewName(groupJid, name);
            });
        });
}

// Runs on the main thread after the server's yes. The group's name is held in two stored records,
// a user record under the group's JID and the group record, and either may be missing without
// stopping the other. Both are written before the signal and the notification go out, so a
// listener that reloads from the store finds the new name.
void SetGroupNameViewController::applyNewName(const QString& groupJid, const QString& name)
{
    DBserver& store = DBserver::sharedInstance();
    const AppUserPtr peer = store.loadUserInfo(groupJid);
    if (peer) {
        peer->nickName = name;
        peer->infoType = 1;
        store.insertUserInfo(peer);
    }
    if (const AppGroupPtr stored = store.loadGroupInfo(groupJid)) {
        stored->gName = name;
        store.insertGroup(stored);
    }
    XMPPManager::sharedInstance().updateCacheSingal().sendNext(
        QStringLiteral("刷新群组、讨论组table"));
    // The cache is fed from the user record, so without one there is nothing to hand over; the
    // notification is posted regardless.
    if (peer)
        NBCacheManager::sharedInstance().modifyUserInfoDic({peer}, true);
    NotificationCenter::defaultCenter().post(QStringLiteral("changeGroupName"));
}

SetGroupNameWindowController::SetGroupNameWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window), m_content(new SetGroupNameViewController(this))
{
    setObjectName(QStringLiteral("GroupNameID"));
    // Neither minimise nor zoom.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kRenameWidth, kRenameHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
}

SetGroupNameWindowController::~SetGroupNameWindowController() = default;

// Does nothing without a widget or when the widget lies in this very window. m_placed then stays
// false and showEvent tries the active window instead.
void SetGroupNameWindowController::placeOver(QWidget* over)
{
    if (!over || over->window() == this)
        return;
    WindowPlacement::centerOn(this, over->window()->frameGeometry());
    m_placed = true;
}

void SetGroupNameWindowController::showEvent(QShowEvent* event)
{
    if (!m_placed)
        placeOver(QApplication::activeWindow());
    // The mark counts for one showing only. Cleared here, it lets the next showing without a given
    // place be centred anew.
    m_placed = false;
    QWidget::showEvent(event);
    // With the old name focused and selected, typing replaces it at once.
    m_content->nameTextField()->setFocus();
    m_content->nameTextField()->selectAll();
}

void SetGroupNameWindowController::showModal(QWidget* over)
{
    // Qt applies a change of modality only when a hidden window is shown, so this must precede
    // show(). Placing comes before it as well, because showEvent reads m_placed.
    setWindowModality(Qt::ApplicationModal);
    placeOver(over);
    show();
    raise();
    activateWindow();
}

void SetGroupNameWindowController::showWindow(QWidget* over)
{
    // Set explicitly because the same window may have been shown modally before and would keep
    // that state.
    setWindowModality(Qt::NonModal);
    placeOver(over);
    show();
    raise();
    activateWindow();
}

void SetGroupNameWindowController::closeLogin()
{
    close();
}

void SetGroupNameWindowController::keyPressEvent(QKeyEvent* event)
{
    // The name field does not use Escape itself, so the key travels up to the window even while
    // the field has the focus.
    if (event->key() == Qt::Key_Escape) {
        closeLogin();
        return;
    }
    QWidget::keyPressEvent(event);
}
