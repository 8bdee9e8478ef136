#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <list>
#include <memory>

class XMLElement;
using XMLElementPtr = std::shared_ptr<XMLElement>;

// Stanzas written and not yet answered, in the order they were written. Removing one is O(1), so
// thousands of pending requests answered in any order stay cheap. Each remembers whether it went
// out on the connection that stands, so that a new connection writes again only the others.
class StanzaCache
{
public:
    void append(const XMLElementPtr& element, bool writtenOnThisConnection = false);
    // Nothing happens for an element that is not held.
    void remove(const XMLElementPtr& element);
    bool contains(const XMLElementPtr& element) const;
    QList<XMLElementPtr> elements() const;
    // Takes out the elements that the standing connection has not carried.
    QList<XMLElementPtr> takeUnwritten();
    // The connection ended: what it carried needs writing again.
    void connectionLost();
    qsizetype size() const { return m_index.size(); }
    bool isEmpty() const { return m_index.isEmpty(); }
    void clear();

private:
    struct Entry
    {
        XMLElementPtr element;
        bool written = false;
    };
    std::list<Entry> m_order;
    QHash<const XMLElement*, std::list<Entry>::iterator> m_index;
};
