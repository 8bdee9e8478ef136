#include "Base/Tools/Requests/URLCenter.h"

#include "Base/Model/AppUser.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Requests/RequestText.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

URLCenter& URLCenter::sharedInstance()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static URLCenter& instance = *new URLCenter;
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

QString URLCenter::uploadPublicIMFile(const QString& localFileName,
                                      const QString& receiverJid) const
{
    (void)receiverJid; // the server files it under the sender alone
    const std::optional<QString> md5 = AppCenter::getFileMd5(localFileName);
    if (!md5)
        return {};
    const AppCenter& center = AppCenter::sharedInstance();
    const AppUserPtr user = center.appUser();
    return publicIMFileAddress(center.fileDomain(), user ? user->account : QString(), localFileName,
                               *md5);
}

QString URLCenter::publicIMFileAddress(const QString& fileDomain, const QString& account,
                                       const QString& localFileName, const QString& md5)
{
    // Only the name of the local file goes to the server, never the folders it sits in.
    const QString name = QFileInfo(localFileName).fileName();
    return QStringLiteral("%1/upload?category=pub&&type=im&&profileId=%2&&fileName=%3&&hashCode=%4")
        .arg(fileDomain, QString::fromLatin1(QUrl::toPercentEncoding(account)),
             QString::fromLatin1(QUrl::toPercentEncoding(name)), md5);
}
