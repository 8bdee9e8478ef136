/*
 * Keeps row heights beside a tree of partial sums, so that a row's top and the row at a position
 * are found without adding up all the heights. Replacing, inserting or removing rows changes the
 * heights first and then builds the sums anew; changing one height mends them in place, and a move
 * picks the cheaper way. Heights, tree and total must agree after every change, because the
 * lookups rely on the sums.
 */
#include "Platform/Widgets/RowHeightIndex.h"

#include <algorithm>

void RowHeightIndex::reset(std::vector<int> heights)
{
    m_heights = std::move(heights);
    rebuild();
}

// Entry i sums the i & -i rows that end at row i - 1, and hands its finished sum to one parent,
// which keeps this O(n). Heights 10, 20, 30 give entries 10, 30, 30.
void RowHeightIndex::rebuild()
{
    const size_t n = m_heights.size();
    m_tree.assign(n + 1, 0);
    m_total = 0;
    for (size_t i = 1; i <= n; ++i) {
        m_tree[i] += m_heights[i - 1];
        m_total += m_heights[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
    m_topBit = 1;
    while (size_t(m_topBit) * 2 <= n)
        m_topBit *= 2;
}

qint64 RowHeightIndex::top(int row) const
{
    qint64 sum = 0;
    for (size_t i = size_t(std::clamp(row, 0, count())); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

int RowHeightIndex::rowAt(qint64 y) const
{
    if (m_heights.empty())
        return -1;
    if (y < 0)
        return 0;
    // Largest prefix whose sum is <= y: that many rows lie wholly above y.
    size_t pos = 0;
    qint64 remaining = y;
    const size_t n = m_heights.size();
    // With heights 10, 20, 30, y = 29 takes entry 1 and gives row 1, while y = 30 takes entry 2
    // and gives row 2. The search needs heights that are not negative.
    for (size_t step = size_t(m_topBit); step > 0; step /= 2) {
        const size_t next = pos + step;
        if (next <= n && m_tree[next] <= remaining) {
            pos = next;
            remaining -= m_tree[next];
        }
    }
    // At or below the total height every row is passed and pos is n, one past the last row.
    return int(std::min(pos, n - 1));
}

// The row must exist; it is not checked here.
void RowHeightIndex::setHeight(int row, int height)
{
    const qint64 delta = qint64(height) - m_heights[size_t(row)];
    if (delta == 0)
        return;
    m_heights[size_t(row)] = height;
    m_total += delta;
    add(size_t(row), delta);
}

void RowHeightIndex::insert(int at, const std::vector<int>& heights)
{
    m_heights.insert(m_heights.begin() + at, heights.begin(), heights.end());
    rebuild();
}

void RowHeightIndex::remove(int at, int count)
{
    m_heights.erase(m_heights.begin() + at, m_heights.begin() + at + count);
    rebuild();
}

void RowHeightIndex::add(size_t row, qint64 delta)
{
    for (size_t i = row + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

void RowHeightIndex::move(int from, int to)
{
    if (from == to)
        return;
    // Only the rows between the two places take another height; among rows of one height (the
    // usual list) nothing changes, so the sums are mended in place unless most of them change.
    const size_t lo = size_t(std::min(from, to));
    const size_t hi = size_t(std::max(from, to));
    // The height that will stand at `row` after the move, read from the order before it.
    const auto after = [&](size_t row) {
        if (from < to)
            return row == hi ? m_heights[lo] : m_heights[row + 1];
        return row == lo ? m_heights[hi] : m_heights[row - 1];
    };
    size_t changed = 0;
    for (size_t row = lo; row <= hi; ++row)
        changed += after(row) != m_heights[row];
    // Of 3200 rows, 99 changed heights are mended and 100 lead to a rebuild.
    const bool mend = changed * 32 < m_heights.size();
    if (mend) {
        // This must run before the rotation, as the deltas compare with the old order; they cancel
        // out, so the total stays.
        for (size_t row = lo; row <= hi; ++row) {
            if (const qint64 delta = qint64(after(row)) - m_heights[row])
                add(row, delta);
        }
    }
    if (from < to)
        std::rotate(m_heights.begin() + qsizetype(lo), m_heights.begin() + qsizetype(lo) + 1,
                    m_heights.begin() + qsizetype(hi) + 1);
    else
        std::rotate(m_heights.begin() + qsizetype(lo), m_heights.begin() + qsizetype(hi),
                    m_heights.begin() + qsizetype(hi) + 1);
    if (!mend)
        rebuild();
}
