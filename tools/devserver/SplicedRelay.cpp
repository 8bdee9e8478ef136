/*
 * Relays bytes between two sockets with one thread per direction, moving them through a pipe with
 * splice() so that they need not pass through user space. The relay owns both descriptors and
 * closes them on destruction. Each thread shuts down both sockets as it ends, which makes the
 * other end too.
 */
#include "SplicedRelay.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t PipeSize = 1024 * 1024;

// On a non-blocking socket an idle moment would give EAGAIN, which pump() would take for the end
// of the stream.
void makeBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

SplicedRelay::SplicedRelay(int a, int b, QByteArray aToB, QByteArray bToA,
                           std::function<void(qint64)> finished)
    : m_a(a), m_b(b), m_finished(std::move(finished))
{
    makeBlocking(m_a);
    makeBlocking(m_b);
    m_aToB = std::thread([this, aToB] { pump(m_a, m_b, aToB); });
    m_bToA = std::thread([this, bToA] { pump(m_b, m_a, bToA); });
}

SplicedRelay::~SplicedRelay()
{
    // Wakes threads still blocked in a transfer; both sockets are done with either way.
    ::shutdown(m_a, SHUT_RDWR);
    ::shutdown(m_b, SHUT_RDWR);
    // Joining before closing keeps the threads off descriptor numbers the system may hand out
    // again.
    m_aToB.join();
    m_bToA.join();
    ::close(m_a);
    ::close(m_b);
}

void SplicedRelay::pump(int from, int to, const QByteArray& pending)
{
    // The bytes handed to the constructor go out ahead of anything read from the socket, which
    // keeps the stream in order.
    bool open = writeAll(to, pending.constData(), pending.size());
    m_bytes += pending.size();
    int pipe[2] = {-1, -1};
    if (open && ::pipe2(pipe, O_CLOEXEC) != 0)
        open = false;
    if (open)
        ::fcntl(pipe[1], F_SETPIPE_SZ, int(PipeSize));
    while (open) {
        const ssize_t in = ::splice(from, nullptr, pipe[1], nullptr, PipeSize, SPLICE_F_MOVE);
        if (in < 0 && errno == EINTR)
            continue;
        if (in <= 0)
            break;
        m_bytes += in;
        ssize_t left = in;
        // Empties the pipe before the next read, since one splice() may move only part of it.
        while (left > 0) {
            const ssize_t out =
                ::splice(pipe[0], nullptr, to, nullptr, size_t(left), SPLICE_F_MOVE);
            if (out < 0 && errno == EINTR)
                continue;
            if (out <= 0) {
                open = false;
                break;
            }
            left -= out;
        }
    }
    if (pipe[0] >= 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    // What was written still goes out before the end of stream; the other direction's read
    // returns at once, so that side ends too.
    ::shutdown(to, SHUT_RDWR);
    ::shutdown(from, SHUT_RDWR);
    // The last thread to end reports the total. The callback runs on that thread, so it must not
    // destroy the relay: the destructor would join the thread it runs on.
    if (--m_running == 0)
        m_finished(m_bytes.load());
}
