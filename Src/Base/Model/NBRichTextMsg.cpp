/*
 * Converts between the fields of an article or group card and the richText element of a message
 * body. Reading and writing use the same child names, so a renamed child must change in both
 * methods. The element is built from the fields on each call, so a changed field shows in the next
 * one.
 */
#include "Base/Model/NBRichTextMsg.h"

#include "Base/Model/ServerValue.h"
#include "Base/Tools/AppCenter.h"
#include "Platform/XMLElement.h"

AppMessagePtr NBRichTextMsg::newInstance() const
{
    return std::make_shared<NBRichTextMsg>();
}

XMLElementPtr NBRichTextMsg::bodyElement()
{
    XMLElementPtr body = bareBody(contentType);
    auto rich = XMLElement::create(QStringLiteral("richText"));
    rich->addChild(cdataElementWithName(QStringLiteral("title"), titleStr));
    rich->addChild(cdataElementWithName(QStringLiteral("abstract"), detailStr));
    // Title and abstract are written in any case; a field passed through here gets no element when
    // convertNull reports its value.
    const auto optional = [&](const char* name, const QString& value) {
        if (!AppCenter::convertNull(value))
            rich->addChild(cdataElementWithName(QString::fromLatin1(name), value));
    };
    // This text is the name of a built-in picture, not an address, so no iconUrl is written for
    // it.
    if (imageUrlStr != QStringLiteral("默认部门群头像"))
        optional("iconUrl", imageUrlStr);
    optional("url", urlStr);
    optional("fromUrl", sourceImgUrlStr);
    optional("from", sourceString);
    optional("roomJid", roomJid);
    body->addChild(rich);
    return body;
}

bool NBRichTextMsg::readBody(const XMLElementPtr& body)
{
    NBBodyMsg::readBody(body);
    const XMLElementPtr rich = body->elementForName(QStringLiteral("richText"));
    titleStr = ServerValue::childText(rich, QStringLiteral("title"));
    detailStr = ServerValue::childText(rich, QStringLiteral("abstract"));
    imageUrlStr = ServerValue::childText(rich, QStringLiteral("iconUrl"));
    urlStr = ServerValue::childText(rich, QStringLiteral("url"));
    sourceImgUrlStr = ServerValue::childText(rich, QStringLiteral("fromUrl"));
    sourceString = ServerValue::childText(rich, QStringLiteral("from"));
    roomJid = ServerValue::childText(rich, QStringLiteral("roomJid"));
    return true;
}

AttributedString NBRichTextMsg::sessionContent()
{
    return AttributedString(titleStr);
}
