/*
 * Maps a voice clip to and from a body with a voiceRecord element: the duration is an attribute,
 * the URL the text of a child. bodyElement and readBody have to agree on these names.
 */
#include "Base/Model/NBChatVoiceMsg.h"

#include "Base/Model/ServerValue.h"
#include "Platform/XMLElement.h"

AppMessagePtr NBChatVoiceMsg::newInstance() const
{
    return std::make_shared<NBChatVoiceMsg>();
}

XMLElementPtr NBChatVoiceMsg::bodyElement()
{
    XMLElementPtr body = bareBody(Voice);
    auto record = XMLElement::create(QStringLiteral("voiceRecord"));
    record->setAttribute(QStringLiteral("duration"), QString::number(voiceTime));
    record->addChild(cdataElementWithName(QStringLiteral("voiceFileUrl"), voiceUrl));
    body->addChild(record);
    return body;
}

bool NBChatVoiceMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    const XMLElementPtr record = body->elementForName(QStringLiteral("voiceRecord"));
    voiceTime =
        ServerValue::toInt32(ServerValue::attributeText(record, QStringLiteral("duration")));
    voiceUrl = ServerValue::childText(record, QStringLiteral("voiceFileUrl"));
    // Nothing is rejected here, unlike a file message without its URL.
    return true;
}

AttributedString NBChatVoiceMsg::sessionContent()
{
    // The label is the same for each clip, so one instance is enough.
    static const AttributedString preview(QStringLiteral("[语音]"));
    return preview;
}
