/*
 * Reads the feedback text out of a received body and keeps the element as well.
 */
#include "Base/Model/NBFeedbackMsg.h"

#include "Base/Model/ServerValue.h"
#include "Platform/XMLElement.h"

AppMessagePtr NBFeedbackMsg::newInstance() const
{
    return std::make_shared<NBFeedbackMsg>();
}

bool NBFeedbackMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    // bodyElement returns this element, so changing feedBackContent later does not change the XML.
    m_bodyElement = body;
    feedBackContent = ServerValue::childText(body->elementForName(QStringLiteral("feedBack")),
                                             QStringLiteral("content"));
    return true;
}

AttributedString NBFeedbackMsg::sessionContent()
{
    static const AttributedString preview(QStringLiteral("[意见反馈]"));
    return preview;
}
