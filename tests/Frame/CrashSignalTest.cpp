// ctest-label: ui
#include "Base/Category/NSObject+Extension.h"
#include "Frame/CrashDump.h"
#include "Platform/DispatchQueue.h"
#include "Platform/OperationQueue.h"
#include "Platform/Paths.h"
#include "support/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryFile>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_TEST_ASAN 1
#endif
#endif

// The faults, with external linkage: the test program exports its symbols, so a dump's stack
// names them.
extern "C" {

[[gnu::noinline]] void crashTestNullWrite()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Never reached: the depth at which the recursion would stop.
volatile int crashTestBottom = -1;

[[gnu::noinline]] int crashTestOverflow(int depth)
{
    if (depth == crashTestBottom)
        return 0;
    volatile char pad[4096];
    pad[0] = char(depth);
    return crashTestOverflow(depth + 1) + pad[0];
}

void crashTestStackOverflow()
{
    crashTestOverflow(0);
}

// A page of a file that was cut shorter after it was mapped.
[[gnu::noinline]] void crashTestBusError()
{
    QTemporaryFile file;
    if (!file.open() || ::ftruncate(file.handle(), 4096) != 0)
        return;
    auto* page =
        static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file.handle(), 0));
    if (page == MAP_FAILED || ::ftruncate(file.handle(), 0) != 0)
        return;
    (void)page[0];
}

[[gnu::noinline]] void crashTestDivideByZero()
{
#if defined(__x86_64__) || defined(__i386__)
    volatile int one = 1;
    volatile int zero = 0;
    volatile int quotient = one / zero;
    (void)quotient;
#else
    ::raise(SIGFPE);
#endif
}

[[gnu::noinline]] void crashTestIllegalInstruction()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_trap();
#else
    ::raise(SIGILL);
#endif
}

[[gnu::noinline]] void crashTestAbort()
{
    // Not the function's last instruction, so that the return address stays inside it.
    if (crashTestBottom < 0)
        std::abort();
    crashTestBottom = -1;
}

[[gnu::noinline]] void crashTestUncaughtException()
{
    throw std::runtime_error("the queue ran dry");
}

// No exception leaves it: one that comes ends the process as one nobody catches.
void crashTestRun(void (*cause)()) noexcept
{
    cause();
}
}

namespace {

struct Fault
{
    const char* label;
    void (*cause)();
    int signal;
    // What the dump says: its name line and a line of its stack (the function that faulted).
    const char* name;
    const char* frame;
};

const Fault kFaults[] = {
    {"NullWrite", crashTestNullWrite, SIGSEGV, "SIGSEGV", "crashTestNullWrite"},
    {"StackOverflow", crashTestStackOverflow, SIGSEGV, "SIGSEGV", "crashTestOverflow"},
    {"MappedPageGone", crashTestBusError, SIGBUS, "SIGBUS", "crashTestBusError"},
    {"DivisionByZero", crashTestDivideByZero, SIGFPE, "SIGFPE", "crashTestDivideByZero"},
    {"IllegalInstruction", crashTestIllegalInstruction, SIGILL, "SIGILL",
     "crashTestIllegalInstruction"},
    {"Abort", crashTestAbort, SIGABRT, "SIGABRT", "crashTestAbort"},
    // The exception's own dump, not one of the abort that follows it.
    {"UncaughtException", crashTestUncaughtException, SIGABRT, "std::runtime_error", nullptr},
};

QStringList dumpsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("vane_dump_Mac_*")}, QDir::Files);
}

// Runs in the child: the handlers as the program installs them, then the fault.
[[noreturn]] void crashWith(void (*cause)())
{
    CrashDump::install();
    crashTestRun(cause);
    std::_Exit(0);
}

class CrashSignalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        m_folder = Paths::logFolder();
        for (const QString& name : dumpsIn(m_folder))
            QFile::remove(m_folder + QLatin1Char('/') + name);
    }

    // The one dump the child left, its name checked against the time of the crash; empty when
    // there is none.
    QString onlyDump(const QDateTime& before, const QDateTime& after) const
    {
        const QStringList dumps = dumpsIn(m_folder);
        EXPECT_EQ(dumps.size(), 1) << dumps.join(QLatin1Char(' ')).toStdString();
        if (dumps.size() != 1)
            return {};
        const QRegularExpression form(QStringLiteral("^vane_dump_Mac_.+_.+_V.*_(\\d{14})\\.log$"));
        const QRegularExpressionMatch match = form.match(dumps.first());
        EXPECT_TRUE(match.hasMatch()) << dumps.first().toStdString();
        const QString time = match.captured(1);
        EXPECT_GE(time, CrashDump::timePart(before)) << dumps.first().toStdString();
        EXPECT_LE(time, CrashDump::timePart(after)) << dumps.first().toStdString();
        QFile file(m_folder + QLatin1Char('/') + dumps.first());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    QString m_folder;
};

