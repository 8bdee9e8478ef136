#include "Base/Tools/Connection/XMPPStream.h"

#include <QtCore/QUuid>

const QString XMPPStream::ErrorDomain = QStringLiteral("XMPPStreamErrorDomain");

struct XMPPStream::Private
{
    qint64 state = StateDisconnected;
    QString userName, passWord, loginToken, loginSequence, deviceToken, fileDomain, myJID;
    bool clientDisconnect = false;
    double keepAliveInterval = 300.0;
    quint64 serverIndex = 0;
    std::shared_ptr<NBServerInfo> serverInfo;
};

XMPPStream::XMPPStream() : d(std::make_unique<Private>()) {}

XMPPStream::~XMPPStream() = default;

bool XMPPStream::connectWithTimeout(double, Error* error)
{
    if (error)
        *error = Error(ErrorDomain, 1, QStringLiteral("not yet"));
    return false;
}

void XMPPStream::disconnect()
{
    d->clientDisconnect = true;
}

qint64 XMPPStream::state() const
{
    return d->state;
}
bool XMPPStream::isDisconnected() const
{
    return d->state == StateDisconnected;
}
bool XMPPStream::isConnecting() const
{
    return d->state == StateConnecting;
}
bool XMPPStream::isConnected() const
{
    return d->state > StateConnecting;
}
bool XMPPStream::isAuthenticated() const
{
    return d->state == StateAuthenticated;
}
void XMPPStream::setServerInfo(std::shared_ptr<NBServerInfo> info)
{
    d->serverInfo = info;
}
std::shared_ptr<NBServerInfo> XMPPStream::serverInfo() const
{
    return d->serverInfo;
}
quint64 XMPPStream::serverIndex() const
{
    return d->serverIndex;
}
void XMPPStream::setServerIndex(quint64 index)
{
    d->serverIndex = index;
}
void XMPPStream::clearUserCache() {}
QString XMPPStream::myJID() const
{
    return d->myJID;
}
void XMPPStream::setMyJID(const QString& jid)
{
    d->myJID = jid;
}
QString XMPPStream::userName() const
{
    return d->userName;
}
void XMPPStream::setUserName(const QString& name)
{
    d->userName = name;
}
QString XMPPStream::passWord() const
{
    return d->passWord;
}
void XMPPStream::setPassWord(const QString& password)
{
    d->passWord = password;
}
QString XMPPStream::LoginToken() const
{
    return d->loginToken;
}
void XMPPStream::setLoginToken(const QString& token)
{
    d->loginToken = token;
}
QString XMPPStream::loginSequence() const
{
    return d->loginSequence;
}
void XMPPStream::setLoginSequence(const QString& sequence)
{
    d->loginSequence = sequence;
}
QString XMPPStream::deviceToken() const
{
    return d->deviceToken;
}
void XMPPStream::setDeviceToken(const QString& token)
{
    d->deviceToken = token;
}
QString XMPPStream::fileDomain() const
{
    return d->fileDomain;
}
void XMPPStream::setFileDomain(const QString& domain)
{
    d->fileDomain = domain;
}
bool XMPPStream::bClientDisconnect() const
{
    return d->clientDisconnect;
}
void XMPPStream::setBClientDisconnect(bool value)
{
    d->clientDisconnect = value;
}
XMLElementPtr XMPPStream::myPresence() const
{
    return {};
}
bool XMPPStream::authenticateWithPassword(const QString&, Error*)
{
    return false;
}
double XMPPStream::keepAliveInterval() const
{
    return d->keepAliveInterval;
}
void XMPPStream::setKeepAliveInterval(double seconds)
{
    d->keepAliveInterval = seconds;
}
void XMPPStream::setKeepAliveCheckPeriodMsForTesting(int) {}
void XMPPStream::setTimeoutsForTesting(int, int) {}
quint64 XMPPStream::numberOfBytesSent() const
{
    return 0;
}
quint64 XMPPStream::numberOfBytesReceived() const
{
    return 0;
}
void XMPPStream::sendElement(const XMLElementPtr&) {}
void XMPPStream::addDelegate(XMPPStreamDelegate*, DispatchQueue*) {}
void XMPPStream::removeDelegate(XMPPStreamDelegate*, DispatchQueue*) {}
void XMPPStream::removeDelegate(XMPPStreamDelegate*) {}
void XMPPStream::registerModule(XMPPModule*) {}
void XMPPStream::unregisterModule(XMPPModule*) {}
void XMPPStream::enumerateModulesWithBlock(const std::function<void(XMPPModule*, int, bool*)>&) {}
void XMPPStream::registerCustomElementNames(const QSet<QString>&) {}
void XMPPStream::unregisterCustomElementNames(const QSet<QString>&) {}

QString XMPPStream::generateUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool XMPPStream::isValidResponseElement(const XMLElementPtr&, const XMLElementPtr&) const
{
    return false;
}

bool XMPPStream::isValidResponseElementFrom(const QString&, const QString&) const
{
    return false;
}
