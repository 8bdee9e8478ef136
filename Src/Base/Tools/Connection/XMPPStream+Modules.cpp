// The delegate list, the module registry with its automatic delegates, and the custom element
// names.
#include "Base/Tools/Connection/XMPPModule.h"
#include "Base/Tools/Connection/XMPPStream+Private.h"

void XMPPStream::addDelegate(XMPPStreamDelegate* delegate, DispatchQueue* queue)
{
    // The delegate is asked for its filters once, here, and the answer is stored with it.
    if (delegate)
        d->delegates.add(delegate, queue, delegate->filters());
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
        // The lookup is by exact class name, so a delegate recorded for a base class is not handed
        // to a subclass module that registers later.
        const auto recorded = d->autoDelegateDict.constFind(XMPPModuleClass::nameOf(*module));
        if (recorded != d->autoDelegateDict.constEnd()) {
            for (const auto& [delegate, queue] : recorded.value())
                module->addModuleDelegate(delegate, queue);
        }
        d->notify([s = this, module](XMPPStreamDelegate* dg) {
            dg->xmppStreamDidRegisterModule(s, module);
        });
    });
}

void XMPPStream::unregisterModule(XMPPModule* module)
{
    if (!module)
        return;
    // This waits, unlike registration, because the caller may destroy the module next, as the
    // module's destructor does; on return the registry no longer holds the pointer.
    d->waits([this, module] {
        d->notify([s = this, module](XMPPStreamDelegate* dg) {
            dg->xmppStreamWillUnregisterModule(s, module);
        });
        const auto recorded = d->autoDelegateDict.constFind(XMPPModuleClass::nameOf(*module));
        if (recorded != d->autoDelegateDict.constEnd()) {
            for (const auto& [delegate, queue] : recorded.value())
                module->removeModuleDelegate(delegate, queue);
        }
        std::erase(d->modules, module);
    });
}

void XMPPStream::autoAddDelegate(XMPPModuleDelegate* delegate, DispatchQueue* delegateQueue,
                                 const XMPPModuleClass& modulesOfClass)
{
    if (!delegate || !delegateQueue || modulesOfClass.isNull())
        return;
    d->post([this, delegate, delegateQueue, modulesOfClass] {
        // Modules already registered get the delegate now, subclasses included; the record below
        // serves those that register later. Both happen in one piece of queued work.
        for (XMPPModule* module : d->modules) {
            if (modulesOfClass.isKindOf(module))
                module->addModuleDelegate(delegate, delegateQueue);
        }
        // Duplicates are not checked for: the same pair added twice is recorded twice, and one
        // removal erases both.
        d->autoDelegateDict[modulesOfClass.name()].emplace_back(delegate, delegateQueue);
    });
}

void XMPPStream::removeAutoDelegate(XMPPModuleDelegate* delegate, DispatchQueue* delegateQueue,
                                    const XMPPModuleClass& modulesOfClass)
{
    if (!delegate)
        return;
    // Capturing by reference is sound because the call does not return before the work has run.
    d->waits([&] {
        for (XMPPModule* module : d->modules) {
            if (modulesOfClass.isNull() || modulesOfClass.isKindOf(module))
                module->removeModuleDelegate(delegate, delegateQueue);
        }
        // A null class visits every name, a null queue matches every queue. With A holding (d, q1)
        // and B holding (d, q1) and (e, q1), removing d with both null drops A altogether and
        // leaves B with (e, q1).
        for (auto it = d->autoDelegateDict.begin(); it != d->autoDelegateDict.end();) {
            if (!modulesOfClass.isNull() && it.key() != modulesOfClass.name()) {
                ++it;
                continue;
            }
            std::erase_if(it.value(), [&](const auto& entry) {
                return entry.first == delegate && (!delegateQueue || entry.second == delegateQueue);
            });
            it = it.value().empty() ? d->autoDelegateDict.erase(it) : std::next(it);
        }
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

void XMPPStream::enumerateModulesOfClass(const XMPPModuleClass& moduleClass,
                                         const std::function<void(XMPPModule*, int, bool*)>& block)
{
    if (!block || moduleClass.isNull())
        return;
    d->waits([&] {
        bool stop = false;
        for (size_t i = 0; i < d->modules.size() && !stop; ++i) {
            // The index passed on is the place in the whole list, not a count of matches: for
            // modules A, B, A, asking for A gives 0 and 2.
            if (moduleClass.isKindOf(d->modules[i]))
                block(d->modules[i], int(i), &stop);
        }
    });
}

void XMPPStream::registerCustomElementNames(const QSet<QString>& names)
{
    d->waits([&] {
        // Names are counted, so two users of one name can come and go independently.
        for (const QString& name : names)
            ++d->customElementNames[name];
    });
}

void XMPPStream::unregisterCustomElementNames(const QSet<QString>& names)
{
    d->waits([&] {
        for (const QString& name : names) {
            auto it = d->customElementNames.find(name);
            // A name registered twice goes from 2 to 1 and stays; the next call brings it to 0 and
            // erases it. It has to be erased, since delivery tests only whether the key is
            // present.
            if (it != d->customElementNames.end() && --it.value() <= 0)
                d->customElementNames.erase(it);
        }
    });
}
