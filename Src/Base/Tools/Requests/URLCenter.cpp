#include "Base/Tools/Requests/URLCenter.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/RequestText.h"

URLCenter& URLCenter::sharedInstance()
{
    static URLCenter instance;
    return instance;
}

QString URLCenter::getServerCurrentTime() const
{
    const AppCenter& center = AppCenter::sharedInstance();
    return serverCurrentTime(center.getRequestID(), center.domain());
}

QString URLCenter::serverCurrentTime(const QString& requestId, const QString& domain)
{
    return QStringLiteral("<iq to='system.%1' id='%2' type='get'><systemConfig "
                          "xmlns='systemConfig.vane' p='$time'></systemConfig></iq> ")
        .arg(RequestText::escape(domain), RequestText::escape(requestId));
}
