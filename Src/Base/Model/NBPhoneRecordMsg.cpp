/*
 * Keeps the received body element whole, beside whatever the base class reads from it.
 */
#include "Base/Model/NBPhoneRecordMsg.h"

AppMessagePtr NBPhoneRecordMsg::newInstance() const
{
    return std::make_shared<NBPhoneRecordMsg>();
}

bool NBPhoneRecordMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    m_bodyElement = body;
    return true;
}
