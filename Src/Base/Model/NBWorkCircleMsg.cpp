/*
 * Keeps the body element whole after the base class has read its part.
 */
#include "Base/Model/NBWorkCircleMsg.h"

AppMessagePtr NBWorkCircleMsg::newInstance() const
{
    return std::make_shared<NBWorkCircleMsg>();
}

bool NBWorkCircleMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    m_bodyElement = body;
    return true;
}
