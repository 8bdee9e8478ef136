#include "Base/Tools/Connection/StanzaCache.h"

void StanzaCache::append(const XMLElementPtr& element)
{
    if (!element || m_index.contains(element.get()))
        return;
    m_order.push_back(element);
    m_index.insert(element.get(), std::prev(m_order.end()));
}

void StanzaCache::remove(const XMLElementPtr& element)
{
    if (!element)
        return;
    const auto it = m_index.constFind(element.get());
    if (it == m_index.constEnd())
        return;
    m_order.erase(it.value());
    m_index.erase(it);
}

bool StanzaCache::contains(const XMLElementPtr& element) const
{
    return element && m_index.contains(element.get());
}

QList<XMLElementPtr> StanzaCache::elements() const
{
    return QList<XMLElementPtr>(m_order.begin(), m_order.end());
}

void StanzaCache::clear()
{
    m_order.clear();
    m_index.clear();
}
