#pragma once

#include <QtCore/QByteArrayList>
#include <QtCore/QString>
#include <functional>

class QJsonObject;
class QProcess;

class FileLogger;

namespace TestSupport {

// Pumps the main event loop until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the main event loop for `ms`, for checks that something does NOT happen.
void pumpFor(int ms);

// A fresh, empty folder under the test's TESSEL_HOME (made anew on each call with the same name).
QString freshDir(const QString& name);

// What the file at `path` holds; empty when it cannot be read.
QByteArray readFile(const QString& path);
// A file of `size` bytes at `path`; false when it could not be written whole.
bool writeFileOfSize(const QString& path, qint64 size);

// Every line of the logger's files, oldest file first, without the empty ones.
QByteArrayList logLines(const FileLogger& logger);

// Absolute path of a file under tests/fixtures.
QString fixturePath(const QString& relative);
// `seed` written as a devserver seed file into a fresh folder named `name`; its path, or empty
// when it could not be written.
QString writeSeed(const QString& name, const QJsonObject& seed);

// A fresh folder with a tmpfs of that size mounted on it, for tests of a full disk; empty when
// the machine lets no tmpfs be mounted. unmountTmpfs() takes it away (also while files on it are
// still open).
QString mountTmpfs(const QString& name, int kibibytes);
// The same on the folder at `path`, made when missing.
QString mountTmpfsAt(const QString& path, int kibibytes);
void unmountTmpfs(const QString& path);
// mountTmpfs() for the life of the object; its path is empty when none could be mounted.
class MountedTmpfs
{
public:
    MountedTmpfs(const QString& name, int kibibytes) : m_path(mountTmpfs(name, kibibytes)) {}
    ~MountedTmpfs() { unmountTmpfs(m_path); }
    MountedTmpfs(const MountedTmpfs&) = delete;
    MountedTmpfs& operator=(const MountedTmpfs&) = delete;
    const QString& path() const { return m_path; }

private:
    QString m_path;
};
// Mounts that tmpfs again read-only, or writable again; false when the machine refuses.
bool remountTmpfs(const QString& path, bool readOnly);
// Writes a file in `folder` until its disk takes no more; the file's path.
QString fillDisk(const QString& folder);

// Set before `process` starts: it is killed when the test program ends, a crash included, so
// that no server or program of the test outlives it holding ports or reconnecting.
void endWithTest(QProcess& process);

// Loopback hosts 127.0.0.N for servers of tests, N in this range.
constexpr int kFirstLoopbackHost = 2;
constexpr int kLastLoopbackHost = 250;
// Whether this process holds 127.0.0.`host` against every other test process of the machine, for
// the rest of its life. A client of another test keeps reconnecting to the address its stopped
// server had; a server of ours on that address would take its connections.
bool holdLoopbackHost(int host);
// The `attempt`th host a process tries, from a hash of the program's name and its process id.
int loopbackHostToTry(int attempt);
// A loopback address that this process holds for its life, for a server of its own that takes
// any free port there; empty when none could be held.
QString ownLoopbackAddress();

// While it lives, programs started from this one leave fatal signals to their own handlers
// rather than the address sanitizer's.
class NoSanitizerHandlers
{
public:
    NoSanitizerHandlers() : m_saved(qgetenv("ASAN_OPTIONS"))
    {
        qputenv("ASAN_OPTIONS",
                m_saved + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                          "handle_abort=0:allow_user_segv_handler=1");
    }
    ~NoSanitizerHandlers() { qputenv("ASAN_OPTIONS", m_saved); }
    NoSanitizerHandlers(const NoSanitizerHandlers&) = delete;
    NoSanitizerHandlers& operator=(const NoSanitizerHandlers&) = delete;

private:
    QByteArray m_saved;
};

} // namespace TestSupport
