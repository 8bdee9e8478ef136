/*
 * Builds one banner record from an XML item, taking `oper` from the item's own attribute and the
 * other fields from its child elements, with the sort index converted from text.
 */
#include "Base/Model/AppAdvertise.h"

#include "Base/Model/ServerValue.h"

using namespace ServerValue;

AppAdvertisePtr AppAdvertise::initWithXML(const XMLElementPtr& item)
{
    auto banner = std::make_shared<AppAdvertise>();
    banner->oper = attributeText(item, QStringLiteral("oper"));
    banner->adPicId = childText(item, QStringLiteral("adPicId"));
    banner->forwardUrl = childText(item, QStringLiteral("forwardUrl"));
    banner->adUrl = childText(item, QStringLiteral("adUrl"));
    banner->sortIndex = toInt32(childText(item, QStringLiteral("sortIndex")));
    return banner;
}
