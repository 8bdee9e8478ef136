#pragma once

#include "Platform/Log.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <vector>

// The lines a log could not write, held until it can: a line that comes again is counted on its
// first entry instead of being held twice. Warnings and errors have room of their own, so that a
// flood of other lines never pushes them out; what does not fit is counted.
class LogBacklog
{
public:
    struct Entry
    {
        LogLevel level;
        double firstTime;
        double lastTime;
        quint64 count;
        QByteArray text;
    };

    void add(LogLevel level, double time, const QByteArray& text);
    bool isEmpty() const { return m_entries.empty() && m_lost == 0; }
    void clear();

    // The held lines, first seen first.
    const std::vector<Entry>& entries() const { return m_entries; }
    // Lines held or counted, repeats included.
    quint64 total() const { return m_total; }
    // Lines that found no room, and how many of them were warnings or errors.
    quint64 lost() const { return m_lost; }
    quint64 lostSevere() const { return m_lostSevere; }
    double firstTime() const { return m_firstTime; }

private:
    struct Room
    {
        qsizetype bytes = 0;
        int entries = 0;
    };

    std::vector<Entry> m_entries;
    QHash<QByteArray, std::size_t> m_index;
    Room m_severe;
    Room m_other;
    quint64 m_total = 0;
    quint64 m_lost = 0;
    quint64 m_lostSevere = 0;
    double m_firstTime = 0;
};