class FatalSignalTest : public CrashSignalTest, public ::testing::WithParamInterface<Fault>
{
};

TEST_P(FatalSignalTest, EndsTheProcessWithItAndLeavesItsStackInTheDumpFolder)
{
    const Fault& fault = GetParam();
    const TestSupport::NoSanitizerHandlers noSanitizer;
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_EXIT(crashWith(fault.cause), ::testing::KilledBySignal(fault.signal), "");
    const QString dump = onlyDump(before, QDateTime::currentDateTime());
    EXPECT_TRUE(dump.startsWith(QStringLiteral("Exception reason："))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\nException name：") +
                              QString::fromLatin1(fault.name) + QLatin1Char('\n')))
        << dump.toStdString();
    const qsizetype stack = dump.indexOf(QStringLiteral("\nException stack：("));
    ASSERT_GE(stack, 0) << dump.toStdString();
    if (fault.frame) {
        EXPECT_GT(dump.indexOf(QString::fromLatin1(fault.frame), stack), stack)
            << dump.toStdString();
    }
    EXPECT_TRUE(dump.trimmed().endsWith(QLatin1Char(')'))) << dump.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, FatalSignalTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.label);
                         });

// The threads the program starts for its work, each given a task of its own.
struct WorkThread
{
    const char* label;
    void (*post)(void (*task)());
};

const WorkThread kWorkThreads[] = {
    {"SerialQueue",
     [](void (*task)()) { (new DispatchQueue(QStringLiteral("crash.serial")))->async(task); }},
    {"ConcurrentQueue", [](void (*task)()) { DispatchQueue::global().async(task); }},
    {"QueueTimer",
     [](void (*task)()) { (new DispatchQueue(QStringLiteral("crash.timer")))->after(1, task); }},
    // The application's shared pool, as the background helpers use it.
    {"SharedPool",
     [](void (*task)()) { NSObjectExtension::performBlockOnBackground(new QObject, task); }},
    {"OperationQueue",
     [](void (*task)()) {
         (new OperationQueue(2, QStringLiteral("crash.ops")))->addOperation(task);
     }},
};

// Runs in the child: the handlers as the program installs them, then the fault on that thread.
[[noreturn]] void crashOn(const WorkThread& thread, void (*cause)())
{
    CrashDump::install();
    thread.post(cause);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

class WorkThreadCrashTest : public CrashSignalTest, public ::testing::WithParamInterface<WorkThread>
{
};

// A stack overflow leaves nothing of the thread's own stack for the handler: the dump comes only
// when that thread has a signal stack of its own.
TEST_P(WorkThreadCrashTest, AStackOverflowOnTheThreadLeavesACompleteDump)
{
    const WorkThread& thread = GetParam();
    const TestSupport::NoSanitizerHandlers noSanitizer;
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_EXIT(crashOn(thread, crashTestStackOverflow), ::testing::KilledBySignal(SIGSEGV), "");
    const QString dump = onlyDump(before, QDateTime::currentDateTime());
    EXPECT_TRUE(dump.startsWith(QStringLiteral("Exception reason：signal 11 at 0x")))
        << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("\nException name：SIGSEGV\n"))) << dump.toStdString();
    const qsizetype stack = dump.indexOf(QStringLiteral("\nException stack：("));
    ASSERT_GE(stack, 0) << dump.toStdString();
    EXPECT_GT(dump.indexOf(QStringLiteral("crashTestOverflow"), stack), stack)
        << dump.toStdString();
    EXPECT_TRUE(dump.trimmed().endsWith(QLatin1Char(')'))) << dump.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkThreadCrashTest, ::testing::ValuesIn(kWorkThreads),
                         [](const ::testing::TestParamInfo<WorkThread>& info) {
                             return std::string(info.param.label);
                         });

#ifdef TESSEL_TEST_ASAN
// The sanitizer's own report of a fault still comes, after the program's dump.
TEST_F(CrashSignalTest, TheSanitizersReportOfAFaultStillComesAfterTheDump)
{
    const QByteArray saved = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", saved + ":handle_segv=1:exitcode=23");
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_EXIT(crashWith(crashTestNullWrite), ::testing::ExitedWithCode(23),
                "AddressSanitizer: SEGV");
    qputenv("ASAN_OPTIONS", saved);
    const QString dump = onlyDump(before, QDateTime::currentDateTime());
    EXPECT_TRUE(dump.contains(QStringLiteral("crashTestNullWrite"))) << dump.toStdString();
}
#endif

} // namespace
