/*
 * Creates meeting records and keeps the received body element, without filling the meeting fields.
 */
#include "Base/Model/NBMeetingRecordMsg.h"

AppMessagePtr NBMeetingRecordMsg::newInstance() const
{
    return std::make_shared<NBMeetingRecordMsg>();
}

bool NBMeetingRecordMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    m_bodyElement = body;
    return true;
}
