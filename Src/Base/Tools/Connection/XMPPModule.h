#pragma once

#include "Base/Tools/Connection/XMPPStreamDelegate.h"

class DispatchQueue;

// Extends a stream and hears its callbacks on the module's own queue.
class XMPPModule : public XMPPStreamDelegate
{
public:
    explicit XMPPModule(DispatchQueue* moduleQueue);
    ~XMPPModule() override;
    XMPPModule(const XMPPModule&) = delete;
    XMPPModule& operator=(const XMPPModule&) = delete;

    bool activate(XMPPStream* stream);
    void deactivate();
    XMPPStream* xmppStream() const { return m_stream; }
    DispatchQueue* moduleQueue() const { return m_moduleQueue; }

private:
    DispatchQueue* m_moduleQueue;
    XMPPStream* m_stream = nullptr;
};
