#include "Base/Model/NBInteractionMsg.h"

AppMessagePtr NBInteractionMsg::newInstance() const
{
    return std::make_shared<NBInteractionMsg>();
}

bool NBInteractionMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    m_bodyElement = body;
    return true;
}
