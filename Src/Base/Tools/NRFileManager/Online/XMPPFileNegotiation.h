#pragma once

#include <QtCore/QString>
#include <memory>

class XMLElement;
class XMPPStream;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// Picks stream-initiation offers and stream-host lists out of inbound IQs. One per process.
class XMPPFileNegotiation
{
public:
    static XMPPFileNegotiation& sharedInstance();

    void setStream(XMPPStream* stream, const QString& jid);
    XMPPStream* stream() const { return m_stream; }
    QString sid() const { return m_sid; }
    void setSid(const QString& sid) { m_sid = sid; }

    // "set", first child in the stream-initiation namespace whose first child is the file and
    // whose second child is the feature negotiation. Cancel and switch signals pass as well.
    static bool isSIOfferIQ(const XMLElementPtr& iq);
    // "set", first child carries a `sid` (any value) and holds at least one "streamhost".
    static bool isStreamhostsListIQ(const XMLElementPtr& iq);

    // Helpers shared by the transfers: the n-th child element, or none.
    static XMLElementPtr childAt(const XMLElementPtr& element, int index);
    // The children of an error element, by name, joined by ", ".
    static QString errorText(const XMLElementPtr& error);

private:
    XMPPStream* m_stream = nullptr;
    QString m_jid;
    QString m_sid;
};
