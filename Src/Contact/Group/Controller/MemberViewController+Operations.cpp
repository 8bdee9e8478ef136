// The member grid's operations: remove a member, hand the group over and appoint admins. The
// role is checked again from the cache when the user acts, and the server decides; nothing on
// screen or in the store changes before it confirms.

#include "Contact/Group/Controller/MemberViewController.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppGroup.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XmppRequest.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Base/Views/WindowHelpers.h"
#include "Message/Main/Model/NBCacheManager.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

namespace {

const QString kRetryText = QStringLiteral("网络不给力,请重试！");
const QString kDeleteFailed = QStringLiteral("删除成员失败");

QString memberOpsFailureText(const AppError& error)
{
    return error.errorString.isEmpty() ? kRetryText : error.errorString;
}

// Writes the roles the server confirmed onto the group's latest cached records (JID -> role)
// and reloads the cache: records read before the answer may be older than what a pull
// stored meanwhile, and the grid's own lists may have been emptied by a refresh.
void memberOpsStoreConfirmedRoles(const QString& groupJid, const QHash<QString, QString>& roles)
{
    NBCacheManager& cache = NBCacheManager::sharedInstance();
    QList<std::shared_ptr<AppUser>> changed;
    for (const std::shared_ptr<AppUser>& member :
         cache.getGroupMembers(groupJid).value_or(QList<std::shared_ptr<AppUser>>())) {
        const auto role = member ? roles.constFind(member->Jid) : roles.constEnd();
        if (role == roles.constEnd() || member->affiliation == *role)
            continue;
        // A copy: the shared records keep theirs until the cache is reloaded from the store.
        auto copy = std::make_shared<AppUser>(*member);
        copy->affiliation = *role;
        changed << copy;
    }
    if (!changed.isEmpty())
        DBserver::sharedInstance().insertGroupMemberUseTransaction(changed);
    cache.reloadGroupMembers(groupJid);
}

} // namespace

void MemberViewController::deleteUser(qint64 index)
{
    if (index < 0 || index >= m_data.size() || !m_myGroup)
        return;
    const std::shared_ptr<AppUser> target = m_data.at(index);
    // The latest record decides who may remove whom.
    const QString role = currentRole();
    QString theirs;
    for (const auto& member : NBCacheManager::sharedInstance()
                                  .getGroupMembers(m_myGroup->Jid)
                                  .value_or(QList<std::shared_ptr<AppUser>>())) {
        if (member && member->Jid == target->Jid)
            theirs = member->affiliation;
    }
    const bool allowed = theirs != QLatin1String("owner") &&
                         (role == QLatin1String("owner") ||
                          (role == QLatin1String("admin") && m_myGroup->type == AppGroup::Custom &&
                           theirs != QLatin1String("admin")));
    if (!allowed) {
        WindowHelpers::showAlertViewAndMessageText(kDeleteFailed, window());
        return;
    }
    QPointer<MemberViewController> self(this);
    const QString jid = target->Jid;
    deleteUserAction(jid, [self, jid](bool ok) {
        if (!self)
            return;
        if (!ok) {
            WindowHelpers::showAlertViewAndMessageText(kDeleteFailed, self->window());
            return;
        }
        // The list may have been rebuilt meanwhile: the member is found again by JID.
        qsizetype at = -1;
        for (qsizetype i = 0; i < self->m_data.size(); ++i) {
            if (self->m_data.at(i)->Jid == jid) {
                at = i;
                break;
            }
        }
        if (at >= 0) {
            self->m_data.removeAt(at);
            self->m_numberTextField->setText(QStringLiteral("人数: %1").arg(self->m_data.size()));
            self->m_gridView->removeItemAtIndexe(IndexSet{int(at)}, true);
        }
        const QString groupJid = self->m_myGroup ? self->m_myGroup->Jid : QString();
        NBCacheManager& cache = NBCacheManager::sharedInstance();
        cache.reloadGroupMembers(groupJid);
        // This grid refreshes with its tile gone, which ends delete mode at once; the member
        // event refreshes every other grid of the group, and its copy here is let pass, so that
        // it cannot end a mode begun meanwhile.
        self->m_isNotRefresh = false;
        self->refreshFromCache();
        ++self->m_ownDeleteEchoes;
        cache.deleteMemberSingal().sendNext(groupJid);
        XMPPManager::sharedInstance().updateCacheSingal().sendNext(
            QStringLiteral("刷新群组、讨论组table"));
    });
}

