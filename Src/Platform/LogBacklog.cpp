/*
 * Gathers log lines, folding repeats of one text into a single entry with a count. Errors and
 * warnings have room of their own, so a flood of lesser lines cannot crowd them out.
 */
#include "Platform/LogBacklog.h"

namespace {

// Together well under a log file's size, so that the summary of a backlog fits in one file.
constexpr qsizetype kSevereBytes = 640 * 1024;
constexpr int kSevereEntries = 4000;
constexpr qsizetype kOtherBytes = 128 * 1024;
constexpr int kOtherEntries = 1000;

bool isSevere(LogLevel level)
{
    return level == LogLevel::Error || level == LogLevel::Warning;
}

} // namespace

void LogBacklog::add(LogLevel level, double time, const QByteArray& text)
{
    if (m_total == 0)
        m_firstTime = time;
    ++m_total;
    const auto found = m_index.constFind(text);
    if (found != m_index.constEnd()) {
        Entry& entry = m_entries[found.value()];
        ++entry.count;
        entry.lastTime = time;
        // A lower value is more severe: a text first seen as Warning (2) and repeated as Error (1)
        // becomes Error.
        if (int(level) < int(entry.level))
            entry.level = level;
        return;
    }
    const bool severe = isSevere(level);
    Room& room = severe ? m_severe : m_other;
    // Only new texts can be lost here; repeats of a known one are counted above even when the room
    // is full.
    if (room.entries >= (severe ? kSevereEntries : kOtherEntries) ||
        room.bytes + text.size() > (severe ? kSevereBytes : kOtherBytes)) {
        ++m_lost;
        if (severe)
            ++m_lostSevere;
        return;
    }
    ++room.entries;
    room.bytes += text.size();
    m_index.insert(text, m_entries.size());
    m_entries.push_back({level, time, time, 1, text});
}

void LogBacklog::clear()
{
    m_entries.clear();
    m_index.clear();
    m_severe = {};
    m_other = {};
    m_total = 0;
    m_lost = 0;
    m_lostSevere = 0;
    m_firstTime = 0;
}
