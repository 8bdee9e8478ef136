/*
 * Holds one window of row keys per sequence string. remember() replaces a window, and find()
 * returns the key at a position inside it if the queue and change count still match. One mutex
 * guards both.
 */
#include "Base/Tools/sqliteDB/MessagePageCursors.h"

namespace {

// Conversations open at one time are few; more windows only cost memory.
constexpr qsizetype kMaxWindows = 32;

bool sameQueue(const std::weak_ptr<DBQueue>& kept, const std::shared_ptr<DBQueue>& queue)
{
    // Equal ownership, not equal address, so a new queue at a freed one's address does not match.
    return !kept.owner_before(queue) && !queue.owner_before(kept) && !kept.expired();
}

} // namespace

MessagePageCursors& MessagePageCursors::shared()
{
    // Never destroyed: queue threads may still use it while the process ends.
    static MessagePageCursors& cursors = *new MessagePageCursors;
    return cursors;
}

std::optional<MessagePageCursors::Key>
MessagePageCursors::find(const std::shared_ptr<DBQueue>& queue, qint64 changes,
                         const QString& sequence, qint64 position)
{
    std::lock_guard lock(m_mutex);
    if (!queue || !sameQueue(m_queue, queue))
        return std::nullopt;
    const auto it = m_windows.constFind(sequence);
    if (it == m_windows.constEnd() || it->changes != changes)
        return std::nullopt;
    // With firstPosition 50 and 20 keys, position 55 gives index 5; 49 and 70 miss.
    const qint64 index = position - it->firstPosition;
    if (index < 0 || index >= it->keys.size())
        return std::nullopt;
    return it->keys.at(index);
}

void MessagePageCursors::remember(const std::shared_ptr<DBQueue>& queue, qint64 changes,
                                  const QString& sequence, qint64 firstPosition,
                                  const QList<Key>& keys)
{
    if (!queue || keys.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    if (!sameQueue(m_queue, queue)) {
        m_windows.clear();
        m_queue = queue;
    }
    // Replacing a known sequence needs no extra room; a 33rd one drops the other 32.
    if (!m_windows.contains(sequence) && m_windows.size() >= kMaxWindows)
        m_windows.clear();
    m_windows.insert(sequence, Window{changes, firstPosition, keys});
}
