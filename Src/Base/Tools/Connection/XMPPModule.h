#pragma once

#include "Base/Tools/Connection/MulticastDelegate.h"
#include "Base/Tools/Connection/XMPPStreamDelegate.h"

#include <QtCore/QString>
#include <functional>
#include <typeinfo>

class DispatchQueue;
class XMPPModule;

// What every module's own delegate interface derives from, so that the stream can hand a module
// delegates without knowing its interface.
class XMPPModuleDelegate
{
public:
    virtual ~XMPPModuleDelegate() = default;
};

// A module class as the stream's registry knows it: its exact name, and whether a module is of
// it or of a subclass.
class XMPPModuleClass
{
public:
    XMPPModuleClass() = default;
    template <class Module> static XMPPModuleClass of()
    {
        XMPPModuleClass out;
        out.m_name = QString::fromLatin1(typeid(Module).name());
        out.m_isKindOf = [](const XMPPModule* module) {
            return dynamic_cast<const Module*>(module) != nullptr;
        };
        return out;
    }
    static QString nameOf(const XMPPModule& module);

    bool isNull() const { return m_name.isEmpty(); }
    const QString& name() const { return m_name; }
    bool isKindOf(const XMPPModule* module) const { return module && m_isKindOf(module); }

private:
    QString m_name;
    std::function<bool(const XMPPModule*)> m_isKindOf;
};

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

    // The module's own delegates; the stream's automatic delegates arrive here.
    void addModuleDelegate(XMPPModuleDelegate* delegate, DispatchQueue* queue);
    // A null queue stands for every queue.
    void removeModuleDelegate(XMPPModuleDelegate* delegate, DispatchQueue* queue = nullptr);

protected:
    // Calls every delegate that implements `Interface`, on its own queue.
    template <class Interface>
    void invokeModuleDelegates(std::function<void(Interface*)> call) const
    {
        m_moduleDelegates.invoke([call](XMPPModuleDelegate* delegate) {
            if (auto* implementer = dynamic_cast<Interface*>(delegate))
                call(implementer);
        });
    }

private:
    DispatchQueue* m_moduleQueue;
    XMPPStream* m_stream = nullptr;
    MulticastDelegate<XMPPModuleDelegate> m_moduleDelegates;
};
