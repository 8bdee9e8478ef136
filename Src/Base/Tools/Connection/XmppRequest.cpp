#include "Base/Tools/Connection/XmppRequest.h"

XmppRequestPtr XmppRequest::create(const QString& tag, const QString& type, Handler handler)
{
    XmppRequestPtr request(new XmppRequest);
    request->iqTag = tag;
    request->type = type;
    request->m_handler = std::move(handler);
    return request;
}

void XmppRequest::requestFinished()
{
    complete(true);
}

void XmppRequest::requestFailed()
{
    complete(false);
}

void XmppRequest::complete(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    Handler handler = std::move(m_handler);
    m_handler = nullptr;
    if (handler)
        handler(shared_from_this(), ok);
}
