// Offline files through the local tessel-devserver: upload and download of one large file by the
// file-transfer manager, beside curl moving the same file to and from the same server. Prints
// MB/s and the peak resident memory of both processes during each transfer, for a small and a
// large file, so that a memory figure growing with the file shows.
#include "Base/Model/AppUser.h"
#include "Base/Model/NBChatFileMsg.h"
#include "Base/Tools/AppCenter.h"
#include "Base/Tools/Connection/XMPPManager.h"
#include "Base/Tools/Connection/XMPPStream.h"
#include "Base/Tools/NRFileManager/NRFileManager.h"
#include "BenchDevServer.h"
#include "BenchHome.h"
#include "Platform/Paths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// Times a client round trip for a file of a given size and prints it beside curl's. main starts
// the devserver, leaves its pointer in a shared variable the helpers read, and sets the current
// user before the benchmark runs. A pass makes the source file, uploads it with the client and
// then with curl, and downloads it from the address the client's upload returned, again with both.
// Client transfers end in callbacks, so events are pumped until one sets a flag. Peak memory is
// reset before a transfer and read after it, so transfers must run one at a time.
constexpr qint64 MiB = 1024 * 1024;

// Presence of the variable decides, not its value: setting it to 0 still selects the short run.
bool smoke()
{
    return qEnvironmentVariableIsSet("TESSEL_BENCH_SMOKE");
}

// Runs the event loop until the condition holds, and returns false if the time runs out first. The
// condition is tested before the deadline, so one that already holds succeeds even with a timeout
// of 0.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // WaitForMoreEvents sleeps until something arrives. This repeating timer wakes the loop about
    // every 20 ms, so the deadline is still noticed when a transfer stalls and sends no events.
    QTimer wake;
    wake.start(20);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Peak resident memory of a process since the last reset, in MiB (VmHWM of /proc).
double peakRssMiB(qint64 pid)
{
    // A status file that cannot be opened, as when the process has gone, gives 0 rather than an
    // error. The kernel states the value in kB, so a line with 20480 kB becomes 20.0 MiB.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression hwm(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    const auto match = hwm.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0;
}

// Starts a new peak: writing 5 to clear_refs resets VmHWM to the current resident size.
void resetPeak(qint64 pid)
{
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Set in main once the devserver has started and null until then. The transfer helpers use it
// without a test, so the benchmark checks it before calling them.
BenchDevServer* server = nullptr;

// A file of `size` bytes written in pieces, so making it costs no memory either.
QString makeSource(qint64 size)
{
    const QString dir = Paths::appSupport() + QStringLiteral("/bench-sources");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/payload-%1.bin").arg(size);
    // The content depends on the size alone, because the generator starts from a fixed value. A
    // file of the right length is therefore reused, and one of another length is written again
    // from the start.
    if (QFileInfo(path).size() == size)
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QByteArray chunk(MiB, Qt::Uninitialized);
    // Xorshift generator state. It must not start at zero, since shifts and xors of zero give zero
    // for ever and the file would be all zero bytes.
    quint32 x = 2463534242u;
    for (qint64 written = 0; written < size; written += chunk.size()) {
        for (qsizetype i = 0; i < chunk.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            chunk[i] = char(x);
        }
        // The last piece is cut to what remains: for 1.5 MiB the second pass writes 0.5 MiB of its
        // full chunk. Whole-MiB sizes, as the benchmark passes, end on a full piece.
        file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written));
    }
    return path;
}

// Result of one transfer. ok starts as false, so an early return or a timeout counts as a failure
// without further code. url is filled by the client upload and gives both downloads their address.
struct Figure
{
    double seconds = 0;
    double clientPeakMiB = 0;
    double serverPeakMiB = 0;
    bool ok = false;
    QString url;
};

// Uses decimal megabytes although sizes are given in MiB: 16 MiB is 16777216 bytes, so 2 seconds
// give about 8.4 MB/s. A time of zero gives 0 and avoids the division.
double mbPerSecond(qint64 bytes, double seconds)
{
    return seconds > 0 ? double(bytes) / 1e6 / seconds : 0;
}

