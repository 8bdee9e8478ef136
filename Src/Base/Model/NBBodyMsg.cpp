/*
 * Carries a typed body between three forms: the text kept in m_content, a parsed body element, and
 * the wire body whose text is the payload's XML. Incoming stanzas go through
 * storedBodyFromXmppBody and then readBody; stored rows and reloads go through ConfigWithBodyStr
 * to the same readBody. On the way out xmppElement asks the virtual bodyElement and
 * payloadElement, so a kind plugs in by overriding these and readBody.
 */
#include "Base/Model/NBBodyMsg.h"

#include "Base/Model/ServerValue.h"
#include "Platform/XMLElement.h"

namespace {

// A copy of a parsed element without the namespace it inherited from the stanza.
XMLElementPtr cloneTree(const XMLElementPtr& element, const QString& inheritedNs)
{
    // A namespace equal to the parent's was inherited and is dropped; a different one is kept. The
    // recursion passes the original element's namespace, since the copy's may already be empty.
    const QString ns = element->xmlns() == inheritedNs ? QString() : element->xmlns();
    auto out = XMLElement::create(element->name(), ns);
    for (const XMLElement::Attribute& attribute : element->attributes())
        out->setAttribute(attribute.first, attribute.second);
    // Text is copied only from elements without children.
    if (element->children().isEmpty()) {
        out->setStringValue(element->stringValue());
    } else {
        for (const XMLElementPtr& child : element->children())
            out->addChild(cloneTree(child, element->xmlns()));
    }
    return out;
}

} // namespace

AppMessagePtr NBBodyMsg::newInstance() const
{
    return std::make_shared<NBBodyMsg>();
}

XMLElementPtr NBBodyMsg::bodyElement()
{
    return m_bodyElement;
}

XMLElementPtr NBBodyMsg::bareBody(int type)
{
    auto body = XMLElement::create(QStringLiteral("body"));
    body->setAttribute(QStringLiteral("type"), QString::number(type));
    return body;
}

XMLElementPtr NBBodyMsg::receivedOrBareBody()
{
    return m_bodyElement ? m_bodyElement : bareBody(contentType);
}

XMLElementPtr NBBodyMsg::cdataElementWithName(const QString& name, const QString& value)
{
    auto element = XMLElement::create(name);
    element->setStringValue(value);
    return element;
}

XMLElementPtr NBBodyMsg::storedBodyFromXmppBody(const XMLElementPtr& xmppBody)
{
    auto body = XMLElement::create(QStringLiteral("body"));
    if (!xmppBody)
        return body;
    for (const XMLElement::Attribute& attribute : xmppBody->attributes())
        body->setAttribute(attribute.first, attribute.second);
    if (!xmppBody->children().isEmpty()) {
        // The wire carries one payload element; anything after it would be kept here and lost
        // when the message is sent on.
        body->addChild(cloneTree(xmppBody->children().first(), xmppBody->xmlns()));
        return body;
    }
    const QString text = xmppBody->stringValue();
    if (!text.isEmpty()) {
        // A payload that is not one well-formed element leaves the body empty.
        if (XMLElementPtr payload = XMLElement::parse(text))
            body->addChild(payload);
    }
    return body;
}

XMLElementPtr NBBodyMsg::xmppElement()
{
    XMLElementPtr message = AppMessage::xmppElement();
    // A body already set by AppMessage is kept, so the stanza does not get a second one.
    if (message->elementForName(QStringLiteral("body")))
        return message;
    const XMLElementPtr body = bodyElement();
    if (!body)
        return message;
    auto wire = XMLElement::create(QStringLiteral("body"));
    for (const XMLElement::Attribute& attribute : body->attributes())
        wire->setAttribute(attribute.first, attribute.second);
    // Receivers read the text as one element: several joined would read as none.
    if (const XMLElementPtr payload = payloadElement())
        wire->setStringValue(payload->compactXMLString());
    message->addChild(wire);
    return message;
}

XMLElementPtr NBBodyMsg::payloadElement()
{
    const XMLElementPtr body = bodyElement();
    return body && !body->children().isEmpty() ? body->children().first() : nullptr;
}

bool NBBodyMsg::configWithXmppMsg(const XMLElementPtr& message)
{
    const bool base = AppMessage::configWithXmppMsg(message);
    const XMLElementPtr body =
        storedBodyFromXmppBody(message ? message->elementForName(QStringLiteral("body")) : nullptr);
    // Taken from the body as received, before readBody, so setContent gets that XML, including
    // parts the kind does not read, and not one rebuilt from the kind's fields.
    const QString text = body->compactXMLString();
    const bool accepted = readBody(body);
    setContent(text);
    return base && accepted;
}

bool NBBodyMsg::configWithMsgCenterResultRow(const QVariantMap& row)
{
    if (!AppMessage::configWithMsgCenterResultRow(row))
        return false;
    // The base call has to come first, as m_content is parsed here.
    return ConfigWithBodyStr(m_content) != nullptr;
}

XMLElementPtr NBBodyMsg::ConfigWithBodyStr(const QString& text)
{
    XMLElementPtr body = XMLElement::parse(text);
    if (!body || !readBody(body))
        return nullptr;
    return body;
}

// Needs a non-null body, which is why ConfigWithBodyStr checks the parse first. Kinds call this
// base version before they read their own fields. A body without a type gets content type 0.
bool NBBodyMsg::readBody(const XMLElementPtr& body)
{
    contentType = body->hasAttribute(QStringLiteral("type"))
                      ? ServerValue::toInt32(body->attribute(QStringLiteral("type")))
                      : 0;
    return true;
}

bool NBBodyMsg::reloadBody()
{
    return ConfigWithBodyStr(m_content) != nullptr;
}

QString NBBodyMsg::content()
{
    // Built on first use and then kept: changed fields do not show in the text while m_content is
    // non-empty.
    if (m_content.isEmpty()) {
        if (const XMLElementPtr body = bodyElement())
            m_content = body->compactXMLString();
    }
    return m_content;
}
