#include "Frame/CrashDump.h"

#include "Base/Tools/Log/LogUtility.h"
#include "Platform/Paths.h"
#include "Platform/SystemInfo.h"
#include "Platform/ThreadSetup.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QSaveFile>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <iterator>
#include <sys/mman.h>
#include <typeinfo>
#include <unistd.h>

namespace {

struct DumpNames
{
    QString deviceId;
    QString device;
    QString version;
    QString folder;
};

DumpNames& names()
{
    static DumpNames value;
    return value;
}

// What the signal handler needs, made before any crash: it may only call async-signal-safe
// functions, so it neither allocates nor formats through Qt.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = std::size(kFatalSignals);
constexpr size_t kAltStackSize = 256 * 1024;
// Each other thread's: enough for the dump, which formats into fixed buffers.
constexpr size_t kThreadAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

struct SignalDump
{
    // The dump's path up to its time part: "<folder>/vane_dump_Mac_<id>_<device>_<version>_".
    char prefix[4096] = {};
    size_t prefixLength = 0;
    // Seconds east of UTC when the handlers were installed: the time part is local time.
    long utcOffset = 0;
    struct sigaction previous[kSignalCount] = {};
};

SignalDump g_signalDump;
// One dump per process: the first fatal signal (or uncaught exception) writes it.
enum DumpState : int { NoDump, Writing, Written };
std::atomic<int> g_dumpState{NoDump};
static_assert(std::atomic<int>::is_always_lock_free);
alignas(16) char g_altStack[kAltStackSize];

// Appends to a fixed buffer, cutting what does not fit.
struct Text
{
    char* data;
    size_t capacity;
    size_t length = 0;

    void add(const char* text)
    {
        while (*text && length + 1 < capacity)
            data[length++] = *text++;
        data[length] = 0;
    }
    void addDigits(unsigned long long value, unsigned base, int minimumWidth)
    {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && count < int(sizeof digits));
        while (count < minimumWidth && count < int(sizeof digits))
            digits[count++] = '0';
        while (count > 0 && length + 1 < capacity)
            data[length++] = digits[--count];
        data[length] = 0;
    }
};

void writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return;
        data += written;
        length -= size_t(written);
    }
}

