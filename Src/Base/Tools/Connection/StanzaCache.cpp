/*
 * Keeps unanswered stanzas in a list for their order and in a hash from element address to list
 * position for fast lookup. Both change together in each method that adds or removes. The list's
 * shared pointer keeps an element alive, so its address cannot be reused while it is a key.
 */
#include "Base/Tools/Connection/StanzaCache.h"

void StanzaCache::append(const XMLElementPtr& element, bool writtenOnThisConnection)
{
    // A repeated element keeps its first place and its written flag.
    if (!element || m_index.contains(element.get()))
        return;
    m_order.push_back({element, writtenOnThisConnection});
    // List iterators stay valid while other entries come and go, so they can be stored.
    m_index.insert(element.get(), std::prev(m_order.end()));
}

void StanzaCache::remove(const XMLElementPtr& element)
{
    if (!element)
        return;
    const auto it = m_index.constFind(element.get());
    if (it == m_index.constEnd())
        return;
    // The list goes first, because erasing the index entry would invalidate the iterator read
    // here.
    m_order.erase(it.value());
    m_index.erase(it);
}

bool StanzaCache::contains(const XMLElementPtr& element) const
{
    return element && m_index.contains(element.get());
}

QList<XMLElementPtr> StanzaCache::elements() const
{
    QList<XMLElementPtr> all;
    all.reserve(qsizetype(m_order.size()));
    for (const Entry& entry : m_order)
        all.append(entry.element);
    return all;
}

QList<XMLElementPtr> StanzaCache::takeUnwritten()
{
    QList<XMLElementPtr> taken;
    for (auto it = m_order.begin(); it != m_order.end();) {
        if (it->written) {
            ++it;
            continue;
        }
        taken.append(it->element);
        m_index.remove(it->element.get());
        it = m_order.erase(it);
    }
    return taken;
}

void StanzaCache::connectionLost()
{
    for (Entry& entry : m_order)
        entry.written = false;
}

void StanzaCache::clear()
{
    m_order.clear();
    m_index.clear();
}
