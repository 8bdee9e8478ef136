#pragma once

#include <QtCore/QtGlobal>
#include <vector>

// Row heights with their running sums (a Fenwick tree): the top of a row and the row at a
// vertical position are O(log n); changing one height is O(log n); moving a row costs the rows it
// passes (nothing more among rows of one height); inserting or removing rows rebuilds the sums in
// O(n) without asking for any height again.
class RowHeightIndex
{
public:
    void reset(std::vector<int> heights);
    int count() const { return int(m_heights.size()); }
    int height(int row) const { return m_heights[size_t(row)]; }
    qint64 total() const { return m_total; }

    qint64 top(int row) const; // sum of the heights of the rows above `row`
    // The row that covers `y`; 0 above the first row, count() - 1 below the last (-1 when empty).
    int rowAt(qint64 y) const;

    void setHeight(int row, int height);
    void insert(int at, const std::vector<int>& heights);
    void remove(int at, int count);
    void move(int from, int to);

private:
    void rebuild();
    void add(size_t row, qint64 delta);

    std::vector<int> m_heights;
    std::vector<qint64> m_tree; // 1-based Fenwick tree
    qint64 m_total = 0;
    int m_topBit = 0;
};
