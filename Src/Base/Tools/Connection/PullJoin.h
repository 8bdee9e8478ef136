#pragma once

#include "Base/Tools/Connection/PullReporter.h"

#include <QtCore/QString>
#include <array>
#include <functional>

// Waits for one value from each of three steps that run side by side. Each reporter takes its
// first value only; when all three have delivered, `done` runs once, on the thread of the last
// delivery. A reporter that never delivers keeps `done` from running.
class PullJoin
{
public:
    using Done = std::function<void(const QString& r1, const QString& r2, const QString& r3)>;
    static std::array<PullReporter, 3> make(Done done);
};
