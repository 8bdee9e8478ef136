/*
 * Ties a module to at most one stream at a time: activation registers it and subscribes it on its
 * queue, deactivation or destruction undoes both in reverse order, and the module's own delegates
 * are kept apart from that link.
 */
#include "Base/Tools/Connection/XMPPModule.h"

#include "Base/Tools/Connection/XMPPStream.h"
#include "Platform/DispatchQueue.h"

QString XMPPModuleClass::nameOf(const XMPPModule& module)
{
    return QString::fromLatin1(typeid(module).name());
}

XMPPModule::XMPPModule(DispatchQueue* moduleQueue)
    : m_moduleQueue(moduleQueue ? moduleQueue : &DispatchQueue::main())
{}

XMPPModule::~XMPPModule()
{
    deactivate();
}

bool XMPPModule::activate(XMPPStream* stream)
{
    if (!stream || m_stream)
        return false;
    m_stream = stream;
    stream->registerModule(this);
    stream->addDelegate(this, m_moduleQueue);
    return true;
}

void XMPPModule::deactivate()
{
    if (!m_stream)
        return;
    // Leaving the delegate list first keeps the module from hearing the announcement of its own
    // unregistration.
    m_stream->removeDelegate(this);
    m_stream->unregisterModule(this);
    m_stream = nullptr;
}

void XMPPModule::addModuleDelegate(XMPPModuleDelegate* delegate, DispatchQueue* queue)
{
    m_moduleDelegates.add(delegate, queue);
}

void XMPPModule::removeModuleDelegate(XMPPModuleDelegate* delegate, DispatchQueue* queue)
{
    m_moduleDelegates.remove(delegate, queue);
}
