/*
 * Reads one service-list element into a new record, taking the identity from attributes and the
 * display details from child elements.
 */
#include "Base/Model/AppService.h"

#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"

using namespace ServerValue;

AppServicePtr AppService::initWithXML(const XMLElementPtr& item)
{
    auto service = std::make_shared<AppService>();
    service->serviceJID = attributeText(item, QStringLiteral("jid"));
    // Cut from the JID just read, so the two lines must keep this order.
    service->serviceID = AppCenter::getAccountFromJID(service->serviceJID);
    service->oper = attributeText(item, QStringLiteral("oper"));
    service->serviceName = childText(item, QStringLiteral("serviceName"));
    service->forwardUrl = childText(item, QStringLiteral("pcUrl"));
    service->iconUrl = childText(item, QStringLiteral("iconUrl"));
    // Child text is a string, hence the conversion to a number.
    service->sortIndex = toInt32(childText(item, QStringLiteral("sortIndex")));
    return service;
}
