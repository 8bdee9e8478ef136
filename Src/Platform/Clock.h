#pragma once

#include <QtCore/QtGlobal>
#include <functional>

// The one clock every timer and time stamp reads, so tests can move time on.
namespace Clock {

double now();      // seconds since 1970
qint64 uptimeMs(); // monotonic milliseconds since boot, counting suspend

void setSourceForTesting(std::function<double()> now, std::function<qint64()> uptimeMs);
void resetForTesting();

} // namespace Clock
