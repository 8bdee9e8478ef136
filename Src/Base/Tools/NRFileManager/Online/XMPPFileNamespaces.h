/*
 * Holds the XML namespace strings that the transfer code puts into the stanzas it builds and
 * compares with those it receives. Each function returns the same constant text and keeps no
 * state, so callers may use them in any order and on any thread.
 */
#pragma once

#include <QtCore/QString>

// The namespaces of online file transfer, compared as exact text.
namespace XMPPFileNamespaces {

inline QString si()
{
    return QStringLiteral("http://jabber.org/protocol/si");
}
inline QString fileTransfer()
{
    return QStringLiteral("http://jabber.org/protocol/si/profile/file-transfer");
}
inline QString featureNeg()
{
    return QStringLiteral("http://jabber.org/protocol/feature-neg");
}
inline QString bytestreams()
{
    return QStringLiteral("http://jabber.org/protocol/bytestreams");
}
inline QString ibb()
{
    return QStringLiteral("http://jabber.org/protocol/ibb");
}
// This and `discoInfo()` differ only after the '#', so the whole string has to be compared.
inline QString discoItems()
{
    return QStringLiteral("http://jabber.org/protocol/disco#items");
}
inline QString discoInfo()
{
    return QStringLiteral("http://jabber.org/protocol/disco#info");
}
inline QString dataForms()
{
    return QStringLiteral("jabber:x:data");
}
inline QString stanzas()
{
    return QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");
}
inline QString proxyList()
{
    return QStringLiteral("proxy.file.vane");
}

} // namespace XMPPFileNamespaces
