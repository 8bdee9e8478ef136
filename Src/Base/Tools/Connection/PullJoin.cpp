/*
 * Joins three side-by-side steps into one callback. The reporters share a JoinState, which lives
 * as long as a copy of one of them does; each fills its own slot under the mutex, and the one that
 * fills the last slot runs the callback.
 */
#include "Base/Tools/Connection/PullJoin.h"

#include <memory>
#include <mutex>
#include <optional>

namespace {

struct JoinState
{
    std::mutex mutex;
    std::array<std::optional<QString>, 3> values;
    PullJoin::Done done;
};

} // namespace

std::array<PullReporter, 3> PullJoin::make(Done done)
{
    auto state = std::make_shared<JoinState>();
    state->done = std::move(done);
    std::array<PullReporter, 3> reporters;
    for (size_t i = 0; i < reporters.size(); ++i) {
        reporters[i] = [state, i](const QString& value) {
            Done finish;
            std::array<QString, 3> all;
            {
                std::lock_guard lock(state->mutex);
                // Slots are never emptied, so a late repeat also stops here and cannot run the
                // callback again.
                if (state->values[i].has_value())
                    return;
                state->values[i] = value;
                for (const auto& slot : state->values) {
                    if (!slot.has_value())
                        return;
                }
                // Moved out under the lock but called after its release, so the callback may
                // itself call a reporter without deadlock.
                finish = std::move(state->done);
                state->done = nullptr;
                for (size_t k = 0; k < all.size(); ++k)
                    all[k] = *state->values[k];
            }
            if (finish)
                finish(all[0], all[1], all[2]);
        };
    }
    return reporters;
}
