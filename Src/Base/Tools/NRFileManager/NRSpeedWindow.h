#pragma once

#include <QtCore/QString>
#include <functional>

// The speed shown for one upload or download: the bytes moved since the window started, turned
// into "%@/S" once at least a second has passed on the server clock, then a new window. Every
// report between two changes repeats the last text; the first second shows the empty text.
class NRSpeedWindow
{
public:
    // Seconds since 1970; by default the server time of NBTimeSyncService.
    using Now = std::function<double()>;

    explicit NRSpeedWindow(Now now = {});

    // Adds the bytes of one progress report and returns the speed text to show with it.
    QString addBytes(qint64 bytesNow);
    QString speedText() const { return m_speedText; }

    // "%@/S" with the size text of a byte count per second.
    static QString speedTextFor(qint64 bytesPerSecond);

private:
    Now m_now;
    qint64 m_windowBytes = 0;
    double m_windowStart = 0;
    QString m_speedText;
};
