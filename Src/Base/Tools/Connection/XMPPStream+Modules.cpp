// The delegate list, the module registry and the custom element names.
#include "Base/Tools/Connection/XMPPModule.h"
#include "Base/Tools/Connection/XMPPStream+Private.h"

void XMPPStream::addDelegate(XMPPStreamDelegate* delegate, DispatchQueue* queue)
{
    d->delegates.add(delegate, queue);
}

void XMPPStream::removeDelegate(XMPPStreamDelegate* delegate, DispatchQueue* queue)
{
    d->delegates.remove(delegate, queue);
}

void XMPPStream::removeDelegate(XMPPStreamDelegate* delegate)
{
    d->delegates.remove(delegate);
}

void XMPPStream::registerModule(XMPPModule* module)
{
    if (!module)
        return;
    d->post([this, module] {
        d->modules.push_back(module);
        d->notify([s = this, module](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidRegisterModule(s, module);
        });
    });
}

void XMPPStream::unregisterModule(XMPPModule* module)
{
    if (!module)
        return;
    d->waits([this, module] {
        d->notify([s = this, module](XMPPStreamDelegate* dg) {
            dg->xmppStreamWillUnregisterModule(s, module);
        });
        std::erase(d->modules, module);
    });
}

void XMPPStream::enumerateModulesWithBlock(
    const std::function<void(XMPPModule*, int, bool*)>& block)
{
    if (!block)
        return;
    d->waits([&] {
        bool stop = false;
        for (size_t i = 0; i < d->modules.size() && !stop; ++i)
            block(d->modules[i], int(i), &stop);
    });
}

void XMPPStream::registerCustomElementNames(const QSet<QString>& names)
{
    d->waits([&] {
        for (const QString& name : names)
            ++d->customElementNames[name];
    });
}

void XMPPStream::unregisterCustomElementNames(const QSet<QString>& names)
{
    d->waits([&] {
        for (const QString& name : names) {
            auto it = d->customElementNames.find(name);
            if (it != d->customElementNames.end() && --it.value() <= 0)
                d->customElementNames.erase(it);
        }
    });
}
