/*
 * Keeps row numbers in a sorted vector without duplicates. Adding and removing find their place by
 * binary search, and the shift methods renumber what is held when rows come, go or move. Lookups,
 * the union and the two ends all depend on that order, so every change has to leave it intact.
 */
#include "Platform/Widgets/IndexSet.h"

#include <algorithm>

IndexSet::IndexSet(std::initializer_list<int> indexes)
{
    for (int index : indexes)
        add(index);
}

IndexSet IndexSet::range(int first, int count)
{
    IndexSet set;
    set.m_indexes.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        set.m_indexes.push_back(first + i);
    return set;
}

bool IndexSet::contains(int index) const
{
    return std::binary_search(m_indexes.begin(), m_indexes.end(), index);
}

int IndexSet::first() const
{
    return m_indexes.empty() ? -1 : m_indexes.front();
}

int IndexSet::last() const
{
    return m_indexes.empty() ? -1 : m_indexes.back();
}

void IndexSet::add(int index)
{
    auto it = std::lower_bound(m_indexes.begin(), m_indexes.end(), index);
    // An index already held is left alone, which keeps the entries unique.
    if (it == m_indexes.end() || *it != index)
        m_indexes.insert(it, index);
}

void IndexSet::add(const IndexSet& other)
{
    std::vector<int> merged;
    merged.reserve(m_indexes.size() + other.m_indexes.size());
    // Both inputs are sorted, so one pass merges them and drops the duplicates.
    std::set_union(m_indexes.begin(), m_indexes.end(), other.m_indexes.begin(),
                   other.m_indexes.end(), std::back_inserter(merged));
    m_indexes.swap(merged);
}

void IndexSet::remove(int index)
{
    auto it = std::lower_bound(m_indexes.begin(), m_indexes.end(), index);
    if (it != m_indexes.end() && *it == index)
        m_indexes.erase(it);
}

void IndexSet::shiftForInsert(int at, int count)
{
    for (int& index : m_indexes) {
        if (index >= at)
            index += count;
    }
}

void IndexSet::shiftForRemove(int at, int count)
{
    std::vector<int> kept;
    kept.reserve(m_indexes.size());
    // With {1, 3, 6}, at 2 and count 2, 1 stays, 3 drops out and 6 becomes 4.
    for (int index : m_indexes) {
        if (index < at)
            kept.push_back(index);
        else if (index >= at + count)
            kept.push_back(index - count);
    }
    m_indexes.swap(kept);
}

void IndexSet::shiftForMove(int from, int to)
{
    if (from == to)
        return;
    for (int& index : m_indexes) {
        if (index == from)
            index = to;
        else if (from < to && index > from && index <= to)
            --index;
        else if (from > to && index >= to && index < from)
            ++index;
    }
    // The moved index can land out of order: {1, 2, 4} with 1 moved to 3 becomes {3, 1, 4} before
    // sorting.
    std::sort(m_indexes.begin(), m_indexes.end());
}
