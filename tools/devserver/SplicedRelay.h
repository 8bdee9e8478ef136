#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>
#include <atomic>
#include <functional>
#include <thread>

// Carries the bytes of an activated bytestream pair off the control thread: one thread per
// direction moves them between the two sockets through a pipe with splice(), so that they never
// cross into user space. When either side ends, both are shut down.
class SplicedRelay
{
public:
    // Takes ownership of both descriptors. `aToB` and `bToA` are bytes already read from a and b,
    // written out first. `finished` runs on a relay thread, once, with the bytes carried.
    SplicedRelay(int a, int b, QByteArray aToB, QByteArray bToA,
                 std::function<void(qint64)> finished);
    ~SplicedRelay();

    SplicedRelay(const SplicedRelay&) = delete;
    SplicedRelay& operator=(const SplicedRelay&) = delete;

private:
    void pump(int from, int to, const QByteArray& pending);

    int m_a;
    int m_b;
    std::function<void(qint64)> m_finished;
    std::atomic<qint64> m_bytes{0};
    std::atomic<int> m_running{2};
    std::thread m_aToB;
    std::thread m_bToA;
};
