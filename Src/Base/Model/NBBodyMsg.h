#pragma once

#include "Base/Model/AppMessage.h"

// A message with a typed body: an element "body" whose "type" is the content type and whose
// single child holds the kind's data. The stored body text is that element's XML; on the wire the
// XMPP body carries the element's attributes and its child's XML as escaped text.
class NBBodyMsg : public AppMessage
{
public:
    // The body element of the record; the kinds build it from their fields.
    virtual XMLElementPtr bodyElement();
    void setBodyElement(XMLElementPtr body) { m_bodyElement = std::move(body); }

    XMLElementPtr xmppElement() override;
    bool configWithXmppMsg(const XMLElementPtr& message) override;
    bool configWithMsgCenterResultRow(const QVariantMap& row) override;
    // Reads a body from its XML text: the parsed body element, or none when the text is not one
    // well-formed element or the kind rejects it.
    XMLElementPtr ConfigWithBodyStr(const QString& text);
    QString content() override;

    // An element whose text is `value`, whatever characters it holds.
    static XMLElementPtr cdataElementWithName(const QString& name, const QString& value);
    // The stored form of an incoming XMPP body: a fresh "body" element with the same attributes
    // and the payload parsed (safely) from its text, or taken over when it already is markup.
    static XMLElementPtr storedBodyFromXmppBody(const XMLElementPtr& xmppBody);

protected:
    AppMessagePtr newInstance() const override;
    bool reloadBody() override;
    // Reads the kind's fields from a parsed body; false rejects it. The base takes the type.
    virtual bool readBody(const XMLElementPtr& body);
    // The one element the XMPP body carries: the body's first child unless the kind knows its
    // own (a body stored with several children by an earlier version keeps them all).
    virtual XMLElementPtr payloadElement();
    // "body" with "type" = `type` and no payload.
    static XMLElementPtr bareBody(int type);
    // For kinds that are only received: the body as it was read, else a bare one.
    XMLElementPtr receivedOrBareBody();

    XMLElementPtr m_bodyElement;
};
