/*
 * Counts the holds on each message uuid in one process-wide table behind a mutex. A hold adds one,
 * its release takes one away, and a uuid stays listed while its count is above zero.
 */
#include "Base/Tools/SendingMessages.h"

#include <QtCore/QHash>
#include <mutex>

namespace {

struct Held
{
    std::mutex mutex;
    QHash<QString, int> counts;
};

Held& held()
{
    // Never destroyed: a hold may be let go while the process ends.
    static Held& h = *new Held;
    return h;
}

} // namespace

SendingMessages::Hold SendingMessages::hold(const QString& uuid)
{
    if (uuid.isEmpty())
        return {};
    {
        Held& h = held();
        std::lock_guard lock(h.mutex);
        ++h.counts[uuid];
    }
    // The pointer is null, yet shared_ptr still runs the deleter when its last copy goes.
    return Hold(static_cast<void*>(nullptr), [uuid](void*) {
        Held& h = held();
        std::lock_guard lock(h.mutex);
        auto it = h.counts.find(uuid);
        if (it != h.counts.end() && --it.value() <= 0)
            h.counts.erase(it);
    });
}

QStringList SendingMessages::uuids()
{
    Held& h = held();
    std::lock_guard lock(h.mutex);
    return h.counts.keys();
}

bool SendingMessages::contains(const QString& uuid)
{
    Held& h = held();
    std::lock_guard lock(h.mutex);
    return h.counts.contains(uuid);
}
