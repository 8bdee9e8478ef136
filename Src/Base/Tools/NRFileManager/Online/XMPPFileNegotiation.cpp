/*
 * Classifies inbound IQs by their structure and offers small XML helpers that accept a null
 * element. The checks are static and read nothing but the IQ passed in, while the shared instance
 * merely remembers the current stream, JID and sid for its users.
 */
#include "Base/Tools/NRFileManager/Online/XMPPFileNegotiation.h"

#include "Base/Tools/NRFileManager/Online/XMPPFileNamespaces.h"
#include "Platform/XMLElement.h"

#include <QtCore/QStringList>

XMPPFileNegotiation& XMPPFileNegotiation::sharedInstance()
{
    // Allocated once and never deleted, so the reference stays valid even while other statics are
    // destroyed at exit.
    static XMPPFileNegotiation* negotiation = new XMPPFileNegotiation;
    return *negotiation;
}

void XMPPFileNegotiation::setStream(XMPPStream* stream, const QString& jid)
{
    // The stream is kept as a plain pointer and isn't owned here.
    m_stream = stream;
    m_jid = jid;
}

XMLElementPtr XMPPFileNegotiation::childAt(const XMLElementPtr& element, int index)
{
    // A null element or an index out of range gives null, which lets the checks below chain calls
    // without testing sizes.
    if (!element || index < 0 || index >= element->children().size())
        return nullptr;
    return element->children().at(index);
}

QString XMPPFileNegotiation::errorText(const XMLElementPtr& error)
{
    QStringList names;
    if (error) {
        for (const XMLElementPtr& child : error->children())
            names << child->name();
    }
    return names.join(QStringLiteral(", "));
}

bool XMPPFileNegotiation::isSIOfferIQ(const XMLElementPtr& iq)
{
    if (!iq || iq->attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    const XMLElementPtr si = childAt(iq, 0);
    if (!si || si->xmlns() != XMPPFileNamespaces::si())
        return false;
    // The order counts: with the feature negotiation first and the file second, the IQ is no
    // offer.
    const XMLElementPtr file = childAt(si, 0);
    const XMLElementPtr feature = childAt(si, 1);
    return file && feature && file->xmlns() == XMPPFileNamespaces::fileTransfer() &&
           feature->xmlns() == XMPPFileNamespaces::featureNeg();
}

bool XMPPFileNegotiation::isStreamhostsListIQ(const XMLElementPtr& iq)
{
    if (!iq || iq->attribute(QStringLiteral("type")) != QLatin1String("set"))
        return false;
    const XMLElementPtr query = childAt(iq, 0);
    return query && query->hasAttribute(QStringLiteral("sid")) &&
           !query->elementsForName(QStringLiteral("streamhost")).isEmpty();
}
