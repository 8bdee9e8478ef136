/*
 * Keeps a received e-mail body whole and previews it as a fixed label.
 */
#include "Base/Model/NBEmailMsg.h"

AppMessagePtr NBEmailMsg::newInstance() const
{
    return std::make_shared<NBEmailMsg>();
}

bool NBEmailMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    // receivedOrBareBody returns this element; without it the body would have no payload.
    m_bodyElement = body;
    return true;
}

AttributedString NBEmailMsg::sessionContent()
{
    static const AttributedString preview(QStringLiteral("[邮件]"));
    return preview;
}
