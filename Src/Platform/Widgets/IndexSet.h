#pragma once

#include <initializer_list>
#include <vector>

// A sorted set of row indexes, as tables select and address rows. Insertions, removals and moves
// of rows shift the indexes they hold so that they keep naming the same rows.
class IndexSet
{
public:
    IndexSet() = default;
    IndexSet(std::initializer_list<int> indexes);
    static IndexSet range(int first, int count);

    bool isEmpty() const { return m_indexes.empty(); }
    int count() const { return int(m_indexes.size()); }
    bool contains(int index) const;
    int first() const; // -1 when empty
    int last() const;  // -1 when empty
    const std::vector<int>& indexes() const { return m_indexes; }

    void add(int index);
    void add(const IndexSet& other);
    void remove(int index);
    void clear() { m_indexes.clear(); }

    // `count` rows were inserted before `at`.
    void shiftForInsert(int at, int count);
    // Rows [at, at + count) were removed; their indexes leave the set.
    void shiftForRemove(int at, int count);
    // The row at `from` now sits at `to`; the rows between close up.
    void shiftForMove(int from, int to);

    bool operator==(const IndexSet& other) const { return m_indexes == other.m_indexes; }

private:
    std::vector<int> m_indexes;
};
