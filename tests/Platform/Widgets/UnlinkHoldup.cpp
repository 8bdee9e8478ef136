// Preloaded into a holder of the data folder: its removal of Tessel.lock waits, before or after
// the unlink (TESSEL_HOLDUP=before|after), until the test lets it go on. It says "holdup" on
// stdout and waits for a line on stdin, so the test starts others while it is held up.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool isLock(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, "Tessel.lock") == 0;
}

void holdUp()
{
    const int saved = errno;
    static const char kSaid[] = "holdup\n";
    if (::write(STDOUT_FILENO, kSaid, sizeof kSaid - 1) == sizeof kSaid - 1) {
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        }
    }
    errno = saved;
}

} // namespace

extern "C" int unlink(const char* path)
{
    using Unlink = int (*)(const char*);
    static const auto real = reinterpret_cast<Unlink>(::dlsym(RTLD_NEXT, "unlink"));
    if (!isLock(path))
        return real(path);
    const char* when = std::getenv("TESSEL_HOLDUP");
    const bool after = when && std::strcmp(when, "after") == 0;
    if (!after)
        holdUp();
    const int result = real(path);
    if (after)
        holdUp();
    return result;
}