void MemberViewController::deleteUserAction(const QString& memberJid,
                                            std::function<void(bool)> successBlock)
{
    if (!m_myGroup)
        return;
    const QString id = AppCenter::sharedInstance().getRequestID();
    const QString iq = URLCenter::sharedInstance().deleteGroupMember(memberJid, m_myGroup, id);
    QPointer<MemberViewController> self(this);
    const auto finish = [self, successBlock](bool ok) {
        DispatchQueue::main().async([self, successBlock, ok] {
            if (self && successBlock)
                successBlock(ok);
        });
    };
    const QString groupJid = m_myGroup->Jid;
    XMPPManager::sharedInstance().sendIQRequest(
        iq, id, [memberJid, groupJid, finish](const XmppRequestPtr&, bool ok) {
            if (!ok) {
                finish(false);
                TLOG_ERROR(
                    QStringLiteral("delete User  %1  in group request faild !").arg(memberJid));
                return;
            }
            TLOG_INFO(QStringLiteral("delete User  %1  in group request success !").arg(memberJid));
            // Member lists asked before the removal must not bring the member back.
            NBCacheManager::sharedInstance().noteMemberChange(groupJid);
            // Reported once the groups are synchronised, whatever that gives.
            XMPPManager::sharedInstance().getMyGroupsInfoWithHintAndBlock(
                [finish](const XmppRequestPtr&, bool) { finish(true); });
        });
}

void MemberViewController::finishTransfer()
{
    std::shared_ptr<AppUser> chosen;
    for (const std::shared_ptr<AppUser>& member : std::as_const(m_transforArray)) {
        if (member->affiliation != QLatin1String("owner")) {
            chosen = member;
            break;
        }
    }
    QPointer<MemberViewController> self(this);
    WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
        QStringLiteral("您确定将群主转让给%1?").arg(chosen ? chosen->nickName : QString()),
        window(), [self, chosen](int answer) {
            if (!self || answer == WindowHelpers::kAlertSecondButtonReturn)
                return;
            self->deliverCustomGroupWithUser(chosen, [self](bool ok) {
                if (self && ok)
                    self->transferFinished();
            });
        });
}

void MemberViewController::deliverCustomGroupWithUser(const std::shared_ptr<AppUser>& user,
                                                      std::function<void(bool)> block)
{
    bool present = false;
    for (const std::shared_ptr<AppUser>& member : std::as_const(m_data))
        present = present || (user && member->Jid == user->Jid);
    if (!present || !m_myGroup) {
        WindowHelpers::showAlertViewAndMessageText(
            QStringLiteral("该成员已不在群组内，无法转让管理员"), window());
        return;
    }
    if (currentRole() != QLatin1String("owner") || m_myGroup->type != AppGroup::Custom) {
        WindowHelpers::showAlertViewAndMessageText(kRetryText, window());
        return;
    }
    // The choice is kept from here to the answer: a refresh meanwhile empties the mode's list.
    const QString groupJid = m_myGroup->Jid;
    const QString chosenJid = user->Jid;
    const QString name = user->nickName;
    QPointer<MemberViewController> self(this);
    XMPPManager::sharedInstance().deliverCustomGroup(
        groupJid, chosenJid, 0,
        [self, groupJid, chosenJid, name, block](bool ok, const AppError& error) {
            DispatchQueue::main().async([self, groupJid, chosenJid, name, block, ok, error] {
                if (!self)
                    return;
                if (!ok) {
                    WindowHelpers::showAlertViewAndMessageText(memberOpsFailureText(error),
                                                               self->window());
                    return;
                }
                // The chosen member owns the group now and the one who owned it is a member.
                QHash<QString, QString> roles{{chosenJid, QStringLiteral("owner")}};
                NBCacheManager& cache = NBCacheManager::sharedInstance();
                for (const std::shared_ptr<AppUser>& member :
                     cache.getGroupMembers(groupJid).value_or(QList<std::shared_ptr<AppUser>>())) {
                    if (member && member->Jid != chosenJid &&
                        member->affiliation == QLatin1String("owner"))
                        roles.insert(member->Jid, QStringLiteral("member"));
                }
                memberOpsStoreConfirmedRoles(groupJid, roles);
                cache.groupMemberSingal().sendNext(groupJid);
                WindowHelpers::showAlertViewAndMessageText(
                    QStringLiteral("转让群主成功，您已将群转让给%1，您已成为普通成员").arg(name),
                    self->window());
                if (block)
                    block(true);
            });
        });
}

