/*
 * Sums the reported bytes and, when a report finds the window at least a second old, turns them
 * into a new speed text.
 */
#include "Base/Tools/NRFileManager/NRSpeedWindow.h"

#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/NBTimeSyncService.h"

#include <QtCore/QDateTime>

namespace {

double speedClockNow()
{
    return double(NBTimeSyncService::shareInstance().getCacheServerTime().toMSecsSinceEpoch()) /
           1000.0;
}

} // namespace

NRSpeedWindow::NRSpeedWindow(Now now) : m_now(now ? std::move(now) : Now(speedClockNow))
{
    m_windowStart = m_now();
}

QString NRSpeedWindow::addBytes(qint64 bytesNow)
{
    if (bytesNow > 0)
        m_windowBytes += bytesNow;
    const double now = m_now();
    const double elapsed = now - m_windowStart;
    if (elapsed >= 1.0) {
        // Divides by the real elapsed time, since reports rarely land on the full second: 3000
        // bytes in 1.5 s give 2000 per second.
        m_speedText = speedTextFor(qint64(double(m_windowBytes) / elapsed));
        m_windowBytes = 0;
        m_windowStart = now;
    }
    return m_speedText;
}

QString NRSpeedWindow::speedTextFor(qint64 bytesPerSecond)
{
    return AppCenter::getFileSizeByte(bytesPerSecond) + QStringLiteral("/S");
}
