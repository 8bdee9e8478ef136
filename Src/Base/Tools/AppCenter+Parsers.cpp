/*
 * Gives callers one place to ask for values from XML replies. The parse methods pass the element
 * unchanged to TablePayload or ReplyReaders, so the reading rules and the handling of missing
 * parts live there; adjustUserPortrat() stands apart and fills in a default portrait name for a
 * user.
 */
#include "Base/Tools/AppCenter.h"

#include "Base/Model/AppError.h"
#include "Base/Model/AppUser.h"
#include "Base/Tools/Requests/ReplyReaders.h"
#include "Base/Tools/Requests/TablePayload.h"
#include "Platform/Log.h"
#include "Platform/XMLElement.h"

QList<QVariantMap> AppCenter::parseXMLTable(const XMLElementPtr& element)
{
    return TablePayload::rows(element);
}

AppError AppCenter::parseErrorCode(const XMLElementPtr& iq)
{
    return ReplyReaders::parseErrorCode(iq);
}

bool AppCenter::parseIsCancelErrorIQ(const XMLElementPtr& iq)
{
    return ReplyReaders::parseIsCancelErrorIQ(iq);
}

QString AppCenter::findChildFrom(const XMLElementPtr& iq, const QString& key, const QString& value)
{
    return ReplyReaders::findChildFrom(iq, key, value);
}

bool AppCenter::parseValidateAccountFirstLaunch(const XMLElementPtr& iq)
{
    return ReplyReaders::parseValidateAccountFirstLaunch(iq);
}

QString AppCenter::parserRegisterStatus(const XMLElementPtr& iq)
{
    return ReplyReaders::registerStatus(iq);
}

QString AppCenter::parserRegisterCode(const XMLElementPtr& iq)
{
    return ReplyReaders::registerCode(iq);
}

// Shares its reader with parserRegisterCode(), so a change to registerCode() reaches both.
QString AppCenter::parserOrgIDIsNullStatus(const XMLElementPtr& iq)
{
    return ReplyReaders::registerCode(iq);
}

QString AppCenter::parserBindPhoneStatus(const XMLElementPtr& iq)
{
    const QString status = ReplyReaders::bindPhoneStatus(iq);
    TLOG_DEBUG(QStringLiteral("type === > %1").arg(status));
    return status;
}

QString AppCenter::parserRegisterPerfileID(const XMLElementPtr& iq)
{
    return ReplyReaders::registerProfileId(iq);
}

QString AppCenter::parseGetServerCurrenttime(const XMLElementPtr& iq)
{
    return ReplyReaders::serverTimeText(iq);
}

AppUserPtr AppCenter::adjustUserPortrat(const AppUserPtr& user) const
{
    // A null user or one that already has a portrait passes through untouched. Otherwise the
    // shared object itself is changed, so other holders of it see the default as well.
    if (!user || !user->portrait.isEmpty()) {
        return user;
    }
    const bool watch = user->userType == 1;
    if (user->sex == 1) {
        user->portrait = watch ? QStringLiteral("男孩") : QStringLiteral("默认男头像");
    } else if (user->sex == 0) {
        user->portrait = watch ? QStringLiteral("女孩") : QStringLiteral("默认女头像");
    } else {
        // A sex value other than 0 or 1 gets the neutral portrait, whatever the userType.
        user->portrait = QStringLiteral("默认头像");
    }
    return user;
}
