#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The lock a settings file is written under: flock on "<file>.lock", which the kernel drops when
// its holder ends however it ends, so a lock never outlives the process that took it. What the
// file holds is never read: neither a pid, a host nor an age is guessed at, and an old QLockFile
// text a killed process left does not matter. QLockFile (an older build's QSettings writer) takes
// flock on that same file, so both keep out of each other. The holder unlinks the file when done.
namespace SettingsLock {

class Held
{
public:
    Held() = default;
    Held(int fd, QByteArray lockPath);
    Held(Held&& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

    explicit operator bool() const { return m_fd >= 0; }

private:
    void release();

    int m_fd = -1;
    QByteArray m_lockPath;
};

// The lock of `settingsPath`, waited for at most `timeoutMs`; not held when a living process
// holds it all that while or the lock file cannot be made. Once held, a removal lock that
// QLockFile left beside it is unlinked.
Held acquire(const QString& settingsPath, int timeoutMs);

} // namespace SettingsLock
