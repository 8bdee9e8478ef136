/*
 * Maps an SMS text to and from a body with sms and content elements, and builds its preview from a
 * coloured label and the text.
 */
#include "Base/Model/NBChatSmsMsg.h"

#include "Base/Model/ServerValue.h"
#include "Platform/XMLElement.h"

#include <QtGui/QColor>

AppMessagePtr NBChatSmsMsg::newInstance() const
{
    return std::make_shared<NBChatSmsMsg>();
}

XMLElementPtr NBChatSmsMsg::bodyElement()
{
    XMLElementPtr body = bareBody(Sms);
    auto sms = XMLElement::create(QStringLiteral("sms"));
    sms->addChild(cdataElementWithName(QStringLiteral("content"), contentStr));
    body->addChild(sms);
    return body;
}

bool NBChatSmsMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    contentStr = ServerValue::childText(body->elementForName(QStringLiteral("sms")),
                                        QStringLiteral("content"));
    return true;
}

AttributedString NBChatSmsMsg::sessionContent()
{
    const QString label = QStringLiteral("[短信]");
    AttributedString preview(label + contentStr);
    // The label is 4 UTF-16 units long, so the run covers positions 0 to 3 and the message text
    // has no run. qRgba packs 0xAARRGGBB, here 0xff50d2b4.
    preview.runs.append({0, label.size(), qRgba(80, 210, 180, 255)});
    return preview;
}