void MemberViewController::finishSetAdmin()
{
    // The picks as the user confirms them: a refresh while the question is open empties the
    // grid's, and an empty choice would take every admin's role.
    const QSet<QString> picked = m_picked;
    QPointer<MemberViewController> self(this);
    WindowHelpers::showAlertViewAndMessageTextAndForAboveWindowReturnBlcok(
        QStringLiteral("您确定要更改成员的管理员身份吗？"), window(), [self, picked](int answer) {
            if (!self || answer == WindowHelpers::kAlertSecondButtonReturn)
                return;
            self->applyAdminPicks(picked, [self](bool ok) {
                if (!self || !ok)
                    return;
                self->m_picked.clear();
                self->m_transforArray.clear();
                self->m_mode = Mode::Browse;
                self->refreshFromCache();
            });
        });
}

void MemberViewController::setOwnerWhenFininsh(std::function<void(bool)> block)
{
    applyAdminPicks(m_picked, std::move(block));
}

void MemberViewController::applyAdminPicks(const QSet<QString>& picked,
                                           std::function<void(bool)> block)
{
    if (!m_myGroup)
        return;
    // Measured against the latest record of the roles, not the tiles' older one.
    QStringList promote, demote;
    QHash<QString, QString> roles;
    for (const std::shared_ptr<AppUser>& member :
         NBCacheManager::sharedInstance()
             .getGroupMembers(m_myGroup->Jid)
             .value_or(QList<std::shared_ptr<AppUser>>())) {
        if (!member)
            continue;
        const bool chosen = picked.contains(member->Jid);
        if (member->affiliation == QLatin1String("admin") && !chosen) {
            demote << member->Jid;
            roles.insert(member->Jid, QStringLiteral("member"));
        } else if (member->affiliation == QLatin1String("member") && chosen) {
            promote << member->Jid;
            roles.insert(member->Jid, QStringLiteral("admin"));
        }
    }
    if (promote.isEmpty() && demote.isEmpty())
        return;
    if (currentRole() != QLatin1String("owner") || m_myGroup->type != AppGroup::Custom) {
        WindowHelpers::showAlertViewAndMessageText(kRetryText, window());
        return;
    }
    const QString groupJid = m_myGroup->Jid;
    const QString posted = m_side == Side::Contacts
                               ? QStringLiteral("groupSetInfoAdmim_Notification")
                               : QStringLiteral("groupChatSetAdmin_Notification");
    QPointer<MemberViewController> self(this);
    XMPPManager::sharedInstance().setCustomGroup(
        groupJid, promote, demote,
        [self, roles, groupJid, posted, block](bool ok, const AppError& error) {
            DispatchQueue::main().async([self, roles, groupJid, posted, block, ok, error] {
                NBCacheManager& cache = NBCacheManager::sharedInstance();
                if (!ok) {
                    cache.reloadGroupMembers(groupJid);
                    if (!self)
                        return;
                    // The picks start again from the roles in force.
                    self->m_data = sortArrayForOnline(cache.getGroupMembers(groupJid).value_or(
                        QList<std::shared_ptr<AppUser>>()));
                    self->pickAdminsAnew();
                    self->m_gridView->reloadData();
                    WindowHelpers::showAlertViewAndMessageText(memberOpsFailureText(error),
                                                               self->window());
                    return;
                }
                memberOpsStoreConfirmedRoles(groupJid, roles);
                NotificationCenter::defaultCenter().post(posted, {},
                                                         {{QStringLiteral("groupJid"), groupJid}});
                if (!self)
                    return;
                WindowHelpers::showAlertViewAndMessageText(QStringLiteral("设置成功"),
                                                           self->window());
                if (block)
                    block(true);
            });
        });
}
