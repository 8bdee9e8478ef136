/*
 * Lets the owner or an admin of a group choose who may add members, or whether joining needs
 * approval, and whether new members see the history. A click on a radio pair is checked for
 * connection and role, sent to the server, and answered in configAnswered, which writes the value
 * to the store and the page's record or puts the radios back. Records change only after a yes, so
 * they can serve as the value to return to. The quit button asks for confirmation with a text that
 * fits the group type and role.
 */
#include "Contact/Group/Controller/SetOwnerViewController.h"

#include "Base/Model/AppGroup.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

namespace {

const QString kConfigFailed = QStringLiteral("修改失败");

} // namespace

SetOwnerViewController::SetOwnerViewController(QWidget* parent)
    : SetOwnerViewController(Side::Contacts, parent)
{}

SetOwnerViewController::SetOwnerViewController(Side side, QWidget* parent)
    : SetViewBase(side, parent)
{
    setObjectName(side == Side::Contacts ? QStringLiteral("OwnerID")
                                         : QStringLiteral("GroupSettingOwn"));
    // This pair hands back its title and buttons because setMyGroup rewrites them for each group
    // type; the history pair below keeps its texts.
    m_addMemberMartix = addRadioPair(
        QStringLiteral("添加成员"), QStringLiteral("仅管理员可添加成员"),
        QStringLiteral("所有人可添加成员"), &m_titleLab, &m_firstButton, &m_secondButton);
    m_addMemberMartix->setObjectName(QStringLiteral("addMemberMartix"));
    m_historyMsgMartix =
        addRadioPair(QStringLiteral("历史消息"), QStringLiteral("新成员不可查看历史消息"),
                     QStringLiteral("新成员可查看历史消息"));
    m_historyMsgMartix->setObjectName(QStringLiteral("historyMsgMartix"));
    // idClicked reports clicks, not check changes made from code, so setting a pair from the
    // record does not send a request. The id is the row: 0 for the first choice, 1 for the second.
    connect(m_addMemberMartix, &QButtonGroup::idClicked, this,
            [this](int id) { addMemberChange(id); });
    connect(m_historyMsgMartix, &QButtonGroup::idClicked, this,
            [this](int id) { seeHistoryMsgChange(id); });
    connect(quiteBtn(), &QPushButton::clicked, this, [this] { leaveGroup(); });
}

// A null group is ignored and the page keeps the one it had. The radios are set last, from the
// group's record, after the texts have been fitted to its type.
void SetOwnerViewController::setMyGroup(const AppGroupPtr& group)
{
    if (!group)
        return;
    fillCommon(group);
    if (group->type == AppGroup::Discussion) {
        m_isDiscussGroup = true;
        quiteBtn()->setText(QStringLiteral("退出讨论组"));
        m_titleLab->setText(QStringLiteral("添加成员"));
        m_firstButton->setText(QStringLiteral("仅管理员可添加成员"));
        m_secondButton->setText(QStringLiteral("所有人可添加成员"));
    } else if (group->type == AppGroup::Custom) {
        m_isDiscussGroup = false;
        // leaveGroup branches on the same flag, which keeps the button's label and the question it
        // leads to in agreement.
        quiteBtn()->setText(m_isAdmin ? QStringLiteral("退出该群") : QStringLiteral("解散该群"));
        m_titleLab->setText(QStringLiteral("群审核"));
        m_firstButton->setText(QStringLiteral("成员需要审核才能入群"));
        m_secondButton->setText(QStringLiteral("成员不需要审核直接入群"));
    } else if (group->type == AppGroup::Department) {
        m_isDiscussGroup = false;
        // leaveGroup has no case for a department and would treat it like a custom group; hiding
        // the button keeps that out of reach.
        quiteBtn()->hide();
    }
    setAddRemeberState();
    setHistoryMsgState();
}

// The two types read different fields with opposite senses. In a discussion group a non-zero
// isAddMember selects row 1, while in a custom group needAudit set to true selects row 0. For
// other types the pair is left as it is.
void SetOwnerViewController::setAddRemeberState()
{
    if (!m_myGroup)
        return;
    if (m_myGroup->type == AppGroup::Discussion)
        selectRow(m_addMemberMartix, m_myGroup->isAddMember != 0 ? 1 : 0);
    else if (m_myGroup->type == AppGroup::Custom)
        selectRow(m_addMemberMartix, m_myGroup->needAudit ? 0 : 1);
}

void SetOwnerViewController::setHistoryMsgState()
{
    if (m_myGroup)
        selectRow(m_historyMsgMartix, m_myGroup->isLookHistory != 0 ? 1 : 0);
}

// Looks the role up at the moment of the click rather than relying on m_isAdmin, and shows the
// alert itself when refusing. Callers must have checked m_myGroup, which is dereferenced here.
bool SetOwnerViewController::mayConfigure()
{
    const Role role = roleIn(m_myGroup->Jid);
    if (role == Role::Owner || role == Role::Admin)
        return true;
    alert(kConfigFailed);
    return false;
}

