// The signed-in user's own profile and membership changes, one field per request.

#include "UserInfo/Model/PersonInfoViewModel.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppUser.h"
#include "Base/Model/OrgMember.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Requests/URLCenter.h"
#include "Base/Tools/sqliteDB/DBserver.h"
#include "Platform/DispatchQueue.h"
#include "Platform/Log.h"

namespace {

// An empty block is skipped here, since calling an empty std::function throws.
void reportChangeOnMain(const std::function<void(bool)>& block, bool ok)
{
    if (block)
        DispatchQueue::main().async([block, ok] { block(ok); });
}

// Mirrors a change the server has accepted into the record in memory. A key that is not listed
// leaves the record as it is.
void applyToRecord(AppUser& me, const QString& key, const QString& value)
{
    if (key == QLatin1String("avatar")) {
        me.portrait = value;
    } else if (key == QLatin1String("name")) {
        me.nickName = value;
    } else if (key == QLatin1String("sex")) {
        // Only the stock pictures follow the sex; a chosen picture stays.
        if (value == QLatin1String("0") && me.portrait == QStringLiteral("默认男头像"))
            me.portrait = QStringLiteral("默认女头像");
        else if (value == QLatin1String("1") && me.portrait == QStringLiteral("默认女头像"))
            me.portrait = QStringLiteral("默认男头像");
        // Set after the picture choice above, which depends on the new value and the current
        // portrait only. A value such as "-1" changes the sex and leaves the picture alone.
        me.sex = value.toInt();
    } else if (key == QLatin1String("birthday")) {
        me.birthday = value;
    } else if (key == QLatin1String("address")) {
        me.homeAddress = value;
    } else if (key == QLatin1String("hometown")) {
        me.homeTown = value;
    } else if (key == QLatin1String("school")) {
        me.school = value;
    }
}

} // namespace

// Builds the request, sends it and updates the record only in the success reply, so a refused or
// failed change leaves nothing to undo. Each path ends in one report to `block`.
void PersonInfoViewModel::sendModifyMyInfoRequestWithKey(const QString& key, const QString& value,
                                                         std::function<void(bool)> block)
{
    AppError refusal;
    const QString iq = URLCenter::sharedInstance().modifyMyInfoWithKey(
        key, value, AppCenter::sharedInstance().getRequestID(), &refusal);
    // An empty request text is the sign of a refusal; the report still has to go out, or the
    // caller would wait for an answer that never comes.
    if (iq.isEmpty()) {
        TLOG_WARN(QStringLiteral("modify myinfo %1 refused before sending").arg(key));
        reportChangeOnMain(block, false);
        return;
    }
    // Key, value and block are captured by copy, because the caller's references may be gone when
    // the reply arrives.
    XMPPManager::sharedInstance().sendIQRequestWithData(
        iq, std::any(), [key, value, block](const XmppRequestPtr& request, bool ok) {
            if (!ok) {
                XMPPManager::sharedInstance().showFailedRequestAlert(key, request);
                reportChangeOnMain(block, false);
                return;
            }
            TLOG_INFO(QStringLiteral("modify myinfo request success ! ---修改 %1 成功").arg(key));
            // The signed-in user's record is shown by windows: it changes on the main thread.
            DispatchQueue::main().async([key, value, block] {
                AppCenter& center = AppCenter::sharedInstance();
                // With no signed-in user left by now there is nothing to update, yet the change is
                // still reported as done, since the server took it.
                if (const AppUserPtr me = center.appUser()) {
                    // The record takes the value first, so that both calls after it are handed the
                    // changed record.
                    applyToRecord(*me, key, value);
                    center.addCurrentUser(me);
                    DBserver::sharedInstance().insertUserInfo(me);
                }
                // Already on the main thread, so the block is called directly, after the record is
                // updated: a caller that rereads the user sees the new value.
                if (block)
                    block(true);
            });
        });
}

void PersonInfoViewModel::sendModifyMyMemberInfoRequestWithOrgMember(
    const std::shared_ptr<OrgMember>& member, const QString& key, const QString& value,
    std::function<void(bool)> block)
{
    // Checked before the member's ids are read; a null member is reported as a failure and no
    // request is built.
    if (!member) {
        reportChangeOnMain(block, false);
        return;
    }
    AppError refusal;
    const QString iq = URLCenter::sharedInstance().modifyMyMemberInfoWithProfileId(
        member->profileId, member->memberId, key, value, AppCenter::sharedInstance().getRequestID(),
        &refusal);
    if (iq.isEmpty()) {
        TLOG_WARN(QStringLiteral("modify member %1 refused before sending").arg(key));
        reportChangeOnMain(block, false);
        return;
    }
    // Unlike the profile change, the lambda does not capture the value: `member` is left unchanged
    // on success, and a caller that wants the new value in it must set it.
    XMPPManager::sharedInstance().sendIQRequestWithData(
        iq, std::any(), [key, block](const XmppRequestPtr& request, bool ok) {
            if (!ok)
                XMPPManager::sharedInstance().showFailedRequestAlert(key, request);
            else
                TLOG_INFO(
                    QStringLiteral("modify myinfo request success ! ---修改 %1 成功").arg(key));
            // Success and failure share this report; the alert for a failure has been requested
            // before it.
            reportChangeOnMain(block, ok);
        });
}
