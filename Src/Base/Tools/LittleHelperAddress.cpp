/*
 * Builds the helper's address afresh from the current service domain and compares bare addresses
 * with it.
 */
#include "Base/Tools/LittleHelperAddress.h"

#include "Base/Tools/AppCenter.h"

namespace LittleHelperAddress {

QString jid()
{
    return QStringLiteral("sec.") + AppCenter::sharedInstance().domain();
}

bool isHelper(const QString& address)
{
    return AppCenter::getBareJid(address) == jid();
}

} // namespace LittleHelperAddress
