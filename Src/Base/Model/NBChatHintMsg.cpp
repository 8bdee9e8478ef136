/*
 * Maps a one-line hint to and from a body with prompt and content elements. bodyElement writes the
 * nesting that readBody expects, so the two have to change together.
 */
#include "Base/Model/NBChatHintMsg.h"

#include "Base/Model/ServerValue.h"
#include "Platform/XMLElement.h"

AppMessagePtr NBChatHintMsg::newInstance() const
{
    return std::make_shared<NBChatHintMsg>();
}

XMLElementPtr NBChatHintMsg::bodyElement()
{
    XMLElementPtr body = bareBody(contentType);
    auto prompt = XMLElement::create(QStringLiteral("prompt"));
    prompt->addChild(cdataElementWithName(QStringLiteral("content"), hintMSg));
    body->addChild(prompt);
    return body;
}

bool NBChatHintMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    hintMSg = ServerValue::childText(body->elementForName(QStringLiteral("prompt")),
                                     QStringLiteral("content"));
    // notify is an attribute of body itself, not of prompt.
    notify = ServerValue::toFlag(body->attribute(QStringLiteral("notify")));
    return true;
}