// Hands the manager a message that names the local file, then pumps events until the success or
// the failure callback sets the flag. If neither comes within ten minutes, ok stays false and the
// caller skips the benchmark.
Figure clientUpload(const QString& path, qint64 id)
{
    auto msg = std::make_shared<NBChatFileMsg>();
    msg->msgId = id;
    msg->localFileName = path;
    msg->fileName = QFileInfo(path).fileName();
    Figure f;
    bool done = false;
    const qint64 self = QCoreApplication::applicationPid();
    // Both peaks are reset before the clock starts, so the writes to /proc are not part of the
    // measured time.
    resetPeak(self);
    resetPeak(server->pid());
    QElapsedTimer timer;
    timer.start();
    NRFileManager::shareInstance().uploadFileWithMsg(
        msg,
        [&](const QString& url, const NRFileManager::FileMsgPtr&) {
            f.ok = true;
            f.url = url;
            done = true;
        },
        [&](const Error& error, const NRFileManager::FileMsgPtr&) {
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(error.description));
            done = true;
        },
        {});
    pumpUntil([&] { return done; }, 600000);
    f.seconds = double(timer.nsecsElapsed()) / 1e9;
    f.clientPeakMiB = peakRssMiB(self);
    f.serverPeakMiB = peakRssMiB(server->pid());
    return f;
}

// Downloads through the manager and then checks the stored file against the digest of the source.
// The message is given no local path here; the path is read back from it after the transfer, for
// the digest and for the removal.
Figure clientDownload(const QString& url, const QString& name, const QString& expectedMd5,
                      qint64 id)
{
    auto msg = std::make_shared<NBChatFileMsg>();
    msg->msgId = id;
    msg->fileUrl = url;
    msg->fileName = name;
    Figure f;
    bool done = false;
    const qint64 self = QCoreApplication::applicationPid();
    resetPeak(self);
    resetPeak(server->pid());
    QElapsedTimer timer;
    timer.start();
    NRFileManager::shareInstance().downloadFileWithOption(
        {}, msg,
        [&](const NRFileManager::TaskPtr&, const NRFileManager::FileMsgPtr&) {
            f.ok = true;
            done = true;
        },
        [&](const NRFileManager::TaskPtr&, const Error& error, const NRFileManager::FileMsgPtr&) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(error.description));
            done = true;
        },
        {});
    pumpUntil([&] { return done; }, 600000);
    // Time and peaks are taken before the digest below, so reading the whole file again for the
    // check is charged to neither.
    f.seconds = double(timer.nsecsElapsed()) / 1e9;
    f.clientPeakMiB = peakRssMiB(self);
    f.serverPeakMiB = peakRssMiB(server->pid());
    // A figure counts only for the whole file.
    const std::optional<QString> digest = AppCenter::getFileMd5(msg->localFileName);
    if (f.ok && (!digest || *digest != expectedMd5)) {
        std::fprintf(stderr, "download differs from the source\n");
        f.ok = false;
    }
    QFile::remove(msg->localFileName);
    return f;
}

// Runs curl as a child process and waits for it to end. A missing curl or a failed start returns a
// Figure with ok false and zero seconds, which the rate function turns into 0 MB/s.
Figure runCurl(const QStringList& arguments)
{
    Figure f;
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty())
        return f;
    // Only the server needs a reset: the curl process is new and begins with a peak of its own.
    resetPeak(server->pid());
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(curl, arguments);
    if (!process.waitForStarted(5000))
        return f;
    // Sample the child's peak just before it exits.
    double peak = 0;
    // The wait doubles as the sampling interval: it returns false after 20 ms while curl still
    // runs, and then the peak is read. The /proc entry is gone once the process has been reaped,
    // so the value cannot be fetched after the loop.
    while (!process.waitForFinished(20))
        peak = qMax(peak, peakRssMiB(process.processId()));
    f.seconds = double(timer.nsecsElapsed()) / 1e9;
    f.clientPeakMiB = peak;
    f.serverPeakMiB = peakRssMiB(server->pid());
    // A crash and a non-zero exit code both count as failure. The exit code means something only
    // after a normal exit, so the status is tested first.
    f.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!f.ok)
        std::fprintf(stderr, "curl failed: %s\n", process.readAllStandardError().constData());
    return f;
}

// Both figures are for the same number of bytes, so the printed ratio compares speed: 120 MB/s
// against curl's 200 MB/s prints 0.60. A curl rate of 0 prints a ratio of 0.
void report(benchmark::State& state, const char* what, qint64 size, const Figure& client,
            const Figure& curl)
{
    const double ours = mbPerSecond(size, client.seconds);
    const double theirs = mbPerSecond(size, curl.seconds);
    state.counters["MB_per_s"] = ours;
    state.counters["client_peak_MiB"] = client.clientPeakMiB;
    state.counters["server_peak_MiB"] = client.serverPeakMiB;
    state.counters["curl_MB_per_s"] = theirs;
    std::printf("%s %lld MiB: client %.1f MB/s (peak RSS %.1f MiB, server %.1f MiB); "
                "curl %.1f MB/s (peak RSS %.1f MiB, server %.1f MiB); client/curl %.2f "
                "(goal: at least 0.5)\n",
                what, static_cast<long long>(size / MiB), ours, client.clientPeakMiB,
                client.serverPeakMiB, theirs, curl.clientPeakMiB, curl.serverPeakMiB,
                theirs > 0 ? ours / theirs : 0.0);
    std::fflush(stdout);
}