void writeAll(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

// yyyyMMddHHmmss of a count of seconds since the epoch (days to civil date after H. Hinnant).
void addTimePart(Text& text, long long seconds)
{
    long long days = seconds / 86400;
    long long inDay = seconds % 86400;
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const long long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    text.addDigits((unsigned long long)year, 10, 4);
    text.addDigits((unsigned long long)month, 10, 2);
    text.addDigits((unsigned long long)day, 10, 2);
    text.addDigits((unsigned long long)(inDay / 3600), 10, 2);
    text.addDigits((unsigned long long)(inDay / 60 % 60), 10, 2);
    text.addDigits((unsigned long long)(inDay % 60), 10, 2);
}

void writeSignalDump(int signal, const siginfo_t* info)
{
    const SignalDump& dump = g_signalDump;
    if (dump.prefixLength == 0)
        return;
    char pathBuffer[sizeof dump.prefix + 32];
    Text path{pathBuffer, sizeof pathBuffer};
    path.add(dump.prefix);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    addTimePart(path, (long long)now.tv_sec + dump.utcOffset);
    path.add(".log");
    // Written beside its name and renamed when complete, as the exception's dump is saved.
    char partBuffer[sizeof pathBuffer + 8];
    Text part{partBuffer, sizeof partBuffer};
    part.add(path.data);
    part.add(".part");
    const int fd = ::open(part.data, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    char headBuffer[256];
    Text head{headBuffer, sizeof headBuffer};
    head.add("Exception reason：signal ");
    head.addDigits((unsigned long long)signal, 10, 1);
    // A fault names the address it touched; a signal sent by a process has none.
    if (info && info->si_code > 0 && signal != SIGABRT) {
        head.add(" at 0x");
        head.addDigits((unsigned long long)(uintptr_t)info->si_addr, 16, 1);
    }
    head.add("\nException name：");
    head.add(signalName(signal));
    head.add("\nException stack：(\n");
    writeAll(fd, head.data, head.length);
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
        writeAll(fd, "    ");
        backtrace_symbols_fd(&frames[i], 1, fd);
    }
    writeAll(fd, ")\n");
    ::close(fd);
    ::rename(part.data, path.data);
}

void onFatalSignal(int signal, siginfo_t* info, void*)
{
    size_t index = 0;
    while (index < kSignalCount && kFatalSignals[index] != signal)
        ++index;
    if (index == kSignalCount)
        return;
    int expected = NoDump;
    if (g_dumpState.compare_exchange_strong(expected, Writing)) {
        writeSignalDump(signal, info);
        g_dumpState.store(Written);
    } else {
        // Another thread is writing its dump: the process ends once that is done (up to 2 s).
        for (int i = 0; i < 200 && g_dumpState.load() == Writing; ++i) {
            const timespec pause{0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
    }
    // Back to the action met at install (the default, or a sanitizer's report). A signal that a
    // process sent (kill, raise, abort) is sent again, and comes once this handler returns; a
    // fault happens again when its instruction runs again.
    ::sigaction(signal, &g_signalDump.previous[index], nullptr);
    if (!info || info->si_code <= 0)
        ::raise(signal);
}

bool hasAltStack()
{
    stack_t current{};
    return ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

// A thread's own alternate stack, given back when the thread ends.
struct ThreadAltStack
{
    void* base = nullptr;
    ~ThreadAltStack()
    {
        if (!base)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(base, kThreadAltStackSize);
    }
};

thread_local ThreadAltStack t_altStack;

// Run on each thread the program starts, so that an overflow of its stack is reported too.
void guardThread()
{
    if (t_altStack.base || hasAltStack())
        return;
    void* base = ::mmap(nullptr, kThreadAltStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
        return;
    stack_t alternate{};
    alternate.ss_sp = base;
    alternate.ss_size = kThreadAltStackSize;
    if (::sigaltstack(&alternate, nullptr) != 0) {
        ::munmap(base, kThreadAltStackSize);
        return;
    }
    t_altStack.base = base;
}

void installSignalHandlers(const QString& folder, const QString& fileName)
{
    // The path up to the time part, from the name the exception's dump gets.
    const QString suffix = QStringLiteral(".log");
    QString path = folder + QLatin1Char('/') + fileName;
    if (folder.isEmpty() || fileName.contains(QLatin1Char('/')) || !path.endsWith(suffix))
        return;
    path.chop(suffix.size());
    const QByteArray encoded = QFile::encodeName(path);
    SignalDump& dump = g_signalDump;
    // Once: a second install would take its own handler for the action to go back to.
    if (dump.prefixLength != 0 || size_t(encoded.size()) + 1 > sizeof dump.prefix)
        return;
    std::memcpy(dump.prefix, encoded.constData(), size_t(encoded.size()) + 1);
    dump.prefixLength = size_t(encoded.size());
    dump.utcOffset = QDateTime::currentDateTime().offsetFromUtc();
    // The first backtrace loads the unwinder and the first symbol look-up binds what it calls,
    // which a handler must not have to do.
    void* warm[1];
    const int warmed = backtrace(warm, 1);
    if (const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC); sink >= 0) {
        backtrace_symbols_fd(warm, warmed, sink);
        ::close(sink);
    }

    // An overflow of this thread's stack leaves no room for a handler on it; a stack that
    // someone else set up is left in place.
    if (!hasAltStack()) {
        stack_t alternate{};
        alternate.ss_sp = g_altStack;
        alternate.ss_size = sizeof g_altStack;
        ::sigaltstack(&alternate, nullptr);
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals)
        sigaddset(&action.sa_mask, signal);
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kFatalSignals[i], &action, &dump.previous[i]);
    ThreadSetup::setHook(guardThread);
}

QStringList callStack()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    QStringList stack;
    if (char** symbols = backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            stack << QString::fromLocal8Bit(symbols[i]);
        std::free(symbols);
    }
    return stack;
}

QString demangled(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString out = QString::fromLatin1(status == 0 && readable ? readable : name);
    std::free(readable);
    return out;
}

[[noreturn]] void onTerminate()
{
    QString reason = QStringLiteral("unknown");
    QString name = QStringLiteral("unknown");
    if (std::exception_ptr current = std::current_exception()) {
        if (std::type_info* type = abi::__cxa_current_exception_type())
            name = demangled(type->name());
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = QString::fromLocal8Bit(e.what());
        } catch (...) {
        }
    }
    const DumpNames& n = names();
    CrashDump::write(n.folder,
                     CrashDump::fileName(n.deviceId, n.device, n.version,
                                         CrashDump::timePart(QDateTime::currentDateTime())),
                     CrashDump::body(reason, name, callStack()));
    // The abort that ends the process writes no second dump over this one.
    g_dumpState.store(Written);
    std::abort();
}

} // namespace

void CrashDump::install()
{
    DumpNames& n = names();
    // The machine's own identifier: the one the keychain keeps, read without the keychain, which
    // a dying process should not wait for.
    n.deviceId = SystemInfo::hardwareUUID();
    n.device = LogUtility::getCurrentDeviceString();
    n.version = systemVersionPart(SystemInfo::systemVersion());
    n.folder = Paths::logFolder();
    // A crash can come before the log is first written.
    Paths::makePrivateFolder(n.folder);
    std::set_terminate(onTerminate);
    installSignalHandlers(n.folder, fileName(n.deviceId, n.device, n.version, QString()));
}

QString CrashDump::body(const QString& reason, const QString& name, const QStringList& stack)
{
    return QStringLiteral("Exception reason：%1\nException name：%2\nException stack：%3")
        .arg(reason, name,
             QStringLiteral("(\n    ") + stack.join(QStringLiteral(",\n    ")) +
                 QStringLiteral("\n)"));
}

QString CrashDump::systemVersionPart(const QString& version)
{
    const QString part = QStringLiteral("V") + version;
    return part.size() > 3 ? part.left(4) : part;
}

QString CrashDump::timePart(const QDateTime& time)
{
    return QLocale(QStringLiteral("zh_CN")).toString(time, QStringLiteral("yyyyMMddHHmmss"));
}

QString CrashDump::fileName(const QString& deviceId, const QString& device,
                            const QString& systemVersionPart, const QString& timePart)
{
    return QStringLiteral("vane_dump_Mac_%1_%2_%3_%4.log")
        .arg(deviceId, device, systemVersionPart, timePart);
}

bool CrashDump::write(const QString& folder, const QString& fileName, const QString& body)
{
    if (folder.isEmpty() || fileName.contains(QLatin1Char('/')))
        return false;
    QSaveFile file(folder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly) || !Paths::keepPrivate(file))
        return false;
    file.write(body.toUtf8());
    return file.commit();
}
