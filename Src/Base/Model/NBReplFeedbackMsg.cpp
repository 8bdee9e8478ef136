/*
 * Reads the reply to a user's feedback into two texts, keeps the body element as received, and
 * shows a fixed preview.
 */
#include "Base/Model/NBReplFeedbackMsg.h"

#include "Base/Model/ServerValue.h"
#include "Platform/XMLElement.h"

AppMessagePtr NBReplFeedbackMsg::newInstance() const
{
    return std::make_shared<NBReplFeedbackMsg>();
}

bool NBReplFeedbackMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    m_bodyElement = body;
    const XMLElementPtr reply = body->elementForName(QStringLiteral("reply"));
    // The label is part of the stored text, so feedBackContent is not empty even when the reply
    // element is absent.
    feedBackContent =
        QStringLiteral("意见反馈: ") + ServerValue::childText(reply, QStringLiteral("feedBack"));
    responseContent = ServerValue::childText(reply, QStringLiteral("response"));
    return true;
}

AttributedString NBReplFeedbackMsg::sessionContent()
{
    static const AttributedString preview(QStringLiteral("[回复您的意见]"));
    return preview;
}