void BM_UploadAndDownload(benchmark::State& state)
{
    if (!server) {
        state.SkipWithError("tessel-devserver did not start");
        return;
    }
    const qint64 size = state.range(0) * MiB;
    const QString path = makeSource(size);
    QElapsedTimer digestTimer;
    digestTimer.start();
    // Digested once outside the loop and used three times: in the address for curl, as the
    // expected value of the client's download, and as the time added to curl's upload.
    const std::optional<QString> md5 = AppCenter::getFileMd5(path);
    const double digestSeconds = double(digestTimer.nsecsElapsed()) / 1e9;
    std::printf("MD5 of %lld MiB (part of every client upload): %.0f ms\n",
                static_cast<long long>(size / MiB), digestSeconds * 1e3);
    if (path.isEmpty() || !md5) {
        state.SkipWithError("cannot write the source file");
        return;
    }
    const QString name = QFileInfo(path).fileName();
    qint64 id = 1;
    for (auto _ : state) {
        // Uploads take negative ids and downloads positive ones from one counter, so no two
        // transfers share an id: the first pass uses -1 and then 2.
        const Figure up = clientUpload(path, -(id++));
        if (!up.ok) {
            state.SkipWithError("upload failed");
            return;
        }
        const QString address =
            server->fileDomain() +
            QStringLiteral(
                "/upload?category=pub&&type=im&&profileId=bench&&fileName=%1&&hashCode=%2")
                .arg(name, *md5);
        const Figure curlUp =
            runCurl({QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("-F"), QStringLiteral("file=@%1;filename=%2").arg(path, name),
                     address});
        report(state, "upload", size, up, curlUp);
        // The address carries the digest, so curl alone skips work the client must do: the same
        // work on both sides is the digest followed by the transfer.
        const double withDigest = curlUp.seconds + digestSeconds;
        std::printf("upload %lld MiB with the digest on both sides: client %.1f MB/s; MD5 + curl "
                    "%.1f MB/s; client/(MD5 + curl) %.2f\n",
                    static_cast<long long>(size / MiB), mbPerSecond(size, up.seconds),
                    mbPerSecond(size, withDigest), up.seconds > 0 ? withDigest / up.seconds : 0.0);
        std::fflush(stdout);

        // Needs the address from the upload above, which is why a failed upload ends the benchmark
        // before this point.
        const Figure down = clientDownload(up.url, name, *md5, id++);
        const QString curlTarget = path + QStringLiteral(".curl");
        const Figure curlDown =
            runCurl({QStringLiteral("-sS"), QStringLiteral("-o"), curlTarget, up.url});
        QFile::remove(curlTarget);
        if (!down.ok) {
            state.SkipWithError("download failed");
            return;
        }
        report(state, "download", size, down, curlDown);
        // Only the two client transfers make up the reported time; curl, the digest and the file
        // check stay out of it.
        state.SetIterationTime(up.seconds + down.seconds);
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    BenchDevServer devserver;
    if (devserver.start(QString(), QStringLiteral("0"), 7)) {
        server = &devserver;
        // Points the client at the local server. The address built for curl starts with the same
        // domain, so both sides talk to one process.
        XMPPManager::sharedInstance().XmppStream()->setFileDomain(devserver.fileDomain());
        auto me = std::make_shared<AppUser>();
        me->profileId = QStringLiteral("bench");
        me->account = QStringLiteral("bench");
        // The download folder is created before the user becomes current, so it is there when the
        // first download starts.
        me->fileSavePath = Paths::appSupport() + QStringLiteral("/bench-downloads");
        QDir().mkpath(me->fileSavePath);
        AppCenter::sharedInstance().setAppUser(me);
    } else {
        std::fprintf(stderr, "tessel-devserver did not start\n");
    }
    auto* bench = benchmark::RegisterBenchmark("HttpFile/UploadAndDownload", BM_UploadAndDownload);
    // One pass per size, timed by the value the benchmark sets itself; wall time of the loop would
    // include curl.
    bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    // Arguments are sizes in MiB: 8 for the short run, otherwise 16 and 200, whose peaks can be
    // compared.
    if (smoke())
        bench->Arg(8);
    else
        bench->Arg(16)->Arg(200);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
