#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <list>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// Stanzas written and not yet answered, in the order they were written. Removing one is O(1), so
// thousands of pending requests answered in any order stay cheap.
class StanzaCache
{
public:
    void append(const XMLElementPtr& element);
    // Nothing happens for an element that is not held.
    void remove(const XMLElementPtr& element);
    bool contains(const XMLElementPtr& element) const;
    QList<XMLElementPtr> elements() const;
    qsizetype size() const { return m_index.size(); }
    bool isEmpty() const { return m_index.isEmpty(); }
    void clear();

private:
    std::list<XMLElementPtr> m_order;
    QHash<const XMLElement*, std::list<XMLElementPtr>::iterator> m_index;
};