void SetOwnerViewController::addMemberChange(int tag)
{
    if (!m_myGroup)
        return;
    const int type = m_myGroup->type;
    if (type != AppGroup::Discussion && type != AppGroup::Custom)
        return;
    // The clicked radio has already moved by now, so a refusal must set the pair back from the
    // record. The role is looked up only if the connection check passes.
    if (!checkReachable() || !mayConfigure()) {
        setAddRemeberState();
        return;
    }
    if (type == AppGroup::Discussion) {
        const QString id = AppCenter::sharedInstance().getRequestID();
        const QString iq = URLCenter::sharedInstance().changeGroupInviteWithStatus(
            QString::number(tag), m_myGroup, id);
        setDiscussionGroup(iq, id, tag);
        return;
    }
    // The row and the audit flag run opposite ways: row 1, joining without approval, sends "0",
    // and row 0 sends "1".
    const QString value = tag != 0 ? QStringLiteral("0") : QStringLiteral("1");
    changeGroupNeedAuditWithURLStr(
        URLCenter::sharedInstance().changeGroupNeedAuditWithStatus(value, m_myGroup), value);
}

void SetOwnerViewController::setDiscussionGroup(const QString& iq, const QString& requestId,
                                                int number)
{
    // The JID is taken now because the page may show another group when the answer comes. The
    // QPointer turns null if the page is destroyed, and the answer is then dropped.
    const QString groupJid = m_myGroup->Jid;
    QPointer<SetOwnerViewController> self(this);
    XMPPManager::sharedInstance().setDiscussionGroup(
        iq, requestId, [self, groupJid, number](bool ok) {
            if (!self)
                return;
            self->configAnswered(ok, groupJid, "invite", number);
            // Posted after configAnswered has stored the new value, so a listener reading the
            // store sees it. The audit and history settings post nothing.
            if (ok)
                NotificationCenter::defaultCenter().post(
                    QStringLiteral("Notification_RefreshGroupQRCodeVC"));
        });
}

void SetOwnerViewController::changeGroupNeedAuditWithURLStr(const QString& iq,
                                                            const QString& number)
{
    const QString groupJid = m_myGroup->Jid;
    // The same "0" or "1" that went into the request becomes the number configAnswered records.
    const int value = number.toInt();
    QPointer<SetOwnerViewController> self(this);
    XMPPManager::sharedInstance().setDiscussionGroup(iq, [self, groupJid, value](bool ok) {
        if (self)
            self->configAnswered(ok, groupJid, "needaudit", value);
    });
}

void SetOwnerViewController::seeHistoryMsgChange(int tag)
{
    if (!m_myGroup)
        return;
    if (!checkReachable() || !mayConfigure()) {
        setHistoryMsgState();
        return;
    }
    const QString groupJid = m_myGroup->Jid;
    const QString id = AppCenter::sharedInstance().getRequestID();
    // Here the row is the value itself: 1 lets new members see the history, 0 does not. No group
    // type is excluded, unlike in addMemberChange.
    const QString iq = URLCenter::sharedInstance().changeGroupHistoryPrivacyWithStatus(
        QString::number(tag), m_myGroup, id);
    QPointer<SetOwnerViewController> self(this);
    XMPPManager::sharedInstance().setDiscussionGroup(iq, id, [self, groupJid, tag](bool ok) {
        if (self)
            self->configAnswered(ok, groupJid, "privacy", tag);
    });
}

// Common end of the three settings. groupJid names the group the request was for: if the page went
// from group A to group B meanwhile, A's stored record is still updated, while B's radios and
// record stay untouched. A failure raises the alert in either case.
void SetOwnerViewController::configAnswered(bool ok, const QString& groupJid, const char* field,
                                            int value)
{
    const QLatin1String name(field);
    const bool shown = m_myGroup && m_myGroup->Jid == groupJid;
    if (!ok) {
        // The pair goes back to the value in effect.
        if (shown) {
            setAddRemeberState();
            setHistoryMsgState();
        }
        alert(kConfigFailed);
        return;
    }
    // Any name other than the first two falls through to the history field, so a new setting needs
    // its own branch here.
    const auto apply = [&name, value](AppGroup& group) {
        if (name == QLatin1String("invite"))
            group.isAddMember = value;
        else if (name == QLatin1String("needaudit"))
            group.needAudit = value != 0;
        else
            group.isLookHistory = value;
    };
    DBserver& store = DBserver::sharedInstance();
    // The record is loaded afresh and only the one field changed, so other stored values are not
    // overwritten by the page's older copy.
    if (const AppGroupPtr stored = store.loadGroupInfo(groupJid)) {
        apply(*stored);
        store.insertGroup(stored);
    }
    // The page's own record follows too, so that showing it again shows what is in effect.
    if (shown)
        apply(*m_myGroup);
}

void SetOwnerViewController::leaveGroup()
{
    if (!m_myGroup)
        return;
    QString question;
    bool dismiss = false;
    // The discussion case comes first, so the admin flag plays no part there, and dismiss is set
    // only if the user is its sole member. In other groups an admin merely leaves, and anyone else
    // is asked about dissolving the group.
    if (m_isDiscussGroup) {
        question = QStringLiteral("退出讨论组: %1").arg(m_myGroup->gName);
        dismiss = isSoleMember(m_myGroup->Jid);
    } else if (m_isAdmin) {
        question = QStringLiteral("退出该群: %1").arg(m_myGroup->gName);
    } else {
        question = QStringLiteral("解散后，该群的信息将被清空，且不可恢复");
        dismiss = true;
    }
    confirmLeaving(question, dismiss);
}
